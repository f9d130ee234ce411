/*
 * Drives a played-feeds list for its screen. createListView builds the view and model and must run
 * before showRows, which uses both. showRows rebuilds the texts and one FeedRowCell per row
 * through the screen's feedAt, and wires each cell's button and tap to playPressed and openPlayer.
 * Playback memory lives in the screen's FeedRowPlayState, which these methods share. Button images
 * are never stored: each one is asked of the shared player by stream URL.
 */
#include "screens/lists/feedrowplayer.h"

#include "core/console.h"
#include "core/notificationcenter.h"
#include "platform/progressoverlay.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "screens/common/appservices.h"
#include "screens/lists/feedrowcell.h"
#include "screens/lists/feedrowlistmodel.h"
#include "screens/lists/feedrowplaystate.h"
#include "screens/lists/listrowview.h"
#include "screens/lists/rowkeyboard.h"
#include "screens/player/livefeedviewcontroller.h"
#include "screens/storyboard.h"
#include "widgets/imagebutton.h"
#include "widgets/viewcontroller.h"

#include <QLabel>
#include <QListView>
#include <QStringList>

#include <utility>

namespace {

const QString playIcon = QStringLiteral("play_icon");
const QString pauseIcon = QStringLiteral("pause_icon");
constexpr double fallbackLatitude = 33.006198;
constexpr double fallbackLongitude = -96.550277;

} // namespace

// The services, screen, state and delegates are held by reference, so they must outlive this
// object. The stateChanged connection has the screen as its context, so it ends with the screen.
FeedRowPlayer::FeedRowPlayer(const AppServices &services, ViewController &screen,
                             FeedRowPlayState &state, StreamSession &session,
                             backButtonDelegate &back, pausebuttonDelegate &pause, Setup setup)
    : m_services(services)
    , m_screen(screen)
    , m_state(state)
    , m_session(session)
    , m_back(back)
    , m_pause(pause)
    , m_setup(std::move(setup))
{
    // Whoever starts, pauses or loses a stream, the rows show it.
    QObject::connect(&services.player, &SharedPlayer::stateChanged, &screen, [this] { refreshPlayImages(); });
}

QString FeedRowPlayer::playImage(const QString &streamUrl) const
{
    // The match is by stream URL, so two rows with the same URL both show pause_icon.
    return m_services.player.isPlayingFeed(streamUrl) ? pauseIcon : playIcon;
}

void FeedRowPlayer::refreshPlayImages()
{
    // Cells deleted by a rebuild read as null and are skipped. Each live cell finds its feed again
    // through its button tag.
    for (const QPointer<FeedRowCell> &cell : std::as_const(m_cells)) {
        if (!cell)
            continue;
        if (const std::optional<Feed> feed = m_setup.feedAt(cell->playButton->tag()))
            cell->playButton->setImageName(playImage(feed->streamUrl));
    }
}

QListView *FeedRowPlayer::createListView(QWidget *parent, const QString &objectName)
{
    m_view = new QListView(parent);
    m_model = new FeedRowListModel(m_view);
    m_view->setObjectName(objectName);
    m_view->setModel(m_model);
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setFrameShape(QFrame::NoFrame);
    QObject::connect(m_view, &QListView::activated, &m_screen,
                     [this](const QModelIndex &index) { openPlayer(index.row()); });
    // Return on the current row presses its play button.
    RowKeyboard::attach(m_view, [this](int row) {
        if (FeedRowCell *cell = cellForRow(row))
            cell->playButton->click();
    });
    return m_view;
}

FeedRowCell *FeedRowPlayer::cellForRow(int row) const
{
    // Rows out of range, including -1 for "nothing remembered", give nullptr.
    if (row < 0 || row >= m_cells.size())
        return nullptr;
    return m_cells.at(row);
}

bool FeedRowPlayer::showRows()
{
    // The row views are rebuilt; the remembered ones move to the new view
    // of the same row so a later press still updates what is on screen.
    const int previousCellRow = m_state.previousCell ? m_state.previousCell->playButton->tag() : -1;
    const int currentCellRow = m_state.currentCell ? m_state.currentCell->playButton->tag() : -1;

    QList<FeedRowListModel::Row> rows;
    QStringList streamUrls;
    // Walks feedAt from row 0 until the first nullopt, so the screen's columns decide the count.
    // Example: three feeds give rows 0 to 2, and feedAt(3) ends the loop.
    for (int r = 0;; ++r) {
        const std::optional<Feed> feed = m_setup.feedAt(r);
        if (!feed)
            break;
        rows.append(FeedRowListModel::Row{feed->title, feed->place,
                                          feed->listeners + QStringLiteral("  Listeners"),
                                          feed->department + m_setup.departmentSuffix});
        streamUrls.append(feed->streamUrl);
    }
    m_model->setRows(rows);
    // Cleared and refilled in row order, so m_cells index r is always row r, which cellForRow
    // relies on.
    m_cells.clear();

    for (int r = 0; r < rows.size(); ++r) {
        FeedRowCell *cell = m_setup.makeCell();
        // The tag is the row number that playPressed, openPlayer and refreshPlayImages read back.
        cell->playButton->setTag(r);
        cell->headerTitle->setText(rows[r].title);
        cell->headerLocation->setText(rows[r].location);
        cell->listenerCount->setText(rows[r].listeners);
        cell->headerDept->setText(rows[r].department);
        if (const std::optional<Feed> feed = m_setup.feedAt(r))
            cell->setAccessibleName(ListRowView::spokenFeed(feed->title, feed->place, feed->listeners));
        cell->playButton->setImageName(playImage(streamUrls[r]));
        QObject::connect(cell->playButton, &QPushButton::clicked, &m_screen,
                         [this, button = cell->playButton] { playPressed(button); });
        QObject::connect(cell, &FeedRowCell::selected, &m_screen,
                         [this, cell] { openPlayer(cell->playButton->tag()); });
        m_view->setIndexWidget(m_model->index(r), cell);
        m_cells.append(cell);
    }

    m_state.previousCell = cellForRow(previousCellRow);
    m_state.currentCell = cellForRow(currentCellRow);
    return rows.isEmpty();
}

