/*
 * Runs the Local panel: it stacks a no-position view, a chosen-place bar and the feed list, then
 * decides where to ask the directory for nearby feeds. A place saved in the library is used first.
 * Otherwise locationSetUp creates a LocationManager, asks it for authorization and one position,
 * and turns that position into a request whose answer is appended to the LocalListModel. lat and
 * long_ hold the last position used. The two alert flags keep the location alert to one at a time
 * and one per panel, and showNoPosition puts a reason and a way round it in place of the list.
 */
#include "screens/feeds/localpanel.h"

#include "core/alertpresenter.h"
#include "core/console.h"
#include "core/placetext.h"
#include "directory/connectivitycheck.h"
#include "directory/directoryanswers.h"
#include "directory/directoryapi.h"
#include "library/librarystore.h"
#include "platform/progressoverlay.h"
#include "playback/streamsession.h"
#include "screens/common/appservices.h"
#include "screens/feeds/locallistmodel.h"
#include "screens/feeds/placechooser.h"
#include "widgets/imagebutton.h"
#include "widgets/palette.h"
#include "widgets/viewcontroller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Reasons shown in gpsView by showNoPosition: no source or no manager, no answer from the manager,
// and refused access.
const QString kNoSourceReason = QStringLiteral(
    "No position source was found on this computer (no GeoClue location service, no GPS). "
    "Choose a place to see the feeds near it.");
const QString kNoFixReason = QStringLiteral(
    "Your position could not be found: the location service did not answer. "
    "Choose a place to see the feeds near it.");
const QString kDeniedReason = QStringLiteral(
    "Talvex could not get your position: location access is off or was refused. Allow it in your "
    "desktop's location settings, or choose a place to see the feeds near it.");

} // namespace

LocalPanel::LocalPanel(const Context &context, LocationService &locationService)
    : FeedPanel(context, List::Local, QStringLiteral("localView"))
    , m_location(locationService)
    , m_model(new LocalListModel(this))
{
    // Relies on FeedPanel having given this panel a QVBoxLayout; the gps view, the place bar and
    // the list are stacked in it in that order.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    QWidget *panelView = this;

    gpsView = new QWidget(panelView);
    gpsView->setObjectName(QStringLiteral("gpsView"));
    auto *gpsLayout = new QVBoxLayout(gpsView);
    gpsReasonLabel = new QLabel(kNoSourceReason, gpsView);
    gpsReasonLabel->setObjectName(QStringLiteral("gpsReasonLabel"));
    gpsReasonLabel->setWordWrap(true);
    gpsReasonLabel->setAlignment(Qt::AlignCenter);
    gpsReasonLabel->setStyleSheet(QStringLiteral("color: white; padding: 0 16px;"));
    enableGPSButton = new ImageButton(gpsView);
    enableGPSButton->setObjectName(QStringLiteral("enableGPSButton"));
    enableGPSButton->setText(tr("Enable Location"));
    enableGPSButton->setBorderWidth(1);
    enableGPSButton->setCornerRadius(6);
    enableGPSButton->setAccessibleName(tr("Enable location"));
    connect(enableGPSButton, &QPushButton::clicked, this, &LocalPanel::enableGPSAction);
    choosePlaceButton = new ImageButton(gpsView);
    choosePlaceButton->setObjectName(QStringLiteral("choosePlaceButton"));
    choosePlaceButton->setText(tr("Choose a place"));
    choosePlaceButton->setAccessibleName(tr("Choose a place"));
    choosePlaceButton->setBorderWidth(1);
    choosePlaceButton->setCornerRadius(6);
    connect(choosePlaceButton, &QPushButton::clicked, this, &LocalPanel::choosePlaceAction);
    // Text buttons on the black panel: white text, room around it.
    for (ImageButton *b : {enableGPSButton, choosePlaceButton}) {
        b->setTintColor(Qt::white);
        b->setMinimumSize(180, 38);
    }
    gpsLayout->addStretch(1);
    gpsLayout->addWidget(gpsReasonLabel);
    gpsLayout->addWidget(choosePlaceButton, 0, Qt::AlignHCenter);
    gpsLayout->addWidget(enableGPSButton, 0, Qt::AlignHCenter);
    gpsLayout->addStretch(1);
    // Starts hidden; showNoPosition shows it, and a granted authorization or a chosen place hides
    // it again.
    gpsView->hide();
    layout->addWidget(gpsView);

    chosenPlaceBar = new QWidget(panelView);
    chosenPlaceBar->setObjectName(QStringLiteral("chosenPlaceBar"));
    auto *barLayout = new QHBoxLayout(chosenPlaceBar);
    barLayout->setContentsMargins(16, 6, 8, 6);
    chosenPlaceLabel = new QLabel(chosenPlaceBar);
    chosenPlaceLabel->setObjectName(QStringLiteral("chosenPlaceLabel"));
    chosenPlaceLabel->setStyleSheet(QStringLiteral("color: rgb(170, 170, 170);"));
    useMyLocationButton = new QPushButton(tr("Use my location"), chosenPlaceBar);
    useMyLocationButton->setObjectName(QStringLiteral("useMyLocationButton"));
    useMyLocationButton->setFlat(true);
    useMyLocationButton->setStyleSheet(QStringLiteral("color: rgb(255, 149, 0);"));
    connect(useMyLocationButton, &QPushButton::clicked, this, &LocalPanel::useMyLocationAction);
    barLayout->addWidget(chosenPlaceLabel, 1);
    barLayout->addWidget(useMyLocationButton);
    chosenPlaceBar->hide();
    layout->addWidget(chosenPlaceBar);

    // Stretch 1 gives the list all the room that the two bars leave.
    layout->addWidget(makeList(QStringLiteral("tableviewAfterGPSEnabled"), m_model), 1);
}

