#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

class StreamPlayerItem;

// The old and new value of an observed property; an invalid QVariant means
// the value is missing.
struct KeyValueChange
{
    QVariant oldValue;
    QVariant newValue;
};

// Receives changes of an observed item property. `context` is the token the
// observer registered with; it tells an observer's own registrations apart.
class KeyValueObserver
{
public:
    virtual ~KeyValueObserver() = default;
    virtual void observeValue(const QString &keyPath, StreamPlayerItem *object,
                              const KeyValueChange &change, void *context) = 0;
};

// One stream to play: its URL, its load status and its play clock. Screens
// keep the item they started; backends drive its status, time and duration.
// The only observable key path is "status".
class StreamPlayerItem
{
public:
    enum Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

    StreamPlayerItem(const QUrl &url, const QStringList &automaticallyLoadedAssetKeys);
    ~StreamPlayerItem();
    StreamPlayerItem(const StreamPlayerItem &) = delete;
    StreamPlayerItem &operator=(const StreamPlayerItem &) = delete;

    QUrl url() const { return m_url; }
    QStringList automaticallyLoadedAssetKeys() const { return m_keys; }

    int status() const { return m_status; }
    // Seconds played of this item.
    double currentTimeSeconds() const { return m_currentTime; }
    // The stream's duration in seconds; NaN while unknown and for a live
    // stream, which has no end.
    double assetDurationSeconds() const { return m_duration; }

    // Registrations are (observer, key path, token) triples; adding the same
    // triple twice delivers twice, as it does on the platform.
    void addObserver(KeyValueObserver *observer, const QString &keyPath, void *context);
    // Removes one matching registration; false when there was none.
    bool removeObserver(KeyValueObserver *observer, const QString &keyPath, void *context);
    int observerCount() const { return int(m_observers.size()); }
    bool isObservedBy(const KeyValueObserver *observer) const;

    // Backend side. setStatus notifies every "status" observer, even when the
    // value does not change (a start that ends unknown reports 0 again).
    void setStatus(int status);
    void setCurrentTimeSeconds(double seconds) { m_currentTime = seconds; }
    void setAssetDurationSeconds(double seconds) { m_duration = seconds; }

private:
    struct Registration
    {
        KeyValueObserver *observer;
        QString keyPath;
        void *context;
    };

    QUrl m_url;
    QStringList m_keys;
    int m_status = Unknown;
    double m_currentTime = 0.0;
    double m_duration;
    QList<Registration> m_observers;
};
