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


namespace {

const QString playIcon = QStringLiteral("play_icon");
const QString pauseIcon = QStringLiteral("pause_icon");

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
    const std::optional<Feed> feed = model->feedAt(row);
    return feed && m_services.player.isPlayingFeed(feed->streamUrl) ? pauseIcon : playIcon;
}

void FeedListPlayer::rowPlayButtonPressed(List list, ImageButton *sender)
{
    Entry &x = entry(list);
    if (!sender || !x.model)
        return;
    const int t = sender->tag();
    // Read before anything can change the list.
    const std::optional<Feed> feed = x.model->feedAt(t);
    if (!feed)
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

    const QString streamUrl = feed->streamUrl;
    const Recent recent(FeedRecord::fromFeed(*feed));
    m_session.channelNameToShow = feed->title;
    DirectoryApi::sendListenerReport(m_services.http, m_services.endpoints, feed->id);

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
    const std::optional<Feed> feed = x.model ? x.model->feedAt(row) : std::nullopt;
    if (!feed)
        return;
    LiveFeedViewController *player = m_services.storyboard.instantiateLiveFeedViewController();
    if (!player)
        return;
    player->setFeed(*feed, fallbackLatitude, fallbackLongitude);
    player->backDelegate = this;

    const SharedPlayer &shared = m_services.player;
    const bool playing = shared.isPlayingFeed(feed->streamUrl);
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
    // The pause redraws every row (stateChanged).
    m_services.player.pause();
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
