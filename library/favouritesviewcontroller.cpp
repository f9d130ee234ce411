/*
 * Shows the stored favourites as a list whose rows each have a play button, and opens a player
 * screen for a tapped row. The favourites are copied into eight parallel text columns indexed by
 * row, and reloadList rebuilds the row widgets from them, giving each play button its row as tag.
 * Which row shows the pause image follows from `previous`, `playingButtonCellTapped` and
 * `channelIndexfromLiveFeed` together with the shared player's state. Notifications from other
 * lists and calls back from the player screen reset or set that bookkeeping, and most of them
 * reload the list so the images follow.
 */
#include "library/favouritesviewcontroller.h"

#include "app/appservices.h"
#include "app/storyboard.h"
#include "directory/connectivitycheck.h"
#include "library/favouritecell.h"
#include "library/favouriteslistmodel.h"
#include "library/librarystore.h"
#include "platform/console.h"
#include "platform/notificationcenter.h"
#include "platform/palette.h"
#include "platform/progressoverlay.h"
#include "playback/livefeedviewcontroller.h"
#include "playback/notifications.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "visual/imagebutton.h"

#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

const QString playIcon = QStringLiteral("play_icon");
const QString pauseIcon = QStringLiteral("pause_icon");
// The default coordinates as numbers; rebuildColumnsIfNeeded writes the same values as text for a
// favourite that has none.
constexpr double fallbackLatitude = 33.006198;
constexpr double fallbackLongitude = -96.550277;

void setBackground(QWidget *widget, const QColor &color)
{
    // Both roles are set because item-view viewports fill with Base while plain widgets fill with
    // Window, so all three widgets get the same colour.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
}

// A coordinate column's text as degrees; text that is not a finite number
// gives the fallback, so the map never gets a position it cannot show.
double readCoordinate(const QString &text, double fallback)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Empty or non-numeric text fails the parse and gives the fallback; the finiteness test also
    // turns a parsed infinity or NaN into the fallback.
    return ok && std::isfinite(value) ? value : fallback;
}

} // namespace

FavouritesViewController::FavouritesViewController(const AppServices &services, QWidget *parent)
    : ViewController(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("FavouritesViewController"));
    // The session drives the shared player for this screen; both hooks reload the list so the play
    // and pause images follow a stream once it is ready or found unknown.
    m_session = std::make_unique<StreamSession>(services.player, services.alerts, this);
    m_session->streamReadyHook = [this] { reloadList(); };
    m_session->streamUnknownHook = [this] { reloadList(); };
    buildView();
}

FavouritesViewController::~FavouritesViewController()
{
    // The observers registered in viewDidLoad and viewDidAppear call back into `this`, so they are
    // removed before it goes.
    m_services.notifications.removeObserver(this);
}

void FavouritesViewController::buildView()
{
    m_model = new FavouritesListModel(this);
    favouriteTableView = new QListView(this);
    favouriteTableView->setObjectName(QStringLiteral("favouriteTableView"));
    favouriteTableView->setModel(m_model);
    favouriteTableView->setUniformItemSizes(true);
    favouriteTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    favouriteTableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    favouriteTableView->setFrameShape(QFrame::NoFrame);
    // Activating a row and a cell's own selected signal both end in didSelectRow.
    connect(favouriteTableView, &QListView::activated, this,
            [this](const QModelIndex &index) { didSelectRow(index.row()); });

    // The empty state: a heart and a line saying where favourites come from.
    noDataView = new QWidget(this);
    noDataView->setObjectName(QStringLiteral("noDataView"));
    auto *picture = new QLabel(noDataView);
    picture->setPixmap(ImageButton::renderImage(QStringLiteral("heart"), QSize(96, 96),
                                                QColor(139, 139, 141)));
    picture->setAlignment(Qt::AlignCenter);
    auto *caption = new QLabel(tr("No favourites yet.\nMark a feed with the heart on the player."),
                               noDataView);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, QColor(139, 139, 141));
    caption->setPalette(captionPalette);
    auto *emptyLayout = new QVBoxLayout(noDataView);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(picture);
    emptyLayout->addWidget(caption);
    emptyLayout->addStretch(1);

    footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    // The footer keeps its place in the layout at zero height.
    footer->setFixedHeight(0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The list and the empty view share the stretch; reloadList shows exactly one of them.
    layout->addWidget(favouriteTableView, 1);
    layout->addWidget(noDataView, 1);
    layout->addWidget(footer);
}

