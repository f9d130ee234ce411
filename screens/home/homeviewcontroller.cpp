/*
 * The Home screen shows a summary of the three countries with the most live feeds, and below it
 * the recently played feeds. Recent records are loaded from the library into retreiveArray,
 * reversed from their stored order, and turned into eight parallel string columns. The columns are
 * turned into Feed values shown by a FeedListModel. Playback, row views and opening the player are
 * handed to a FeedListPlayer that shares a StreamSession. The country counts come from a directory
 * request that runs at load time and after each connectivity check, and its answer also dismisses
 * the loading HUD. Observers are added in viewDidLoad and, once only, in viewDidAppear, and the
 * destructor removes them.
 */
#include "screens/home/homeviewcontroller.h"

#include "core/console.h"
#include "core/notificationcenter.h"
#include "directory/connectivitycheck.h"
#include "directory/directoryanswers.h"
#include "directory/directoryapi.h"
#include "directory/endpoints.h"
#include "library/appsettings.h"
#include "library/librarystore.h"
#include "platform/progressoverlay.h"
#include "playback/notifications.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "screens/common/appservices.h"
#include "screens/lists/feedlistmodel.h"
#include "screens/lists/feedrowview.h"
#include "screens/player/livefeedviewcontroller.h"
#include "screens/storyboard.h"
#include "widgets/columnlayout.h"
#include "widgets/imagebutton.h"
#include "widgets/palette.h"
#include "widgets/progresshud.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Used in place of a missing latitude or longitude in a recent record, so every row has a
// position.
const QString defaultLatitude = QStringLiteral("33.006198");
const QString defaultLongitude = QStringLiteral("-96.550277");

// Only the WindowText role of a copy of the label's palette changes, so the label's other colors
// stay as they were.
void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel *makeLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

struct CountryCount
{
    qlonglong feeds = 0;
    QString countryName;
};

// The countries of a live-feed count answer with a count that reads as a
// base-10 integer, in answer order. Each object gives its own pair, so an
// object missing one of the two members cannot shift names onto other
// countries' counts.
QList<CountryCount> countryCounts(const QJsonArray &answer)
{
    QList<CountryCount> counts;
    for (const QJsonValue &element : answer) {
        const QJsonObject object = element.toObject();
        const QJsonValue feed = object.value(QLatin1String("feed"));
        const QJsonValue name = object.value(QLatin1String("countryName"));
        // Both members must be JSON strings. A numeric "feed" such as 12 is skipped, just as a
        // missing one is.
        if (!feed.isString() || !name.isString())
            continue;
        bool ok = false;
        // Base 10 only: "12" reads as 12, while "0x1F" or "12a" fail and the object is dropped.
        const qlonglong value = feed.toString().toLongLong(&ok, 10);
        if (!ok)
            continue;
        counts.append(CountryCount{value, name.toString()});
    }
    return counts;
}

} // namespace

HomeViewController::HomeViewController(const AppServices &services, QWidget *parent)
    : ViewController(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("HomeViewController"));
    // The session's hooks reload the list when a stream becomes ready or turns out to be unknown,
    // so the row play images follow the stream state.
    m_session = std::make_unique<StreamSession>(services.player, services.alerts, this,
                                                std::make_unique<ProgressHud>());
    m_session->streamReadyHook = [this] { reloadList(); };
    m_session->streamUnknownHook = [this] { reloadList(); };
    m_model = new FeedListModel(int(FeedListPlayer::List::Home), this);
    m_model->setRowHeight(FeedListModel::playedFeedRowHeight);
    // m_rows must exist before buildView, which hands the list view to m_rows->show. The third
    // role runs on a LiveFeedViewController and makes this controller its playHomebuttonDelegate.
    m_rows = std::make_unique<FeedListPlayer>(
        services, *this, *m_session, FeedListPlayer::List::Home, m_model, *this,
        FeedListPlayer::Roles{this, this, [this](LiveFeedViewController &player) {
                                  player.playHomebuttonDelegate = this;
                              }});
    buildView();
}

HomeViewController::~HomeViewController()
{
    // The observers capture this, so they are removed before the controller goes away.
    m_services.notifications.removeObserver(this);
}

