// The home screen against a directory test server on 127.0.0.1 serving
// recorded answers, the real preference file in a temporary directory and
// the fake stream backend: the country panel, the recents list and its play
// buttons, the hand-off to the player screen and the play-state messages
// from the other screens.
#include "core/console.h"
#include "platform/progressoverlay.h"
#include "platform/streamplayer.h"
#include "playback/notifications.h"
#include "playback/streamsession.h"
#include "screens/home/homeviewcontroller.h"
#include "screens/lists/feedlistmodel.h"
#include "screens/lists/feedrowview.h"
#include "screens/player/livefeedviewcontroller.h"
#include "support/appservicesfixture.h"
#include "widgets/imagebutton.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QTest>

#include <memory>

namespace {

// Drives one home screen per test through a Rig that primes the count and setting answers, stores
// recents before the screen is built, and records each play notification the screen posts. Tests
// make the screen appear, press rows by button or by Return, call its delegate methods directly or
// post other screens' notifications. They then check row images, the screen's bookkeeping fields,
// the fake backend's players, console lines, alerts and how often each server path was asked.
// Data-driven slots feed a case table into the body of the same name, and animations are turned
// off once before any test runs.
const QByteArray countPath = QByteArrayLiteral("/API/livefeedcount/");
const QByteArray settingPath = QByteArrayLiteral("/API/setting");
const QString playIcon = QStringLiteral("play_icon");
const QString pauseIcon = QStringLiteral("pause_icon");

// Prefixes the home fixture folder, so callers name only the recorded file.
QByteArray fixture(const QString &name)
{
    return fixtureBytes(QStringLiteral("home/") + name);
}

QString streamUrl(const QString &name)
{
    return QStringLiteral("http://127.0.0.1:9/") + name;
}

// A recent as the player screen records it; `withPosition` false leaves the
// coordinates out as older stored data does.
Recent recent(const QString &name, bool withPosition = true)
{
    Recent r;
    r.liveFeedName = name;
    // Every field derives from `name` or is fixed, so tests can predict row texts: "A" gives
    // location "A County", type "Police" and listeners "120".
    r.liveFeedLocation = name + QStringLiteral(" County");
    r.liveFeedType = QStringLiteral("Police");
    r.liveFeedUrl = streamUrl(name);
    r.liveFeedListeners = QStringLiteral("120");
    if (withPosition) {
        r.liveFeedLattitude = QStringLiteral("40.5");
        r.liveFeedLongitude = QStringLiteral("-74.25");
    }
    r.liveFeedCountry = QStringLiteral("United States");
    return r;
}

// Matches the path exactly, so a request with a query string or another trailing slash is not
// counted.
int requestCount(const TestHttpServer &server, const QByteArray &path)
{
    int n = 0;
    for (const RecordedRequest &request : server.requests())
        n += request.path == path ? 1 : 0;
    return n;
}

// One home screen on the shared fixture, with the recents stored first.
struct Rig
{
    // The shared services: test server, preference file, library, fake backend, shared player,
    // notifications, alerts and opened URLs.
    AppServicesFixture f;
    ConsoleCapture console;
    std::unique_ptr<HomeViewController> home;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // Names of the observed notifications in the order they were posted, one entry per post, so a
    // repeated post appears twice.
    QStringList posted;

