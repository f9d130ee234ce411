#pragma once

#include <QGeoCoordinate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QGeoPositionInfoSource;

// The device position as the feeds screen asks for it: whether location
// services exist at all, whether this app may use them, and managers that
// deliver positions. The real one sits on QtPositioning (GeoClue2, or an
// NMEA log or serial device); FakeLocationService drives tests.
enum class LocationAuthorizationStatus {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

// One position request: reports the authorisation status once after it is
// created and again whenever it changes, then positions while updating.
class LocationManager : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~LocationManager() override = default;

    virtual void setDesiredAccuracyBest() = 0;
    // The desktop asks the user (if at all) through its own location agent.
    virtual void requestAlwaysAuthorization() = 0;
    virtual void startUpdatingLocation() = 0;
    virtual void stopUpdatingLocation() = 0;

Q_SIGNALS:
    void didChangeAuthorization(LocationAuthorizationStatus status);
    void didUpdateLocations(const QList<QGeoCoordinate> &locations);
    // The source exists but cannot give a position (no location daemon, no
    // fix in time): the screen treats this as location services being off.
    void locationUnavailable();
};

class LocationService
{
public:
    virtual ~LocationService() = default;

    virtual bool locationServicesEnabled() const = 0;
    virtual LocationAuthorizationStatus authorizationStatus() const = 0;
    virtual std::unique_ptr<LocationManager> createManager() = 0;
    // Opens the desktop's location settings; `done` gets whether they
    // opened. Not called at all when there is nothing to open.
    virtual void openLocationSettings(std::function<void(bool opened)> done) = 0;
    // Whether this desktop has location settings to open at all (buttons
    // that would open nothing are not offered).
    virtual bool canOpenLocationSettings() const = 0;

    static bool isAuthorized(LocationAuthorizationStatus status)
    {
        return status == LocationAuthorizationStatus::AuthorizedAlways
            || status == LocationAuthorizationStatus::AuthorizedWhenInUse;
    }
};

// QtPositioning: with an NMEA source (a log file replayed at its own pace, or
// a serial device) when one is named, else the default source (GeoClue2).
// Enabled means a source can be made; a delivered position counts as access
// granted and an access error as denied.
class QtLocationService final : public LocationService
{
public:
    // `nmeaSource`: empty for the default source; a file path, a "file://"
    // URL, "/dev/..." or a "serial:" name for an NMEA source.
    explicit QtLocationService(const QString &nmeaSource = {});
    // Reads TALVEX_NMEA_SOURCE.
    static std::unique_ptr<QtLocationService> fromEnvironment();

    bool locationServicesEnabled() const override;
    LocationAuthorizationStatus authorizationStatus() const override;
    std::unique_ptr<LocationManager> createManager() override;
    void openLocationSettings(std::function<void(bool opened)> done) override;
    bool canOpenLocationSettings() const override;

    // The "nmea.source" parameter for `nmeaSource` (tests).
    static QString nmeaSourceParameter(const QString &nmeaSource);

    struct State
    {
        LocationAuthorizationStatus status = LocationAuthorizationStatus::NotDetermined;
    };

private:
    QGeoPositionInfoSource *createSource() const;

    QString m_nmeaSource;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
