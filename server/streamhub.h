#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>

class HttpConnection;
class StreamMount;
class QTimer;

// Serves feeds as endless MP3 streams paced at real time from the frame
// headers, as an Icecast mount would: a short burst first so players start
// at once, then frames as they fall due. Listeners are capped in total and
// per client address, and a listener that stops reading is dropped.
class StreamHub : public QObject
{
    Q_OBJECT
public:
    StreamHub(const QString &audioDirectory, int maxStreams, int maxPerClient, QObject *parent = nullptr);
    ~StreamHub() override;

    enum class Result { Started, NoAudio, TooManyStreams, TooManyForClient };
    // Takes over `connection` as a listener of feed `feedId`.
    Result start(HttpConnection *connection, qint64 feedId);
    int listenerCount() const { return int(m_listeners.size()); }
    int listenersFrom(const QHostAddress &client) const;

    static constexpr qint64 kBurstUs = 1000000;

private:
    struct Listener
    {
        std::shared_ptr<StreamMount> mount;
        QHostAddress client;
        int nextFrame = 0;
        qint64 sentUs = 0;  // audio time written so far
        qint64 joinedUs = 0;
    };

    std::shared_ptr<StreamMount> mountFor(qint64 feedId);
    void tick();
    void feed(HttpConnection *connection, Listener &listener, qint64 nowUs);
    qint64 nowUs() const { return m_clock.nsecsElapsed() / 1000; }

    QString m_audioDirectory;
    int m_maxStreams;
    int m_maxPerClient;
    QElapsedTimer m_clock;
    QTimer *m_timer;
    QHash<qint64, std::shared_ptr<StreamMount>> m_mounts;
    QHash<HttpConnection *, Listener> m_listeners;
};
