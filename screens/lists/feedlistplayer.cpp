/*
 * Drives playback from one feed list's rows. The constructor gives the model a play-image rule
 * that asks the shared player, and it reloads the rows whenever the player's state changes. show()
 * binds row views to the view, routing each feed row's play button to rowPlayButtonPressed and
 * each tap to the owner's select. A press posts the list's notification, then pauses, switches or
 * starts the stream and updates the FeedPlayBookkeeping shared with the owner. openPlayer hands a
 * row to a new player screen. Per-list differences are looked up in factsOf().
 */
#include "screens/lists/feedlistplayer.h"

#include "core/console.h"
#include "core/notificationcenter.h"
#include "directory/directoryapi.h"
#include "library/librarystore.h"
#include "platform/progressoverlay.h"
#include "playback/notifications.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "screens/common/appservices.h"
#include "screens/lists/feedlistmodel.h"
#include "screens/lists/feedplaybookkeeping.h"
#include "screens/lists/feedrowview.h"
#include "screens/lists/rowkeyboard.h"
#include "screens/lists/rowviewbinder.h"
#include "screens/player/livefeedviewcontroller.h"
#include "screens/storyboard.h"
#include "widgets/imagebutton.h"
#include "widgets/viewcontroller.h"

#include <QListView>

#include <utility>

namespace {

const QString playIcon = QStringLiteral("play_icon");
const QString pauseIcon = QStringLiteral("pause_icon");
// Printed when the player screen opens on a row whose feed is playing; this text is written to the
// console as is.
const QString keepsPlayingLine = QStringLiteral(" change kormu live fedd cholte thakbo");

// What sets one list's play machinery apart from the others'.
struct ListFacts
{
    // Posted when a row's own button is pressed.
    QString playSignal;
    // Posted when a player screen opened from the list started its row.
    QString playedFromPlayerSignal;
    // Printed first thing on a row press; empty prints nothing.
    QString pressLine;
    // The directory's lists: a press reports the listener, a start records
    // the feed as recently played.
    bool directoryFeeds;
    // A press prints the pressed row's number.
    bool printsPressedRow;
    // Opening the player on the row it started, now paused, prints the
    // keeps-playing line too.
    bool printsWhenPlayerRowPaused;
    // Where the player screen opens the map when a coordinate is no number.
    double fallbackLatitude;
    double fallbackLongitude;
};

// Home and Favourites share one fallback position, and the three directory lists share the other.
const ListFacts &factsOf(FeedListPlayer::List list)
{
    using List = FeedListPlayer::List;
    static const ListFacts local{Notifications::playAtLocalNotification, Notifications::playAtfeedsLivefeed,
                                 QString(), true, false, true, 33.1795213, -96.4929797};
    static const ListFacts top100{Notifications::playAtTop100, Notifications::playAtfeedsLivefeed,
                                  QString(), true, false, true, 33.1795213, -96.4929797};
    static const ListFacts browse{Notifications::playAtBrowserNotification, Notifications::playAtfeedsLivefeed,
                                  QStringLiteral("Browser Button tapped....."), true, false, true,
                                  33.1795213, -96.4929797};
    static const ListFacts home{Notifications::playAtHome, Notifications::playAtHomeLivefeed,
                                QString(), false, false, false, 33.006198, -96.550277};
    static const ListFacts favourites{Notifications::playAtFavourite, Notifications::playAtFvrtLivefeed,
                                      QString(), false, true, false, 33.006198, -96.550277};
    switch (list) {
    case List::Local:
        return local;
    case List::Top100:
        return top100;
    case List::Browse:
        return browse;
    case List::Home:
        return home;
    case List::Favourites:
        // Favourites falls through to the return after the switch, so any value not listed also
        // gets the Favourites facts.
        break;
    }
    return favourites;
}

} // namespace

FeedListPlayer::FeedListPlayer(const AppServices &services, ViewController &screen,
                               StreamSession &session, List list, FeedListModel *model,
                               FeedPlayBookkeeping &play, Roles roles)
    : m_services(services)
    , m_screen(screen)
    , m_session(session)
    , m_list(list)
    , m_model(model)
    , m_play(play)
    , m_roles(std::move(roles))
{
    // The rule captures this, so the destructor must clear it if the model outlives the
    // controller.
    model->setPlayImageRule([this](int row) { return rowPlayImage(row); });
    // Whoever starts, pauses or loses a stream, the rows show it.
    connect(&services.player, &SharedPlayer::stateChanged, this, &FeedListPlayer::reload);
}

FeedListPlayer::~FeedListPlayer()
{
    // A model that stays has no controller to ask any more.
    if (m_model)
        m_model->setPlayImageRule({});
}

void FeedListPlayer::show(QListView *view, RowFactory makeRow, Select select)
{
    m_view = view;
    view->setModel(m_model.data());
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setFrameShape(QFrame::NoFrame);
    // The binder makes a row view per row through this factory, connecting each feed row's play
    // button and every row's tap as it is made.
    m_rows = new RowViewBinder(
        view,
        [this, makeRow = std::move(makeRow), select](const QModelIndex &index) {
            ListRowView *row = makeRow(index);
            if (auto *feedRow = qobject_cast<FeedRowView *>(row))
                connect(feedRow, &FeedRowView::playPressed, this, &FeedListPlayer::rowPlayButtonPressed);
            connect(row, &ListRowView::tapped, this, select);
            return row;
        },
        view);
    // Return on a feed row clicks its play button, so it takes the same path as a press. Any other
    // existing row is selected instead.
    RowKeyboard::attach(view, [this, select](int row) {
        if (auto *feedRow = qobject_cast<FeedRowView *>(rowView(row)))
            feedRow->rowPlayButton()->click();
        else if (rowView(row))
            select(row);
    });
    // Made after the binder's, so the new row views are there.
    connect(m_model.data(), &QAbstractItemModel::modelReset, this, &FeedListPlayer::followRows);
}

