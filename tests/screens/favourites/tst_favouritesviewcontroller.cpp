// The favourites screen against the real preference file in a temporary
// directory, the real player screen it opens and the fake stream backend:
// the list in the order added, the empty state, the play buttons, the
// hand-off to the player and the reload when the player closes, adding a
// stream the user knows (played before it is saved) and removing a row.
#include "core/console.h"
#include "core/streamfailure.h"
#include "platform/progressoverlay.h"
#include "playback/notifications.h"
#include "playback/streamsession.h"
#include "screens/favourites/addstreamdialog.h"
#include "screens/favourites/favouritesviewcontroller.h"
#include "screens/lists/feedlistmodel.h"
#include "screens/lists/feedrowview.h"
#include "screens/player/livefeedviewcontroller.h"
#include "support/appservicesfixture.h"
#include "widgets/imagebutton.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Row button images: play when the row's feed is idle, pause when it plays.
const QString playIcon = QStringLiteral("play_icon");
const QString pauseIcon = QStringLiteral("pause_icon");

QString streamUrl(const QString &name)
{
    // Each name gets its own address on port 9 of the loopback, so the rows differ by URL.
    return QStringLiteral("http://127.0.0.1:9/") + name;
}

// A favourite as the player screen stores it; `withPosition` false leaves
// the coordinates out.
Favourite favourite(const QString &name, bool withPosition = true)
{
    // Every field is filled, except the coordinates when withPosition is false.
    Favourite f;
    f.liveFeedName = name;
    f.liveFeedLocation = name + QStringLiteral(" County");
    f.liveFeedType = QStringLiteral("Police");
    f.liveFeedUrl = streamUrl(name);
    f.liveFeedListeners = QStringLiteral("120");
    // When these are left unset, the player screen falls back to fixed coordinates (see
    // favouriteWithoutPosition).
    if (withPosition) {
        f.liveFeedLattitude = QStringLiteral("40.5");
        f.liveFeedLongitude = QStringLiteral("-74.25");
    }
    f.liveFeedCountry = QStringLiteral("United States");
    return f;
}

// Owns the fixture, a console capture, the screen under test with a model tester, and the
// notification names the screen received; its helpers read rows and press buttons.
struct Rig
{
    AppServicesFixture f;
    // Captures console output, so tests can search and count logged lines.
    ConsoleCapture console;
    std::unique_ptr<FavouritesViewController> screen;
    // Watches the screen's model and fails the test through QtTest on any inconsistent change.
    std::unique_ptr<QAbstractItemModelTester> tester;
    // The notification names the screen observed, in order.
    QStringList posted;

    explicit Rig(const QList<Favourite> &favourites = {})
    {
        // The second argument is false for the first favourite and true once any favourite is
        // stored.
        for (const Favourite &fav : favourites)
            f.library.addFavourite(fav, f.library.hasStoredFavourites());
        screen = std::make_unique<FavouritesViewController>(f.services);
        screen->resize(480, 800);
        // Attached before the first appearance, so every model change is checked.
        tester = std::make_unique<QAbstractItemModelTester>(
            screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The observers are owned by the screen, and each appends the name it heard.
        for (const QString &name : {Notifications::playAtFavourite, Notifications::playAtFvrtLivefeed})
            f.notifications.addObserver(screen.get(), name, [this, name] { posted.append(name); });
        // Lines logged during setup are dropped, so tests see only their own.
        console.clear();
    }

    static QList<Favourite> named(const QStringList &names)
    {
        QList<Favourite> list;
        for (const QString &name : names)
            list.append(favourite(name));
        return list;
    }

    void appear()
    {
        screen->beginAppearance();
        screen->endAppearance();
    }

    // The progress overlay of the screen's stream session.
    ProgressOverlay &hud() const { return screen->streamSession()->hud(); }

    ImageButton *button(int row) const
    {
        FeedRowView *view = screen->rowView(row);
        // Null when the row has no view.
        return view ? view->rowPlayButton() : nullptr;
    }

    QStringList images() const
    {
        QStringList names;
        // Images and titles are read row by row, up to the model's row count, top to bottom.
        for (int r = 0; r < screen->model()->rowCount(); ++r)
            names.append(button(r)->imageName());
        return names;
    }

    QStringList titles() const
    {
        QStringList names;
        for (int r = 0; r < screen->model()->rowCount(); ++r)
            names.append(screen->rowView(r)->titleLabel()->text());
        return names;
    }

    // Presses row `row`'s button, or with `keyboard` Return on the row made
    // the list's current one.
    void press(int row, bool ready = true, bool keyboard = false)
    {
        // Counted first, so that only a press which created a new fake stream gets it made ready;
        // a pause creates none.
        const int before = f.backend.playerCount();
        if (keyboard) {
            // Return acts on the list's current row, so the row is made current first.
            screen->favouriteTableView->setCurrentIndex(screen->model()->index(row));
            QTest::keyClick(screen->favouriteTableView, Qt::Key_Return);
        } else {
            button(row)->click();
        }
        // Status 1 is the one the addStream cases use for a stream that plays; 2 is for one that
        // fails.
        if (ready && f.backend.playerCount() > before)
            f.backend.lastPlayer()->setStatus(1);
    }

    LiveFeedViewController *openedPlayer() const
    {
        // Null when nothing is presented or the presented screen is not a player screen.
        return qobject_cast<LiveFeedViewController *>(screen->presentedViewController());
    }
};

} // namespace