void HomeViewController::buildView()
{
    totalSummary = new QWidget(this);
    totalSummary->setObjectName(QStringLiteral("totalSummary"));
    totalLive = makeLabel(totalSummary, "totalLive");
    totalLive->setText(tr("Total Live Feeds"));
    firstLabel = makeLabel(totalSummary, "firstLabel");
    secendLabel = makeLabel(totalSummary, "secendLabel");
    thirdLabel = makeLabel(totalSummary, "thirdLabel");
    numberFirst = makeLabel(totalSummary, "numberFirst");
    numberSecend = makeLabel(totalSummary, "numberSecend");
    numberThird = makeLabel(totalSummary, "numberThird");

    // Grid row 0 holds the title across three columns. Rows 1 and 2 hold each place's number and
    // country, with first, second and third in columns 0 to 2.
    auto *panel = new QGridLayout(totalSummary);
    panel->setContentsMargins(16, 12, 16, 12);
    panel->addWidget(totalLive, 0, 0, 1, 3);
    const QList<std::pair<QLabel *, QLabel *>> places = {
        {numberFirst, firstLabel}, {numberSecend, secendLabel}, {numberThird, thirdLabel}};
    for (int column = 0; column < places.size(); ++column) {
        QLabel *number = places[column].first;
        QLabel *name = places[column].second;
        number->setAlignment(Qt::AlignCenter);
        name->setAlignment(Qt::AlignCenter);
        name->setWordWrap(true);
        QFont big = number->font();
        big.setPointSize(20);
        big.setBold(true);
        number->setFont(big);
        setTextColor(number, Qt::white);
        setTextColor(name, QColor(139, 139, 141));
        panel->addWidget(number, 1, column);
        panel->addWidget(name, 2, column);
    }

    recentlyPlayed = makeLabel(this, "recentlyPlayed");
    recentlyPlayed->setText(tr("Recently Played"));
    recentlyPlayed->setContentsMargins(16, 8, 16, 4);

    listRadioTableView = new QListView(this);
    listRadioTableView->setObjectName(QStringLiteral("listRadioTableView"));
    listRadioTableView->setUniformItemSizes(true);
    listRadioTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    listRadioTableView->setAccessibleName(tr("Recently played"));
    // The row factory builds a FeedRowView for the Home list with the played-feeds style and a "
    // Dept." suffix. Selecting a row opens the player through didSelectRow.
    m_rows->show(
        listRadioTableView,
        [](const QModelIndex &) {
            return new FeedRowView(int(FeedListPlayer::List::Home),
                                   {QStringLiteral("headerTitle"), QStringLiteral("headerLocation"),
                                    QStringLiteral("headerDept"), QStringLiteral("listenerCount"),
                                    QStringLiteral("playButton"), QStringLiteral("radioCell")},
                                   QStringLiteral(" Dept."), FeedRowView::Style::playedFeeds());
        },
        [this](int row) { didSelectRow(row); });

    // The empty message is a child of the viewport, so it covers the list area. It is transparent
    // to the mouse, so clicks still reach the list.
    emptyRecentLabel = new QLabel(listRadioTableView->viewport());
    emptyRecentLabel->setObjectName(QStringLiteral("emptyRecentLabel"));
    emptyRecentLabel->setText(QStringLiteral("Nothing To Show in Recent Feed"));
    emptyRecentLabel->setAlignment(Qt::AlignCenter);
    emptyRecentLabel->setWordWrap(true);
    emptyRecentLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont trebuchet(QStringLiteral("Trebuchet MS"));
    trebuchet.setPointSize(15);
    emptyRecentLabel->setFont(trebuchet);
    setTextColor(emptyRecentLabel, Qt::white);
    // Inside the list's viewport a label draws in the Text role (dark on the
    // black list); the white set above is its WindowText.
    emptyRecentLabel->setForegroundRole(QPalette::WindowText);
    // A layout on the viewport keeps the message centered and sized to the viewport as it resizes.
    auto *background = new QVBoxLayout(listRadioTableView->viewport());
    background->addWidget(emptyRecentLabel);

    // An empty footer: nothing is drawn after the last row.
    footerforRecent = new QWidget(this);
    footerforRecent->setObjectName(QStringLiteral("footerforRecent"));
    footerforRecent->setFixedHeight(0);

    auto *layout = new ColumnLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(totalSummary);
    layout->addWidget(recentlyPlayed);
    // Only the list gets stretch 1, so it takes all the height the summary, heading and footer
    // leave.
    layout->addWidget(listRadioTableView, 1);
    layout->addWidget(footerforRecent);
}

void HomeViewController::viewDidLoad()
{
    Palette::fillBackground(this, Palette::black);
    Palette::fillBackground(totalSummary, Palette::panelGrey);
    setTextColor(totalLive, Palette::highlightOrange);
    Palette::fillBackground(totalLive, Palette::panelGrey);
    setTextColor(firstLabel, QColor(139, 139, 141));
    setTextColor(recentlyPlayed, QColor(139, 139, 141));
    Palette::fillBackground(listRadioTableView, Palette::black);
    Palette::fillBackground(listRadioTableView->viewport(), Palette::black);

    // These two observers are added on every viewDidLoad. The play and pause observers wait for
    // the first viewDidAppear.
    m_services.notifications.addObserver(this, kWillEnterForegroundNotification,
                                         [this] { willEnterForeground(); });
    m_services.notifications.addObserver(this, kDirectoryRetryNotification,
                                         [this] { checkInternetConnection(); });

    // The HUD stays up until liveFeedCountAnswered dismisses it, whether that answer is good or
    // bad.
    ProgressOverlay &hud = m_session->hud();
    hud.setText(QStringLiteral("Loading"));
    hud.show(this);
    requestLiveFeedCount();
    reloadList();
}

