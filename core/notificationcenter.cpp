#include "core/notificationcenter.h"

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(QObject *owner, const QString &name, Handler handler)
{
    // Drop observers whose owners are gone, so screens created and destroyed
    // over a long session do not pile up entries. Safe during delivery: post()
    // looks each observer up again by id.
    m_entries.removeIf([](const Entry &e) { return e.owner.isNull(); });
    m_entries.append(Entry{owner, name, std::move(handler), m_nextId++});
}

void NotificationCenter::removeObserver(QObject *owner)
{
    m_entries.removeIf([owner](const Entry &e) { return e.owner.isNull() || e.owner == owner; });
}

void NotificationCenter::removeObserver(QObject *owner, const QString &name)
{
    m_entries.removeIf([&](const Entry &e) {
        return e.owner.isNull() || (e.owner == owner && e.name == name);
    });
}

void NotificationCenter::post(const QString &name)
{
    // Handlers may add or remove observers (even themselves) while we deliver,
    // so deliver from a snapshot of ids and look each one up before calling.
    QList<quint64> ids;
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.name == name && !e.owner.isNull())
            ids.append(e.id);
    }
    for (quint64 id : std::as_const(ids)) {
        for (const Entry &e : std::as_const(m_entries)) {
            if (e.id == id) {
                if (!e.owner.isNull()) {
                    Handler handler = e.handler;
                    handler();
                }
                break;
            }
        }
    }
}

int NotificationCenter::observerCount(const QString &name) const
{
    int n = 0;
    for (const Entry &e : m_entries) {
        if (e.name == name && !e.owner.isNull())
            ++n;
    }
    return n;
}