void LocalPanel::screenDidLoad()
{
    enableGPSButton->setBorderColor(Palette::highlightOrange);
    choosePlaceButton->setBorderColor(Palette::highlightOrange);
}

void LocalPanel::screenWillAppear()
{
    locationPrompt();
    // The alert prompt comes first, then the request. With a chosen place the feeds are asked for
    // near it. Otherwise they are asked for only when location is on and authorized: at the last
    // position if both coordinates are known, else at the fallback with ownPosition false. For
    // example, before any fix lat is empty, so the request goes to the fallback coordinates and
    // the rows carry no distance.
    if (const std::optional<QGeoCoordinate> place = m_context.services.library.chosenPlace())
        sendLocalRequest(place->latitude(), place->longitude(), true);
    else if (m_location.locationServicesEnabled()
             && LocationService::isAuthorized(m_location.authorizationStatus()))
        sendLocalRequest(lat.value_or(fallbackRequestLatitude), long_.value_or(fallbackRequestLongitude),
                         lat && long_);
}

void LocalPanel::screenWillDisappear()
{
    // The next will-appear asks for the feeds near the position again.
    m_model->clear();
}

void LocalPanel::locationSetUp()
{
    if (const std::optional<QGeoCoordinate> place = m_context.services.library.chosenPlace()) {
        useChosenPlace(*place);
        return;
    }
    chosenPlaceBar->hide();
    // Without a position source the panel explains why instead of starting a manager.
    if (!m_location.locationServicesEnabled()) {
        showNoPosition(kNoSourceReason);
        return;
    }
    gpsView->hide();
    // Replacing the pointer destroys any earlier manager, and Qt drops its connections with it, so
    // only the new manager's signals reach this panel.
    m_locationManager = m_location.createManager();
    // createManager can return nothing; that case is treated like having no source.
    if (!m_locationManager) {
        showNoPosition(kNoSourceReason);
        return;
    }
    LocationManager *manager = m_locationManager.get();
    // Connected before updates start, so the first authorization change or position is not missed.
    connect(manager, &LocationManager::didChangeAuthorization, this, &LocalPanel::didChangeAuthorization);
    connect(manager, &LocationManager::didUpdateLocations, this, &LocalPanel::didUpdateLocations);
    connect(manager, &LocationManager::locationUnavailable, this, [this] { showNoPosition(kNoFixReason); });
    manager->setDesiredAccuracyBest();
    manager->requestAlwaysAuthorization();
    manager->startUpdatingLocation();
}

