/*
 * Runs the favourites screen. It reads favourites from the library store, mirrors them into eight
 * parallel string columns, and feeds these to a FeedListModel shown through FeedListPlayer, which
 * handles row playback and opening the player. reloadList rebuilds the columns only when their
 * sizes fall out of step with retreiveArray, so setFavourites and viewWillDisappear clear them to
 * force a rebuild. Notifications from other lists reset the play state. Adding goes through
 * AddStreamDialog; removal goes through a confirmation alert followed by a fresh read of the
 * store.
 */
#include "screens/favourites/favouritesviewcontroller.h"

#include "core/alertpresenter.h"
#include "core/console.h"
#include "core/notificationcenter.h"
#include "directory/connectivitycheck.h"
#include "library/librarystore.h"
#include "platform/progressoverlay.h"
#include "playback/notifications.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "screens/common/appservices.h"
#include "screens/favourites/addstreamdialog.h"
#include "screens/lists/feedlistmodel.h"
#include "screens/lists/feedrowview.h"
#include "screens/player/livefeedviewcontroller.h"
#include "screens/storyboard.h"
#include "widgets/columnlayout.h"
#include "widgets/imagebutton.h"
#include "widgets/palette.h"
#include "widgets/progresshud.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <utility>

FavouritesViewController::FavouritesViewController(const AppServices &services, QWidget *parent)
    : ViewController(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("FavouritesViewController"));
    // The session shows progress in a ProgressHud; a stream that starts, or ends in an unknown
    // state, reloads the list.
    m_session = std::make_unique<StreamSession>(services.player, services.alerts, this,
                                                std::make_unique<ProgressHud>());
    m_session->streamReadyHook = [this] { reloadList(); };
    m_session->streamUnknownHook = [this] { reloadList(); };
    // The model is keyed by the favourites list id and uses the played-feed row height.
    m_model = new FeedListModel(int(FeedListPlayer::List::Favourites), this);
    m_model->setRowHeight(FeedListModel::playedFeedRowHeight);
    // The last role callback receives each player screen this list opens and makes this screen its
    // playFavouriteDelegate.
    m_rows = std::make_unique<FeedListPlayer>(
        services, *this, *m_session, FeedListPlayer::List::Favourites, m_model, *this,
        FeedListPlayer::Roles{this, this, [this](LiveFeedViewController &player) {
                                  player.playFavouriteDelegate = this;
                              }});
    buildView();
}

FavouritesViewController::~FavouritesViewController()
{
    // Observers were registered with this as owner in viewDidLoad and viewDidAppear; they are
    // removed here with the screen.
    m_services.notifications.removeObserver(this);
}

void FavouritesViewController::buildView()
{
    favouriteTableView = new QListView(this);
    favouriteTableView->setObjectName(QStringLiteral("favouriteTableView"));
    favouriteTableView->setUniformItemSizes(true);
    favouriteTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    favouriteTableView->setAccessibleName(tr("Favourites"));
    // Each row gets a FeedRowView built with the favourites list's object names; selecting a row
    // opens the player for it.
    m_rows->show(
        favouriteTableView,
        [](const QModelIndex &) {
            return new FeedRowView(int(FeedListPlayer::List::Favourites),
                                   {QStringLiteral("favHeadertitle"), QStringLiteral("favLocation"),
                                    QStringLiteral("favDept"), QStringLiteral("favListener"),
                                    QStringLiteral("playButton"), QStringLiteral("favCell")},
                                   QStringLiteral("  Dept"), FeedRowView::Style::playedFeeds());
        },
        [this](int row) { didSelectRow(row); });

    // A favourite goes from its row's menu or with Delete on the current row.
    favouriteTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(favouriteTableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // rowMenu returns null for a click outside any row; the menu deletes itself once it
        // closes.
        if (QMenu *menu = rowMenu(pos)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(favouriteTableView->viewport()->mapToGlobal(pos));
        }
    });
    auto *remove = new QShortcut(QKeySequence(Qt::Key_Delete), favouriteTableView);
    // Active only while focus is in the list or its children, so Delete typed elsewhere removes
    // nothing.
    remove->setContext(Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        const QModelIndex current = favouriteTableView->currentIndex();
        // With no current row, nothing happens.
        if (current.isValid())
            removeFavouriteAction(current.row());
    });

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("favouritesHeader"));
    addStreamButton = new QPushButton(tr("Add stream\u2026"), header);
    addStreamButton->setObjectName(QStringLiteral("addStreamButton"));
    addStreamButton->setToolTip(tr("Add a stream you know by its address"));
    // The returned dialog pointer is not needed here.
    connect(addStreamButton, &QPushButton::clicked, this, [this] { addStreamAction(); });
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 8, 12, 8);
    headerLayout->addStretch(1);
    headerLayout->addWidget(addStreamButton);

    // The empty state: a heart and a line saying where favourites come from.
    noDataView = new QWidget(this);
    noDataView->setObjectName(QStringLiteral("noDataView"));
    auto *picture = new QLabel(noDataView);
    // The grey heart is rendered at 96×96.
    picture->setPixmap(ImageButton::renderImage(QStringLiteral("heart"), QSize(96, 96),
                                                QColor(139, 139, 141)));
    picture->setAlignment(Qt::AlignCenter);
    auto *caption = new QLabel(
        tr("No favourites yet.\nMark a feed with the heart on the player, or add a stream you know."),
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
    // Zero height, so it takes no room in the column.
    footer->setFixedHeight(0);

    auto *layout = new ColumnLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(favouriteTableView, 1);
    // The list and the empty state share the stretch; reloadList shows exactly one of them.
    layout->addWidget(noDataView, 1);
    layout->addWidget(footer);
}

