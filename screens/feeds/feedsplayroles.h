#pragma once

#include "screens/lists/feedlistplayer.h"
#include "screens/lists/feedplaybookkeeping.h"
#include "screens/player/backbuttondelegate.h"
#include "screens/player/pausebuttondelegate.h"
#include "screens/player/playbuttondelegate.h"
#include "screens/player/playbuttonforbrowserdelegate.h"
#include "screens/player/playbuttonforlocaldelegate.h"

#include <array>
#include <memory>

class FeedListModel;
class StreamSession;
class ViewController;
struct AppServices;

// The feeds screen's part in playback over its three lists (Local, Top 100,
// Browse): a FeedListPlayer and its bookkeeping for each, the handlers of the
// other screens' play-state notifications (one list playing resets the other
// two), and the delegate roles the feeds screen plays for a player screen it
// opened from a row.
class FeedsPlayRoles final : public backButtonDelegate,
                             public pausebuttonDelegate,
                             public playButtonDelegate,
                             public playButtonForLocalDelegate,
                             public playButtonForBrowserDelegate
{
public:
    using List = FeedListPlayer::List;

    // `screen` presents the player and owns the notification observations.
    FeedsPlayRoles(const AppServices &services, ViewController &screen, StreamSession &session);
    ~FeedsPlayRoles() override;

    // Lists are attached once their models exist.
    FeedListPlayer &attach(List list, FeedListModel *model);
    FeedListPlayer *player(List list) const { return entry(list).player.get(); }
    FeedListModel *model(List list) const;

    FeedPlayBookkeeping &bookkeeping(List list) { return entry(list).play; }
    const FeedPlayBookkeeping &bookkeeping(List list) const { return entry(list).play; }

    // 1 when "recent" held a value at the last check; passed on as keyExisted.
    int recentFlag() const { return m_recentFlag; }
    void setRecentFlag(int flag);

    void reload(List list);
    void reloadAll();

    // Registers the handlers below (idempotent: only the first call does).
    void observeNotifications();

    // Notification handlers.
    void playAtLocal();
    void playAtTop100();
    void playAtBrowser();
    void playAtHome();
    void playAtFavourite();
    void pauseAtfeeds();
    // Pauses the shared player and shows every row as paused.
    void notificationAction();

    // Delegate roles for a player screen opened from a list.
    void playButtonPressed(int row) override;
    void playButtonPressedForLocal(int row) override;
    void playButtonPressedForBrowser(int row) override;
    void pauseButtonPressed() override;
    void backButtonPressed() override;
    void backButtonPressedForHome() override;
    void backButtonPressedForBrowser() override;
    void backButtonPressedForLocal() override;

private:
    struct Entry
    {
        FeedPlayBookkeeping play;
        std::unique_ptr<FeedListPlayer> player;
    };
    Entry &entry(List list) { return m_lists[index(list)]; }
    const Entry &entry(List list) const { return m_lists[index(list)]; }
    static std::size_t index(List list) { return std::size_t(int(list) - 1); }
    void resetAllBut(List played);
    void playedFromPlayer(List list, int row);

    const AppServices &m_services;
    ViewController &m_screen;
    StreamSession &m_session;
    std::array<Entry, 3> m_lists;
    int m_recentFlag = 0;
    bool m_observing = false;
};