void LocalPanel::showNoPosition(const QString &reason)
{
    gpsReasonLabel->setText(reason);
    // The Enable Location button is offered only where the location settings can be opened.
    enableGPSButton->setVisible(m_location.canOpenLocationSettings());
    gpsView->show();
}

void LocalPanel::didChangeAuthorization(LocationAuthorizationStatus status)
{
    switch (status) {
    // Both refusals mark access as off, so locationPrompt no longer returns early. They also put
    // the refusal reason in gpsView and try the alert, which presentLocationAlert allows once per
    // panel.
    case LocationAuthorizationStatus::Restricted:
    case LocationAuthorizationStatus::Denied:
        Console::print(QStringLiteral("vejal"));
        locationaccess = false;
        showNoPosition(kDeniedReason);
        presentLocationAlert();
        break;
    case LocationAuthorizationStatus::AuthorizedAlways:
    case LocationAuthorizationStatus::AuthorizedWhenInUse:
        // Access granted: the no-position view goes, and the list fills once a position arrives
        // through didUpdateLocations.
        locationaccess = true;
        gpsView->hide();
        break;
    // Not yet decided: nothing changes, and the panel waits for the next answer.
    case LocationAuthorizationStatus::NotDetermined:
        break;
    }
}

void LocalPanel::didUpdateLocations(const QList<QGeoCoordinate> &locations)
{
    // An empty update carries no position and is ignored.
    if (locations.isEmpty())
        return;
    const QGeoCoordinate last = locations.constLast();
    lat = last.latitude();
    long_ = last.longitude();
    // One position per set-up: stop before anything else can arrive.
    if (m_locationManager)
        m_locationManager->stopUpdatingLocation();
    // The position is the user's own, so the rows carry distances from it.
    sendLocalRequest(*lat, *long_, true);
}

void LocalPanel::locationPrompt()
{
    // A chosen place makes the alert needless, because the feeds can be found without the device
    // position.
    if (locationaccess || m_context.services.library.chosenPlace())
        return;
    presentLocationAlert();
}

void LocalPanel::presentLocationAlert()
{
    // One location alert at a time, and once per session: after that the
    // Local panel itself says what is missing and how to get round it.
    if (m_locationAlertShowing || m_locationAlertShown)
        return;
    Alert alert;
    alert.title = QStringLiteral("Allow Location Access");
    alert.message = QStringLiteral(
        "Talvex needs access to your location. Turn on Location Services in your device settings.");
    // Settings is offered only where the settings can be opened; Ok has no handler and just closes
    // the alert.
    if (m_location.canOpenLocationSettings()) {
        alert.actions.append({QStringLiteral("Settings"), AlertAction::Style::Default,
                              [this] { openLocationSettingsAndReport(); }});
    }
    alert.actions.append({QStringLiteral("Ok"), AlertAction::Style::Default, {}});
    // The closed callback may run after the panel is gone; the guarded pointer keeps it from
    // touching a deleted panel.
    QPointer<LocalPanel> self(this);
    alert.closed = [self] {
        if (self)
            self->m_locationAlertShowing = false;
    };
    // Both flags are set before present, so a call that arrives while the alert is up returns
    // early; nothing in this panel resets m_locationAlertShown.
    m_locationAlertShowing = true;
    m_locationAlertShown = true;
    m_context.services.alerts.present(&m_context.screen, alert);
}