    explicit Rig(const QStringList &recents = {})
    {
        // Answers are set before the screen exists, so the first load already gets them;
        // countryPanel overrides the count answer afterwards.
        f.answer(countPath, fixture(QStringLiteral("livefeedcount_four.json")));
        f.answer(settingPath, fixture(QStringLiteral("setting.json")));
        // Recents are recorded in the given order, oldest first; the second argument is false only
        // for the first one, when nothing is stored yet.
        for (const QString &name : recents)
            f.library.recordRecent(recent(name), f.library.hasStoredRecents());
        home = std::make_unique<HomeViewController>(f.services);
        home->resize(480, 800);
        // Checks the model's consistency for the whole test and turns any breach into a QtTest
        // failure.
        tester = std::make_unique<QAbstractItemModelTester>(
            home->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // What this screen tells the others.
        for (const QString &name : {Notifications::playAtHome, Notifications::playAtHomeLivefeed}) {
            // `name` is captured by value, so each observer appends its own notification name;
            // `this` is safe to capture because the observers belong to `home`, which the Rig
            // owns.
            f.notifications.addObserver(home.get(), name, [this, name] { posted.append(name); });
        }
    }

    // A full begin/end pair; tests call it again to stand for coming back to the screen.
    void appear()
    {
        home->beginAppearance();
        home->endAppearance();
    }

    // The overlay belongs to the screen's stream session, not to the screen itself.
    ProgressOverlay &hud() const { return home->streamSession()->hud(); }

    // Null when the row has no view.
    ImageButton *button(int row) const
    {
        FeedRowView *view = home->rowView(row);
        return view ? view->rowPlayButton() : nullptr;
    }

    // Reads the image name of every row's button, so every row must have a view or button(r) is
    // null.
    QStringList images() const
    {
        QStringList names;
        for (int r = 0; r < home->model()->rowCount(); ++r)
            names.append(button(r)->imageName());
        return names;
    }

    // Presses row `row`'s button, or with `keyboard` Return on the row made
    // the list's current one; a stream it starts becomes ready unless
    // `ready` is false.
    void press(int row, bool ready = true, bool keyboard = false)
    {
        // The count taken before the press means readiness is only given to a player this press
        // created; a press that pauses creates none and leaves the last player's status untouched.
        const int before = f.backend.playerCount();
        if (keyboard) {
            // The row is made current first because Return acts on the list's current index.
            home->listRadioTableView->setCurrentIndex(home->model()->index(row));
            QTest::keyClick(home->listRadioTableView, Qt::Key_Return);
        } else {
            button(row)->click();
        }
        if (ready && f.backend.playerCount() > before)
            f.backend.lastPlayer()->setStatus(1);
    }

    LiveFeedViewController *openedPlayer() const
    {
        // Null when nothing is presented or the presented screen is not a player screen.
        return qobject_cast<LiveFeedViewController *>(home->presentedViewController());
    }
};

} // namespace

// QtTest runs the private slots in order, calling each `_data` slot to build the table for the
// slot of the same name, with initTestCase once before all of them.
class TestHomeViewController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void recentsList_data();
    void recentsList();
    void undecodableRecentsKeepTheList();

    void countryPanel_data();
    void countryPanel();
    void failedCountAnswerKeepsThePanel_data();
    void failedCountAnswerKeepsThePanel();

    void rowButtons_data();
    void rowButtons();
    void pressedRowViewFollowsItsRow();
    void playerStartedRow();
    void openPlayer_data();
    void openPlayer();
    void tappingRowOrButton();
    void openPlayerPosition_data();
    void openPlayerPosition();
    void otherScreensClearBookkeeping_data();
    void otherScreensClearBookkeeping();

    void connectivityOnEachAppearance();
    void noConnection();
};

void TestHomeViewController::initTestCase()
{
    // Turned off for the whole run, so appearance and presentation do not wait on animations.
    ViewController::setAnimationsEnabled(false);
}

void TestHomeViewController::recentsList_data()
{
    QTest::addColumn<QStringList>("stored"); // oldest first
    QTest::addColumn<QStringList>("shown");

    // With nothing stored the list has no rows and the empty label is the only thing shown.
    QTest::newRow("nothing stored") << QStringList() << QStringList();
    QTest::newRow("one") << QStringList{QStringLiteral("A")} << QStringList{QStringLiteral("A")};
    // Stored oldest first, shown newest first: A, B, C becomes C, B, A.
    QTest::newRow("A, B, C shown newest first")
        << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}
        << QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")};
}