void FavouritesViewController::viewDidLoad()
{
    setBackground(this, Palette::black);
    setBackground(favouriteTableView, Palette::black);
    setBackground(favouriteTableView->viewport(), Palette::black);
    noDataView->hide();
    m_session->hud().setText(QStringLiteral("Loading"));
    // Coming back to the foreground repeats the connectivity check that viewWillAppear does.
    m_services.notifications.addObserver(this, kWillEnterForegroundNotification,
                                         [this] { willEnterForeground(); });
    reloadList();
}

void FavouritesViewController::viewWillAppear()
{
    checkInternetConnection();
    // Only a successful load replaces the list; when nothing is stored or the data cannot be
    // decoded, the rows already shown stay.
    const LibraryStore::FavouritesResult favourites = m_services.library.loadFavourites();
    switch (favourites.status) {
    case LibraryStore::LoadStatus::Loaded:
        setFavourites(favourites.records);
        break;
    case LibraryStore::LoadStatus::Undecodable:
        Console::print(QStringLiteral("json decode error"));
        break;
    case LibraryStore::LoadStatus::NothingStored:
        Console::print(QStringLiteral("No data Found in Favourite UD"));
        break;
    }
}

void FavouritesViewController::viewDidAppear()
{
    // Appearing happens again and again; the flag keeps each observer from being registered more
    // than once.
    if (m_observing)
        return;
    m_observing = true;
    NotificationCenter &center = m_services.notifications;
    // A start from another list only resets the bookkeeping, while a start from a live-feed screen
    // (the last two) goes through pauseAtFvrt, which also reloads.
    center.addObserver(this, Notifications::playAtHome, [this] { playAtHome(); });
    center.addObserver(this, Notifications::playAtTop100, [this] { playAtTop100(); });
    center.addObserver(this, Notifications::playAtBrowserNotification, [this] { playAtBrowser(); });
    center.addObserver(this, Notifications::playAtLocalNotification, [this] { playAtLocal(); });
    center.addObserver(this, Notifications::playAtHomeLivefeed, [this] { pauseAtFvrt(); });
    center.addObserver(this, Notifications::playAtfeedsLivefeed, [this] { pauseAtFvrt(); });
}

void FavouritesViewController::viewWillDisappear()
{
    // Emptying the columns makes the next rebuildColumnsIfNeeded refill them from retreiveArray,
    // unless that is empty too.
    clearColumns();
}

void FavouritesViewController::setFavourites(const QList<Favourite> &favourites)
{
    retreiveArray = favourites;
    // Clearing is needed even when the new list has the same length, because
    // rebuildColumnsIfNeeded only compares sizes; without it the old texts would stay.
    clearColumns();
    reloadList();
}

void FavouritesViewController::clearColumns()
{
    for (QStringList *column : {&Utitle, &Uloc, &Udept, &ULis, &favUrl, &favLat, &favLong, &favCountry})
        column->clear();
}

void FavouritesViewController::rebuildColumnsIfNeeded()
{
    // The columns are parallel: index r in each is the r-th favourite. With 3 favourites and
    // columns of size 0 after clearColumns, 0 != 3, so all eight are refilled.
    const qsizetype rows = retreiveArray.size();
    bool inStep = true;
    for (const QStringList *column : {&Utitle, &Uloc, &Udept, &ULis, &favUrl, &favLat, &favLong, &favCountry})
        inStep = inStep && column->size() == rows;
    if (inStep)
        return;
    clearColumns();
    for (const Favourite &favourite : std::as_const(retreiveArray)) {
        Utitle.append(favourite.liveFeedName.value_or(QString()));
        ULis.append(favourite.liveFeedListeners.value_or(QString()));
        Uloc.append(favourite.liveFeedLocation.value_or(QString()));
        Udept.append(favourite.liveFeedType.value_or(QString()));
        favUrl.append(favourite.liveFeedUrl.value_or(QString()));
        // An absent coordinate gets the default text, an absent country "...", and every other
        // absent field empty text, so each column gets exactly one entry per favourite.
        favLat.append(favourite.liveFeedLattitude.value_or(QStringLiteral("33.006198")));
        favLong.append(favourite.liveFeedLongitude.value_or(QStringLiteral("-96.550277")));
        favCountry.append(favourite.liveFeedCountry.value_or(QStringLiteral("...")));
    }
}

FavouriteCell *FavouritesViewController::cellForRow(int row) const
{
    // Gives null for -1, the row reloadList records for "no remembered cell", and for a row that
    // no longer exists after the list shrank.
    if (row < 0 || row >= m_cells.size())
        return nullptr;
    return m_cells.at(row);
}