// Each test builds its own Rig, so no state passes between tests.
class TestFavouritesViewController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void favouritesList_data();
    void favouritesList();
    void rowTexts();
    void undecodableFavouritesKeepTheList();

    void rowButtons_data();
    void rowButtons();
    void playerStartedRow();
    void openPlayer_data();
    void openPlayer();
    void favouriteWithoutPosition();
    void reloadAfterPlayerCloses();
    void otherScreensClearBookkeeping_data();
    void otherScreensClearBookkeeping();

    void connectivity_data();
    void connectivity();

    void addStream_data();
    void addStream();
    void cancelWhileTrying();
    void removeFavourite_data();
    void removeFavourite();
};

void TestFavouritesViewController::initTestCase()
{
    // Presentation and dismissal then happen at once rather than over animations.
    ViewController::setAnimationsEnabled(false);
}

void TestFavouritesViewController::favouritesList_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QString>("consoleLine");

    // The empty case also logs this line.
    QTest::newRow("none stored") << QStringList() << QStringLiteral("No data Found in Favourite UD");
    QTest::newRow("one") << QStringList{QStringLiteral("A")} << QString();
    QTest::newRow("A, B, C listed in the order added")
        << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")} << QString();
}

void TestFavouritesViewController::favouritesList()
{
    QFETCH(QStringList, added);
    QFETCH(QString, consoleLine);

    // Favourites are stored in list order before the screen exists, and then the screen appears.
    Rig rig(Rig::named(added));
    rig.appear();

    QCOMPARE(rig.titles(), added);
    // Utitle, one of the screen's per-row columns, holds the same names as the rows.
    QCOMPARE(rig.screen->Utitle, added);
    // The empty view and the list swap, so exactly one of them shows.
    QCOMPARE(rig.screen->noDataView->isHidden(), !added.isEmpty());
    QCOMPARE(rig.screen->favouriteTableView->isHidden(), added.isEmpty());
    // Found by object name, so the empty view must keep the name "noDataView".
    QCOMPARE(rig.screen->findChild<QWidget *>(QStringLiteral("noDataView")), rig.screen->noDataView);
    if (!consoleLine.isEmpty())
        QVERIFY(rig.console.contains(consoleLine));
    // The check runs, but the favourites screen asks the server for nothing.
    QVERIFY(rig.console.contains(QStringLiteral("network connection available")));
    // The connectivity check logs its result but sends no request to the server.
    QCOMPARE(rig.f.server.requests().size(), 0);

    // Leaving empties the columns; the next appearance rebuilds them.
    rig.screen->beginDisappearance();
    // Ending the disappearance clears the columns; the next appearance reads the preference file
    // again.
    rig.screen->endDisappearance();
    QVERIFY(rig.screen->Utitle.isEmpty());
    rig.appear();
    QCOMPARE(rig.titles(), added);
}