void TestHomeViewController::recentsList()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, shown);

    Rig rig(stored);
    rig.appear();

    // The list found by object name must be the same widget as the screen's outlet.
    QListView *list = rig.home->findChild<QListView *>(QStringLiteral("listRadioTableView"));
    QCOMPARE(list, rig.home->listRadioTableView);
    QCOMPARE(rig.home->model()->rowCount(), shown.size());
    QCOMPARE(rig.home->channelTitle, shown);
    QLabel *empty = rig.home->emptyRecentLabel;
    QCOMPARE(empty->text(), QStringLiteral("Nothing To Show in Recent Feed"));
    QCOMPARE(empty->isHidden(), !shown.isEmpty());

    for (int r = 0; r < shown.size(); ++r) {
        FeedRowView *row = rig.home->rowView(r);
        QVERIFY(row);
        QCOMPARE(list->indexWidget(rig.home->model()->index(r)), row);
        QCOMPARE(row->objectName(), QStringLiteral("radioCell"));
        // Every row reports a height of 121 through the size hint role.
        QCOMPARE(rig.home->model()->index(r).data(Qt::SizeHintRole).toSize().height(), 121);
        // The labels keep the home list's outlet names.
        const QList<std::pair<QLabel *, QString>> labels{
            {row->titleLabel(), QStringLiteral("headerTitle")},
            {row->placeLabel(), QStringLiteral("headerLocation")},
            {row->listenersLabel(), QStringLiteral("listenerCount")},
            {row->departmentLabel(), QStringLiteral("headerDept")}};
        for (const auto &[label, name] : labels)
            QCOMPARE(label->objectName(), name);
        QCOMPARE(row->titleLabel()->text(), shown[r]);
        QCOMPARE(row->placeLabel()->text(), shown[r] + QStringLiteral(" County"));
        // Two spaces separate the stored count from the word.
        QCOMPARE(row->listenersLabel()->text(), QStringLiteral("120  Listeners"));
        // The stored type "Police" gets " Dept." appended; openPlayer shows the player receives
        // the bare type.
        QCOMPARE(row->departmentLabel()->text(), QStringLiteral("Police Dept."));
        // Each button's tag equals its row number.
        QCOMPARE(row->rowPlayButton()->tag(), r);
        QCOMPARE(row->rowPlayButton()->imageName(), playIcon);
        QCOMPARE(row->rowPlayButton()->objectName(), QStringLiteral("playButton"));
    }

    // Leaving empties the columns; the next appearance rebuilds them.
    rig.home->beginDisappearance();
    rig.home->endDisappearance();
    // channelTitle is emptied on disappearance, so the rebuilt columns prove the next appearance
    // reads the stored recents again.
    QVERIFY(rig.home->channelTitle.isEmpty());
    rig.appear();
    QCOMPARE(rig.home->channelTitle, shown);
    QCOMPARE(rig.home->model()->rowCount(), shown.size());
}

// After a good appearance, garbage under the "recent" key makes the next appearance log a decoder
// error and keep the earlier list B, A instead of emptying it.
void TestHomeViewController::undecodableRecentsKeepTheList()
{
    Rig rig({QStringLiteral("A"), QStringLiteral("B")});
    rig.appear();
    QCOMPARE(rig.home->model()->rowCount(), 2);

    // Writes the raw bytes straight into the preference file, bypassing the library.
    rig.f.preferences.setData(QStringLiteral("recent"), QByteArrayLiteral("{not json"));
    rig.console.clear();
    rig.appear();
    QVERIFY(rig.console.contains(QStringLiteral("error json decoder")));
    QCOMPARE(rig.home->channelTitle, (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    QCOMPARE(rig.home->model()->rowCount(), 2);
}

void TestHomeViewController::countryPanel_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("numbers");

    // Four countries come in; the three largest are shown in descending order and the smallest,
    // 10, is dropped.
    QTest::newRow("10, 40, 30, 20 -> 40, 30, 20")
        << QStringLiteral("livefeedcount_four.json")
        << QStringList{QStringLiteral("United States"), QStringLiteral("Australia"),
                       QStringLiteral("United Kingdom")}
        << QStringList{QStringLiteral("40"), QStringLiteral("30"), QStringLiteral("20")};
    QTest::newRow("equal counts: the later one ranks higher")
        << QStringLiteral("livefeedcount_ties.json")
        << QStringList{QStringLiteral("New Zealand"), QStringLiteral("Australia"),
                       QStringLiteral("Canada")}
        << QStringList{QStringLiteral("25"), QStringLiteral("25"), QStringLiteral("25")};
    // With fewer than three countries, the missing places show empty strings.
    QTest::newRow("two countries: the third place is blank")
        << QStringLiteral("livefeedcount_two.json")
        << QStringList{QStringLiteral("United States"), QStringLiteral("Canada"), QString()}
        << QStringList{QStringLiteral("112"), QStringLiteral("7"), QString()};
    // Entries whose count does not read as an integer are dropped before ranking.
    QTest::newRow("counts that are not integers are left out")
        << QStringLiteral("livefeedcount_unreadable_counts.json")
        << QStringList{QStringLiteral("United States"), QStringLiteral("Canada"),
                       QStringLiteral("Australia")}
        << QStringList{QStringLiteral("112"), QStringLiteral("12"), QStringLiteral("9")};
    // A missing member drops its whole entry, so no name is shown beside another entry's count.
    QTest::newRow("names stay with their own counts when members are missing")
        << QStringLiteral("livefeedcount_missing_members.json")
        << QStringList{QStringLiteral("Canada"), QStringLiteral("Australia"), QString()}
        << QStringList{QStringLiteral("12"), QStringLiteral("9"), QString()};
}

void TestHomeViewController::countryPanel()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, names);
    QFETCH(QStringList, numbers);

    Rig rig;
    // Set before the view loads, so the load's single request gets this case's answer.
    rig.f.answer(countPath, fixture(answer));
    // Loading shows the overlay and asks once, without a connectivity check.
    rig.home->loadViewIfNeeded();
    // The overlay is up as soon as the load starts, before any answer arrives.
    QVERIFY(rig.hud().isVisible());
    QCOMPARE(rig.hud().text(), QStringLiteral("Loading"));
    // Waits for the answer, which dismisses the overlay.
    QTRY_VERIFY(!rig.hud().isVisible());
    QCOMPARE(requestCount(rig.f.server, countPath), 1);
    // The first recorded request is taken to be the count request, since loading asks only for the
    // count.
    const RecordedRequest &request = rig.f.server.requests().constFirst();
    QCOMPARE(request.method, QByteArrayLiteral("GET"));
    // The API key from the configuration goes in the TX-API-KEY header.
    QCOMPARE(request.header("TX-API-KEY"), rig.f.config.apiKey.toUtf8());

    // Labels are read in panel order: first, secend, third.
    const QStringList shownNames{rig.home->firstLabel->text(), rig.home->secendLabel->text(),
                                 rig.home->thirdLabel->text()};
    const QStringList shownNumbers{rig.home->numberFirst->text(), rig.home->numberSecend->text(),
                                   rig.home->numberThird->text()};
    QCOMPARE(shownNames, names);
    QCOMPARE(shownNumbers, numbers);
}