void HomeViewController::viewWillAppear()
{
    const LibraryStore::RecentsResult recents = m_services.library.loadRecents();
    switch (recents.status) {
    case LibraryStore::LoadStatus::Loaded:
        retreiveArray = recents.records;
        // The records are reversed from their stored order before they are shown.
        std::reverse(retreiveArray.begin(), retreiveArray.end());
        // The columns follow the new list.
        for (QStringList *column : {&channelTitle, &location, &listenerCount, &musicUrl,
                                    &lattitudes, &longitides, &department, &country})
            column->clear();
        // Because the columns were just emptied, reloadList rebuilds them from the new records.
        // Scrolling to row 0 then shows the start of the list.
        reloadList();
        if (model()->rowCount() > 0)
            listRadioTableView->scrollTo(model()->index(0), QAbstractItemView::PositionAtTop);
        break;
    case LibraryStore::LoadStatus::Undecodable:
        // An undecodable store leaves the previous list and columns untouched.
        Console::print(QStringLiteral("error json decoder"));
        break;
    case LibraryStore::LoadStatus::NothingStored:
        // With nothing stored, the list is shown from whatever retreiveArray already holds.
        reloadList();
        break;
    }
}

void HomeViewController::viewDidAppear()
{
    // The connectivity check and the settings request run on every appearance, but the observers
    // below are added only once, guarded by m_observing.
    checkInternetConnection();
    AppSettings::requestAppSettings(
        m_services.http,
        AppSettings::Endpoint{m_services.endpoints.appSettingUrl, m_services.endpoints.apiKeyHeaders},
        m_services.library, this);
    if (m_observing)
        return;
    m_observing = true;
    NotificationCenter &center = m_services.notifications;
    center.addObserver(this, Notifications::playAtTop100, [this] { playAtTop100(); });
    center.addObserver(this, Notifications::playAtFavourite, [this] { playAtFavourite(); });
    center.addObserver(this, Notifications::playAtBrowserNotification, [this] { playAtBrowser(); });
    center.addObserver(this, Notifications::playAtLocalNotification, [this] { playAtLocal(); });
    center.addObserver(this, Notifications::playAtfeedsLivefeed, [this] { pauseAtHome(); });
    center.addObserver(this, Notifications::playAtFvrtLivefeed, [this] { pauseAtHome(); });
    center.addObserver(this, Notifications::streamFailedNotification, [this] { pauseAtHome(); });
}

void HomeViewController::viewWillDisappear()
{
    // Emptying the columns forces rebuildColumnsIfNeeded to rebuild them on the next reload,
    // unless retreiveArray is also empty.
    for (QStringList *column : {&channelTitle, &location, &listenerCount, &musicUrl, &lattitudes,
                                &longitides, &department, &country})
        column->clear();
}

void HomeViewController::rebuildColumnsIfNeeded()
{
    const qsizetype rows = retreiveArray.size();
    // The columns are kept only when all eight have exactly one entry per record. For example,
    // with 3 records, if channelTitle has 3 entries and musicUrl has 0, all eight are rebuilt.
    const bool inStep = channelTitle.size() == rows && location.size() == rows
        && listenerCount.size() == rows && musicUrl.size() == rows && lattitudes.size() == rows
        && longitides.size() == rows && department.size() == rows && country.size() == rows;
    if (inStep)
        return;
    channelTitle.clear();
    location.clear();
    listenerCount.clear();
    musicUrl.clear();
    lattitudes.clear();
    longitides.clear();
    department.clear();
    country.clear();
    for (const Recent &recent : std::as_const(retreiveArray)) {
        channelTitle.append(recent.liveFeedName.value_or(QString()));
        listenerCount.append(recent.liveFeedListeners.value_or(QString()));
        location.append(recent.liveFeedLocation.value_or(QString()));
        department.append(recent.liveFeedType.value_or(QString()));
        musicUrl.append(recent.liveFeedUrl.value_or(QString()));
        // A missing name, listener count, location, type or URL becomes an empty string. A missing
        // position takes the defaults, and a missing country becomes "...".
        lattitudes.append(recent.liveFeedLattitude.value_or(defaultLatitude));
        longitides.append(recent.liveFeedLongitude.value_or(defaultLongitude));
        country.append(recent.liveFeedCountry.value_or(QStringLiteral("...")));
    }
}