void FeedRowPlayer::playPressed(ImageButton *sender)
{
    if (!sender)
        return;
    const int t = sender->tag();
    m_services.notifications.post(m_setup.playSignal);
    // A marker left by a player screen is cleared once, and the screen reloads. The cell is then
    // found by row t rather than through the sender, so it is the view that is current after the
    // reload.
    if (m_state.channelIndexfromLiveFeed) {
        m_state.channelIndexfromLiveFeed.reset();
        m_setup.reloadList();
    }
    const std::optional<Feed> feed = m_setup.feedAt(t);
    FeedRowCell *cell = cellForRow(t);
    if (!cell || !feed)
        return;
    // After a reload the pressed button's row has a new view.
    m_state.currentCell = cell;
    m_session.channelNameToShow = feed->title;

    // The row's image says what a press does: pause the feed that plays,
    // or start this one (stopping any other first).
    SharedPlayer &player = m_services.player;
    // Example: with row 2 playing, pressing row 2 pauses it; pressing row 5 instead pauses row 2's
    // stream and starts row 5's.
    if (player.isPlayingFeed(feed->streamUrl)) {
        player.pause();
    } else {
        if (player.isSharedPlayerPlaying())
            player.pause();
        m_session.startStream(feed->streamUrl);
    }
    // These are set on a pause as well, so a row that was paused still counts as the one used
    // last.
    m_state.previous = t;
    m_state.playingButtonCellTapped = t;
    if (m_setup.printPressedRow)
        Console::print(QString::number(t));
    m_state.previousCell = cell;
}

void FeedRowPlayer::openPlayer(int r)
{
    const std::optional<Feed> feed = m_setup.feedAt(r);
    if (!feed)
        return;
    LiveFeedViewController *screen = m_services.storyboard.instantiateLiveFeedViewController();
    if (!screen)
        return;
    screen->setFeed(*feed, fallbackLatitude, fallbackLongitude);
    screen->backDelegate = &m_back;

    const SharedPlayer &player = m_services.player;
    // There are three cases. If this row's feed plays, the button state is 1 and the pause
    // delegate is given only if this list's player screen started it. If a player exists and this
    // row was started from a player screen, the state is 0 with the pause delegate. Otherwise the
    // state is 0, and the screen gets the play role and the row.
    if (player.isPlayingFeed(feed->streamUrl)) {
        Console::print(QStringLiteral(" change kormu live fedd cholte thakbo"));
        screen->playButtonstate = 1;
        if (m_state.channelIndexfromLiveFeed == r)
            screen->pausedelegate = &m_pause;
    } else if (player.sharedPlayer() && m_state.channelIndexfromLiveFeed == r) {
        screen->playButtonstate = 0;
        screen->pausedelegate = &m_pause;
    } else {
        screen->playButtonstate = 0;
        m_setup.offerPlayRole(*screen);
        // The selection is cleared so no row stays marked while the player screen shows it.
        m_view->clearSelection();
        screen->selectedIndexPath = r;
    }
    m_screen.present(screen, true);
}

void FeedRowPlayer::resetPlay()
{
    // The overlay is dismissed only if it is shown. The row views and their images are left as
    // they are, and previous becomes -1 so it matches no row.
    if (m_session.hud().isVisible())
        m_session.hud().dismiss();
    m_state.previous = -1;
    m_state.channelIndexfromLiveFeed.reset();
    m_state.playingButtonCellTapped.reset();
}

void FeedRowPlayer::playedFromPlayer(int row)
{
    // The row is marked as started from a player screen and the own-button marker is cleared, so
    // the next row-button press makes playPressed reload first.
    m_state.channelIndexfromLiveFeed = row;
    m_state.playingButtonCellTapped.reset();
    m_state.previous = row;
    m_services.notifications.post(m_setup.playedFromPlayerSignal);
    m_setup.reloadList();
}