void TestHomeViewController::failedCountAnswerKeepsThePanel_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Whether the console gets a line starting with the error prefix checked below.
    QTest::addColumn<bool>("errorLine");

    // A body that is valid JSON but an object gives no error line, yet still leaves the panel as
    // it was.
    QTest::newRow("object instead of array: silently ignored")
        << 200 << fixture(QStringLiteral("livefeedcount_object.json")) << false;
    QTest::newRow("not JSON") << 502 << QByteArrayLiteral("<html>Bad gateway</html>") << true;
    QTest::newRow("empty body") << 200 << QByteArray() << true;
}

void TestHomeViewController::failedCountAnswerKeepsThePanel()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, errorLine);

    Rig rig;
    // A good first load fills the panel, so a later failure can be seen to leave it alone.
    rig.home->loadViewIfNeeded();
    QTRY_VERIFY(!rig.hud().isVisible());
    QCOMPARE(rig.home->numberFirst->text(), QStringLiteral("40"));

    // Replaces the count answer with this case's body and status for the second request only.
    rig.f.answer(countPath, body, status);
    rig.console.clear();
    // The answer dismisses the overlay first thing, so its dismissal marks
    // that the answer was handled.
    rig.hud().show(rig.home.get());
    // The check asks for the count again, which makes it the second count request.
    rig.home->checkInternetConnection();
    QTRY_VERIFY(!rig.hud().isVisible());

    QCOMPARE(requestCount(rig.f.server, countPath), 2);
    bool sawErrorLine = false;
    // Matches by prefix because the rest of the line carries the error text.
    for (const QString &line : rig.console.lines())
        sawErrorLine |= line.startsWith(QLatin1String("Error fetching featured courses: "));
    QCOMPARE(sawErrorLine, errorLine);
    // All three places keep the values from the first load.
    QCOMPARE(rig.home->numberFirst->text(), QStringLiteral("40"));
    QCOMPARE(rig.home->firstLabel->text(), QStringLiteral("United States"));
    QCOMPARE(rig.home->numberThird->text(), QStringLiteral("20"));
}

