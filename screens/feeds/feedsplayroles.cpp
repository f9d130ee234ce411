/*
 * Feeds-screen side of playback: one FeedPlayBookkeeping and one FeedListPlayer per list, kept in
 * a three-slot array indexed by the list's value minus one. attach creates a list's player once
 * its model exists, and reload calls skip lists that have none. The notification handlers and
 * player-screen delegate callbacks share one pattern: reset the bookkeeping of the lists not
 * playing, then reload lists so their rows redraw. observeNotifications registers the handlers
 * once, with the screen as the observations' owner.
 */
#include "screens/feeds/feedsplayroles.h"

#include "core/notificationcenter.h"
#include "platform/progressoverlay.h"
#include "playback/notifications.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "screens/common/appservices.h"
#include "screens/player/livefeedviewcontroller.h"
#include "widgets/viewcontroller.h"

FeedsPlayRoles::FeedsPlayRoles(const AppServices &services, ViewController &screen, StreamSession &session)
    : m_services(services)
    , m_screen(screen)
    , m_session(session)
{}

FeedsPlayRoles::~FeedsPlayRoles() = default;

FeedListPlayer &FeedsPlayRoles::attach(List list, FeedListModel *model)
{
    // A player screen opened on a row that does not play reports starting
    // it through the role of the row's list.
    auto offerPlay = [this, list](LiveFeedViewController &player) {
        // Local and Browse each have their own delegate slot on the player screen, and any other
        // list uses the Top 100 one.
        switch (list) {
        case List::Local:
            player.playLocalDelegate = this;
            break;
        case List::Browse:
            player.playBrowserDelegate = this;
            break;
        case List::Top100:
        default:
            player.playDelegate = this;
            break;
        }
    };
    // Assigning to x.player destroys any player attached earlier for the same list.
    Entry &x = entry(list);
    x.player = std::make_unique<FeedListPlayer>(m_services, m_screen, m_session, list, model, x.play,
                                                FeedListPlayer::Roles{this, this, offerPlay});
    // A list attached after setRecentFlag still starts with the current flag.
    x.player->recentFlag = m_recentFlag;
    return *x.player;
}

FeedListModel *FeedsPlayRoles::model(List list) const
{
    // nullptr for a list that has not been attached.
    const FeedListPlayer *player = entry(list).player.get();
    return player ? player->model() : nullptr;
}

void FeedsPlayRoles::setRecentFlag(int flag)
{
    m_recentFlag = flag;
    // The flag is pushed into every attached player, so they all stay in step with m_recentFlag.
    for (Entry &e : m_lists) {
        if (e.player)
            e.player->recentFlag = flag;
    }
}

void FeedsPlayRoles::reload(List list)
{
    if (FeedListPlayer *player = entry(list).player.get())
        player->reload();
}

void FeedsPlayRoles::reloadAll()
{
    reload(List::Local);
    reload(List::Top100);
    reload(List::Browse);
}

void FeedsPlayRoles::resetAllBut(List played)
{
    for (std::size_t i = 0; i < m_lists.size(); ++i) {
        // Example: played Top 100 (slot 1) resets slots 0 and 2 and leaves Top 100's own
        // bookkeeping intact.
        if (i != index(played))
            m_lists[i].play.reset();
    }
}

void FeedsPlayRoles::observeNotifications()
{
    // Called from every viewDidAppear, so the guard keeps handlers from being registered twice.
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

void FeedsPlayRoles::playAtLocal()
{
    // The playing list keeps its state and is not reloaded, while the other two are reset and
    // redrawn. playAtTop100 and playAtBrowser below follow the same scheme.
    resetAllBut(List::Local);
    reload(List::Top100);
    reload(List::Browse);
}

void FeedsPlayRoles::playAtTop100()
{
    resetAllBut(List::Top100);
    reload(List::Browse);
    reload(List::Local);
}

void FeedsPlayRoles::playAtBrowser()
{
    resetAllBut(List::Browse);
    reload(List::Top100);
    reload(List::Local);
}

void FeedsPlayRoles::playAtHome()
{
    // Playback started from Home ends any loading HUD this screen showed.
    if (m_session.hud().isVisible())
        m_session.hud().dismiss();
    // Nothing on this screen is playing now, so all three lists are reset before all are reloaded.
    for (Entry &e : m_lists)
        e.play.reset();
    reloadAll();
}

void FeedsPlayRoles::playAtFavourite()
{
    playAtHome();
}

void FeedsPlayRoles::pauseAtfeeds()
{
    for (Entry &e : m_lists)
        e.play.reset();
    reloadAll();
}

void FeedsPlayRoles::notificationAction()
{
    // The pause redraws every row (stateChanged).
    m_services.player.pause();
}

void FeedsPlayRoles::playedFromPlayer(List list, int row)
{
    // Order matters: the other lists are cleared first, then the played list records its row, then
    // all three redraw with the new state.
    resetAllBut(list);
    if (FeedListPlayer *player = entry(list).player.get())
        player->playedFromPlayer(row);
    reloadAll();
}

void FeedsPlayRoles::playButtonPressed(int row)
{
    playedFromPlayer(List::Top100, row);
}

void FeedsPlayRoles::playButtonPressedForLocal(int row)
{
    playedFromPlayer(List::Local, row);
}

void FeedsPlayRoles::playButtonPressedForBrowser(int row)
{
    playedFromPlayer(List::Browse, row);
}

void FeedsPlayRoles::pauseButtonPressed()
{
    // Only the live-feed channel index is dropped, and the rest of each list's bookkeeping stays.
    for (Entry &e : m_lists)
        e.play.channelIndexfromLiveFeed.reset();
}

void FeedsPlayRoles::backButtonPressed()
{
    // Only Top 100 is reloaded here. The Browse and Local variants reload their own list, and the
    // Home variant does nothing.
    reload(List::Top100);
}

void FeedsPlayRoles::backButtonPressedForHome() {}

void FeedsPlayRoles::backButtonPressedForBrowser()
{
    reload(List::Browse);
}

void FeedsPlayRoles::backButtonPressedForLocal()
{
    reload(List::Local);
}
