/*
 * Shows a fixed-height strip with the shared player's current feed and a play/pause button, and
 * opens the player screen for that feed. refresh runs on every SharedPlayer::stateChanged: it
 * copies the current feed into m_feed, hides the bar when there is none, and sets the button and
 * labels from the player. Clicks, Return, Ctrl+P and the context menu all act on m_feed.
 * openPlayer fills a LiveFeedViewController from the feed's fields and presents it over the screen
 * that the Presenter returns. A failed stream is restarted through a StreamSession that is created
 * on first need and then kept.
 */
#include "screens/nowplaying/nowplayingbar.h"

#include "core/notificationcenter.h"
#include "platform/streamplayer.h"
#include "platform/streamplayeritem.h"
#include "playback/notifications.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "screens/common/appservices.h"
#include "screens/player/livefeedviewcontroller.h"
#include "screens/storyboard.h"
#include "widgets/columnlayout.h"
#include "widgets/elidinglabel.h"
#include "widgets/imagebutton.h"
#include "widgets/palette.h"
#include "widgets/progresshud.h"
#include "widgets/volumeslider.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

const QString playImage = QStringLiteral("play_icon");
const QString pauseImage = QStringLiteral("pause_icon");

// An absent field reads as an empty string.
QString text(const std::optional<QString> &field)
{
    return field.value_or(QString());
}

} // namespace

NowPlayingBar::NowPlayingBar(const AppServices &services, Presenter presenter, QWidget *parent)
    : QFrame(parent)
    , m_services(services)
    , m_presenter(std::move(presenter))
{
    setObjectName(QStringLiteral("nowPlayingBar"));
    setAccessibleName(tr("Now playing"));
    setCursor(Qt::PointingHandCursor);
    // The tooltip shows the same key sequence the shortcut uses, in the platform's native text.
    setToolTip(tr("Open the player (%1)").arg(openPlayerKey().toString(QKeySequence::NativeText)));
    // Tab reaches it, and Return on it opens the player.
    setFocusPolicy(Qt::TabFocus);
    setStyleSheet(QStringLiteral("#nowPlayingBar:focus { border: 2px solid rgb(255, 149, 0); }"));
    // From anywhere in the window; the bar is hidden, and the key with it,
    // while nothing is loaded.
    auto *open = new QShortcut(openPlayerKey(), this);
    open->setObjectName(QStringLiteral("openPlayerShortcut"));
    open->setContext(Qt::WindowShortcut);
    connect(open, &QShortcut::activated, this, [this] { openPlayer(); });
    Palette::fillBackground(this, Palette::panelGrey);
    setFixedHeight(56);

    titleLabel = new ElidingLabel(this);
    titleLabel->setObjectName(QStringLiteral("nowPlayingTitleLabel"));
    placeLabel = new ElidingLabel(this);
    placeLabel->setObjectName(QStringLiteral("nowPlayingPlaceLabel"));
    titleLabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    placeLabel->setStyleSheet(QStringLiteral("color: rgb(142, 142, 147);"));
    // Plain text keeps feed names from being read as rich-text markup.
    for (QLabel *label : {titleLabel, placeLabel})
        label->setTextFormat(Qt::PlainText);

    playButton = new ImageButton(playImage, this);
    playButton->setObjectName(QStringLiteral("nowPlayingPlayButton"));
    playButton->setFixedSize(40, 40);
    // The button takes no focus, so Tab stops only on the bar, and Return there opens the player
    // instead of pressing play.
    playButton->setFocusPolicy(Qt::NoFocus);
    connect(playButton, &QPushButton::clicked, this, &NowPlayingBar::playPauseAction);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(titleLabel);
    texts->addWidget(placeLabel);
    // In a wide window the button stays by the title, over the screens' column.
    auto *column = new ColumnLayout(this);
    column->setContentsMargins(12, 6, 8, 6);
    auto *row = new QHBoxLayout;
    row->addLayout(texts, 1);
    row->addWidget(playButton);
    column->addLayout(row);

    // Every state change rereads the player rather than tracking state here; the direct call sets
    // the initial look.
    connect(&m_services.player, &SharedPlayer::stateChanged, this, &NowPlayingBar::refresh);
    refresh();
}

NowPlayingBar::~NowPlayingBar() = default;

void NowPlayingBar::refresh()
{
    const SharedPlayer &player = m_services.player;
    m_feed = player.currentFeed();
    setVisible(m_feed.has_value());
    if (!m_feed)
        return;
    // The same question every row asks about its own feed.
    const bool playing = player.isPlayingFeed(player.currentUrl().toString());
    playButton->setImageName(playing ? pauseImage : playImage);
    playButton->setAccessibleName(playing ? tr("Pause") : tr("Play"));
    titleLabel->setText(text(m_feed->liveFeedName));
    const QString place = text(m_feed->liveFeedLocation);
    const QString type = text(m_feed->liveFeedType);
    // Place and type are joined with a middle dot only when both are present, otherwise whichever
    // is present is shown: "Boston" and "Fire" give "Boston · Fire", while "Boston" and "" give
    // "Boston".
    placeLabel->setText(type.isEmpty() || place.isEmpty() ? place + type : place + QStringLiteral(" \u00b7 ") + type);
    // An empty second line is hidden so that it takes no room.
    placeLabel->setVisible(!placeLabel->text().isEmpty());
}

