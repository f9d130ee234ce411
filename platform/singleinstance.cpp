/*
 * Makes this process the session's owner of a bus name, or hands a later start's activation to the
 * owner. claim() runs once: it registers the adaptor-backed object, then asks for the name without
 * queuing or replacement, and takes the object back off the bus if the name was not won.
 * activateRunning() calls Activate on the name's owner, and an incoming Activate reaches
 * activate(), which runs the caller's handler. The destructor releases only what claim() recorded
 * as held.
 */
#include "platform/singleinstance.h"

#include "core/logging.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

// Activate of org.freedesktop.Application, the interface desktops use to
// bring an application forward; Open and ActivateAction are not offered.
class ApplicationAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(SingleInstance *owner)
        : QDBusAbstractAdaptor(owner)
        , m_owner(owner)
    {
    }

public Q_SLOTS:
    // Exported as the interface's Activate method; it only forwards to the owner.
    void Activate(const QVariantMap &platformData) { m_owner->activate(platformData); }

private:
    SingleInstance *m_owner;
};

} // namespace

SingleInstance::SingleInstance(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

SingleInstance::~SingleInstance()
{
    // Only the First claim holds the name; AlreadyRunning and NoBus never got it.
    if (m_claim == Claim::First)
        m_bus.unregisterService(QString::fromLatin1(serviceName));
    if (m_objectRegistered)
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
}

SingleInstance::Claim SingleInstance::claim()
{
    // Later calls return the first result and do not touch the bus again.
    if (m_claimed)
        return m_claim;
    m_claimed = true;
    if (!m_bus.isConnected() || !m_bus.interface())
        return m_claim = Claim::NoBus;
    // Parented to this object, so it is deleted with it; it must exist before registerObject so
    // the object exposes the interface.
    new ApplicationAdaptor(this);
    m_objectRegistered = m_bus.registerObject(QString::fromLatin1(objectPath), this);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        QString::fromLatin1(serviceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return m_claim = Claim::First;
    // A process without the name leaves no object on the bus.
    if (m_objectRegistered) {
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
        m_objectRegistered = false;
    }
    // An invalid reply means the bus call itself failed, so it counts as no bus; a valid reply
    // other than ServiceRegistered means another process holds the name.
    if (!reply.isValid()) {
        qCWarning(lcApp) << "cannot claim" << serviceName << reply.error().message();
        return m_claim = Claim::NoBus;
    }
    return m_claim = Claim::AlreadyRunning;
}

bool SingleInstance::activateRunning(int timeoutMs) const
{
    QVariantMap platformData;
    // Each variable that is set goes under its Activate key; unset ones are left out.
    for (const auto &[variable, key] : {std::pair{"DESKTOP_STARTUP_ID", "desktop-startup-id"},
                                        std::pair{"XDG_ACTIVATION_TOKEN", "activation-token"}}) {
        if (qEnvironmentVariableIsSet(variable))
            platformData.insert(QString::fromLatin1(key), qEnvironmentVariable(variable));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                                       QString::fromLatin1(interfaceName), QStringLiteral("Activate"));
    call << platformData;
    // Events keep flowing while it waits: the owner may be this very process
    // (tests) or busy starting up.
    const QDBusMessage answer = m_bus.call(call, QDBus::BlockWithGui, timeoutMs);
    // A timeout also comes back as an error message, so no answer yields false too.
    if (answer.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcApp) << "the running Talvex did not answer:" << answer.errorMessage();
        return false;
    }
    return true;
}

void SingleInstance::activate(const QVariantMap &platformData)
{
    qCInfo(lcApp) << "started again: bringing the window forward" << platformData;
    if (m_activate)
        m_activate();
}

#include "singleinstance.moc"
