#pragma once

#include "core/applicationid.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// One Talvex per desktop session. The first to start owns a well-known name
// on the D-Bus session bus (the app's id) and answers Activate
// (org.freedesktop.Application, object /org/example/Talvex) by bringing its
// window to the front; a second
// start finds the name taken, asks its owner to do so and ends, so starting
// the app again from a menu or a terminal never opens a second player.
// Without a session bus every start runs on its own.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *serviceName = ApplicationId::id;
    static constexpr const char *objectPath = ApplicationId::objectPath;
    static constexpr const char *interfaceName = "org.freedesktop.Application";

    enum class Claim {
        First,          // this process owns the name now
        AlreadyRunning, // another process owns it
        NoBus,          // no session bus: nothing to claim
    };

    explicit SingleInstance(const QDBusConnection &bus, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Puts the object and then the name on the bus (so whoever finds the
    // name finds the object too). Only the first call claims.
    Claim claim();
    // Asks the name's owner to show its window, waiting at most `timeoutMs`
    // for its answer; true when it answered without error. What the desktop
    // gave this start to hand on its focus (DESKTOP_STARTUP_ID,
    // XDG_ACTIVATION_TOKEN) goes along as platform data.
    bool activateRunning(int timeoutMs = 10000) const;

    // What Activate does here (the composition root raises the window).
    void setActivateHandler(std::function<void()> handler) { m_activate = std::move(handler); }

    // Called through the bus.
    void activate(const QVariantMap &platformData);

private:
    QDBusConnection m_bus;
    Claim m_claim = Claim::NoBus;
    bool m_claimed = false;
    bool m_objectRegistered = false;
    std::function<void()> m_activate;
};
