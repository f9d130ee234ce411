#pragma once

#include "screens/lists/feedplaybookkeeping.h"
#include "screens/player/backbuttondelegate.h"
#include "screens/player/pausebuttondelegate.h"
#include "screens/player/playbuttondelegate.h"
#include "screens/player/playbuttonforbrowserdelegate.h"
#include "screens/player/playbuttonforlocaldelegate.h"

#include <QString>

#include <array>
#include <optional>

class FeedListModel;
class ImageButton;
class QObject;
class StreamSession;
class ViewController;
struct AppServices;

// The play machinery the feeds screen's three lists share: per-list
// bookkeeping, the row play image, the row play button, opening the player
// screen from a row, the play-state notifications of the other screens, and
// the delegate roles the feeds screen plays for a player screen it opened.
class FeedListPlayer final : public backButtonDelegate,
                             public pausebuttonDelegate,
                             public playButtonDelegate,
                             public playButtonForLocalDelegate,
                             public playButtonForBrowserDelegate
{
public:
    // Values are the lists' identities.
    enum class List { Local = 1, Top100 = 2, Browse = 3 };

    // `screen` presents the player and owns the notification observations.
    FeedListPlayer(const AppServices &services, ViewController &screen, StreamSession &session);

    // Lists are attached once their models exist; the model gets its play
    // image rule from here.
    void attach(List list, FeedListModel *model);
    FeedListModel *model(List list) const { return entry(list).model; }

    FeedPlayBookkeeping &bookkeeping(List list) { return entry(list).play; }
    const FeedPlayBookkeeping &bookkeeping(List list) const { return entry(list).play; }

    // 1 when "recent" held a value at the last check; passed on as keyExisted.
    int recentFlag = 0;

    // "pause_icon" when the shared player plays and the row is the list's
    // previous row, unless the list's player index is set, which then alone
    // decides (while playing).
    QString rowPlayImage(List list, int row) const;

    // A row's play button: posts the list's signal, reports the listener,
    // then pauses, switches or starts the stream, and records a recent.
    void rowPlayButtonPressed(List list, ImageButton *sender);

    // Selection of a feed row: presents the player screen for it.
    void openPlayer(List list, int row);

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

    // Where the player screen opens the map when a coordinate is no number.
    static constexpr double fallbackLatitude = 33.1795213;
    static constexpr double fallbackLongitude = -96.4929797;

private:
    struct Entry
    {
        List list;
        FeedListModel *model = nullptr;
        FeedPlayBookkeeping play;
        QString signal;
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
    bool m_observing = false;
};
