/*
 * Each manager it makes is tracked through a weak pointer. The manager hears the current
 * authorization on the next event-loop turn, and hears it again each time the test changes the
 * status.
 */
#include "support/fakelocationservice.h"

#include <QTimer>

std::unique_ptr<LocationManager> FakeLocationService::createManager()
{
    auto manager = std::make_unique<FakeLocationManager>();
    managers.append(manager.get());
    // The platform reports the current status right after a manager is made.
    QTimer::singleShot(0, manager.get(), [m = manager.get(), this] { Q_EMIT m->didChangeAuthorization(status); });
    return manager;
}

void FakeLocationService::openLocationSettings(std::function<void(bool)> done)
{
    ++settingsRequests;
    if (done)
        done(settingsOpen);
}

FakeLocationManager *FakeLocationService::lastManager() const
{
    return managers.isEmpty() ? nullptr : managers.constLast().data();
}

void FakeLocationService::changeAuthorization(LocationAuthorizationStatus newStatus)
{
    status = newStatus;
    // Managers already deleted show up as null and are skipped.
    for (const QPointer<FakeLocationManager> &manager : managers) {
        if (manager)
            Q_EMIT manager->didChangeAuthorization(newStatus);
    }
}