void FavouritesViewController::reloadList()
{
    rebuildColumnsIfNeeded();
    // The row views are rebuilt; the remembered ones move to the new view
    // of the same row so a later press still updates what is on screen.
    const int previousCellRow = previousCell ? previousCell->playButton->tag() : -1;
    const int currentCellRow = currentCell ? currentCell->playButton->tag() : -1;

    QList<FavouritesListModel::Row> rows;
    rows.reserve(Utitle.size());
    for (qsizetype r = 0; r < Utitle.size(); ++r) {
        // The listener and department texts get their suffix here, so a cell shows e.g. "12
        // Listeners".
        rows.append(FavouritesListModel::Row{Utitle[r], Uloc[r], ULis[r] + QStringLiteral("  Listeners"),
                                             Udept[r] + QStringLiteral("  Dept")});
    }
    m_model->setRows(rows);
    // setIndexWidget below replaces each row's widget, and Qt deletes the one it replaces, so the
    // old cell pointers are dropped and looked up again by row at the end.
    m_cells.clear();

    const bool empty = rows.isEmpty();
    noDataView->setVisible(empty);
    favouriteTableView->setVisible(!empty);

    // Pause is shown only while the shared player is playing, first for `previous`, the row last
    // started from this list.
    const bool playing = m_services.player.isSharedPlayerPlaying();
    for (int r = 0; r < rows.size(); ++r) {
        auto *cell = new FavouriteCell;
        // The tag is the row index that playFavAction and the selected handler read back.
        cell->playButton->setTag(r);
        QString image = playing && previous == r ? pauseIcon : playIcon;
        cell->favHeadertitle->setText(rows[r].title);
        cell->favListener->setText(rows[r].listeners);
        cell->favLocation->setText(rows[r].location);
        cell->favDept->setText(rows[r].department);
        // A start from a live-feed screen overrides `previous`: with previous 2,
        // channelIndexfromLiveFeed 4 and the player playing, row 4 shows pause and row 2 play.
        if (channelIndexfromLiveFeed && playing)
            image = r == *channelIndexfromLiveFeed ? pauseIcon : playIcon;
        cell->playButton->setImageName(image);
        connect(cell->playButton, &QPushButton::clicked, this,
                [this, button = cell->playButton] { playFavAction(button); });
        connect(cell, &FavouriteCell::selected, this,
                [this, cell] { didSelectRow(cell->playButton->tag()); });
        favouriteTableView->setIndexWidget(m_model->index(r), cell);
        m_cells.append(cell);
    }

    // If the remembered row is gone after the list shrank, the pointer becomes null.
    previousCell = cellForRow(previousCellRow);
    currentCell = cellForRow(currentCellRow);
}

void FavouritesViewController::playFavAction(ImageButton *sender)
{
    if (!sender)
        return;
    const int t = sender->tag();
    // Observers of playAtFavourite hear of the play before this screen changes anything.
    m_services.notifications.post(Notifications::playAtFavourite);
    // A pause image chosen from a live-feed start would linger, so that source is cleared and the
    // rows redrawn; this replaces the cell widgets, which is why the row is looked up again below.
    if (channelIndexfromLiveFeed) {
        channelIndexfromLiveFeed.reset();
        reloadList();
    }
    rebuildColumnsIfNeeded();
    FavouriteCell *cell = cellForRow(t);
    // `t` is checked against favUrl as well because favUrl[t] is read below.
    if (!cell || t >= favUrl.size())
        return;
    // After a reload the pressed button's row has a new view.
    ImageButton *button = cell->playButton;
    currentCell = cell;
    m_session->channelNameToShow = Utitle[t];

    SharedPlayer &player = m_services.player;
    // Pressing the playing row again pauses it; pressing another row pauses, turns the old row's
    // button back to play and starts the new stream. When nothing is playing the pressed row's
    // stream starts, even if it is the one just paused.
    if (player.isSharedPlayerPlaying()) {
        if (previous == t) {
            player.pause();
            button->setImageName(playIcon);
        } else {
            player.pause();
            if (previousCell)
                previousCell->playButton->setImageName(playIcon);
            button->setImageName(pauseIcon);
            m_session->startStream(favUrl[t]);
        }
    } else {
        button->setImageName(pauseIcon);
        m_session->startStream(favUrl[t]);
    }
    // Both record this row; resetPlayBookkeeping sets previous to -1 and clears the other, while
    // playButtonPressedForFavourite sets previous but clears playingButtonCellTapped.
    previous = t;
    playingButtonCellTapped = t;
    Console::print(QString::number(t));
    previousCell = cell;
}

