#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// Named broadcast notifications between screens: no object, no payload.
// Delivery is synchronous: every observer registered for the name has run
// before post() returns. An observer is tied to an owner object and goes
// away with it, so a destroyed screen is never called.
class NotificationCenter
{
public:
    using Handler = std::function<void()>;

    // The one centre the app's screens share.
    static NotificationCenter &defaultCenter();

    void addObserver(QObject *owner, const QString &name, Handler handler);
    void removeObserver(QObject *owner);
    void removeObserver(QObject *owner, const QString &name);
    void post(const QString &name);

    int observerCount(const QString &name) const;

private:
    struct Entry
    {
        QPointer<QObject> owner;
        QString name;
        Handler handler;
        quint64 id = 0;
    };
    QList<Entry> m_entries;
    quint64 m_nextId = 1;
};