void FavouritesViewController::viewDidLoad()
{
    Palette::fillBackground(this, Palette::black);
    Palette::fillBackground(favouriteTableView, Palette::black);
    Palette::fillBackground(favouriteTableView->viewport(), Palette::black);
    // Hidden until reloadList decides between the list and the empty state.
    noDataView->hide();
    m_session->hud().setText(QStringLiteral("Loading"));
    // Registered once here; the play observers are added in viewDidAppear.
    m_services.notifications.addObserver(this, kWillEnterForegroundNotification,
                                         [this] { willEnterForeground(); });
    reloadList();
}

void FavouritesViewController::viewWillAppear()
{
    // Each appearance checks connectivity and reads the stored favourites again.
    checkInternetConnection();
    readFavourites();
}

void FavouritesViewController::readFavourites()
{
    const LibraryStore::FavouritesResult favourites = m_services.library.loadFavourites();
    // Only a successful load replaces the list. An undecodable or empty store leaves the rows
    // already shown and only logs.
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
    // viewDidAppear runs on every appearance; the flag keeps each observer from being added twice.
    if (m_observing)
        return;
    m_observing = true;
    NotificationCenter &center = m_services.notifications;
    center.addObserver(this, Notifications::playAtHome, [this] { playAtHome(); });
    center.addObserver(this, Notifications::playAtTop100, [this] { playAtTop100(); });
    center.addObserver(this, Notifications::playAtBrowserNotification, [this] { playAtBrowser(); });
    center.addObserver(this, Notifications::playAtLocalNotification, [this] { playAtLocal(); });
    // Playback starting from the live feed screens, or a stream failing, resets the rows and
    // reloads them at once.
    center.addObserver(this, Notifications::playAtHomeLivefeed, [this] { pauseAtFvrt(); });
    center.addObserver(this, Notifications::playAtfeedsLivefeed, [this] { pauseAtFvrt(); });
    center.addObserver(this, Notifications::streamFailedNotification, [this] { pauseAtFvrt(); });
}

void FavouritesViewController::viewWillDisappear()
{
    // Cleared columns are rebuilt from retreiveArray at the next reload.
    clearColumns();
}

void FavouritesViewController::setFavourites(const QList<Favourite> &favourites)
{
    retreiveArray = favourites;
    // Clearing forces the rebuild. Without it, a new list with as many favourites as the old would
    // pass the size check and keep the old strings.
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
    const qsizetype rows = retreiveArray.size();
    // Example: three favourites and columns cleared to zero entries are out of step, so all eight
    // are refilled; an empty list with empty columns needs nothing.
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
        // Missing coordinates and country fall back to fixed defaults.
        favLat.append(favourite.liveFeedLattitude.value_or(QStringLiteral("33.006198")));
        favLong.append(favourite.liveFeedLongitude.value_or(QStringLiteral("-96.550277")));
        favCountry.append(favourite.liveFeedCountry.value_or(QStringLiteral("...")));
    }
}

QList<Feed> FavouritesViewController::columnFeeds() const
{
    QList<Feed> feeds;
    // Counts rows by Utitle and indexes every other column at the same row, so it relies on
    // rebuildColumnsIfNeeded keeping all eight in step. The first Feed field is left empty.
    for (qsizetype r = 0; r < Utitle.size(); ++r) {
        feeds.append(Feed{QString(), Utitle[r], Uloc[r], Udept[r], ULis[r], favUrl[r], favLat[r],
                          favLong[r], favCountry[r]});
    }
    return feeds;
}