void NowPlayingBar::playPauseAction()
{
    SharedPlayer &player = m_services.player;
    if (!m_feed)
        return;
    const QString url = player.currentUrl().toString();
    // When the feed is playing, the button only pauses it; this method never stops the stream.
    if (player.isPlayingFeed(url)) {
        player.pause();
        return;
    }
    const StreamPlayer *current = player.sharedPlayer();
    const std::shared_ptr<StreamPlayerItem> item = current ? current->currentItem() : nullptr;
    // A missing player, a player error, a missing item or an item in Failed status each send the
    // feed down the reconnect path instead of a plain play().
    const bool failed = !current || current->error() || !item || item->status() == StreamPlayerItem::Failed;
    if (!failed) {
        player.play();
        return;
    }
    // The stream had failed: connect again, as the media controls' open
    // does (every list forgets which of its rows played).
    m_services.notifications.post(Notifications::playAtHome);
    m_services.notifications.post(Notifications::playAtFavourite);
    // Created on the first failed restart and reused for later ones.
    if (!m_session)
        m_session = std::make_unique<StreamSession>(player, m_services.alerts, window(), std::make_unique<ProgressHud>());
    m_session->channelNameToShow = text(m_feed->liveFeedName);
    m_session->startStream(url);
}

LiveFeedViewController *NowPlayingBar::openPlayer()
{
    // An empty Presenter, or one that returns null, leaves nothing to present over.
    ViewController *presenter = m_presenter ? m_presenter() : nullptr;
    // Nothing opens while the presenter already shows a screen, so repeated clicks or Ctrl+P never
    // stack player screens.
    if (!m_feed || !presenter || presenter->presentedViewController())
        return nullptr;
    LiveFeedViewController *screen = m_services.storyboard.instantiateLiveFeedViewController();
    if (!screen)
        return nullptr;
    const FeedRecord &f = *m_feed;
    screen->channelTitle = text(f.liveFeedName);
    screen->location = text(f.liveFeedLocation);
    screen->department = text(f.liveFeedType);
    screen->listener = text(f.liveFeedListeners);
    screen->streamURL = m_services.player.currentUrl().toString();
    // The country is copied only when present; the other text fields fall back to empty strings.
    if (f.liveFeedCountry)
        screen->locationString = *f.liveFeedCountry;
    bool latOk = false;
    bool lonOk = false;
    const double lat = text(f.liveFeedLattitude).toDouble(&latOk);
    const double lon = text(f.liveFeedLongitude).toDouble(&lonOk);
    // Coordinates are set only when both parse; one bad value leaves the screen's lat and long_ as
    // they were.
    if (latOk && lonOk) {
        screen->lat = lat;
        screen->long_ = lon;
    }
    // The value is read from the player, not from m_feed; the screen reads 1 when it appears,
    // shows pause and starts its clock.
    screen->playButtonstate = m_services.player.isPlayingFeed(*screen->streamURL) ? 1 : 0;
    presenter->present(screen, true);
    return screen;
}

QMenu *NowPlayingBar::createContextMenu(QWidget *parent)
{
    // The menu is parented to the caller's widget; contextMenuEvent then has it deleted when it
    // closes.
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("nowPlayingMenu"));
    auto *volume = new QWidgetAction(menu);
    auto *box = new QWidget(menu);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 4, 12, 4);
    row->addWidget(new QLabel(tr("Volume"), box));
    row->addWidget(new VolumeSlider(m_services.player, box), 1);
    volume->setDefaultWidget(box);
    menu->addAction(volume);
    QAction *mute = menu->addAction(tr("Mute"));
    mute->setObjectName(QStringLiteral("muteAction"));
    mute->setCheckable(true);
    mute->setChecked(m_services.player.isMuted());
    mute->setShortcut(QKeySequence(Qt::Key_M));
    // Toggling Mute writes straight to the shared player, and the check mark is read from the
    // player only when the menu is built.
    connect(mute, &QAction::toggled, this, [this](bool on) { m_services.player.setMuted(on); });
    QAction *open = menu->addAction(tr("Open the player"));
    open->setObjectName(QStringLiteral("openPlayerAction"));
    connect(open, &QAction::triggered, this, [this] { openPlayer(); });
    return menu;
}

void NowPlayingBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release inside the bar counts, so pressing and then dragging off the bar cancels the
    // open.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        openPlayer();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

QKeySequence NowPlayingBar::openPlayerKey()
{
    return QKeySequence(Qt::CTRL | Qt::Key_P);
}

void NowPlayingBar::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter are consumed; every other key goes to QFrame.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openPlayer();
        return;
    }
    QFrame::keyPressEvent(event);
}

void NowPlayingBar::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup returns at once, and WA_DeleteOnClose frees the menu when it closes, so each
    // right-click builds a fresh menu with the current mute state.
    menu->popup(event->globalPos());
}
