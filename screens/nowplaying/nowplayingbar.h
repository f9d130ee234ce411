#pragma once

#include "library/feedrecord.h"

#include <QFrame>

#include <functional>
#include <memory>
#include <optional>

class ImageButton;
class QKeySequence;
class LiveFeedViewController;
class QLabel;
class QMenu;
class StreamSession;
class ViewController;
struct AppServices;

// The strip above the tab bar that shows, on every tab, the feed the shared
// player has loaded: its title and place and a play/pause button. Like the
// list rows it stores no play state: it reads it from the shared player on
// every change, so it never disagrees with the player whoever started,
// paused or lost the feed. A click, Return while it has the focus, or
// Ctrl+P anywhere in the window opens the player screen for that feed; its
// context menu holds the volume.
class NowPlayingBar final : public QFrame
{
    Q_OBJECT
public:
    // The screen the player screen is presented over (the current tab's).
    using Presenter = std::function<ViewController *()>;

    NowPlayingBar(const AppServices &services, Presenter presenter, QWidget *parent = nullptr);
    ~NowPlayingBar() override;

    // The feed shown; nothing while no feed is loaded (the bar is hidden).
    std::optional<FeedRecord> feed() const { return m_feed; }

    // The button's action: pause the feed that plays, otherwise play it
    // again (a fresh start when its stream had failed).
    void playPauseAction();
    // The window-wide key that opens the player for what plays.
    static QKeySequence openPlayerKey();

    // Presents the player screen for the bar's feed; nullptr when there is
    // no feed, nothing to present it over, or a player screen is open there.
    LiveFeedViewController *openPlayer();
    // The context menu: the volume slider and Mute.
    QMenu *createContextMenu(QWidget *parent);

    QLabel *titleLabel = nullptr;
    QLabel *placeLabel = nullptr;
    ImageButton *playButton = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();

    const AppServices &m_services;
    Presenter m_presenter;
    std::optional<FeedRecord> m_feed;
    std::unique_ptr<StreamSession> m_session;
};