QList<Feed> HomeViewController::columnFeeds() const
{
    QList<Feed> feeds;
    // The row count follows channelTitle. The other columns are indexed with the same r, so they
    // must be at least as long, which rebuildColumnsIfNeeded ensures before each reload.
    for (qsizetype r = 0; r < channelTitle.size(); ++r) {
        // The first Feed member is left empty, and the rest are filled from the columns in row
        // order.
        feeds.append(Feed{QString(), channelTitle[r], location[r], department[r], listenerCount[r],
                          musicUrl[r], lattitudes[r], longitides[r], country[r]});
    }
    return feeds;
}

FeedRowView *HomeViewController::rowView(int row) const
{
    return qobject_cast<FeedRowView *>(m_rows->rowView(row));
}

void HomeViewController::reloadList()
{
    rebuildColumnsIfNeeded();
    m_model->showFeeds(columnFeeds());
    // The empty message shows exactly when the model has no rows after the reload.
    emptyRecentLabel->setVisible(m_model->rowCount() == 0);
}

void HomeViewController::play_pauseButtonPressed(ImageButton *sender)
{
    m_rows->rowPlayButtonPressed(sender);
}

void HomeViewController::didSelectRow(int r)
{
    m_rows->openPlayer(r);
}

void HomeViewController::pauseAtHome()
{
    // After another screen's player starts or a stream fails, the play state is reset and the list
    // reloaded, so the row images change at once.
    m_rows->resetPlay();
    reloadList();
}

// Another list took over playback: its images change at the next reload.
void HomeViewController::playAtLocal()
{
    m_rows->resetPlay();
}

void HomeViewController::playAtBrowser()
{
    m_rows->resetPlay();
}

void HomeViewController::playAtFavourite()
{
    m_rows->resetPlay();
}

void HomeViewController::playAtTop100()
{
    m_rows->resetPlay();
}

void HomeViewController::willEnterForeground()
{
    checkInternetConnection();
}

void HomeViewController::applicationDidBecomeActive()
{
    checkInternetConnection();
}

void HomeViewController::checkInternetConnection()
{
    // The connectivity check is run with SettingsOnly, and requestLiveFeedCount is given as its
    // follow-up.
    m_services.connectivity.run(this, ConnectivityCheck::Actions::SettingsOnly,
                                [this] { requestLiveFeedCount(); });
}

void HomeViewController::requestLiveFeedCount()
{
    DirectoryApi::requestLiveFeedCounts(
        m_services.http, m_services.endpoints,
        [this](const HttpResponse &response) { liveFeedCountAnswered(response); }, this);
}

void HomeViewController::liveFeedCountAnswered(const HttpResponse &response)
{
    // The HUD is dismissed before the answer is checked, so a failed request does not leave it on
    // screen.
    m_session->hud().dismiss();
    // Prints the fetch error and rejects anything but an array of objects.
    if (!DirectoryAnswers::readLiveFeedCounts(response))
        return;
    QList<CountryCount> counts = countryCounts(response.value.toArray());
    // A stable ascending sort keeps equal counts in answer order, and the places are then read
    // from the end. For example, A 5, B 9, C 5 sorts to A 5, C 5, B 9, which gives first B 9,
    // second C 5 and third A 5.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const CountryCount &a, const CountryCount &b) { return a.feeds < b.feeds; });

    // The largest count is "first"; among equal counts the later one in the
    // answer ranks higher. Places without a country show nothing.
    const QList<std::pair<QLabel *, QLabel *>> places = {
        {numberFirst, firstLabel}, {numberSecend, secendLabel}, {numberThird, thirdLabel}};
    for (qsizetype place = 0; place < places.size(); ++place) {
        // With fewer than three countries, from goes below zero for the missing places, and their
        // labels are set to empty text.
        const qsizetype from = counts.size() - 1 - place;
        const bool present = from >= 0;
        places[place].first->setText(present ? QString::number(counts[from].feeds) : QString());
        places[place].second->setText(present ? counts[from].countryName : QString());
    }
}

void HomeViewController::backButtonPressed() {}

void HomeViewController::backButtonPressedForHome()
{
    reloadList();
}

void HomeViewController::backButtonPressedForBrowser() {}

void HomeViewController::backButtonPressedForLocal() {}

void HomeViewController::pauseButtonPressed()
{
    // Pausing only clears the remembered live-feed channel index; the list is not reloaded.
    channelIndexfromLiveFeed.reset();
}

void HomeViewController::playButtonPressedForHome(int row)
{
    // A play started from the player's home button is reported to m_rows for that row, and the
    // reload then redraws the row images.
    m_rows->playedFromPlayer(row);
    reloadList();
}
