#include "screens/lists/feedlistplayer.h"

#include "core/console.h"
#include "core/notificationcenter.h"
#include "directory/directoryapi.h"
#include "library/librarystore.h"
#include "platform/progressoverlay.h"
#include "platform/streamplayer.h"
#include "playback/notifications.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "screens/common/appservices.h"
#include "screens/lists/feedlistmodel.h"
#include "screens/player/livefeedviewcontroller.h"
#include "screens/storyboard.h"
#include "widgets/imagebutton.h"
#include "widgets/viewcontroller.h"

#include <cmath>

namespace {

const QString playIcon = QStringLiteral("play_icon");
const QString pauseIcon = QStringLiteral("pause_icon");

// The coordinate as a number, or the fallback when the text is none (also
// "nan" and "inf", which would put the map pin nowhere).
double coordinate(const QString &text, double fallback)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

} // namespace

FeedListPlayer::FeedListPlayer(const AppServices &services, ViewController &screen,
                               StreamSession &session)
    : m_services(services)
    , m_screen(screen)
    , m_session(session)
    , m_lists{Entry{List::Local, nullptr, {}, Notifications::playAtLocalNotification},
              Entry{List::Top100, nullptr, {}, Notifications::playAtTop100},
              Entry{List::Browse, nullptr, {}, Notifications::playAtBrowserNotification}}
{
    // Whoever starts, pauses or loses a stream, the rows show it.
    QObject::connect(&services.player, &SharedPlayer::stateChanged, &screen, [this] { reloadAll(); });
}

void FeedListPlayer::attach(List list, FeedListModel *model)
{
    entry(list).model = model;
    model->setPlayImageRule([this, list](int row) { return rowPlayImage(list, row); });
}

QString FeedListPlayer::rowPlayImage(List list, int row) const
{
    const FeedListModel *model = entry(list).model;
    if (!model)
        return playIcon;
    return m_services.player.isPlayingFeed(model->columns().streamUrl.value(row)) ? pauseIcon : playIcon;
}

void FeedListPlayer::rowPlayButtonPressed(List list, ImageButton *sender)
{
    Entry &x = entry(list);
    if (!sender || !x.model)
        return;
    const int t = sender->tag();
    const FeedColumns &columns = x.model->columns();
    if (t < 0 || t >= columns.rowCount())
        return;

    if (list == List::Browse)
        Console::print(QStringLiteral("Browser Button tapped....."));
    // Our own handler runs inside the post and resets the other two lists.
    m_services.notifications.post(x.signal);
    if (x.play.channelIndexfromLiveFeed) {
        x.play.channelIndexfromLiveFeed.reset();
        x.model->reload();
    }

    FeedRowView *rowView = nullptr;
    for (QObject *p = sender->parent(); p; p = p->parent()) {
        if (auto *candidate = qobject_cast<FeedRowView *>(p)) {
            if (candidate->listIdentity() == int(list))
                rowView = candidate;
            break;
        }
    }
    x.play.currentCell = rowView;

    // Read before anything can change the columns.
    const QString title = columns.title.value(t);
    const QString streamUrl = columns.streamUrl.value(t);
    Recent recent;
    recent.liveFeedName = title;
    recent.liveFeedLocation = columns.place.value(t);
    recent.liveFeedType = columns.department.value(t);
    recent.liveFeedUrl = streamUrl;
    recent.liveFeedListeners = columns.listeners.value(t);
    recent.liveFeedLattitude = columns.latitude.value(t);
    recent.liveFeedLongitude = columns.longitude.value(t);
    recent.liveFeedCountry = columns.locationString.value(t);

    m_session.channelNameToShow = title;
    DirectoryApi::sendListenerReport(m_services.http, m_services.endpoints, columns.feedId.value(t));

    // The row's image says what a press does: pause the feed that plays,
    // or start this one (stopping any other first).
    SharedPlayer &shared = m_services.player;
    const bool starting = !shared.isPlayingFeed(streamUrl);
    if (!starting) {
        shared.pause();
    } else {
        if (shared.isSharedPlayerPlaying())
            shared.pause();
        m_session.startStream(streamUrl);
        sender->setProperty("selected", true);
    }

    x.play.previous = t;
    x.play.playingButtonCellTapped = t;
    x.play.previousCell = x.play.currentCell;

    if (starting)
        m_services.library.recordRecent(recent, recentFlag == 1);
}