void FavouritesViewController::didSelectRow(int r)
{
    // The columns are refilled first, since viewWillDisappear may have emptied them.
    rebuildColumnsIfNeeded();
    if (r < 0 || r >= Utitle.size())
        return;
    LiveFeedViewController *screen = m_services.storyboard.instantiateLiveFeedViewController();
    if (!screen)
        return;
    screen->channelTitle = Utitle[r];
    screen->location = Uloc[r];
    screen->listener = ULis[r];
    screen->department = Udept[r];
    screen->streamURL = favUrl[r];
    screen->locationString = favCountry[r];
    // A stored coordinate text that does not parse falls back to the same defaults the columns use
    // for absent ones.
    screen->lat = readCoordinate(favLat[r], fallbackLatitude);
    screen->long_ = readCoordinate(favLong[r], fallbackLongitude);

    const SharedPlayer &player = m_services.player;
    // The two optionals compare unequal to every row when empty. The branches are: this row
    // playing after its list button was pressed; this row playing after a start from a live-feed
    // screen; that row with a player present but not playing. Only the first two pass state 1.
    const bool playing = player.isSharedPlayerPlaying();
    if (playing && playingButtonCellTapped == r) {
        Console::print(QStringLiteral(" change kormu live fedd cholte thakbo"));
        screen->playButtonstate = 1;
        screen->backDelegate = this;
    } else if (playing && channelIndexfromLiveFeed == r) {
        Console::print(QStringLiteral(" change kormu live fedd cholte thakbo"));
        screen->playButtonstate = 1;
        screen->pausedelegate = this;
        screen->backDelegate = this;
    } else if (player.sharedPlayer() && channelIndexfromLiveFeed == r) {
        screen->playButtonstate = 0;
        screen->backDelegate = this;
        screen->pausedelegate = this;
    } else {
        // Any other row opens stopped, with the favourite-play delegate, and learns its row
        // through selectedIndexPath.
        screen->playButtonstate = 0;
        screen->playFavouriteDelegate = this;
        screen->backDelegate = this;
        favouriteTableView->clearSelection();
        screen->selectedIndexPath = r;
    }
    present(screen, true);
}

void FavouritesViewController::resetPlayBookkeeping()
{
    if (m_session->hud().isVisible())
        m_session->hud().dismiss();
    // -1 matches no row, so the next reload shows the play image on every row.
    previous = -1;
    channelIndexfromLiveFeed.reset();
    playingButtonCellTapped.reset();
}

void FavouritesViewController::pauseAtFvrt()
{
    // Unlike the other resets, this one redraws at once so no row keeps a pause image.
    resetPlayBookkeeping();
    reloadList();
}

// Another list took over playback: the images change at the next reload.
void FavouritesViewController::playAtHome()
{
    resetPlayBookkeeping();
}

void FavouritesViewController::playAtBrowser()
{
    resetPlayBookkeeping();
}

void FavouritesViewController::playAtLocal()
{
    resetPlayBookkeeping();
}

void FavouritesViewController::playAtTop100()
{
    resetPlayBookkeeping();
}

void FavouritesViewController::willEnterForeground()
{
    checkInternetConnection();
}

void FavouritesViewController::checkInternetConnection()
{
    m_services.connectivity.run(this, ConnectivityCheck::Actions::SettingsOnly);
}

void FavouritesViewController::backButtonPressed()
{
    // The player screen is where favourites are removed: read them again.
    const LibraryStore::FavouritesResult favourites = m_services.library.loadFavourites();
    if (favourites.status == LibraryStore::LoadStatus::Loaded)
        setFavourites(favourites.records);
    else if (favourites.status == LibraryStore::LoadStatus::Undecodable)
        Console::print(QStringLiteral("json decode error"));
}

void FavouritesViewController::backButtonPressedForHome() {}

void FavouritesViewController::backButtonPressedForBrowser() {}

void FavouritesViewController::backButtonPressedForLocal() {}

void FavouritesViewController::pauseButtonPressed()
{
    // Only the live-feed source is cleared and nothing is redrawn; the images change at the next
    // reload.
    channelIndexfromLiveFeed.reset();
}

void FavouritesViewController::playButtonPressedForFavourite(int row)
{
    // The row started from the live-feed screen becomes the playing one: previous is set so its
    // list button pauses it next, and the list-button record is cleared so didSelectRow takes its
    // live-feed branch. The reload then shows that row with pause.
    channelIndexfromLiveFeed = row;
    playingButtonCellTapped.reset();
    previous = row;
    m_services.notifications.post(Notifications::playAtFvrtLivefeed);
    reloadList();
}