ListRowView *FeedListPlayer::rowView(int row) const
{
    return m_rows ? m_rows->rowView(row) : nullptr;
}

void FeedListPlayer::followRows()
{
    // After a reset the old row views are gone. Each remembered cell is replaced by whatever view
    // now holds the same row number, or becomes null if there is none.
    for (QPointer<FeedRowView> *cell : {&m_play.currentCell, &m_play.previousCell}) {
        if (*cell)
            *cell = qobject_cast<FeedRowView *>(rowView((*cell)->row()));
    }
}

QString FeedListPlayer::rowPlayImage(int row) const
{
    const std::optional<Feed> feed = m_model->feedAt(row);
    return feed && m_services.player.isPlayingFeed(feed->streamUrl) ? pauseIcon : playIcon;
}

void FeedListPlayer::rowPlayButtonPressed(ImageButton *sender)
{
    if (!sender)
        return;
    // The button's tag is its row number in this list.
    const int t = sender->tag();
    // Read before anything can change the list.
    const std::optional<Feed> feed = m_model->feedAt(t);
    if (!feed)
        return;
    const ListFacts &facts = factsOf(m_list);

    if (!facts.pressLine.isEmpty())
        Console::print(facts.pressLine);
    // The other lists (this screen's too) forget their bookkeeping.
    m_services.notifications.post(facts.playSignal);
    if (m_play.channelIndexfromLiveFeed) {
        m_play.channelIndexfromLiveFeed.reset();
        reload();
    }

    FeedRowView *rowView = nullptr;
    // The nearest enclosing FeedRowView ends the search. It is only kept if it belongs to this
    // list, so currentCell may end up null.
    for (QObject *p = sender->parent(); p; p = p->parent()) {
        if (auto *candidate = qobject_cast<FeedRowView *>(p)) {
            if (candidate->listIdentity() == int(m_list))
                rowView = candidate;
            break;
        }
    }
    m_play.currentCell = rowView;
    m_session.channelNameToShow = feed->title;
    if (facts.directoryFeeds)
        DirectoryApi::sendListenerReport(m_services.http, m_services.endpoints, feed->id);

    // The row's image says what a press does: pause the feed that plays,
    // or start this one (stopping any other first).
    SharedPlayer &shared = m_services.player;
    // For example, pressing row 2 while another feed plays gives starting = true: the other feed
    // is paused, row 2's stream starts, and previous and playingButtonCellTapped both become 2.
    const bool starting = !shared.isPlayingFeed(feed->streamUrl);
    if (!starting) {
        shared.pause();
    } else {
        if (shared.isSharedPlayerPlaying())
            shared.pause();
        m_session.startStream(feed->streamUrl);
        sender->setProperty("selected", true);
    }

    m_play.previous = t;
    m_play.playingButtonCellTapped = t;
    if (facts.printsPressedRow)
        Console::print(QString::number(t));
    m_play.previousCell = m_play.currentCell;

    // Only a start on a directory list records a recent. Home and Favourites rows are already
    // played feeds.
    if (starting && facts.directoryFeeds)
        m_services.library.recordRecent(Recent(FeedRecord::fromFeed(*feed)), recentFlag == 1);
}

void FeedListPlayer::openPlayer(int row)
{
    const std::optional<Feed> feed = m_model->feedAt(row);
    if (!feed)
        return;
    LiveFeedViewController *player = m_services.storyboard.instantiateLiveFeedViewController();
    if (!player)
        return;
    const ListFacts &facts = factsOf(m_list);
    player->setFeed(*feed, facts.fallbackLatitude, facts.fallbackLongitude);
    player->backDelegate = m_roles.back;

    const SharedPlayer &shared = m_services.player;
    // The row's feed is playing. The pause role is given only if a player screen started this row,
    // not the row's own button.
    if (shared.isPlayingFeed(feed->streamUrl)) {
        Console::print(keepsPlayingLine);
        player->playButtonstate = 1;
        if (m_play.channelIndexfromLiveFeed == row)
            player->pausedelegate = m_roles.pause;
    } else if (shared.sharedPlayer() && m_play.channelIndexfromLiveFeed == row) {
        if (facts.printsWhenPlayerRowPaused)
            Console::print(keepsPlayingLine);
        player->playButtonstate = 0;
        player->pausedelegate = m_roles.pause;
    } else {
        // A row that does not play: the owner may install a play role, and the list selection is
        // cleared.
        player->playButtonstate = 0;
        if (m_roles.offerPlay)
            m_roles.offerPlay(*player);
        if (m_view)
            m_view->clearSelection();
        player->selectedIndexPath = row;
    }
    m_screen.present(player, true);
}

void FeedListPlayer::playedFromPlayer(int row)
{
    // Recorded before posting, so handlers of the notification see this row as the one the player
    // screen started. The button-press record is cleared because the stream came from the player
    // screen.
    m_play.channelIndexfromLiveFeed = row;
    m_play.previous = row;
    m_play.playingButtonCellTapped.reset();
    m_services.notifications.post(factsOf(m_list).playedFromPlayerSignal);
}

void FeedListPlayer::resetPlay()
{
    // Dismisses the loading overlay only if it is showing, then clears every bookkeeping field.
    if (m_session.hud().isVisible())
        m_session.hud().dismiss();
    m_play.reset();
}

void FeedListPlayer::reload()
{
    // The model is owned elsewhere and may already be gone, so the guarded pointer is checked.
    if (m_model)
        m_model->reload();
}
