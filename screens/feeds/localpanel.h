#pragma once

#include "platform/locationservice.h"
#include "screens/feeds/feedpanel.h"

#include <QGeoCoordinate>
#include <QList>

#include <memory>
#include <optional>

class ImageButton;
class LocalListModel;
class QLabel;
class QPushButton;

// The Local panel: the feeds near the user's position, or near a place the
// user chose. Owns the location flow: the authorization, one position per
// set-up, the one location alert per session, and what the panel says when
// no position can be had.
class LocalPanel final : public FeedPanel
{
    Q_OBJECT
public:
    LocalPanel(const Context &context, LocationService &locationService);

    LocalListModel *model() const { return m_model; }

    // Whether location access was granted at the last answer (true until
    // one says otherwise).
    bool locationaccess = true;
    // The last position, or the chosen place.
    std::optional<double> lat;
    std::optional<double> long_;

    // Where the feeds are asked for before any position arrives.
    static constexpr double fallbackRequestLatitude = 33.006198;
    static constexpr double fallbackRequestLongitude = -96.550277;

    LocationManager *locationManager() const { return m_locationManager.get(); }

    QWidget *gpsView = nullptr;
    ImageButton *enableGPSButton = nullptr;
    QLabel *gpsReasonLabel = nullptr;
    ImageButton *choosePlaceButton = nullptr;
    QWidget *chosenPlaceBar = nullptr;
    QLabel *chosenPlaceLabel = nullptr;
    QPushButton *useMyLocationButton = nullptr;

    // The screen's steps, for this panel.
    void screenDidLoad();
    void screenWillAppear();
    void screenWillDisappear();
    // Starts over with the location: the chosen place, or a new manager.
    void locationSetUp();
    // The location alert, unless access is there or a place is chosen.
    void locationPrompt();

    void enableGPSAction();

private:
    void didChangeAuthorization(LocationAuthorizationStatus status);
    void didUpdateLocations(const QList<QGeoCoordinate> &locations);
    void presentLocationAlert();
    void showNoPosition(const QString &reason);
    // `ownPosition`: the position is the user's or the chosen place (not the
    // fallback), so the rows say how far their feeds are from it.
    void sendLocalRequest(double latitude, double longitude, bool ownPosition);
    void openLocationSettingsAndReport();
    void choosePlaceAction();
    void useChosenPlace(const QGeoCoordinate &place);
    void useMyLocationAction();

    LocationService &m_location;
    LocalListModel *m_model;
    std::unique_ptr<LocationManager> m_locationManager;
    bool m_locationAlertShowing = false;
    bool m_locationAlertShown = false;
};