FeedRowView *FavouritesViewController::rowView(int row) const
{
    // Null when the row's widget is not a FeedRowView.
    return qobject_cast<FeedRowView *>(m_rows->rowView(row));
}

void FavouritesViewController::reloadList()
{
    rebuildColumnsIfNeeded();
    m_model->showFeeds(columnFeeds());
    // An empty model shows the heart and caption instead of the list.
    const bool empty = m_model->rowCount() == 0;
    noDataView->setVisible(empty);
    favouriteTableView->setVisible(!empty);
}

void FavouritesViewController::playFavAction(ImageButton *sender)
{
    m_rows->rowPlayButtonPressed(sender);
}

void FavouritesViewController::didSelectRow(int r)
{
    m_rows->openPlayer(r);
}

AddStreamDialog *FavouritesViewController::addStreamAction()
{
    // Parented to the window and deleted when closed. open() returns at once, so the result
    // arrives only through the signal.
    auto *dialog = new AddStreamDialog(m_services, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &AddStreamDialog::favouriteAdded, this, [this](const Favourite &added) {
        // The added stream is the one playing, so the earlier play state is reset before the list
        // is read again.
        m_rows->resetPlay();
        readFavourites();
        // The new row, which plays, becomes the current one.
        const int row = int(retreiveArray.indexOf(added));
        if (row >= 0)
            favouriteTableView->setCurrentIndex(m_model->index(row));
    });
    dialog->open();
    return dialog;
}

QMenu *FavouritesViewController::rowMenu(const QPoint &pos)
{
    const QModelIndex index = favouriteTableView->indexAt(pos);
    if (!index.isValid())
        return nullptr;
    const int row = index.row();
    // Making the clicked row current marks it while the menu is open.
    favouriteTableView->setCurrentIndex(index);
    auto *menu = new QMenu(favouriteTableView);
    menu->setObjectName(QStringLiteral("favouriteRowMenu"));
    // The row is captured when the menu opens and used as it was then.
    QAction *open = menu->addAction(tr("Open Player"), this, [this, row] { didSelectRow(row); });
    open->setObjectName(QStringLiteral("openPlayerAction"));
    menu->addSeparator();
    QAction *remove = menu->addAction(tr("Remove from Favourites"), this, [this, row] { removeFavouriteAction(row); });
    remove->setObjectName(QStringLiteral("removeFavouriteAction"));
    // Shows the same key as the list's Delete shortcut.
    remove->setShortcut(QKeySequence(Qt::Key_Delete));
    return menu;
}

void FavouritesViewController::removeFavouriteAction(int row)
{
    // Rows are checked against the columns, since they are what the list shows.
    if (row < 0 || row >= Utitle.size())
        return;
    const QString name = Utitle[row];
    Alert alert;
    alert.title = tr("Remove Favourite?");
    alert.message = tr("\u201c%1\u201d will no longer be in your favourites.").arg(name);
    alert.actions.append({tr("Cancel"), AlertAction::Style::Cancel, {}});
    // The removal goes by the name captured now, so it targets the same favourite even if the rows
    // change before the user confirms.
    alert.actions.append({tr("Remove"), AlertAction::Style::Destructive, [this, name] { removeFavourite(name); }});
    m_services.alerts.present(this, alert);
}

void FavouritesViewController::removeFavourite(const QString &name)
{
    if (!m_services.library.removeFavourite(name)) {
        // Not written: the list stays as it is stored.
        readFavourites();
        return;
    }
    // Row numbers move up below the one removed.
    m_rows->resetPlay();
    readFavourites();
}

void FavouritesViewController::pauseAtFvrt()
{
    // Resets and redraws at once, unlike the playAt handlers below, which wait for the next
    // reload.
    m_rows->resetPlay();
    reloadList();
}

// Another list took over playback: the images change at the next reload.
void FavouritesViewController::playAtHome()
{
    m_rows->resetPlay();
}

void FavouritesViewController::playAtBrowser()
{
    m_rows->resetPlay();
}

void FavouritesViewController::playAtLocal()
{
    m_rows->resetPlay();
}

void FavouritesViewController::playAtTop100()
{
    m_rows->resetPlay();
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
    // Unlike readFavourites, an empty store is ignored silently; only Loaded replaces the list.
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
    channelIndexfromLiveFeed.reset();
}

void FavouritesViewController::playButtonPressedForFavourite(int row)
{
    // The player started this row; FeedListPlayer records it, and the list is redrawn to show it.
    m_rows->playedFromPlayer(row);
    reloadList();
}
