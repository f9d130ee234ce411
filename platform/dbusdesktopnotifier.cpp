/*
 * Sends desktop notifications through the freedesktop notification service without blocking, and
 * reports each outcome through answered. The constructor subscribes to the service's ActionInvoked
 * and NotificationClosed signals. notify queues a Notify call, and when the reply arrives it
 * stores the notification's action under the id the server returned. The two slots then run or
 * drop that stored action.
 */
#include "platform/dbusdesktopnotifier.h"

#include "core/applicationid.h"
#include "core/logging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");
}

DBusDesktopNotifier::DBusDesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    // With no connection nothing is subscribed, and notify answers false at once.
    if (!m_bus.isConnected())
        return;
    m_bus.connect(QString(), QString::fromLatin1(path), notificationsInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString(), QString::fromLatin1(path), notificationsInterface,
                  QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
}

void DBusDesktopNotifier::notify(const DesktopNotification &notification)
{
    if (!m_bus.isConnected()) {
        Q_EMIT answered(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       notificationsInterface, QStringLiteral("Notify"));
    QStringList actions;
    if (!notification.actionLabel.isEmpty())
        actions << QString::fromLatin1(actionKey) << notification.actionLabel;
    // The desktop entry and the icon go by the app's id.
    const QString id = QString::fromLatin1(ApplicationId::id);
    const QVariantMap hints{{QStringLiteral("desktop-entry"), id}};
    // Notify's arguments in order: app name, replaces-id 0 (always a new notification), app icon,
    // summary, body, actions as key/label pairs, hints and expire timeout -1 (the server's
    // default).
    call << QStringLiteral("Talvex") << uint(0) << id << notification.summary
         << notification.body << actions << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // An action with an empty label offers no button, so it is not kept.
    const std::function<void()> action = notification.actionLabel.isEmpty() ? std::function<void()>() : notification.action;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, action](QDBusPendingCallWatcher *w) {
        // deleteLater because the watcher is still emitting finished.
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            // Usually no notification server: notifications are a comfort.
            qCDebug(lcApp) << "notification not shown:" << reply.error().message();
            Q_EMIT answered(false);
            return;
        }
        if (action)
            m_actions.insert(reply.value(), action);
        Q_EMIT answered(true);
    });
}

void DBusDesktopNotifier::onActionInvoked(uint id, const QString &key)
{
    if (key != QLatin1String(actionKey))
        return;
    // take removes the entry, so an action runs at most once; an unknown id yields an empty
    // function, which is skipped.
    const std::function<void()> action = m_actions.take(id);
    if (action)
        action();
}

void DBusDesktopNotifier::onNotificationClosed(uint id, uint reason)
{
    // However the notification closed, its action can no longer be invoked, so it is dropped.
    Q_UNUSED(reason)
    m_actions.remove(id);
}
