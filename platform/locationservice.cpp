/*
 * Gives QtPositioning sources behind the LocationService interface. createSource() builds an NMEA
 * source from m_nmeaSource, or the default source when it is empty. Each QtLocationManager owns
 * one source and turns its fixes and errors into authorization changes, positions or
 * locationUnavailable(). The service and all its managers share one State, so a status learned by
 * any manager is what authorizationStatus() and every later manager report.
 */
#include "platform/locationservice.h"

#include "core/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace {

// Reports the current status once the caller had the chance to connect, as
// the platform does right after a manager is made.
void reportStatusSoon(LocationManager *manager, std::function<LocationAuthorizationStatus()> status)
{
    // The manager is the timer's context, so nothing is emitted if it is destroyed first. The
    // status is read when the timer fires, not when this is called.
    QTimer::singleShot(0, manager, [manager, status = std::move(status)] {
        Q_EMIT manager->didChangeAuthorization(status());
    });
}

class QtLocationManager final : public LocationManager
{
public:
    QtLocationManager(QGeoPositionInfoSource *source, std::shared_ptr<QtLocationService::State> state)
        : m_source(source)
        , m_state(std::move(state))
    {
        // The manager takes ownership of the source, so the source is deleted with it.
        m_source->setParent(this);
        connect(m_source, &QGeoPositionInfoSource::positionUpdated, this,
                [this](const QGeoPositionInfo &info) {
                    // A log can hold several fixes for one instant; after a
                    // stop none of them may still arrive.
                    if (!m_updating || !info.isValid())
                        return;
                    // A valid fix is the only thing that turns the status to authorized.
                    setStatus(LocationAuthorizationStatus::AuthorizedAlways);
                    Q_EMIT didUpdateLocations({info.coordinate()});
                });
        connect(m_source, &QGeoPositionInfoSource::errorOccurred, this,
                [this](QGeoPositionInfoSource::Error error) {
                    qCDebug(lcLocation) << "position source error" << error;
                    switch (error) {
                    case QGeoPositionInfoSource::AccessError:
                        setStatus(LocationAuthorizationStatus::Denied);
                        break;
                    case QGeoPositionInfoSource::NoError:
                        break;
                    default:
                        // Every error other than access denial means there is no position to give,
                        // not a refusal.
                        Q_EMIT locationUnavailable();
                        break;
                    }
                });
        // The first report is whatever status the shared state holds now, possibly learned by an
        // earlier manager.
        reportStatusSoon(this, [state = m_state] { return state->status; });
    }

    void setDesiredAccuracyBest() override
    {
        m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    }
    void requestAlwaysAuthorization() override {}
    void startUpdatingLocation() override
    {
        m_updating = true;
        m_source->startUpdates();
    }
    void stopUpdatingLocation() override
    {
        m_updating = false;
        m_source->stopUpdates();
    }

private:
    void setStatus(LocationAuthorizationStatus status)
    {
        // Emits only on a real change, and only from this manager, though the change is seen by
        // all through the shared state.
        if (m_state->status == status)
            return;
        m_state->status = status;
        Q_EMIT didChangeAuthorization(status);
    }

    QGeoPositionInfoSource *m_source;
    std::shared_ptr<QtLocationService::State> m_state;
    bool m_updating = false;
};

} // namespace

QtLocationService::QtLocationService(const QString &nmeaSource)
    : m_nmeaSource(nmeaSource)
{}

std::unique_ptr<QtLocationService> QtLocationService::fromEnvironment()
{
    return std::make_unique<QtLocationService>(qEnvironmentVariable("TALVEX_NMEA_SOURCE"));
}

QString QtLocationService::nmeaSourceParameter(const QString &nmeaSource)
{
    if (nmeaSource.startsWith(QLatin1String("file://")) || nmeaSource.startsWith(QLatin1String("serial:"))
        || nmeaSource.startsWith(QLatin1String("socket:")))
        return nmeaSource;
    // Examples: "/dev/ttyUSB0" becomes "serial:/dev/ttyUSB0", and a relative "log.nmea" becomes a
    // file URL of its absolute path. The scheme checks come first, so names already given in those
    // forms pass through unchanged.
    if (nmeaSource.startsWith(QLatin1String("/dev/")))
        return QStringLiteral("serial:") + nmeaSource;
    return QUrl::fromLocalFile(QFileInfo(nmeaSource).absoluteFilePath()).toString();
}

QGeoPositionInfoSource *QtLocationService::createSource() const
{
    if (m_nmeaSource.isEmpty())
        return QGeoPositionInfoSource::createDefaultSource(nullptr);
    const QString parameter = nmeaSourceParameter(m_nmeaSource);
    // A missing log means no source; checked here so the plugin is never
    // handed a path that is not there.
    if (parameter.startsWith(QLatin1String("file://"))
        && !QFileInfo::exists(QUrl(parameter).toLocalFile()))
        return nullptr;
    QVariantMap parameters;
    parameters.insert(QStringLiteral("nmea.source"), parameter);
    // The plugin can also return null, which callers treat like a missing source.
    return QGeoPositionInfoSource::createSource(QStringLiteral("nmea"), parameters, nullptr);
}

bool QtLocationService::locationServicesEnabled() const
{
    // Enabled means a source can be built now; the test source is deleted straight away.
    std::unique_ptr<QGeoPositionInfoSource> probe(createSource());
    return probe != nullptr;
}

LocationAuthorizationStatus QtLocationService::authorizationStatus() const
{
    return m_state->status;
}

std::unique_ptr<LocationManager> QtLocationService::createManager()
{
    QGeoPositionInfoSource *source = createSource();
    if (!source)
        return nullptr;
    return std::make_unique<QtLocationManager>(source, m_state);
}

namespace {

// Fixed programs with fixed arguments: nothing from outside reaches here.
struct SettingsProgram { const char *program; const char *argument; };
// Tried in this order; the first one installed is the one used.
const SettingsProgram kSettingsPrograms[] = {
    {"gnome-control-center", "location"},
    {"systemsettings", "kcm_location"},
};

} // namespace

bool QtLocationService::canOpenLocationSettings() const
{
    for (const SettingsProgram &c : kSettingsPrograms) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(c.program)).isEmpty())
            return true;
    }
    return false;
}

void QtLocationService::openLocationSettings(std::function<void(bool)> done)
{
    for (const SettingsProgram &c : kSettingsPrograms) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(c.program));
        if (path.isEmpty())
            continue;
        // "opened" only tells whether the process could be started, not whether the settings
        // appeared.
        const bool opened = QProcess::startDetached(path, {QString::fromLatin1(c.argument)});
        if (done)
            done(opened);
        // Only the first program found is tried; when none is found, done is never called.
        return;
    }
}