void LocalPanel::openLocationSettingsAndReport()
{
    // The callback only logs whether the settings opened.
    m_location.openLocationSettings([](bool opened) {
        Console::print(QStringLiteral("Settings opened: ") + (opened ? QStringLiteral("true") : QStringLiteral("false")));
    });
}

void LocalPanel::enableGPSAction()
{
    // With location on and authorized there is nothing to enable.
    if (m_location.locationServicesEnabled() && LocationService::isAuthorized(m_location.authorizationStatus()))
        return;
    Alert alert;
    alert.title = QStringLiteral("Location Permission Required");
    alert.message = QStringLiteral("Please enable location permissions in settings.");
    alert.actions.append({QStringLiteral("Cancel"), AlertAction::Style::Cancel, {}});
    alert.actions.append({QStringLiteral("Settings"), AlertAction::Style::Default,
                          [this] { m_location.openLocationSettings({}); }});
    m_context.services.alerts.present(&m_context.screen, alert);
}

void LocalPanel::choosePlaceAction()
{
    auto *chooser = new PlaceChooser(m_context.services, &m_context.screen);
    // The chooser deletes itself on close; the connection is tied to this panel, so the handler
    // goes when the panel does.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &PlaceChooser::placeChosen, this, [this](const QGeoCoordinate &place) {
        // Remembered for the next start too; if it cannot be saved the
        // message area says so, and it is used for this session all the same.
        m_context.services.library.setChosenPlace(place);
        useChosenPlace(place);
    });
    chooser->open();
}

void LocalPanel::useChosenPlace(const QGeoCoordinate &place)
{
    // Dropping the manager stops device updates, so a late position cannot replace the chosen
    // place.
    m_locationManager.reset();
    gpsView->hide();
    chosenPlaceLabel->setText(tr("Near %1 (chosen place)").arg(PlaceText::format(place)));
    chosenPlaceBar->show();
    lat = place.latitude();
    long_ = place.longitude();
    // Old rows are cleared and the view reloaded before the new answer, so feeds near the previous
    // position do not linger.
    m_model->clear();
    m_model->reload();
    // While the screen is coming on screen its will-appear asks for the
    // feeds near the place; asking here too would load them twice.
    if (m_context.screen.isAppeared())
        sendLocalRequest(place.latitude(), place.longitude(), true);
}

void LocalPanel::useMyLocationAction()
{
    // Clearing the saved place lets locationSetUp, which checks the chosen place first, take the
    // device path.
    m_context.services.library.setChosenPlace(std::nullopt);
    chosenPlaceBar->hide();
    m_model->clear();
    m_model->reload();
    locationSetUp();
}

void LocalPanel::sendLocalRequest(double latitude, double longitude, bool ownPosition)
{
    // When the connectivity check fails, nothing is sent and no progress overlay is shown.
    if (!m_context.services.connectivity.run(&m_context.screen))
        return;
    // The callback dismisses this overlay first, whatever the answer holds.
    m_context.session.hud().show(&m_context.screen);
    std::optional<QGeoCoordinate> origin;
    // origin stays empty for the fallback, so appendNear stores no distances for that answer.
    if (ownPosition)
        origin = QGeoCoordinate(latitude, longitude);
    DirectoryApi::requestLocalFeeds(m_context.services.http, m_context.services.endpoints, latitude, longitude,
                                    [this, origin](const HttpResponse &response) {
        m_context.session.hud().dismiss();
        const std::optional<QList<Feed>> feeds = DirectoryAnswers::readLocalFeeds(response);
        // An unreadable answer leaves the list as it was.
        if (!feeds)
            return;
        // Appended, not replaced: the model is emptied only by clear, which screenWillDisappear,
        // useChosenPlace and useMyLocationAction call.
        m_model->appendNear(*feeds, origin);
        m_model->reload();
    }, this);
}
