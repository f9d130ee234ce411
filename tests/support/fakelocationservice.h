#pragma once

#include "platform/locationservice.h"

#include <QGeoCoordinate>
#include <QList>
#include <QPointer>

// Test double: the test sets what the platform says and drives the managers.
class FakeLocationManager;
class FakeLocationService final : public LocationService
{
public:
    bool enabled = true;
    LocationAuthorizationStatus status = LocationAuthorizationStatus::NotDetermined;
    bool settingsOpen = true;
    bool settingsAvailable = true;
    int settingsRequests = 0;

    bool locationServicesEnabled() const override { return enabled; }
    LocationAuthorizationStatus authorizationStatus() const override { return status; }
    std::unique_ptr<LocationManager> createManager() override;
    void openLocationSettings(std::function<void(bool opened)> done) override;
    bool canOpenLocationSettings() const override { return settingsAvailable; }

    // The managers made so far (null once their owner dropped them).
    QList<QPointer<FakeLocationManager>> managers;
    FakeLocationManager *lastManager() const;
    // Changes the status and tells every live manager, as the platform does.
    void changeAuthorization(LocationAuthorizationStatus newStatus);
};

class FakeLocationManager final : public LocationManager
{
    Q_OBJECT
public:
    using LocationManager::LocationManager;

    void setDesiredAccuracyBest() override { accuracyBest = true; }
    void requestAlwaysAuthorization() override { ++authorizationRequests; }
    void startUpdatingLocation() override { updating = true; }
    void stopUpdatingLocation() override { updating = false; }

    void deliver(double latitude, double longitude)
    {
        Q_EMIT didUpdateLocations({QGeoCoordinate(latitude, longitude)});
    }

    bool accuracyBest = false;
    bool updating = false;
    int authorizationRequests = 0;
};