void TestFavouritesViewController::rowTexts()
{
    Rig rig(Rig::named({QStringLiteral("Dallas Police")}));
    rig.appear();
    FeedRowView *row = rig.screen->rowView(0);
    QVERIFY(row);
    // The row view sits in the list as the index widget of its model row.
    QCOMPARE(rig.screen->favouriteTableView->indexWidget(rig.screen->model()->index(0)), row);
    QCOMPARE(row->objectName(), QStringLiteral("favCell"));
    // Each row asks for a height of 121.
    QCOMPARE(rig.screen->model()->index(0).data(Qt::SizeHintRole).toSize().height(), 121);
    // The labels keep the favourites list's outlet names.
    const QList<std::pair<QLabel *, QString>> labels{{row->titleLabel(), QStringLiteral("favHeadertitle")},
                                                     {row->placeLabel(), QStringLiteral("favLocation")},
                                                     {row->listenersLabel(), QStringLiteral("favListener")},
                                                     {row->departmentLabel(), QStringLiteral("favDept")}};
    for (const auto &[label, name] : labels)
        QCOMPARE(label->objectName(), name);
    QCOMPARE(row->titleLabel()->text(), QStringLiteral("Dallas Police"));
    // The place is the stored location, "Dallas Police County", from favourite().
    QCOMPARE(row->placeLabel()->text(), QStringLiteral("Dallas Police County"));
    // Two spaces sit between the value and the word, as in "120  Listeners".
    QCOMPARE(row->listenersLabel()->text(), QStringLiteral("120  Listeners"));
    QCOMPARE(row->departmentLabel()->text(), QStringLiteral("Police  Dept"));
    QCOMPARE(row->rowPlayButton()->objectName(), QStringLiteral("playButton"));
    QCOMPARE(row->rowPlayButton()->imageName(), playIcon);

    // The player gets the bare texts.
    rig.screen->didSelectRow(0);
    // didSelectRow presents the player with the stored values, without the row's " Listeners" and
    // " Dept" suffixes.
    LiveFeedViewController *player = rig.openedPlayer();
    QVERIFY(player);
    QCOMPARE(player->listener, std::optional<QString>(QStringLiteral("120")));
    QCOMPARE(player->department, std::optional<QString>(QStringLiteral("Police")));
    QCOMPARE(player->channelTitle, std::optional<QString>(QStringLiteral("Dallas Police")));
    QCOMPARE(player->location, std::optional<QString>(QStringLiteral("Dallas Police County")));
    QCOMPARE(player->streamURL, std::optional<QString>(streamUrl(QStringLiteral("Dallas Police"))));
    QCOMPARE(player->locationString, QStringLiteral("United States"));
    // The coordinates arrive as doubles parsed from "40.5" and "-74.25".
    QCOMPARE(player->lat, 40.5);
    QCOMPARE(player->long_, -74.25);
}

