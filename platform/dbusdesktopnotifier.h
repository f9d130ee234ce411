#pragma once

#include "platform/desktopnotifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <functional>

// Sends notifications to org.freedesktop.Notifications on a D-Bus bus and
// runs a notification's action when the server reports it invoked. Calls
// are asynchronous, so a slow or missing server never holds up the app; a
// missing one only costs an error reply that is dropped.
class DBusDesktopNotifier final : public QObject, public DesktopNotifier
{
    Q_OBJECT
public:
    explicit DBusDesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    void notify(const DesktopNotification &notification) override;

    static constexpr const char *service = "org.freedesktop.Notifications";
    static constexpr const char *path = "/org/freedesktop/Notifications";
    // The key of the one action a notification can carry.
    static constexpr const char *actionKey = "default-action";

Q_SIGNALS:
    // The server's answer to one notify(): shown, or not (no server).
    void answered(bool shown);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    // Actions of the notifications still shown, by the server's id.
    QHash<uint, std::function<void()>> m_actions;
};