void FeedListPlayer::openPlayer(List list, int row)
{
    Entry &x = entry(list);
    if (!x.model || row < 0 || row >= x.model->columns().rowCount())
        return;
    LiveFeedViewController *player = m_services.storyboard.instantiateLiveFeedViewController();
    if (!player)
        return;
    const FeedColumns &columns = x.model->columns();
    player->channelTitle = columns.title.value(row);
    player->location = columns.place.value(row);
    player->listener = columns.listeners.value(row);
    player->streamURL = columns.streamUrl.value(row);
    player->department = columns.department.value(row);
    player->id = columns.feedId.value(row);
    player->locationString = columns.locationString.value(row);
    player->lat = coordinate(columns.latitude.value(row), fallbackLatitude);
    player->long_ = coordinate(columns.longitude.value(row), fallbackLongitude);
    player->backDelegate = this;

    const SharedPlayer &shared = m_services.player;
    const bool playing = shared.isPlayingFeed(columns.streamUrl.value(row));
    const QString alreadyPlaying = QStringLiteral(" change kormu live fedd cholte thakbo");
    if (playing) {
        Console::print(alreadyPlaying);
        player->playButtonstate = 1;
        if (x.play.channelIndexfromLiveFeed == row)
            player->pausedelegate = this;
    } else if (shared.sharedPlayer() && x.play.channelIndexfromLiveFeed == row) {
        Console::print(alreadyPlaying);
        player->playButtonstate = 0;
        player->pausedelegate = this;
    } else {
        player->playButtonstate = 0;
        switch (list) {
        case List::Top100:
            player->playDelegate = this;
            break;
        case List::Local:
            player->playLocalDelegate = this;
            break;
        case List::Browse:
            player->playBrowserDelegate = this;
            break;
        }
        player->selectedIndexPath = row;
    }
    m_screen.present(player, true);
}

void FeedListPlayer::reload(List list)
{
    if (FeedListModel *model = entry(list).model)
        model->reload();
}

void FeedListPlayer::reloadAll()
{
    reload(List::Local);
    reload(List::Top100);
    reload(List::Browse);
}

void FeedListPlayer::resetAllBut(List played)
{
    for (Entry &e : m_lists) {
        if (e.list != played)
            e.play.reset();
    }
}

void FeedListPlayer::observeNotifications()
{
    if (m_observing)
        return;
    m_observing = true;
    NotificationCenter &center = m_services.notifications;
    QObject *owner = &m_screen;
    center.addObserver(owner, Notifications::PausePressedAtLiveFeed, [this] { notificationAction(); });
    center.addObserver(owner, Notifications::sleepNotification, [this] { notificationAction(); });
    center.addObserver(owner, Notifications::streamFailedNotification, [this] { notificationAction(); });
    center.addObserver(owner, Notifications::playAtHome, [this] { playAtHome(); });
    center.addObserver(owner, Notifications::playAtFavourite, [this] { playAtFavourite(); });
    center.addObserver(owner, Notifications::playAtBrowserNotification, [this] { playAtBrowser(); });
    center.addObserver(owner, Notifications::playAtTop100, [this] { playAtTop100(); });
    center.addObserver(owner, Notifications::playAtLocalNotification, [this] { playAtLocal(); });
    center.addObserver(owner, Notifications::playAtHomeLivefeed, [this] { pauseAtfeeds(); });
    center.addObserver(owner, Notifications::playAtFvrtLivefeed, [this] { pauseAtfeeds(); });
}

void FeedListPlayer::playAtLocal()
{
    resetAllBut(List::Local);
    reload(List::Top100);
    reload(List::Browse);
}

void FeedListPlayer::playAtTop100()
{
    resetAllBut(List::Top100);
    reload(List::Browse);
    reload(List::Local);
}

void FeedListPlayer::playAtBrowser()
{
    resetAllBut(List::Browse);
    reload(List::Top100);
    reload(List::Local);
}

void FeedListPlayer::playAtHome()
{
    if (m_session.hud().isVisible())
        m_session.hud().dismiss();
    for (Entry &e : m_lists)
        e.play.reset();
    reloadAll();
}

void FeedListPlayer::playAtFavourite()
{
    playAtHome();
}

void FeedListPlayer::pauseAtfeeds()
{
    for (Entry &e : m_lists)
        e.play.reset();
    reloadAll();
}

void FeedListPlayer::notificationAction()
{
    m_services.player.pause();
    // Without this the row that was playing would keep its pause image
    // until some later reload.
    reloadAll();
}

void FeedListPlayer::playedFromPlayer(List list, int row)
{
    FeedPlayBookkeeping &play = entry(list).play;
    play.channelIndexfromLiveFeed = row;
    play.previous = row;
    play.playingButtonCellTapped.reset();
    resetAllBut(list);
    m_services.notifications.post(Notifications::playAtfeedsLivefeed);
    reloadAll();
}

void FeedListPlayer::playButtonPressed(int row)
{
    playedFromPlayer(List::Top100, row);
}

void FeedListPlayer::playButtonPressedForLocal(int row)
{
    playedFromPlayer(List::Local, row);
}

void FeedListPlayer::playButtonPressedForBrowser(int row)
{
    playedFromPlayer(List::Browse, row);
}

void FeedListPlayer::pauseButtonPressed()
{
    for (Entry &e : m_lists)
        e.play.channelIndexfromLiveFeed.reset();
}

void FeedListPlayer::backButtonPressed()
{
    reload(List::Top100);
}

void FeedListPlayer::backButtonPressedForHome() {}

void FeedListPlayer::backButtonPressedForBrowser()
{
    reload(List::Browse);
}

void FeedListPlayer::backButtonPressedForLocal()
{
    reload(List::Local);
}