void TestFavouritesViewController::undecodableFavouritesKeepTheList()
{
    Rig rig(Rig::named({QStringLiteral("A"), QStringLiteral("B")}));
    rig.appear();
    // Overwrites the stored "fav" entry with JSON whose liveFeedUrl is a number, which cannot be
    // decoded as a favourite.
    rig.f.preferences.setData(QStringLiteral("fav"), QByteArrayLiteral("[{\"liveFeedUrl\": 7}]"));
    rig.console.clear();

    // Appearing again logs the decode error and keeps the rows already loaded, A and B.
    rig.appear();
    QVERIFY(rig.console.contains(QStringLiteral("json decode error")));
    QCOMPARE(rig.titles(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

    rig.console.clear();
    // The back-button reload takes the same path: the error is logged and the list is kept.
    rig.screen->backButtonPressed();
    QVERIFY(rig.console.contains(QStringLiteral("json decode error")));
    QCOMPARE(rig.titles(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

void TestFavouritesViewController::rowButtons_data()
{
    // The row pressed each time, in order.
    QTest::addColumn<QList<int>>("presses");
    // The expected image for each row after the last press.
    QTest::addColumn<QStringList>("images");
    // How many fake streams were created in all.
    QTest::addColumn<int>("players");
    // Whether the shared player is playing at the end.
    QTest::addColumn<bool>("playing");
    // Whether the last press's stream is made ready; earlier presses always are.
    QTest::addColumn<bool>("lastReady");
    QTest::addColumn<bool>("keyboard");

    // Every case twice: pressing the rows' buttons, and Return on the rows
    // (the list's current row), which must do the same.
    for (const bool keyboard : {false, true}) {
        // Each case runs twice, once clicking and once with Return; addRow appends ", by Return"
        // through %s.
        const char *by = keyboard ? ", by Return" : "";
        QTest::addRow("press an idle row: it plays%s", by)
            << QList<int>{2} << QStringList{playIcon, playIcon, pauseIcon} << 1 << true << true << keyboard;
        // A second press on the playing row pauses it; no new stream is made, so the count stays
        // 1.
        QTest::addRow("press the playing row: it pauses%s", by)
            << QList<int>{2, 2} << QStringList{playIcon, playIcon, playIcon} << 1 << false << true << keyboard;
        // A third press creates a second stream rather than resuming, so the count is 2.
        QTest::addRow("press it again: a new stream starts%s", by)
            << QList<int>{2, 2, 2} << QStringList{playIcon, playIcon, pauseIcon} << 2 << true << true << keyboard;
        // Pressing row 1 while row 0 plays releases the first stream and starts a second.
        QTest::addRow("another row while one plays: it switches%s", by)
            << QList<int>{0, 1} << QStringList{playIcon, pauseIcon, playIcon} << 2 << true << true << keyboard;
        // Row 1 shows pause before its stream is ready, although the shared player is not yet
        // playing.
        QTest::addRow("switching, before the new stream is ready%s", by)
            << QList<int>{0, 1} << QStringList{playIcon, pauseIcon, playIcon} << 2 << false << false << keyboard;
    }
}

void TestFavouritesViewController::rowButtons()
{
    QFETCH(QList<int>, presses);
    QFETCH(QStringList, images);
    QFETCH(int, players);
    QFETCH(bool, playing);
    QFETCH(bool, lastReady);
    QFETCH(bool, keyboard);

    Rig rig(Rig::named({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    rig.appear();
    // Every press but the last is made ready, and the last only if lastReady. For {0, 1} with
    // lastReady false, row 0 is ready and row 1 is still loading.
    for (qsizetype i = 0; i < presses.size(); ++i)
        rig.press(presses[i], lastReady || i + 1 < presses.size(), keyboard);

    const int last = presses.last();
    QCOMPARE(rig.images(), images);
    QCOMPARE(rig.f.backend.playerCount(), players);
    // One playAtFavourite per press, pauses included.
    QCOMPARE(rig.posted.count(Notifications::playAtFavourite), presses.size());
    // The number of the pressed row is logged.
    QVERIFY(rig.console.contains(QString::number(last))); // the pressed row, for debugging
    // previous and playingButtonCellTapped both hold the last row pressed.
    QCOMPARE(rig.screen->previous, std::optional<int>(last));
    QCOMPARE(rig.screen->playingButtonCellTapped, std::optional<int>(last));
    QCOMPARE(rig.f.player.isSharedPlayerPlaying(), playing);
    // The newest stream plays the URL of the last pressed row.
    QCOMPARE(rig.f.backend.lastPlayer()->url(), QUrl(rig.screen->favUrl[last]));
    // Every stream before the newest has been released.
    for (int i = 0; i + 1 < rig.f.backend.playerCount(); ++i)
        QVERIFY(rig.f.backend.players()[i]->isReleased());
    if (!lastReady) {
        // While loading, the overlay shows; becoming ready afterwards leaves the images as they
        // were.
        QVERIFY(rig.hud().isVisible());
        rig.f.backend.lastPlayer()->setStatus(1);
        QCOMPARE(rig.images(), images);
    }
    // Now-playing shows the row's title only while something plays.
    if (rig.f.player.isSharedPlayerPlaying())
        QCOMPARE(rig.f.nowPlaying.info()->title, rig.screen->Utitle[last]);
    // A reload derives the same images.
    rig.screen->reloadList();
    QCOMPARE(rig.images(), images);
}

void TestFavouritesViewController::playerStartedRow()
{
    Rig rig(Rig::named({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    rig.appear();
    // Row 2 plays from its own button, and the notifications from that press are cleared.
    rig.press(2);
    rig.posted.clear();

    // A player screen opened on row 1 starts it.
    rig.f.playElsewhere(rig.screen->favUrl[1]);
    // The feed is started elsewhere on row 1's URL, and then the screen is told that the player
    // screen played row 1.
    rig.screen->playButtonPressedForFavourite(1);
    // A row started by the player screen posts playAtFvrtLivefeed, not playAtFavourite.
    QCOMPARE(rig.posted, QStringList{Notifications::playAtFvrtLivefeed});
    QCOMPARE(rig.images(), (QStringList{playIcon, pauseIcon, playIcon}));
    // This was not a row-button press, so the tapped row is cleared.
    QVERIFY(!rig.screen->playingButtonCellTapped);

    rig.screen->pauseButtonPressed();
    // pauseButtonPressed clears the index set by the player screen.
    QVERIFY(!rig.screen->channelIndexfromLiveFeed);
    // Pausing the shared player and reloading shows play everywhere.
    rig.f.player.pause();
    rig.screen->reloadList();
    QCOMPARE(rig.images(), (QStringList{playIcon, playIcon, playIcon}));
}

void TestFavouritesViewController::openPlayer_data()
{
    // How the screen is prepared before a row is selected: row 1 pressed, row 1 started by the
    // player (playing or paused), or nothing.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("row");
    // The state handed to the player: 1 when the selected row's feed plays, 0 otherwise.
    QTest::addColumn<int>("playButtonstate");
    // Whether the player gets a pause delegate, and (playDelegate) a favourite-play delegate along
    // with the selected row.
    QTest::addColumn<bool>("pauseDelegate");
    QTest::addColumn<bool>("playDelegate");
    // Whether the fixed console line checked at the end is logged.
    QTest::addColumn<bool>("keepsPlayingLine");

    QTest::newRow("a: the row its own button plays") << QStringLiteral("press") << 1 << 1 << false << false << true;
    QTest::newRow("b: the row the player started, playing")
        << QStringLiteral("player") << 1 << 1 << true << false << true;
    QTest::newRow("c: the row the player started, paused")
        << QStringLiteral("player-paused") << 1 << 0 << true << false << false;
    QTest::newRow("d: nothing plays") << QStringLiteral("idle") << 2 << 0 << false << true << false;
    // Row 0 is selected while row 1 plays, so row 0 is treated as not playing.
    QTest::newRow("d: another row plays") << QStringLiteral("press") << 0 << 0 << false << true << false;
}

void TestFavouritesViewController::openPlayer()
{
    QFETCH(QString, setup);
    QFETCH(int, row);
    QFETCH(int, playButtonstate);
    QFETCH(bool, pauseDelegate);
    QFETCH(bool, playDelegate);
    QFETCH(bool, keepsPlayingLine);

    Rig rig(Rig::named({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    rig.appear();
    if (setup == QLatin1String("press"))
        rig.press(1);
    if (setup.startsWith(QLatin1String("player"))) {
        // Row 0 plays from its button first; then the player screen plays row 1, as in
        // playerStartedRow.
        rig.press(0);
        rig.f.playElsewhere(rig.screen->favUrl[1]);
        rig.screen->playButtonPressedForFavourite(1);
    }
    if (setup == QLatin1String("player-paused"))
        rig.f.player.pause();
    // Only lines logged by didSelectRow are checked.
    rig.console.clear();

    rig.screen->didSelectRow(row);
    LiveFeedViewController *player = rig.openedPlayer();
    QVERIFY(player);
    QCOMPARE(player->playButtonstate, std::optional<int>(playButtonstate));
    // The favourites screen is the player's back delegate.
    QCOMPARE(player->backDelegate, static_cast<backButtonDelegate *>(rig.screen.get()));
    // pausedelegate is set only when the player screen started this row (b, c).
    // playFavouriteDelegate, with selectedIndexPath set to the row, is set only when the row's
    // feed does not play (d). There is no home delegate.
    QCOMPARE(player->pausedelegate != nullptr, pauseDelegate);
    QCOMPARE(player->playFavouriteDelegate != nullptr, playDelegate);
    QVERIFY(!player->playHomebuttonDelegate);
    QCOMPARE(player->selectedIndexPath.has_value(), playDelegate);
    if (playDelegate)
        QCOMPARE(*player->selectedIndexPath, row);
    // The line is logged only in a and b, when the selected row's feed plays.
    QCOMPARE(rig.console.contains(QStringLiteral(" change kormu live fedd cholte thakbo")),
             keepsPlayingLine);
}

void TestFavouritesViewController::favouriteWithoutPosition()
{
    // One favourite with no coordinates.
    Rig rig({favourite(QStringLiteral("A"), false)});
    rig.appear();
    rig.screen->didSelectRow(0);
    LiveFeedViewController *player = rig.openedPlayer();
    QVERIFY(player);
    // The player falls back to these coordinates, and the screen's favLat and favLong columns hold
    // them as strings.
    QCOMPARE(player->lat, 33.006198);
    QCOMPARE(player->long_, -96.550277);
    QCOMPARE(rig.screen->favLat, QStringList{QStringLiteral("33.006198")});
    QCOMPARE(rig.screen->favLong, QStringList{QStringLiteral("-96.550277")});
}

void TestFavouritesViewController::reloadAfterPlayerCloses()
{
    Rig rig(Rig::named({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    rig.appear();
    rig.screen->didSelectRow(0);
    // The QPointer goes null once the player is deleted.
    QPointer<LiveFeedViewController> player = rig.openedPlayer();
    QVERIFY(player);

    // The heart on the player screen removes the favourite; closing the
    // player reads the list again.
    rig.f.library.removeFavourite(QStringLiteral("A"));
    // The library has changed, but the rows stay as they were until a reload.
    QCOMPARE(rig.titles(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    // Closing the player deletes it later, so QTRY waits. The screen then reloads, and A is gone
    // from both the rows and favUrl.
    player->backButtonAction();
    QTRY_VERIFY(!player);
    QVERIFY(!rig.screen->presentedViewController());
    QCOMPARE(rig.titles(), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    QCOMPARE(rig.screen->favUrl, (QStringList{streamUrl(QStringLiteral("B")), streamUrl(QStringLiteral("C"))}));

    // Removing the last one shows the empty state.
    rig.f.library.removeFavourite(QStringLiteral("B"));
    rig.f.library.removeFavourite(QStringLiteral("C"));
    // The back-button reload of an empty store shows the empty view and hides the list.
    rig.screen->backButtonPressed();
    QCOMPARE(rig.screen->model()->rowCount(), 0);
    QVERIFY(!rig.screen->noDataView->isHidden());
    QVERIFY(rig.screen->favouriteTableView->isHidden());
}

void TestFavouritesViewController::otherScreensClearBookkeeping_data()
{
    QTest::addColumn<QString>("name");

    // The notifications other screens post when they start a feed of their own.
    QTest::newRow("playAtHome") << Notifications::playAtHome;
    QTest::newRow("playAtTop100") << Notifications::playAtTop100;
    QTest::newRow("playAtBrowserNotification") << Notifications::playAtBrowserNotification;
    QTest::newRow("playAtLocalNotification") << Notifications::playAtLocalNotification;
    QTest::newRow("playAtHomeLivefeed") << Notifications::playAtHomeLivefeed;
    QTest::newRow("playAtfeedsLivefeed") << Notifications::playAtfeedsLivefeed;
}

void TestFavouritesViewController::otherScreensClearBookkeeping()
{
    QFETCH(QString, name);

    Rig rig(Rig::named({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    rig.appear();
    // Appeared twice, so the checks also hold after a repeated appearance.
    rig.appear();
    // Sets every piece of bookkeeping: row 0 pressed, row 2 started by the player screen, and the
    // overlay shown.
    rig.press(0);
    rig.f.playElsewhere(rig.screen->favUrl[2]);
    rig.screen->playButtonPressedForFavourite(2);
    rig.hud().show(rig.screen.get());
    QCOMPARE(rig.images(), (QStringList{playIcon, playIcon, pauseIcon}));

    // Another screen starts a feed of its own.
    rig.f.playElsewhere(QStringLiteral("http://127.0.0.1:9/elsewhere"));
    // Another URL plays, and one other screen's notification arrives.
    rig.f.notifications.post(name);
    // The overlay hides, previous becomes -1, and both tracked rows are cleared.
    QVERIFY(!rig.hud().isVisible());
    QCOMPARE(rig.screen->previous, std::optional<int>(-1));
    QVERIFY(!rig.screen->playingButtonCellTapped);
    QVERIFY(!rig.screen->channelIndexfromLiveFeed);
    // The rows follow the shared player at once, reloaded or not.
    const QStringList allPlay{playIcon, playIcon, playIcon};
    // No row's feed plays, so all rows show play, with or without a reload.
    QCOMPARE(rig.images(), allPlay);
    rig.screen->reloadList();
    QCOMPARE(rig.images(), allPlay);
}

void TestFavouritesViewController::connectivity_data()
{
    QTest::addColumn<bool>("networkUp");
    QTest::newRow("connected") << true;
    QTest::newRow("no network") << false;
}

void TestFavouritesViewController::connectivity()
{
    QFETCH(bool, networkUp);

    Rig rig(Rig::named({QStringLiteral("A")}));
    // Set before appearing, so the first check sees it.
    rig.f.networkUp = networkUp;
    rig.appear();
    // The list is read whatever the network says.
    QCOMPARE(rig.titles(), QStringList{QStringLiteral("A")});

    // Coming back to the foreground repeats the check, so the line appears twice: once on
    // appearing and once here.
    rig.f.notifications.post(kWillEnterForegroundNotification);
    const QString line = networkUp ? QStringLiteral("network connection available")
                                   : QStringLiteral("Internet connection FAILED");
    QCOMPARE(rig.console.count(line), 2);
    // The first alert is still on screen: no second one over it.
    QCOMPARE(rig.f.alerts.alerts().size(), networkUp ? 0 : 1);
    if (!networkUp) {
        const Alert &alert = rig.f.alerts.last();
        QCOMPARE(alert.title, QStringLiteral("No Internet Connection!!"));
        QCOMPARE(alert.message, QStringLiteral("Make sure your device is connected to the internet."));
        QCOMPARE(alert.actions.size(), 1);
        QCOMPARE(alert.actions[0].title, QStringLiteral("Settings"));
        // Pressing Settings opens the network settings once and closes the alert.
        QVERIFY(rig.f.alerts.press(QStringLiteral("Settings")));
        QCOMPARE(rig.f.urls.networkSettingsOpened, 1);
        // Closed: the next failed check shows it again.
        rig.f.notifications.post(kWillEnterForegroundNotification);
        // With the first alert closed, the next failed check shows a second one.
        QCOMPARE(rig.f.alerts.alerts().size(), 2);
    }
    // Neither check, online or offline, sends a server request.
    QCOMPARE(rig.f.server.requests().size(), 0);
}

// The slots defined below were declared in the class above, so they still run.
QTEST_MAIN(TestFavouritesViewController)
#include "tst_favouritesviewcontroller.moc"

void TestFavouritesViewController::addStream_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    // The engine's report when the stream is tried and fails; empty: it plays.
    QTest::addColumn<QString>("failure");
    // Whether a stream is tried at all.
    QTest::addColumn<bool>("tried");
    // Text the dialog's status line must contain when it refuses; empty when the dialog closes.
    QTest::addColumn<QString>("said");

    const QString address = QStringLiteral("http://127.0.0.1:9/harbour.mp3");
    // The spaces around the name are trimmed, so it is stored as "Harbour Fire".
    QTest::newRow("plays, then saved") << QStringLiteral(" Harbour Fire ") << address << QString() << true << QString();
    // The engine's message is set on the stream, but the dialog shows StreamFailure's plain cause
    // for a refused connection.
    QTest::newRow("refused: says why, saves nothing")
        << QStringLiteral("Harbour Fire") << address << QStringLiteral("Could not establish connection to server.")
        << true << StreamFailure::plainCause(StreamFailure::Kind::ConnectionRefused);
    // A blank name is refused before any stream is tried.
    QTest::newRow("no name") << QStringLiteral("  ") << address << QString() << false
                             << QStringLiteral("Give the stream a name.");
    QTest::newRow("no scheme") << QStringLiteral("Harbour Fire") << QStringLiteral("example.org/live.mp3")
                               << QString() << false << QStringLiteral("starting with http:// or https://");
    QTest::newRow("not http") << QStringLiteral("Harbour Fire") << QStringLiteral("file:///etc/passwd") << QString()
                              << false << QStringLiteral("starting with http:// or https://");
    // The name check ignores case: "dallas police" matches the stored "Dallas Police".
    QTest::newRow("a favourite of that name exists")
        << QStringLiteral("dallas police") << address << QString() << false << QStringLiteral("exists already");
}

void TestFavouritesViewController::addStream()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, failure);
    QFETCH(bool, tried);
    QFETCH(QString, said);

    // One favourite is stored before the dialog opens.
    Rig rig(Rig::named({QStringLiteral("Dallas Police")}));
    rig.appear();
    QPushButton *add = rig.screen->findChild<QPushButton *>(QStringLiteral("addStreamButton"));
    QVERIFY(add);
    add->click();
    // The dialog is a child of the screen's window and is found by object name.
    auto *dialog = rig.screen->window()->findChild<AddStreamDialog *>(QStringLiteral("addStreamDialog"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    dialog->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(name);
    dialog->findChild<QLineEdit *>(QStringLiteral("urlField"))->setText(address);
    dialog->findChild<QLineEdit *>(QStringLiteral("placeField"))->setText(QStringLiteral("Portland, ME"));
    // Goes null if the dialog is deleted.
    const QPointer<AddStreamDialog> alive(dialog);
    QTest::keyClick(dialog->nameField, Qt::Key_Return); // Add is the default button

    // A stream is created only for input that passed the checks.
    QCOMPARE(rig.f.backend.playerCount(), tried ? 1 : 0);
    const bool plays = tried && failure.isEmpty();
    if (tried) {
        // Add is disabled while the try runs.
        QVERIFY(dialog->isTrying());
        QVERIFY(!dialog->addButton->isEnabled());
        FakeStreamPlayer *player = rig.f.backend.lastPlayer();
        QCOMPARE(player->url(), QUrl(address));
        // A failing try gets the engine's error before status 2; a working one goes to status 1.
        if (!plays)
            player->setError(failure);
        player->setStatus(plays ? 1 : 2);
    }
    // Runs pending deferred deletions, so a dialog that closed itself is gone and alive reads
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // No stream alert: the dialog says it, or closes.
    QVERIFY(rig.f.alerts.isEmpty());
    // The names of the favourites the library now holds, in stored order.
    const QStringList stored = [&] {
        QStringList names;
        for (const Favourite &f : rig.f.library.loadFavourites().records)
            names.append(*f.liveFeedName);
        return names;
    }();
    if (plays) {
        // On success the dialog has deleted itself.
        QVERIFY(!alive);
        // The new favourite is stored after the existing one, and the rows match.
        QCOMPARE(stored, (QStringList{QStringLiteral("Dallas Police"), QStringLiteral("Harbour Fire")}));
        QCOMPARE(rig.titles(), stored);
        // The tried stream keeps playing: row 1 shows pause, and now-playing shows the given name.
        QVERIFY(rig.f.player.isPlayingFeed(address));
        QCOMPARE(rig.images(), (QStringList{playIcon, pauseIcon}));
        QCOMPARE(rig.f.nowPlaying.info()->title, QStringLiteral("Harbour Fire"));
        // No bare "  Dept" or "  Listeners" on a feed that has neither.
        FeedRowView *row = rig.screen->rowView(1);
        // The place typed in the dialog becomes the row's place.
        QCOMPARE(row->placeLabel()->text(), QStringLiteral("Portland, ME"));
        // With no department or listener count, those labels are hidden; row 0 still shows its
        // department.
        QVERIFY(row->departmentLabel()->isHidden());
        QVERIFY(row->listenersLabel()->isHidden());
        QVERIFY(!rig.screen->rowView(0)->departmentLabel()->isHidden());
        // The added row becomes the list's current row.
        QCOMPARE(rig.screen->favouriteTableView->currentIndex().row(), 1);
    } else {
        // On refusal the dialog stays open and idle, with Add enabled and the reason in its status
        // line.
        QVERIFY(alive);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isTrying());
        QVERIFY(dialog->addButton->isEnabled());
        QVERIFY2(dialog->statusLabel->text().contains(said), qPrintable(dialog->statusLabel->text()));
        // What the failed try loaded goes by the name it was given (the
        // now-playing bar shows it), not by its address.
        if (tried)
            QCOMPARE(rig.f.player.currentFeed()->liveFeedName, std::optional<QString>(QStringLiteral("Harbour Fire")));
        // Nothing is added.
        QCOMPARE(stored, QStringList{QStringLiteral("Dallas Police")});
        QCOMPARE(rig.titles(), stored);
        // Changing a field takes the old reason away.
        QTest::keyClicks(dialog->urlField, QStringLiteral("x"));
        // Typing one character in the address field clears the reason.
        QVERIFY(!dialog->statusLabel->text().contains(said));
        dialog->cancelButton->click();
    }
}

// Cancelled while the stream is tried: it neither plays nor is saved when
// it becomes ready afterwards.
void TestFavouritesViewController::cancelWhileTrying()
{
    Rig rig;
    rig.appear();
    // addStreamAction opens the dialog and returns it.
    AddStreamDialog *dialog = rig.screen->addStreamAction();
    dialog->nameField->setText(QStringLiteral("Harbour Fire"));
    dialog->urlField->setText(QStringLiteral("http://127.0.0.1:9/harbour.mp3"));
    dialog->addButton->click();
    // Add starts one try, and Cancel then closes the dialog before the stream answers.
    QCOMPARE(rig.f.backend.playerCount(), 1);
    dialog->cancelButton->click();
    // Runs the dialog's deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    FakeStreamPlayer *player = rig.f.backend.lastPlayer();
    // The stream becomes ready after the cancel, yet it is never played, nothing is stored, and
    // the empty view still shows.
    player->setStatus(1);
    QCOMPARE(player->playCount(), 0);
    QCOMPARE(rig.f.library.loadFavourites().records.size(), 0);
    QVERIFY(rig.screen->noDataView->isVisibleTo(rig.screen.get()));
}

void TestFavouritesViewController::removeFavourite_data()
{
    // Delete key or row menu, the alert button pressed, and the names expected to remain.
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("left");
    const QStringList all{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    const QStringList withoutA{QStringLiteral("B"), QStringLiteral("C")};
    QTest::newRow("row menu, Remove") << false << QStringLiteral("Remove") << withoutA;
    QTest::newRow("Delete key, Remove") << true << QStringLiteral("Remove") << withoutA;
    QTest::newRow("Delete key, Cancel") << true << QStringLiteral("Cancel") << all;
}

// The first row goes, from its menu or with Delete; the feed that plays (B)
// keeps playing and keeps its pause image in its new row.
void TestFavouritesViewController::removeFavourite()
{
    QFETCH(bool, byKey);
    QFETCH(QString, answer);
    QFETCH(QStringList, left);

    Rig rig(Rig::named({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    // Shown so that the window can become active and take keyboard input.
    rig.screen->show();
    rig.appear();
    rig.press(1);
    QVERIFY(rig.f.player.isPlayingFeed(streamUrl(QStringLiteral("B"))));

    if (byKey) {
        // Waits for the window to be active, so the Delete key reaches the focused list.
        QVERIFY(QTest::qWaitForWindowActive(rig.screen.get()));
        rig.screen->favouriteTableView->setCurrentIndex(rig.screen->model()->index(0));
        rig.screen->favouriteTableView->setFocus();
        QTest::keyClick(rig.screen->favouriteTableView, Qt::Key_Delete);
    } else {
        // A point in the middle of row 0.
        const QRect first = rig.screen->favouriteTableView->visualRect(rig.screen->model()->index(0));
        // rowMenu returns a menu the caller owns, or null when the point is off the rows.
        std::unique_ptr<QMenu> menu(rig.screen->rowMenu(first.center()));
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("favouriteRowMenu"));
        QAction *remove = menu->findChild<QAction *>(QStringLiteral("removeFavouriteAction"));
        QVERIFY(remove);
        remove->trigger();
        // A point far below every row gives no menu.
        QVERIFY(!rig.screen->rowMenu(QPoint(5, 100000))); // off the rows: no menu
    }
    // Either path asks once, in an alert that names "A" in curly quotes.
    QCOMPARE(rig.f.alerts.alerts().size(), 1);
    QVERIFY(rig.f.alerts.last().message.contains(QStringLiteral("\u201cA\u201d")));
    // The answer decides the outcome: Remove deletes A, and Cancel keeps all three.
    QVERIFY(rig.f.alerts.press(answer));

    // The rows and the stored list must both equal left.
    QCOMPARE(rig.titles(), left);
    QStringList stored;
    for (const Favourite &f : rig.f.library.loadFavourites().records)
        stored.append(*f.liveFeedName);
    QCOMPARE(stored, left);
    // B keeps playing through the removal.
    QVERIFY(rig.f.player.isPlayingFeed(streamUrl(QStringLiteral("B"))));
    // B's pause image follows it to its new row (0 after a removal, 1 after Cancel), and no other
    // row shows pause.
    QCOMPARE(rig.images().at(left.indexOf(QStringLiteral("B"))), pauseIcon);
    QCOMPARE(rig.images().count(pauseIcon), 1);
}
