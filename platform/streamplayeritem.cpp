/*
 * Holds one stream's URL, asset keys, and the status, play time and duration a backend sets, plus
 * a list of key-value observer registrations. addObserver and removeObserver maintain that list;
 * setStatus is the only call that notifies, and only registrations for the "status" key path
 * receive it.
 */
#include "platform/streamplayeritem.h"

#include <limits>

StreamPlayerItem::StreamPlayerItem(const QUrl &url, const QStringList &automaticallyLoadedAssetKeys)
    : m_url(url)
    , m_keys(automaticallyLoadedAssetKeys)
    , m_duration(std::numeric_limits<double>::quiet_NaN())
{
}

StreamPlayerItem::~StreamPlayerItem() = default;

void StreamPlayerItem::addObserver(KeyValueObserver *observer, const QString &keyPath, void *context)
{
    // A null observer is dropped, so delivery never calls through a null pointer.
    if (observer)
        m_observers.append({observer, keyPath, context});
}

bool StreamPlayerItem::removeObserver(KeyValueObserver *observer, const QString &keyPath, void *context)
{
    for (qsizetype i = 0; i < m_observers.size(); ++i) {
        const Registration &r = m_observers.at(i);
        if (r.observer == observer && r.keyPath == keyPath && r.context == context) {
            // Only the first matching triple goes; a duplicate registration stays and keeps
            // receiving.
            m_observers.removeAt(i);
            return true;
        }
    }
    return false;
}

bool StreamPlayerItem::isObservedBy(const KeyValueObserver *observer) const
{
    for (const Registration &r : m_observers) {
        if (r.observer == observer)
            return true;
    }
    return false;
}

void StreamPlayerItem::setStatus(int status)
{
    // Built before the assignment so oldValue holds the previous status.
    const KeyValueChange change{QVariant(m_status), QVariant(status)};
    m_status = status;
    // Observers remove themselves while handling the change: deliver to a
    // snapshot, skipping registrations that were removed on the way.
    const QList<Registration> snapshot = m_observers;
    for (const Registration &r : snapshot) {
        if (r.keyPath != QLatin1String("status"))
            continue;
        bool stillRegistered = false;
        for (const Registration &now : std::as_const(m_observers)) {
            if (now.observer == r.observer && now.keyPath == r.keyPath && now.context == r.context) {
                stillRegistered = true;
                break;
            }
        }
        if (stillRegistered)
            r.observer->observeValue(r.keyPath, this, change, r.context);
    }
}