void TestHomeViewController::rowButtons_data()
{
    // Row indices pressed in order, the expected image per row afterwards, and how many players
    // the backend created.
    QTest::addColumn<QList<int>>("presses");
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<int>("players");
    QTest::addColumn<QString>("playing"); // stream of the playing player, empty when none
    // Whether the last press's stream becomes ready; every earlier press always does.
    QTest::addColumn<bool>("lastReady");
    QTest::addColumn<bool>("keyboard");

    // Every case twice: pressing the rows' buttons, and Return on the rows
    // (the list's current row), which must do the same.
    for (const bool keyboard : {false, true}) {
        // Appended to every row name so the two passes get distinct names.
        const char *by = keyboard ? ", by Return" : "";
        // Rows are C, B, A (newest first).
        QTest::addRow("press an idle row: it plays%s", by)
            << QList<int>{1} << QStringList{playIcon, pauseIcon, playIcon} << 1 << streamUrl(QStringLiteral("B"))
            << true << keyboard;
        QTest::addRow("press the playing row: it pauses%s", by)
            << QList<int>{1, 1} << QStringList{playIcon, playIcon, playIcon} << 1 << QString() << true << keyboard;
        // Trace: the first press plays with player 1, the second pauses with no new player, the
        // third creates player 2, so two players and pause is back on B.
        QTest::addRow("press it again: a new stream starts%s", by)
            << QList<int>{1, 1, 1} << QStringList{playIcon, pauseIcon, playIcon} << 2
            << streamUrl(QStringLiteral("B")) << true << keyboard;
        // Rows 0 and then 2 each create a player: two players, and A, row 2, is the one playing.
        QTest::addRow("press another row while one plays: it switches%s", by)
            << QList<int>{0, 2} << QStringList{playIcon, playIcon, pauseIcon} << 2
            << streamUrl(QStringLiteral("A")) << true << keyboard;
        // The image already shows pause on A while its stream is still loading, but the shared
        // player is not yet playing.
        QTest::addRow("switching, before the new stream is ready%s", by)
            << QList<int>{0, 2} << QStringList{playIcon, playIcon, pauseIcon} << 2 << QString() << false << keyboard;
        // Three presses on three different rows create three players, and B ends up playing.
        QTest::addRow("switch twice%s", by) << QList<int>{0, 2, 1} << QStringList{playIcon, pauseIcon, playIcon}
                                            << 3 << streamUrl(QStringLiteral("B")) << true << keyboard;
    }
}

void TestHomeViewController::rowButtons()
{
    QFETCH(QList<int>, presses);
    QFETCH(QStringList, images);
    QFETCH(int, players);
    QFETCH(QString, playing);
    QFETCH(bool, lastReady);
    QFETCH(bool, keyboard);

    Rig rig({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    rig.appear();
    for (qsizetype i = 0; i < presses.size(); ++i)
        rig.press(presses[i], lastReady || i + 1 < presses.size(), keyboard);

    QCOMPARE(rig.images(), images);
    QCOMPARE(rig.f.backend.playerCount(), players);
    // One playAtHome per press, pauses included.
    QCOMPARE(rig.posted.count(Notifications::playAtHome), presses.size());
    // Both fields end on the last pressed row, whether that press played or paused it.
    QCOMPARE(rig.home->previous, std::optional<int>(presses.last()));
    QCOMPARE(rig.home->playingButtonCellTapped, std::optional<int>(presses.last()));
    QCOMPARE(rig.f.player.isSharedPlayerPlaying(), !playing.isEmpty());
    if (!playing.isEmpty()) {
        QCOMPARE(rig.f.backend.lastPlayer()->url(), QUrl(playing));
        // The now-playing title is the pressed row's title.
        QCOMPARE(rig.f.nowPlaying.info()->title, rig.home->channelTitle[presses.last()]);
    }
    // Only the newest player is alive: an older stream never keeps playing.
    for (int i = 0; i + 1 < rig.f.backend.playerCount(); ++i)
        QVERIFY(rig.f.backend.players()[i]->isReleased());
    // Once the stream plays, what a reload derives agrees with what the
    // presses set in place.
    if (!lastReady) {
        QVERIFY(rig.hud().isVisible());
        rig.f.backend.lastPlayer()->setStatus(1);
        QCOMPARE(rig.images(), images);
    }
    // reloadList derives the images again from the current state, and they must match what the
    // presses set in place.
    rig.home->reloadList();
    QCOMPARE(rig.images(), images);
}

void TestHomeViewController::pressedRowViewFollowsItsRow()
{
    Rig rig({QStringLiteral("A"), QStringLiteral("B")});
    rig.appear();
    // A QPointer becomes null if the view is deleted, so checking it shows the press kept the
    // row's view alive.
    const QPointer<FeedRowView> pressed = rig.home->rowView(1);
    rig.press(1);
    QVERIFY(pressed);
    QCOMPARE(rig.home->currentCell, pressed);
    QCOMPARE(rig.home->previousCell, pressed);

    // The same recents again keep the row views; new ones bring new views,
    // and the remembered views move to those of the same rows.
    rig.appear();
    QCOMPARE(rig.home->rowView(1), pressed.data());
    // True because recents are already stored; C becomes the newest row and pushes B to row 1.
    rig.f.library.recordRecent(recent(QStringLiteral("C")), true);
    rig.appear();
    QCOMPARE(rig.home->channelTitle, (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}));
    // Row 1 still holds B but gets a new view, and both remembered views move to it.
    QVERIFY(rig.home->rowView(1) != pressed.data());
    QCOMPARE(rig.home->currentCell.data(), rig.home->rowView(1));
    QCOMPARE(rig.home->previousCell.data(), rig.home->rowView(1));
}

void TestHomeViewController::playerStartedRow()
{
    Rig rig({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    rig.appear();
    // Row 0 plays from its own button; clearing `posted` leaves only the delegate's notifications
    // to check.
    rig.press(0);
    rig.posted.clear();

    // A player screen opened on row 2 starts it.
    rig.f.playElsewhere(rig.home->musicUrl[2]);
    // The delegate posts playAtHomeLivefeed instead of playAtHome, moves the pause image to row 2
    // and clears row 0's tapped mark.
    rig.home->playButtonPressedForHome(2);
    QCOMPARE(rig.posted, QStringList{Notifications::playAtHomeLivefeed});
    QCOMPARE(rig.images(), (QStringList{playIcon, playIcon, pauseIcon, playIcon}));
    QCOMPARE(rig.home->previous, std::optional<int>(2));
    QVERIFY(!rig.home->playingButtonCellTapped);

    // Paused on the player screen: no row shows pause.
    rig.home->pauseButtonPressed();
    rig.f.player.pause();
    rig.home->reloadList();
    QCOMPARE(rig.images(), (QStringList{playIcon, playIcon, playIcon, playIcon}));

    // A row press clears the player's row first.
    rig.home->playButtonPressedForHome(3);
    rig.press(1);
    // The row press empties the player's row even though row 3 was just set.
    QVERIFY(!rig.home->channelIndexfromLiveFeed);
    QCOMPARE(rig.images(), (QStringList{playIcon, pauseIcon, playIcon, playIcon}));
}

void TestHomeViewController::openPlayer_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("row");
    // The play state the player screen receives: 1 when its feed is already playing, 0 otherwise.
    QTest::addColumn<int>("playButtonstate");
    QTest::addColumn<bool>("pauseDelegate");
    QTest::addColumn<bool>("playDelegate");
    // Whether the console gets the fixed line checked below, which only appears when the opened
    // feed keeps playing.
    QTest::addColumn<bool>("keepsPlayingLine");

    // Row 1 plays from its own button and row 1 is opened: state 1, no delegates handed over.
    QTest::newRow("a: the row its own button plays") << QStringLiteral("press") << 1 << 1 << false << false << true;
    QTest::newRow("b: the row the player started, playing")
        << QStringLiteral("player") << 1 << 1 << true << false << true;
    // Same as the previous case, but the shared player is paused, so the state is 0 and the
    // keep-playing line is missing.
    QTest::newRow("c: the row the player started, paused")
        << QStringLiteral("player-paused") << 1 << 0 << true << false << false;
    // Each case labelled d hands over the play delegate along with the selected row.
    QTest::newRow("d: nothing plays") << QStringLiteral("idle") << 2 << 0 << false << true << false;
    QTest::newRow("d: another row plays") << QStringLiteral("press") << 2 << 0 << false << true << false;
    QTest::newRow("d: own row paused by its button")
        << QStringLiteral("press-paused") << 1 << 0 << false << true << false;
}

void TestHomeViewController::openPlayer()
{
    QFETCH(QString, setup);
    QFETCH(int, row);
    QFETCH(int, playButtonstate);
    QFETCH(bool, pauseDelegate);
    QFETCH(bool, playDelegate);
    QFETCH(bool, keepsPlayingLine);

    Rig rig({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    rig.appear();
    // "press" and "press-paused" press row 1; "press-paused" presses it a second time so it
    // pauses.
    if (setup.startsWith(QLatin1String("press")))
        rig.press(1);
    if (setup == QLatin1String("press-paused"))
        rig.press(1);
    // Both player cases press row 0 first, then let a player screen start row 1 through the
    // delegate.
    if (setup.startsWith(QLatin1String("player"))) {
        rig.press(0);
        rig.f.playElsewhere(rig.home->musicUrl[1]);
        rig.home->playButtonPressedForHome(1);
    }
    if (setup == QLatin1String("player-paused"))
        rig.f.player.pause();
    // Cleared so only lines logged by didSelectRow count.
    rig.console.clear();

    rig.home->didSelectRow(row);
    LiveFeedViewController *player = rig.openedPlayer();
    QVERIFY(player);
    QCOMPARE(player->playButtonstate, std::optional<int>(playButtonstate));
    // The back delegate is the home screen in every case.
    QCOMPARE(player->backDelegate, static_cast<backButtonDelegate *>(rig.home.get()));
    QCOMPARE(player->pausedelegate != nullptr, pauseDelegate);
    QCOMPARE(player->playHomebuttonDelegate != nullptr, playDelegate);
    QVERIFY(!player->playFavouriteDelegate);
    // The selected row is only passed along with the play delegate.
    QCOMPARE(player->selectedIndexPath.has_value(), playDelegate);
    if (playDelegate)
        QCOMPARE(*player->selectedIndexPath, row);
    QCOMPARE(rig.console.contains(QStringLiteral(" change kormu live fedd cholte thakbo")),
             keepsPlayingLine);

    // The row's bare texts go to the player.
    QCOMPARE(player->channelTitle, std::optional<QString>(rig.home->channelTitle[row]));
    // The player gets the stored listener text "120", not the row's "120  Listeners", and "Police"
    // without " Dept.".
    QCOMPARE(player->listener, std::optional<QString>(QStringLiteral("120")));
    QCOMPARE(player->department, std::optional<QString>(QStringLiteral("Police")));
    QCOMPARE(player->streamURL, std::optional<QString>(rig.home->musicUrl[row]));
    // locationString is the stored country, not the County location shown in the row.
    QCOMPARE(player->locationString, QStringLiteral("United States"));
}

void TestHomeViewController::tappingRowOrButton()
{
    Rig rig({QStringLiteral("A"), QStringLiteral("B")});
    // Shown and exposed for real because the test clicks with the mouse instead of calling slots.
    rig.home->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.home.get()));
    rig.appear();
    FeedRowView *row = rig.home->rowView(1);
    QVERIFY(row);
    // Waits until the row is visible with a nonzero height, so the clicks land on it.
    QTRY_VERIFY(row->isVisible() && row->height() > 0);

    // The button plays in place and opens nothing.
    QTest::mouseClick(row->rowPlayButton(), Qt::LeftButton);
    // The click creates exactly one player.
    QCOMPARE(rig.f.backend.playerCount(), 1);
    QVERIFY(!rig.openedPlayer());

    // The row itself opens the player for its feed; the press stays with
    // the row (the list behind it neither takes a current row nor the focus),
    // and Tab still stops on the row's button.
    QTest::mouseClick(row->titleLabel(), Qt::LeftButton);
    QVERIFY(!rig.home->listRadioTableView->currentIndex().isValid());
    QCOMPARE(row->rowPlayButton()->focusPolicy(), Qt::StrongFocus);
    QVERIFY(rig.openedPlayer());
    // Row 1 is A because rows are shown newest first: B, A.
    QCOMPARE(rig.openedPlayer()->channelTitle, std::optional<QString>(QStringLiteral("A")));
}

void TestHomeViewController::openPlayerPosition_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");

    // Without stored coordinates the player gets the fallback pair used in all the failing cases
    // below.
    QTest::newRow("no coordinates") << false << QString() << QString() << 33.006198 << -96.550277;
    QTest::newRow("stored coordinates") << true << QStringLiteral("40.5") << QStringLiteral("-74.25")
                                        << 40.5 << -74.25;
    // Text that does not read as a number falls back to the same pair as missing coordinates.
    QTest::newRow("text that is no number")
        << true << QStringLiteral("north") << QStringLiteral("") << 33.006198 << -96.550277;
    // "nan" and "inf" parse as numbers but are not finite, so they fall back as well.
    QTest::newRow("not finite") << true << QStringLiteral("nan") << QStringLiteral("inf") << 33.006198
                                << -96.550277;
}

void TestHomeViewController::openPlayerPosition()
{
    QFETCH(bool, stored);
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(double, lat);
    QFETCH(double, lon);

    Rig rig;
    // `stored` is passed as withPosition, so the first case leaves both coordinate fields empty.
    Recent r = recent(QStringLiteral("Dallas Police"), stored);
    if (stored) {
        r.liveFeedLattitude = latitude;
        r.liveFeedLongitude = longitude;
    }
    // False because nothing is stored before this single recent.
    rig.f.library.recordRecent(r, false);
    rig.appear();
    rig.home->didSelectRow(0);
    LiveFeedViewController *player = rig.openedPlayer();
    QVERIFY(player);
    QCOMPARE(player->lat, lat);
    QCOMPARE(player->long_, lon);
}

void TestHomeViewController::otherScreensClearBookkeeping_data()
{
    // Each row is a notification another screen posts when it starts playing.
    QTest::addColumn<QString>("name");

    QTest::newRow("playAtTop100") << Notifications::playAtTop100;
    QTest::newRow("playAtFavourite") << Notifications::playAtFavourite;
    QTest::newRow("playAtBrowserNotification") << Notifications::playAtBrowserNotification;
    QTest::newRow("playAtLocalNotification") << Notifications::playAtLocalNotification;
    QTest::newRow("playAtfeedsLivefeed") << Notifications::playAtfeedsLivefeed;
    QTest::newRow("playAtFvrtLivefeed") << Notifications::playAtFvrtLivefeed;
}

void TestHomeViewController::otherScreensClearBookkeeping()
{
    QFETCH(QString, name);

    Rig rig({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    rig.appear();
    rig.appear(); // a second appearance must not double anything
    rig.press(0);
    // Row 0 is marked as the player's row, then row 1's own press clears that mark.
    rig.home->playButtonPressedForHome(0);
    rig.press(1); // row 1 plays from its own button; the overlay is up again
    // The overlay is shown again by hand, so its dismissal by the notification can be checked.
    rig.hud().show(rig.home.get());
    QCOMPARE(rig.images(), (QStringList{playIcon, pauseIcon, playIcon}));

    // The other screen's stream takes over the shared player.
    rig.f.playElsewhere(QStringLiteral("http://127.0.0.1:9/elsewhere"));
    // Posting the notification hides the overlay and resets the bookkeeping.
    rig.f.notifications.post(name);
    QVERIFY(!rig.hud().isVisible());
    // previous becomes -1 instead of empty, while the other two fields are emptied.
    QCOMPARE(rig.home->previous, std::optional<int>(-1));
    QVERIFY(!rig.home->playingButtonCellTapped);
    QVERIFY(!rig.home->channelIndexfromLiveFeed);
    // The rows follow the shared player at once, reloaded or not.
    const QStringList allPlay{playIcon, playIcon, playIcon};
    QCOMPARE(rig.images(), allPlay);
    rig.home->reloadList();
    QCOMPARE(rig.images(), allPlay);
}

void TestHomeViewController::connectivityOnEachAppearance()
{
    Rig rig;
    rig.appear();
    // The first appearance sends two count requests, one for the load and one for the check, and
    // one settings request.
    QTRY_COMPARE(requestCount(rig.f.server, countPath), 2); // load, then the check
    QTRY_COMPARE(requestCount(rig.f.server, settingPath), 1);
    QVERIFY(rig.console.contains(QStringLiteral("network connection available")));
    QTRY_COMPARE(rig.home->numberFirst->text(), QStringLiteral("40"));

    // Each later appearance adds one count request and one settings request.
    rig.appear();
    QTRY_COMPARE(requestCount(rig.f.server, countPath), 3);
    QTRY_COMPARE(requestCount(rig.f.server, settingPath), 2);

    // Coming back to the foreground checks again, adding a count request.
    rig.f.notifications.post(kWillEnterForegroundNotification);
    QTRY_COMPARE(requestCount(rig.f.server, countPath), 4);
    // Three lines: two appearances and the foreground check.
    QCOMPARE(rig.console.count(QStringLiteral("network connection available")), 3);
    // With the network up no alert is ever shown.
    QVERIFY(rig.f.alerts.isEmpty());
}

void TestHomeViewController::noConnection()
{
    Rig rig;
    // Set before the appearance, so its connectivity check already fails.
    rig.f.networkUp = false;
    rig.appear();

    QVERIFY(rig.console.contains(QStringLiteral("Internet connection FAILED")));
    QCOMPARE(rig.f.alerts.alerts().size(), 1);
    const Alert &alert = rig.f.alerts.last();
    QCOMPARE(alert.title, QStringLiteral("No Internet Connection!!"));
    QCOMPARE(alert.message, QStringLiteral("Make sure your device is connected to the internet."));
    QCOMPARE(alert.actions.size(), 1);
    QCOMPARE(alert.actions[0].title, QStringLiteral("Settings"));
    QCOMPARE(alert.actions[0].style, AlertAction::Style::Default);
    // Pressing the action returns true because it exists, and it opens the network settings once.
    QVERIFY(rig.f.alerts.press(QStringLiteral("Settings")));
    QCOMPARE(rig.f.urls.networkSettingsOpened, 1);

    // The settings are still asked for; the count only once, at load.
    QTRY_COMPARE(requestCount(rig.f.server, settingPath), 1);
    QTRY_VERIFY(!rig.hud().isVisible());
    // Only the load's count request went out; the failed check sent none.
    QCOMPARE(requestCount(rig.f.server, countPath), 1);

    rig.f.notifications.post(kWillEnterForegroundNotification);
    // Returning to the foreground with the network still down shows a second alert and still asks
    // for no count.
    QCOMPARE(rig.f.alerts.alerts().size(), 2);
    QCOMPARE(requestCount(rig.f.server, countPath), 1);
}

// QTEST_MAIN creates the application and runs the slots; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestHomeViewController)
#include "tst_homeviewcontroller.moc"
