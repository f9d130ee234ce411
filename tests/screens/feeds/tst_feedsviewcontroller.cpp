// The feeds screen against a real directory test server on 127.0.0.1 with
// recorded answers, the fake stream backend and a fake (or NMEA-fed) location
// service: what the three lists show, which rows show the pause image after
// presses, notifications and player reports, the browse walk, the Local list
// and the hand-off to the player screen.
#include "core/console.h"
#include "directory/browsecountyfeed.h"
#include "platform/locationservice.h"
#include "platform/progressoverlay.h"
#include "platform/streamplayer.h"
#include "playback/notifications.h"
#include "playback/streamsession.h"
#include "screens/feeds/browselistmodel.h"
#include "screens/feeds/browsepanel.h"
#include "screens/feeds/feedsviewcontroller.h"
#include "screens/feeds/locallistmodel.h"
#include "screens/feeds/localpanel.h"
#include "screens/feeds/stageindicator.h"
#include "screens/feeds/top100panel.h"
#include "screens/lists/feedlistmodel.h"
#include "screens/lists/listrowview.h"
#include "screens/player/livefeedviewcontroller.h"
#include "support/appservicesfixture.h"
#include "support/fakelocationservice.h"
#include "widgets/columnlayout.h"
#include "widgets/elidinglabel.h"
#include "widgets/imagebutton.h"
#include "widgets/palette.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

QByteArray fixture(const QString &name)
{
    return fixtureBytes(QStringLiteral("feeds/") + name);
}

using List = FeedsViewController::List;

// Splits a space-separated script into tokens and drops empty parts. "" gives an empty list, which
// the "nothing plays" row relies on, and "T3 ready" gives {"T3", "ready"}.
QStringList steps(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// One feeds screen wired to the fixture's services.
struct Rig
{
    AppServicesFixture f;
    FakeLocationService fakeLocation;
    std::unique_ptr<QtLocationService> qtLocation;
    std::unique_ptr<FeedsViewController> screen;
    // The tester order is Local, Top 100, Browse, which matches list identities 1, 2 and 3 used by
    // rowView and button. The testers are declared last, so they are destroyed before the screen
    // whose models they watch.
    std::unique_ptr<QAbstractItemModelTester> testers[3];

    // All recorded answers are registered before the screen is built, so any request it sends at
    // construction or appearance finds an answer. With authorised false the fake keeps its default
    // status. A non-null real service replaces the fake altogether.
    explicit Rig(bool authorised = true, std::unique_ptr<QtLocationService> real = {})
        : qtLocation(std::move(real))
    {
        f.answer("/API/top100feed/", fixture(QStringLiteral("top100.json")));
        f.answer("/API/countrylist/", fixture(QStringLiteral("countries.json")));
        f.answer("/API/statelist/", fixture(QStringLiteral("states.json")));
        f.answer("/API/countylist/", fixture(QStringLiteral("counties.json")));
        f.answer("/API/browseCountyFeed", fixture(QStringLiteral("countyfeeds.json")));
        f.answer("/API/livelocalfeed/", fixture(QStringLiteral("local.json")));
        if (authorised)
            fakeLocation.status = LocationAuthorizationStatus::AuthorizedAlways;
        // The casts give both arms of the conditional the common type LocationService&. The fake
        // is used only when no real service was passed.
        LocationService &location = qtLocation ? static_cast<LocationService &>(*qtLocation)
                                               : static_cast<LocationService &>(fakeLocation);
        screen = std::make_unique<FeedsViewController>(f.services, location);
        // Each tester checks its model's signals and invariants for as long as the rig lives, so
        // any bad insert or reset during a test fails it.
        testers[0] = std::make_unique<QAbstractItemModelTester>(screen->localModel());
        testers[1] = std::make_unique<QAbstractItemModelTester>(screen->top100Model());
        testers[2] = std::make_unique<QAbstractItemModelTester>(screen->browseModel());
        // The rows' layout and scroll tests depend on this size.
        // refreshKeepsTheLevelScrollAndPlayback and rowsAtEveryWindowWidth resize again
        // themselves.
        screen->resize(420, 800);
    }

    // Drives the appearance hooks in the order a presenting container would: shown first, then
    // begin and end of appearance. Fetches that start on appearance start here.
    void appear()
    {
        screen->show();
        screen->beginAppearance();
        screen->endAppearance();
    }

    // Counts recorded requests whose path equals the given one exactly. The bool comparison adds 1
    // or 0 per request.
    int requestsTo(const QByteArray &path) const
    {
        int n = 0;
        for (const RecordedRequest &r : f.server.requests())
            n += r.path == path;
        return n;
    }

    // Appears and waits for Top 100, the countries and the first Local answer.
    void appearLoaded()
    {
        appear();
        // The expected counts come from the fixtures: five Top 100 feeds, three countries and
        // three Local feeds.
        QTRY_COMPARE_WITH_TIMEOUT(screen->top100Model()->rowCount(), 5, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(screen->browseModel()->rowCount(), 3, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(screen->localModel()->rowCount(), 3, 5000);
    }

    // Walks the Browse list (identity 3) down to the feeds of one county: country row 0, state row
    // 0, then county row 1, which later tests show as "United States > Texas > Dallas". Each
    // selection waits for its answer before the next, because the row indices refer to the list
    // then shown.
    void walkBrowseToFeeds()
    {
        screen->didSelectRow(3, 0);
        QTRY_COMPARE_WITH_TIMEOUT(screen->browseModel()->rowCount(), 2, 5000);
        screen->didSelectRow(3, 0);
        QTRY_COMPARE_WITH_TIMEOUT(screen->browseModel()->rowCount(), 2, 5000);
        // The states and the counties both have two rows, so the row count alone cannot show that
        // the counties have arrived. The filled county names can.
        QTRY_COMPARE(screen->browseModel()->browseCountyName().size(), 2);
        screen->didSelectRow(3, 1);
        QTRY_COMPARE_WITH_TIMEOUT(screen->browseModel()->rowCount(), 3, 5000);
    }

    // Identity 1 is Local, 2 is Top 100 and 3 is Browse. The result is null when the row has no
    // view or the view has no ImageButton, as with country, state and county rows.
    ImageButton *button(int identity, int row) const
    {
        ListRowView *view = screen->rowView(identity, row);
        return view ? view->findChild<ImageButton *>() : nullptr;
    }

    // Rows showing "pause_icon" in each list, e.g. "L: T:1 B:".
    QString pauseRows() const
    {
        // Builds a string such as "L:0 T: B:" by scanning every row of each list. Rows without a
        // button never count, so a Browse list showing places gives "B:".
        QString out;
        const char *names[] = {"L", "T", "B"};
        const FeedListModel *models[] = {screen->localModel(), screen->top100Model(), screen->browseModel()};
        // Index i maps to identity i + 1, matching the names L, T and B and the order of the
        // models array.
        for (int i = 0; i < 3; ++i) {
            QStringList rows;
            for (int r = 0; r < models[i]->rowCount(); ++r) {
                ImageButton *b = button(i + 1, r);
                if (b && b->imageName() == QLatin1String("pause_icon"))
                    rows << QString::number(r);
            }
            if (i)
                out += QLatin1Char(' ');
            out += QLatin1String(names[i]) + QLatin1Char(':') + rows.join(QLatin1Char(','));
        }
        return out;
    }

    // Status 1 on the fake backend's newest player is what the rig treats as the stream becoming
    // ready. The "fail" step in playStates sets 2 instead.
    void readyLastStream() { f.backend.lastPlayer()->setStatus(1); }
};

// Reads a request body as a URL-encoded form. For example "countryId=12" gives {"countryId":
// "12"}. When a key repeats, QMap::insert keeps the last value.
QMap<QString, QString> formOf(const RecordedRequest &request)
{
    QMap<QString, QString> form;
    const QUrlQuery query(QString::fromUtf8(request.body));
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        form.insert(item.first, item.second);
    return form;
}

} // namespace

class TestFeedsViewController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtPositioning hides its real plugins (nmea, geoclue2) from processes
    // that QtTest marks as tests; the NMEA replay needs the real plugin.
    void initTestCase() { qunsetenv("QT_QTESTLIB_RUNNING"); }
    // Runs before every test function. Animations stay off, so tab changes and panel moves finish
    // at once. tabChangesDuringTheCrossDissolve turns them back on for itself only, and the next
    // init turns them off again.
    void init() { ViewController::setAnimationsEnabled(false); }

    void top100FilledFromAnswer();
    void playStates_data();
    void playStates();
    void listenerReportOncePerPress();
    void pressingPlayingRowPausesWithoutRecent();
    void browseWalk();
    void browseWithoutNetwork();
    void browseNothingFound();
    void refreshKeepsTheLevelScrollAndPlayback();
    void pathStepsAndBackspaceGoUp_data();
    void pathStepsAndBackspaceGoUp();
    void tabs();
    void tabChangesDuringTheCrossDissolve_data();
    void tabChangesDuringTheCrossDissolve();
    void swipes();
    void localAccumulatesAndEmptiesOnDisappear();
    void localDeniedPrompts();
    void localFromNmeaReplay();
    void localRowsSayHowFar();
    void localWithoutSource();
    void chosenPlaceSurvivesARestart();
    void placePickedFromTheDirectory();
    void locationSettingsOnlyWhereTheyExist();
    void playerHandOff_data();
    void playerHandOff();
    void playerReportsRowStarted();
    void searchFiltersTheLists_data();
    void searchFiltersTheLists();
    void searchIgnoresCaseAndAccents();
    void keyboardInTheLists();
    void rowsAtEveryWindowWidth_data();
    void rowsAtEveryWindowWidth();
};

void TestFeedsViewController::top100FilledFromAnswer()
{
    Rig rig;
    rig.appear();
    // The five-row wait also proves that the parallel channel-name list is filled from the answer,
    // not only the model.
    QTRY_COMPARE_WITH_TIMEOUT(rig.screen->topHundredChannelName().size(), 5, 5000);
    QCOMPARE(rig.screen->topHundredChannelName().at(2), QStringLiteral("Top Feed 2"));
    QCOMPARE(rig.screen->topHundredId().at(3), QStringLiteral("Top3"));
    QCOMPARE(rig.screen->topHundredUrl().at(1), QStringLiteral("http://127.0.0.1:9/top1"));

    // Identity 2, row 2 is the third Top 100 row. Its labels are found by object name, so renaming
    // a label in the row view breaks these checks.
    ListRowView *row = rig.screen->rowView(2, 2);
    QVERIFY(row);
    QCOMPARE(row->findChild<QLabel *>(QStringLiteral("channelNameLabel"))->text(), QStringLiteral("Top Feed 2"));
    // Top 100 rows keep the full stop after "Dept"; Local rows, checked below, drop it.
    QCOMPARE(row->findChild<QLabel *>(QStringLiteral("categoriesLabel"))->text(), QStringLiteral("Top Dept 2  Dept."));
    QCOMPARE(row->findChild<QLabel *>(QStringLiteral("noOfListenerLabel"))->text(), QStringLiteral("102  Listeners"));
    // Each button's tag is its row index; the press handlers use it to know which feed was
    // pressed.
    QCOMPARE(rig.button(2, 2)->tag(), 2);
    QCOMPARE(rig.button(2, 2)->imageName(), QStringLiteral("play_icon"));
    // Feed rows ask for a height of 134. Country rows in browseWalk ask for 60.
    QCOMPARE(rig.screen->top100Model()->index(0).data(Qt::SizeHintRole).toSize().height(), 134);

    // Local rows: department without the full stop.
    QTRY_COMPARE_WITH_TIMEOUT(rig.screen->localModel()->rowCount(), 3, 5000);
    QCOMPARE(rig.screen->rowView(1, 0)->findChild<QLabel *>(QStringLiteral("categoriesLabel"))->text(),
             QStringLiteral("Local Dept 0  Dept"));

    // Appearing again does not fetch the Top 100 again.
    rig.screen->beginDisappearance();
    rig.screen->endDisappearance();
    rig.appear();
    // The short wait gives a second Top 100 request time to reach the server before the count, so
    // a refetch on reappearance would be caught.
    QTest::qWait(50);
    QCOMPARE(rig.requestsTo("/API/top100feed/"), 1);
    QCOMPARE(rig.screen->topHundredChannelName().size(), 5);
}

// Steps: "T3" presses Top 100 row 3's button, "L1" Local, "B0" Browse;
// "ready" makes the last stream ready; a notification name posts it;
// "dT2"/"dL2"/"dB2" is a player screen reporting it started that row;
// "pauseDelegate" the player's pause report; "fail" fails the last stream;
// "elsewhere" starts a feed of no list, as another screen does; "kT3" is
// Return on Top 100's row 3 made the list's current row (the keyboard's
// press of its button), likewise "kL1" and "kB0".
void TestFeedsViewController::playStates_data()
{
    // Each row runs a script of steps after the Rig is loaded and Browse has been walked to the
    // Dallas feeds. It then compares the rows showing pause, in the pauseRows format.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");

    // A row shows pause while its feed starts, reloaded or not: the image
    // comes from the shared player, not from the press.
    QTest::newRow("top row starting, reloaded") << steps("T3 reload") << QStringLiteral("L: T:3 B:");
    QTest::newRow("nothing plays") << steps("") << QStringLiteral("L: T: B:");
    QTest::newRow("top row starting") << steps("T3") << QStringLiteral("L: T:3 B:");
    QTest::newRow("top row ready") << steps("T3 ready") << QStringLiteral("L: T:3 B:");
    // Starting a second Top 100 row moves the pause image from row 3 to row 1, so at most one row
    // in all lists shows it here.
    QTest::newRow("second top row") << steps("T3 ready T1 ready") << QStringLiteral("L: T:1 B:");
    // A second press on the playing row pauses the shared player, and no row shows pause any more.
    QTest::newRow("same row pauses") << steps("T3 ready T3") << QStringLiteral("L: T: B:");
    QTest::newRow("top while local plays")
        << steps("L1 ready T2 ready") << QStringLiteral("L: T:2 B:");
    QTest::newRow("local while top plays")
        << steps("T2 ready L0 ready") << QStringLiteral("L:0 T: B:");
    QTest::newRow("browse while local plays")
        << steps("L2 ready B1 ready") << QStringLiteral("L: T: B:1");
    // A feed started outside the lists, followed by that screen's notification, leaves every row
    // showing play.
    QTest::newRow("home starts")
        << steps("T2 ready elsewhere playAtHome") << QStringLiteral("L: T: B:");
    QTest::newRow("favourites player starts")
        << steps("B0 ready elsewhere playAtFvrtLivefeed") << QStringLiteral("L: T: B:");
    QTest::newRow("player paused")
        << steps("L1 ready PausePressedAtLiveFeed") << QStringLiteral("L: T: B:");
    // A failed stream clears the pause image even though the row was pressed. The step also
    // dismisses the failure alert.
    QTest::newRow("stream fails") << steps("T4 fail") << QStringLiteral("L: T: B:");
    QTest::newRow("player started top row")
        << steps("L1 ready dT4") << QStringLiteral("L: T:4 B:");
    // After the player screen took over row 2 of Local, its pause report and the pause
    // notification clear the row.
    QTest::newRow("player started local row, then paused")
        << steps("dL2 pauseDelegate PausePressedAtLiveFeed") << QStringLiteral("L: T: B:");
    // A later row-button press replaces the row the player screen started, so only Browse row 0
    // shows pause.
    QTest::newRow("row button after player start")
        << steps("dB2 B0 ready") << QStringLiteral("L: T: B:0");
    // Return on a row is a press of its button.
    QTest::newRow("Return on a top row") << steps("kT3 ready") << QStringLiteral("L: T:3 B:");
    QTest::newRow("Return on the playing row pauses") << steps("T3 ready kT3") << QStringLiteral("L: T: B:");
    QTest::newRow("Return on a local row while top plays")
        << steps("T2 ready kL0 ready") << QStringLiteral("L:0 T: B:");
    QTest::newRow("Return on a county's feed") << steps("kB1 ready") << QStringLiteral("L: T: B:1");
}

void TestFeedsViewController::playStates()
{
    // The steps run in order and each one acts on the state the previous steps left.
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);

    Rig rig;
    rig.appearLoaded();
    rig.walkBrowseToFeeds();
    for (const QString &step : steps) {
        // This is the first character of the step, used only by the plain press branch. "reload",
        // "ready" and the other named steps are matched whole before it is consulted.
        const QChar list = step.at(0);
        if (step == QLatin1String("reload")) {
            rig.screen->playMachinery().reloadAll();
        } else if (step == QLatin1String("ready")) {
            rig.readyLastStream();
        } else if (step == QLatin1String("fail")) {
            rig.f.backend.lastPlayer()->setStatus(2);
            QVERIFY(rig.f.alerts.press(QStringLiteral("OK")));
        } else if (step == QLatin1String("elsewhere")) {
            rig.f.playElsewhere(QStringLiteral("http://127.0.0.1:9/elsewhere"));
        } else if (step == QLatin1String("pauseDelegate")) {
            rig.screen->playMachinery().pauseButtonPressed();
        } else if (step.startsWith(QLatin1Char('d'))) {
            // What a player screen does when its play button starts its feed.
            const int row = step.mid(2).toInt();
            FeedsPlayRoles &play = rig.screen->playMachinery();
            const FeedListPlayer::List list = step.at(1) == QLatin1Char('T') ? FeedListPlayer::List::Top100
                : step.at(1) == QLatin1Char('L')                              ? FeedListPlayer::List::Local
                                                                              : FeedListPlayer::List::Browse;
            // The order matters: the pause notification goes first, then the stream is started and
            // made ready. Only then is the row reported, so the play roles see a playing shared
            // player when told which row started it.
            rig.f.notifications.post(Notifications::PausePressedAtLiveFeed);
            rig.screen->streamSession().startStream(play.model(list)->feedAt(row)->streamUrl);
            rig.screen->streamSession().channelNameToShow = QStringLiteral("Player");
            rig.readyLastStream();
            if (step.at(1) == QLatin1Char('T'))
                play.playButtonPressed(row);
            else if (step.at(1) == QLatin1Char('L'))
                play.playButtonPressedForLocal(row);
            else
                play.playButtonPressedForBrowser(row);
        } else if (step.startsWith(QLatin1Char('k'))) {
            // The current index is set on the view's own model, so row numbers count rows as that
            // view shows them.
            QListView *view = step.at(1) == QLatin1Char('L') ? rig.screen->tableviewAfterGPSEnabled
                : step.at(1) == QLatin1Char('T')             ? rig.screen->top100TableView
                                                             : rig.screen->browseTableView;
            view->setCurrentIndex(view->model()->index(step.mid(2).toInt(), 0));
            QTest::keyClick(view, Qt::Key_Return);
        } else if (step.size() == 2 && (list == QLatin1Char('T') || list == QLatin1Char('L') || list == QLatin1Char('B'))) {
            const int identity = list == QLatin1Char('L') ? 1 : list == QLatin1Char('T') ? 2 : 3;
            ImageButton *b = rig.button(identity, step.mid(1).toInt());
            QVERIFY2(b, qPrintable(step));
            b->click();
        } else {
            // Anything left is taken as a notification name, such as "playAtHome" or
            // "PausePressedAtLiveFeed".
            rig.f.notifications.post(step);
        }
    }
    QCOMPARE(rig.pauseRows(), expected);
    // The images shown are the ones a reload derives.
    if (!steps.isEmpty() && steps.last().back().isDigit() && !steps.last().startsWith(QLatin1Char('d')))
        return;
    // reloadAll rebuilds every row's image from the shared player's state. An equal result shows
    // the images left by the steps were not out of step with that state.
    rig.screen->playMachinery().reloadAll();
    QCOMPARE(rig.pauseRows(), expected);
}

void TestFeedsViewController::listenerReportOncePerPress()
{
    Rig rig;
    rig.appearLoaded();
    // Only requests from the three presses below are recorded. The listener reports from appearing
    // are dropped.
    rig.f.server.clearRequests();
    rig.button(2, 3)->click();
    rig.readyLastStream();
    // The second press on row 3 pauses it, yet it still sends a report, which is why Top3 appears
    // twice below.
    rig.button(2, 3)->click(); // pauses, still reported
    rig.button(1, 1)->click();
    QVERIFY(rig.f.server.waitForRequests(3));
    // waitForRequests returns once three requests are recorded. The extra wait lets a fourth,
    // unexpected report arrive before the check.
    QTest::qWait(100);
    QList<QString> ids;
    for (const RecordedRequest &r : rig.f.server.requests()) {
        // The feedId of each listener report is collected in arrival order, so the comparison also
        // checks the order of the presses.
        if (r.path == "/API/saveListener")
            ids << formOf(r).value(QStringLiteral("feedId"));
    }
    QCOMPARE(ids, (QList<QString>{QStringLiteral("Top3"), QStringLiteral("Top3"), QStringLiteral("Local1")}));
}

void TestFeedsViewController::pressingPlayingRowPausesWithoutRecent()
{
    Rig rig;
    rig.appearLoaded();
    QObject owner;
    int top100Posts = 0;
    // owner scopes the observer's lifetime to this test. The counter shows that playAtTop100 is
    // posted once per starting press.
    rig.f.notifications.addObserver(&owner, Notifications::playAtTop100, [&] { ++top100Posts; });

    rig.button(2, 3)->click();
    QCOMPARE(top100Posts, 1);
    QCOMPARE(rig.f.backend.lastPlayer()->url(), QUrl(QStringLiteral("http://127.0.0.1:9/top3")));
    rig.readyLastStream();
    QVERIFY(rig.f.player.isSharedPlayerPlaying());
    // Starting the feed adds one recents record, named after the row's title, and sets the
    // now-playing title.
    QCOMPARE(rig.f.library.loadRecents().records.size(), 1);
    QCOMPARE(rig.f.library.loadRecents().records.first().liveFeedName, QStringLiteral("Top Feed 3"));
    QCOMPARE(rig.f.nowPlaying.info()->title, QStringLiteral("Top Feed 3"));

    rig.button(2, 3)->click();
    QVERIFY(!rig.f.player.isSharedPlayerPlaying());
    QCOMPARE(rig.button(2, 3)->imageName(), QStringLiteral("play_icon"));
    // The pause reused the existing player; no new one was made. Recents still holds one record,
    // so pausing adds none.
    QCOMPARE(rig.f.backend.playerCount(), 1);
    QCOMPARE(rig.f.library.loadRecents().records.size(), 1);
    // Both the previous row and the tapped row stay at 3 after the pause, which the next press on
    // row 3 relies on.
    QCOMPARE(rig.screen->previous(), 3);
    QCOMPARE(rig.screen->playingButtonCellTapped(), 3);
}

void TestFeedsViewController::browseWalk()
{
    Rig rig;
    // From here on the console output is captured, so later contains() checks see only messages
    // printed during this test.
    ConsoleCapture console;
    rig.appear();
    QCOMPARE(rig.screen->stageIndicatorLabel->text(), QStringLiteral("Select Country"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.screen->browseModel()->rowCount(), 3, 5000);
    QCOMPARE(rig.screen->rowView(3, 1)->findChild<QLabel *>(QStringLiteral("countryNameLabel"))->text(),
             QStringLiteral("Canada"));
    // Place rows such as countries ask for a height of 60, unlike the 134 of feed rows checked
    // later.
    QCOMPARE(rig.screen->browseModel()->index(0).data(Qt::SizeHintRole).toSize().height(), 60);

    rig.f.server.clearRequests();
    // Tapping row 1 (Canada) moves the level to 1 at once, before the answer. The progress HUD
    // stays up until the states arrive.
    rig.screen->rowView(3, 1)->tapped(1);
    QCOMPARE(rig.screen->browseModel()->constraint(), 1);
    QVERIFY(rig.screen->streamSession().hud().isVisible());
    QVERIFY(rig.f.server.waitForRequests(1));
    QCOMPARE(rig.f.server.requests().first().path, QByteArray("/API/statelist/"));
    // The body carries the chosen country's id from the countries fixture's row 1.
    QCOMPARE(rig.f.server.requests().first().body, QByteArray("countryId=12"));
    QTRY_COMPARE(rig.screen->stageIndicatorLabel->text(), QStringLiteral("Canada > Select State"));
    QVERIFY(!rig.screen->streamSession().hud().isVisible());
    QCOMPARE(rig.screen->rowView(3, 1)->findChild<QLabel *>(QStringLiteral("stateNameLabel"))->text(),
             QStringLiteral("Oklahoma"));

    // Row 0 of Canada's states is the one named Texas in the path that follows. At the counties
    // level, cellReturnControl reads 2.
    rig.screen->didSelectRow(3, 0);
    QTRY_COMPARE(rig.screen->stageIndicatorLabel->text(), QStringLiteral("Canada > Texas > Select County"));
    QCOMPARE(rig.screen->browseModel()->cellReturnControl(), 2);
    rig.screen->didSelectRow(3, 1);
    QTRY_COMPARE(rig.screen->stageIndicatorLabel->text(), QStringLiteral("Canada > Texas > Dallas"));
    // The feeds request carries the id of county row 1, the county named Dallas in the path.
    QCOMPARE(rig.f.server.requests().last().body, QByteArray("countyId=2202"));
    QCOMPARE(rig.screen->browserChannelName().size(), 3);
    ListRowView *feedRow = rig.screen->rowView(3, 2);
    QCOMPARE(feedRow->findChild<QLabel *>(QStringLiteral("deptBrowserName"))->text(), QStringLiteral("County Dept 2  Dept"));
    QCOMPARE(feedRow->findChild<QLabel *>(QStringLiteral("lisnerBrowserNumber"))->text(), QStringLiteral("102  Listeners"));
    QVERIFY(feedRow->findChild<ImageButton *>(QStringLiteral("playButtonForBrowser")));
    // On the feeds level the same Browse model asks for the feed-row height.
    QCOMPARE(rig.screen->browseModel()->index(0).data(Qt::SizeHintRole).toSize().height(), 134);

    rig.button(3, 2)->click();
    // Pressing a Browse feed button logs this message; only the capture started above can see it.
    QVERIFY(console.contains(QStringLiteral("Browser Button tapped.....")));
}

void TestFeedsViewController::browseWithoutNetwork()
{
    Rig rig;
    rig.appear();
    QTRY_COMPARE_WITH_TIMEOUT(rig.screen->browseModel()->rowCount(), 3, 5000);
    // With the network marked down, selecting a country shows the alert synchronously and sends no
    // request.
    rig.f.networkUp = false;
    rig.f.alerts.clear();
    rig.f.server.clearRequests();
    // Row 2 is the third country, which the online refresh below shows to be Australia.
    rig.screen->didSelectRow(3, 2);
    QCOMPARE(rig.f.alerts.alerts().size(), 1);
    const Alert alert = rig.f.alerts.last();
    QCOMPARE(alert.title, QStringLiteral("No Internet Connection!!"));
    QCOMPARE(alert.actions.size(), 2);
    QCOMPARE(alert.actions.at(0).title, QStringLiteral("Cancel"));
    QCOMPARE(alert.actions.at(0).style, AlertAction::Style::Cancel);
    QCOMPARE(alert.actions.at(1).title, QStringLiteral("Settings"));
    // Pressing Settings opens the network settings once, as counted by the fixture's URL opener.
    QVERIFY(rig.f.alerts.press(QStringLiteral("Settings")));
    QCOMPARE(rig.f.urls.networkSettingsOpened, 1);
    // The level moved down with an empty list; the indicator kept its text.
    QCOMPARE(rig.screen->browseModel()->constraint(), 1);
    QCOMPARE(rig.screen->browseModel()->rowCount(), 0);
    QCOMPARE(rig.screen->stageIndicatorLabel->text(), QStringLiteral("Select Country"));
    QTest::qWait(50);
    QCOMPARE(rig.f.server.requests().size(), 0);

    // Refresh without network: the alert again, nothing changes; with it,
    // the level's list comes.
    rig.f.alerts.clear();
    rig.screen->refreshBrowserButtonAction();
    QCOMPARE(rig.f.alerts.alerts().size(), 1);
    QCOMPARE(rig.screen->browseModel()->constraint(), 1);
    rig.f.networkUp = true;
    // Once the network is back, a refresh asks for the states of the country chosen while offline.
    // The indicator then catches up to "Australia > Select State".
    rig.screen->refreshBrowserButtonAction();
    QTRY_COMPARE(rig.screen->browseModel()->rowCount(), 2);
    QCOMPARE(rig.screen->browseModel()->constraint(), 1);
    QCOMPARE(rig.screen->stageIndicatorLabel->text(), QStringLiteral("Australia > Select State"));
    // Backspace: the countries, kept from before.
    QTest::keyClick(rig.screen->browseTableView, Qt::Key_Backspace);
    QCOMPARE(rig.screen->browseModel()->constraint(), 0);
    QCOMPARE(rig.screen->browseModel()->rowCount(), 3);
}

void TestFeedsViewController::browseNothingFound()
{
    Rig rig;
    // This answer is set after the Rig's own answer for the same path, and the test relies on it
    // taking that answer's place.
    rig.f.answer("/API/browseCountyFeed", QByteArrayLiteral("{\"feeds\": []}"));
    rig.appear();
    QTRY_COMPARE_WITH_TIMEOUT(rig.screen->browseModel()->rowCount(), 3, 5000);
    rig.screen->didSelectRow(3, 0);
    QTRY_COMPARE(rig.screen->browseModel()->rowCount(), 2);
    rig.screen->didSelectRow(3, 0);
    QTRY_COMPARE(rig.screen->stageIndicatorLabel->text(), QStringLiteral("United States > Texas > Select County"));
    rig.f.alerts.clear();
    // Choosing a county whose answer has no feeds shows a "Nothing Found" alert. The path stays at
    // "Select County" while the list is left empty.
    rig.screen->didSelectRow(3, 0);
    QTRY_COMPARE(rig.f.alerts.alerts().size(), 1);
    QCOMPARE(rig.f.alerts.last().title, QStringLiteral("Nothing Found"));
    QCOMPARE(rig.f.alerts.last().message, QStringLiteral("No feed found for this!"));
    QCOMPARE(rig.f.alerts.last().actions.first().title, QStringLiteral("ok"));
    QCOMPARE(rig.screen->stageIndicatorLabel->text(), QStringLiteral("United States > Texas > Select County"));
    QCOMPARE(rig.screen->browseModel()->rowCount(), 0);
}

// Refresh asks for the list shown again and shows the answer where the
// user was: the level, the scroll place and the feed playing stay.
void TestFeedsViewController::refreshKeepsTheLevelScrollAndPlayback()
{
    Rig rig;
    // Lowering the height to 420 makes the three feed rows taller than the view, so the scroll bar
    // gets a maximum above zero.
    rig.screen->resize(420, 420);
    rig.appearLoaded();
    // The Browse tab is shown first so its list view is visible and laid out before scrolling.
    rig.screen->browseButton->click();
    rig.walkBrowseToFeeds();
    rig.button(3, 1)->click();
    rig.readyLastStream();
    QVERIFY(rig.f.player.isSharedPlayerPlaying());
    QScrollBar *bar = rig.screen->browseTableView->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // The scroll position is taken at the bottom. Each refresh below must land in the same place.
    bar->setValue(bar->maximum());
    const int place = bar->value();

    // The same feeds again, then other ones (the Local fixture's three).
    for (const char *answer : {"countyfeeds.json", "local.json"}) {
        rig.f.answer("/API/browseCountyFeed", fixture(QString::fromLatin1(answer)));
        // Counting requests to this path before and after each refresh shows exactly one new
        // request per refresh.
        const int before = rig.requestsTo("/API/browseCountyFeed");
        rig.screen->refreshBrowserButtonAction();
        QTRY_COMPARE(rig.requestsTo("/API/browseCountyFeed"), before + 1);
        QTRY_VERIFY(!rig.screen->streamSession().hud().isVisible());
        // Level 3 is the feeds level. It survives both refreshes, as do the path text and the row
        // count.
        QCOMPARE(rig.screen->browseModel()->constraint(), 3);
        QCOMPARE(rig.screen->browseModel()->rowCount(), 3);
        QCOMPARE(rig.screen->stageIndicatorLabel->text(), QStringLiteral("United States > Texas > Dallas"));
        QCOMPARE(bar->value(), place);
        QVERIFY2(rig.f.player.isSharedPlayerPlaying(), answer);
    }
    QCOMPARE(rig.screen->browserChannelName().first(), QStringLiteral("Local Feed 0"));
    // The playing feed is no longer listed: no row shows pause, and the
    // feed plays on.
    QCOMPARE(rig.pauseRows(), QStringLiteral("L: T: B:"));

    // At the countries, a refresh asks for them again and stays there.
    rig.screen->browsePanel()->goUpTo(0);
    const int countries = rig.requestsTo("/API/countrylist/");
    rig.screen->refreshBrowserButtonAction();
    QTRY_COMPARE(rig.requestsTo("/API/countrylist/"), countries + 1);
    QTRY_COMPARE(rig.screen->browseModel()->rowCount(), 3);
    QCOMPARE(rig.screen->browseModel()->constraint(), 0);
    QVERIFY(rig.f.player.isSharedPlayerPlaying());
}

// From the feeds of Dallas ("United States > Texas > Dallas"), with one of
// them playing: "bs" is Backspace in the list, "n0".."n2" a press on the
// path's country, state or county name.
void TestFeedsViewController::pathStepsAndBackspaceGoUp_data()
{
    // level is the Browse level expected after the steps (0 countries, 1 states, 2 counties), and
    // path is the indicator's expected text.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("path");
    const QString county = QStringLiteral("United States > Texas > Select County");
    const QString state = QStringLiteral("United States > Select State");
    const QString country = QStringLiteral("Select Country");
    QTest::newRow("Backspace") << steps("bs") << 2 << county;
    QTest::newRow("Backspace twice") << steps("bs bs") << 1 << state;
    // Four Backspaces from the feeds go to the counties, the states and the countries, and the
    // fourth is ignored at level 0.
    QTest::newRow("Backspace at the countries stays") << steps("bs bs bs bs") << 0 << country;
    QTest::newRow("the county's name") << steps("n2") << 2 << county;
    QTest::newRow("the state's name") << steps("n1") << 1 << state;
    QTest::newRow("the country's name") << steps("n0") << 0 << country;
    QTest::newRow("the country's name from the counties") << steps("bs n0") << 0 << country;
    // After "n1" the path shows only the country and "Select State". stepRect(2) is then empty, so
    // "n2" is skipped and the level stays 1.
    QTest::newRow("a name below the level shown does nothing") << steps("n1 n2") << 1 << state;
}

void TestFeedsViewController::pathStepsAndBackspaceGoUp()
{
    QFETCH(QStringList, steps);
    QFETCH(int, level);
    QFETCH(QString, path);
    Rig rig;
    rig.appearLoaded();
    rig.screen->browseButton->click();
    rig.walkBrowseToFeeds();
    // Row 2 of the Dallas feeds is played first, so every step can check that going up does not
    // stop it.
    rig.button(3, 2)->click();
    rig.readyLastStream();
    QVERIFY(rig.f.player.isSharedPlayerPlaying());
    // The indicator is found by object name and type, so both the object name and the
    // StageIndicator type must stay as they are.
    auto *indicator = rig.screen->findChild<StageIndicator *>(QStringLiteral("stageIndicatorLabel"));
    QVERIFY(indicator);
    QTRY_COMPARE(indicator->text(), QStringLiteral("United States > Texas > Dallas"));
    // Only requests sent while moving about are recorded from here on.
    rig.f.server.clearRequests();

    for (const QString &step : std::as_const(steps)) {
        if (step == QLatin1String("bs")) {
            QTest::keyClick(rig.screen->browseTableView, Qt::Key_Backspace);
        } else {
            // stepRect gives the area of the n-th name on the path. Clicking its centre is the
            // press on that name.
            const QRect name = indicator->stepRect(step.mid(1).toInt());
            if (name.isEmpty())
                continue; // not on the path shown: nothing to press
            QTest::mouseClick(indicator, Qt::LeftButton, {}, name.center());
        }
    }
    QCOMPARE(rig.screen->browseModel()->constraint(), level);
    QCOMPARE(indicator->text(), path);
    // The level's list as it was, asked of nobody; the feed plays on.
    const int rows[] = {3, 2, 2};
    QCOMPARE(rig.screen->browseModel()->rowCount(), rows[level]);
    // The row chosen at that level is the current one (for Return and the
    // arrows): United States, Texas, Dallas.
    const int chosen[] = {0, 0, 1};
    QCOMPARE(rig.screen->browseTableView->currentIndex().row(), chosen[level]);
    // Listener reports are not list requests, so they are left out of the count.
    const auto listRequests = [&rig] {
        int n = 0;
        for (const RecordedRequest &r : rig.f.server.requests())
            n += r.path != "/API/saveListener"; // the press on the row's play button
        return n;
    };
    QTest::qWait(50);
    QCOMPARE(listRequests(), 0);
    QVERIFY(rig.f.player.isSharedPlayerPlaying());

    // Down again from there: the next list is asked for and the path follows.
    rig.screen->didSelectRow(3, 1);
    QTRY_COMPARE(listRequests(), 1);
    QTRY_VERIFY(!rig.screen->streamSession().hud().isVisible());
    QCOMPARE(rig.screen->browseModel()->constraint(), level + 1);
    const QString next[] = {QStringLiteral("Canada > Select State"),
                            QStringLiteral("United States > Oklahoma > Select County"),
                            QStringLiteral("United States > Texas > Dallas")};
    QCOMPARE(indicator->text(), next[level]);
    QVERIFY(rig.f.player.isSharedPlayerPlaying());
}

void TestFeedsViewController::tabs()
{
    Rig rig;
    rig.appear();
    FeedsViewController &s = *rig.screen;
    // The tab title's colour is read from the button's palette. The selected tab uses
    // Palette::highlightOrange and the others white.
    const auto title = [](QPushButton *b) { return b->palette().color(QPalette::ButtonText); };
    QCOMPARE(s.curentPage, 0);
    QCOMPARE(title(s.localButton), Palette::highlightOrange);
    // 140 is a third of the Rig's 420-pixel width. Browse's leading offset of 280 below is two
    // such thirds, and Local's is 0.
    QCOMPARE(s.cursonViewWidth(), 140.0);

    s.browseButton->click();
    QCOMPARE(s.curentPage, 2);
    // Only the selected tab's panel is visible; the other two are hidden, not merely covered.
    QVERIFY(s.browserView->isVisible());
    QVERIFY(!s.localView->isVisible());
    QVERIFY(!s.top100View->isVisible());
    QCOMPARE(s.cursorLeadingconstrain(), 280.0);
    QCOMPARE(title(s.browseButton), Palette::highlightOrange);
    QCOMPARE(title(s.localButton), QColor(Qt::white));

    s.top100Button->click();
    QVERIFY(s.top100View->isVisible());
    QVERIFY(!s.browserView->isVisible());
    // Capturing starts only after the first Top 100 click. Pressing the already selected tab again
    // logs "1" and stays on page 1.
    ConsoleCapture console;
    s.top100Button->click();
    QCOMPARE(s.curentPage, 1);
    QVERIFY(console.contains(QStringLiteral("1")));
    QVERIFY(s.top100View->isVisible());

    s.localButton->click();
    QCOMPARE(s.cursorLeadingconstrain(), 0.0);
    QVERIFY(s.localView->isVisible());
}

void TestFeedsViewController::tabChangesDuringTheCrossDissolve_data()
{
    // The taps are tab indices: 0 Local, 1 Top 100, 2 Browse. Each one lands about 60 ms after the
    // last, while a fade is still running.
    QTest::addColumn<QList<int>>("taps");
    QTest::newRow("Top 100 then Local") << QList<int>{1, 0};
    QTest::newRow("Browse then back to Local") << QList<int>{2, 0};
    QTest::newRow("Top 100, Browse, Top 100") << QList<int>{1, 2, 1};
    QTest::newRow("Browse then Top 100") << QList<int>{2, 1};
}

void TestFeedsViewController::tabChangesDuringTheCrossDissolve()
{
    QFETCH(QList<int>, taps);
    // Turned on for this test only; init turns animations off again before the next one.
    ViewController::setAnimationsEnabled(true);
    Rig rig(false);
    rig.appear();
    FeedsViewController &s = *rig.screen;
    QPushButton *buttons[] = {s.localButton, s.top100Button, s.browseButton};
    QWidget *panels[] = {s.localView, s.top100View, s.browserView};
    for (int tab : std::as_const(taps)) {
        buttons[tab]->click();
        QTest::qWait(60); // well inside the 0.3 s fade
    }
    // durationA is in seconds. The wait covers one full fade after the last tap plus a 200 ms
    // margin.
    QTest::qWait(int(s.durationA * 1000) + 200);
    const int selected = taps.last();
    QCOMPARE(s.curentPage, selected);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(panels[i]->isVisible(), i == selected);
    // The finished fade leaves no graphics effect on the selected panel, and only that panel is
    // visible, whatever order the taps came in.
    QVERIFY(!panels[selected]->graphicsEffect());
}

void TestFeedsViewController::swipes()
{
    Rig rig(false);
    rig.appear();
    FeedsViewController &s = *rig.screen;
    ConsoleCapture console;
    // Swiping right on Local (page 0) stays at 0. Two left swipes reach Browse (2), and a third
    // stays there.
    s.swiperightWithSender(&s);
    QCOMPARE(s.curentPage, 0);
    s.swipeleftWithSender(&s);
    s.swipeleftWithSender(&s);
    QCOMPARE(s.curentPage, 2);
    s.swipeleftWithSender(&s);
    QCOMPARE(s.curentPage, 2);
    // Each left swipe logs its message, including the one ignored at the last page, hence three.
    QCOMPARE(console.count(QStringLiteral("left pressed")), 3);

    // A mouse drag across the Top 100 panel counts as a swipe.
    s.top100Button->click();
    // A drag leftwards from x 300 to x 100 on Top 100 (page 1) counts as a left swipe and moves to
    // Browse.
    QTest::mousePress(s.top100TableView->viewport(), Qt::LeftButton, {}, QPoint(300, 100));
    QTest::mouseRelease(s.top100TableView->viewport(), Qt::LeftButton, {}, QPoint(100, 110));
    QCOMPARE(s.curentPage, 2);

    // Denied access: said once; swiping back to Local does not stack more,
    // the Local panel says why instead.
    rig.f.alerts.clear();
    // The denial reported by the fake service produces exactly one alert, which is dismissed with
    // "Ok".
    rig.fakeLocation.changeAuthorization(LocationAuthorizationStatus::Denied);
    QCOMPARE(rig.f.alerts.alerts().size(), 1);
    QVERIFY(rig.f.alerts.last().message.startsWith(QStringLiteral("Talvex needs access")));
    QVERIFY(rig.f.alerts.press(QStringLiteral("Ok")));
    // Two right swipes reach Local. The alert count stays at 1, and the Local panel shows its
    // explanation view instead.
    s.swiperightWithSender(&s);
    s.swiperightWithSender(&s);
    QCOMPARE(s.curentPage, 0);
    QCOMPARE(rig.f.alerts.alerts().size(), 1);
    QVERIFY(s.gpsView->isVisible());
}

void TestFeedsViewController::localAccumulatesAndEmptiesOnDisappear()
{
    Rig rig;
    rig.appear();
    QTRY_COMPARE_WITH_TIMEOUT(rig.screen->localModel()->rowCount(), 3, 5000);
    // Will-appear sent the fallback position.
    RecordedRequest first;
    for (const RecordedRequest &r : rig.f.server.requests())
        if (r.path == "/API/livelocalfeed/")
            first = r;
    QCOMPARE(first.body, QByteArray("latitudes=33.006198&longitudes=-96.550277"));

    // The second answer is set before a position is delivered, so the request caused by the
    // delivery gets it.
    rig.f.answer("/API/livelocalfeed/", fixture(QStringLiteral("local-second.json")));
    QTRY_VERIFY(rig.fakeLocation.lastManager());
    QVERIFY(rig.fakeLocation.lastManager()->updating);
    // Delivering a fix stops the manager's updates. The rows from the new answer are then added
    // after the first three, making five.
    rig.fakeLocation.lastManager()->deliver(32.7767, -96.797);
    QVERIFY(!rig.fakeLocation.lastManager()->updating);
    QTRY_COMPARE(rig.screen->localModel()->rowCount(), 5);
    // Row 3 is the first row of the second answer, which shows that new rows are appended, not
    // merged or sorted in.
    QCOMPARE(rig.screen->localChannelName().at(3), QStringLiteral("Near Feed 0"));

    // Disappearing empties the Local names. Appearing again asks with the delivered latitude,
    // which is kept, and shows only the two rows of the second answer.
    rig.screen->beginDisappearance();
    rig.screen->endDisappearance();
    QCOMPARE(rig.screen->localChannelName().size(), 0);
    rig.appear();
    QTRY_COMPARE(rig.screen->localModel()->rowCount(), 2);
    QCOMPARE(*rig.screen->localPanel()->lat, 32.7767);
}

void TestFeedsViewController::localDeniedPrompts()
{
    Rig rig(false);
    // The status is set before appear, so load, appearance and the manager's report all see the
    // denial. Together they still show one alert.
    rig.fakeLocation.status = LocationAuthorizationStatus::Denied;
    ConsoleCapture console;
    rig.appear();
    // Said once, in one wording, however many places ask (load, appear,
    // the denial reported by the manager).
    QTRY_COMPARE(rig.f.alerts.alerts().size(), 1);
    // The short wait lets a late second alert show up before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(rig.f.alerts.alerts().size(), 1);
    QCOMPARE(rig.f.alerts.last().title, QStringLiteral("Allow Location Access"));
    QVERIFY(rig.f.alerts.last().message.startsWith(QStringLiteral("Talvex needs")));
    QVERIFY(console.contains(QStringLiteral("vejal")));
    QVERIFY(!rig.screen->localPanel()->locationaccess);
    // Pressing "Settings" opens the location settings, and the screen logs that the opening
    // succeeded.
    QVERIFY(rig.f.alerts.press(QStringLiteral("Settings")));
    QVERIFY(console.contains(QStringLiteral("Settings opened: true")));

    // Coming back to Local does not stack another one; the panel says why.
    rig.screen->top100Button->click();
    rig.screen->localButton->click();
    QCOMPARE(rig.f.alerts.alerts().size(), 1);
    QVERIFY(rig.screen->gpsView->isVisible());
    QVERIFY(rig.screen->gpsReasonLabel->text().contains(QStringLiteral("location access is off or was refused")));
    QCOMPARE(rig.requestsTo("/API/livelocalfeed/"), 0);
}

void TestFeedsViewController::locationSettingsOnlyWhereTheyExist()
{
    Rig rig(false);
    rig.fakeLocation.status = LocationAuthorizationStatus::Denied;
    // Without settings to open, the alert offers only "Ok". The panel hides its location button
    // but still offers to choose a place.
    rig.fakeLocation.settingsAvailable = false;
    rig.appear();
    QTRY_COMPARE(rig.f.alerts.alerts().size(), 1);
    QStringList buttons;
    for (const AlertAction &a : rig.f.alerts.last().actions)
        buttons << a.title;
    QCOMPARE(buttons, QStringList{QStringLiteral("Ok")});
    QTRY_VERIFY(rig.screen->gpsView->isVisible());
    QVERIFY(!rig.screen->enableGPSButton->isVisible());
    QVERIFY(rig.screen->choosePlaceButton->isVisible());
}

void TestFeedsViewController::localFromNmeaReplay()
{
    // A real QtLocationService replays the NMEA file from the source tree. initTestCase unset the
    // variable that would hide the nmea plugin.
    Rig rig(false, std::make_unique<QtLocationService>(sourcePath(QStringLiteral("tests/fixtures/feeds/position.nmea"))));
    // Any request sent while building the Rig is dropped, so the Local request checked below comes
    // from the replayed position.
    rig.f.server.clearRequests();
    QVERIFY(rig.qtLocation->locationServicesEnabled());
    rig.appear();
    QVERIFY(rig.screen->localPanel()->locationManager());
    QVERIFY(!rig.screen->gpsView->isVisible());
    // The replay may take a while to produce its first fix, hence the ten-second timeout.
    QTRY_VERIFY_WITH_TIMEOUT(rig.requestsTo("/API/livelocalfeed/") >= 1, 10000);
    RecordedRequest sent;
    for (const RecordedRequest &r : rig.f.server.requests())
        if (r.path == "/API/livelocalfeed/")
            sent = r;
    const QMap<QString, QString> form = formOf(sent);
    // The coordinates sent match the replayed position, parsed back from the form body.
    QCOMPARE(form.value(QStringLiteral("latitudes")).toDouble(), 32.7767);
    QCOMPARE(form.value(QStringLiteral("longitudes")).toDouble(), -96.797);
    QTRY_VERIFY(rig.screen->localModel()->rowCount() >= 3);
    QVERIFY(rig.screen->localPanel()->locationaccess);
    QVERIFY(LocationService::isAuthorized(rig.qtLocation->authorizationStatus()));
}

void TestFeedsViewController::localWithoutSource()
{
    // No position source at all: Local says why and offers a place instead.
    auto rig = std::make_unique<Rig>(false, std::make_unique<QtLocationService>(QStringLiteral("/nonexistent/talvex.nmea")));
    rig->appear();
    FeedsViewController &s = *rig->screen;
    QVERIFY(s.gpsView->isVisible());
    QVERIFY(!s.localPanel()->locationManager());
    QVERIFY(s.gpsReasonLabel->text().startsWith(QStringLiteral("No position source")));
    QVERIFY(rig->f.alerts.isEmpty()); // the panel says it; no alert on top
    QCOMPARE(rig->requestsTo("/API/livelocalfeed/"), 0);

    s.choosePlaceButton->click();
    auto *chooser = s.findChild<QDialog *>(QStringLiteral("placeChooser"));
    QVERIFY(chooser);
    auto *field = chooser->findChild<QLineEdit *>(QStringLiteral("placeField"));
    auto *use = chooser->findChild<QPushButton *>(QStringLiteral("usePlaceButton"));
    // A bare place name is refused. The chooser stays open and shows its problem label.
    field->setText(QStringLiteral("Dallas"));
    use->click();
    QVERIFY(chooser->isVisible());
    QVERIFY(chooser->findChild<QLabel *>(QStringLiteral("placeProblem"))->isVisible());
    // A geo URI with a latitude and a longitude is accepted. The chooser then closes and no longer
    // exists as a child of the screen.
    field->setText(QStringLiteral("geo:32.7767,-96.797"));
    use->click();
    QTRY_VERIFY(!s.findChild<QDialog *>(QStringLiteral("placeChooser")));

    // The Local request carries the chosen place, as if the device sent it.
    QTRY_COMPARE(rig->requestsTo("/API/livelocalfeed/"), 1);
    RecordedRequest sent;
    for (const RecordedRequest &r : rig->f.server.requests())
        if (r.path == "/API/livelocalfeed/")
            sent = r;
    QCOMPARE(formOf(sent).value(QStringLiteral("latitudes")).toDouble(), 32.7767);
    QCOMPARE(formOf(sent).value(QStringLiteral("longitudes")).toDouble(), -96.797);
    QTRY_COMPARE(s.localModel()->rowCount(), 3);
    QVERIFY(!s.gpsView->isVisible());
    QVERIFY(s.chosenPlaceBar->isVisible());
    QVERIFY(s.chosenPlaceLabel->text().contains(QStringLiteral("32.7767, -96.797")));

    // Remembered: a new screen on the same preferences uses it at once and
    // asks nobody for a position.
    QCOMPARE(rig->f.library.chosenPlace(), std::optional<QGeoCoordinate>(QGeoCoordinate(32.7767, -96.797)));

    // "Use my location" forgets it and goes back to the (missing) source.
    s.useMyLocationButton->click();
    QVERIFY(!rig->f.library.chosenPlace());
    QVERIFY(!s.chosenPlaceBar->isVisible());
    QVERIFY(s.gpsView->isVisible());
    QCOMPARE(s.localModel()->rowCount(), 0);
}

void TestFeedsViewController::placePickedFromTheDirectory()
{
    Rig rig(false, std::make_unique<QtLocationService>(QStringLiteral("/nonexistent/talvex.nmea")));
    rig.appear();
    rig.screen->choosePlaceButton->click();
    auto *chooser = rig.screen->findChild<QDialog *>(QStringLiteral("placeChooser"));
    QVERIFY(chooser);
    auto *countries = chooser->findChild<QComboBox *>(QStringLiteral("placeCountryBox"));
    auto *states = chooser->findChild<QComboBox *>(QStringLiteral("placeStateBox"));
    auto *counties = chooser->findChild<QComboBox *>(QStringLiteral("placeCountyBox"));
    // Each combo box is enabled only once its list has arrived from the directory. The steps wait
    // in turn for countries, states and counties.
    QTRY_VERIFY(countries->isEnabled());
    QCOMPARE(countries->itemText(0), QStringLiteral("United States"));
    countries->setCurrentIndex(0);
    QTRY_VERIFY(states->isEnabled());
    states->setCurrentIndex(0);
    QTRY_VERIFY(counties->isEnabled());
    // County index 1 is the county whose feeds the fixtures place at 32.7767, -96.797. The chosen
    // place takes those coordinates.
    counties->setCurrentIndex(1);
    chooser->findChild<QPushButton *>(QStringLiteral("usePlaceButton"))->click();

    // The county stands where its feeds are.
    QTRY_COMPARE(rig.requestsTo("/API/livelocalfeed/"), 1);
    QCOMPARE(rig.f.library.chosenPlace(), std::optional<QGeoCoordinate>(QGeoCoordinate(32.7767, -96.797)));
    QVERIFY(rig.screen->chosenPlaceBar->isVisible());
}

// Each Local row says how far its feed is from the place asked about;
// a feed without a position (no numbers, or 0,0) and an answer for the
// fallback position, which is nobody's, say nothing.
void TestFeedsViewController::localRowsSayHowFar()
{
    // Each entry is one feed's coordinates as text and the distance text its row must show. Zeros
    // and empty strings stand for a feed without a position.
    const struct
    {
        const char *latitude, *longitude, *away;
    } feeds[] = {
        {"33.0198", "-96.6989", "29 km away"},
        {"33.0062", "-96.5503", "34 km away"},
        {"32.7767", "-96.797", "0 m away"},
        {"0", "0", ""},
        {"", "", ""},
    };
    QJsonArray answer;
    for (const auto &f : feeds) {
        QJsonObject o;
        // The remaining fields get filler text such as "feedId 0", numbered by the row's position
        // in the answer.
        for (const char *key : {"feedId", "feedTitle", "feedLocation", "feedType", "feedListeners", "feedUrl",
                                "feedBackLocation"})
            o.insert(QLatin1String(key), QStringLiteral("%1 %2").arg(QLatin1String(key)).arg(answer.size()));
        o.insert(QStringLiteral("feedLatitude"), QLatin1String(f.latitude));
        o.insert(QStringLiteral("feedLongitude"), QLatin1String(f.longitude));
        answer.append(o);
    }
    // A distance label that is missing or hidden within its row counts as an empty string, so
    // feeds without a position compare as "".
    const auto awayTexts = [](Rig &rig) {
        QStringList texts;
        for (int r = 0; r < rig.screen->localModel()->rowCount(); ++r) {
            auto *label = rig.screen->rowView(1, r)->findChild<QLabel *>(QStringLiteral("distanceLabel"));
            texts.append(label && label->isVisibleTo(rig.screen->rowView(1, r)) ? label->text() : QString());
        }
        return texts;
    };
    QStringList expected;
    for (const auto &f : feeds)
        expected.append(QLatin1String(f.away));

    {
        // Near the chosen place, Dallas.
        Rig rig(false);
        // The chosen place is stored before appear, so the request and the distances use it. The
        // feed at exactly that place shows "0 m away".
        QVERIFY(rig.f.library.setChosenPlace(QGeoCoordinate(32.7767, -96.797)));
        rig.f.answer("/API/livelocalfeed/", QJsonDocument(answer).toJson());
        rig.appear();
        QTRY_COMPARE_WITH_TIMEOUT(rig.screen->localModel()->rowCount(), 5, 5000);
        QCOMPARE(awayTexts(rig), expected);
        // The row's spoken name ends with the same distance text as its label.
        QVERIFY(rig.screen->rowView(1, 1)->accessibleName().endsWith(QStringLiteral(", 34 km away")));
    }
    {
        // Access granted, no position yet: the request goes out for the
        // fallback, and no row claims a distance from it.
        Rig rig;
        rig.f.answer("/API/livelocalfeed/", QJsonDocument(answer).toJson());
        rig.appear();
        QTRY_COMPARE_WITH_TIMEOUT(rig.screen->localModel()->rowCount(), 5, 5000);
        QCOMPARE(awayTexts(rig), QStringList(5, QString()));
    }
}

void TestFeedsViewController::chosenPlaceSurvivesARestart()
{
    Rig rig(false);
    // A place stored before the screen appears is used at once. No location manager is made and no
    // location alert is shown, even without authorisation.
    QVERIFY(rig.f.library.setChosenPlace(QGeoCoordinate(45.42, -75.69)));
    rig.appear();
    QTRY_COMPARE(rig.requestsTo("/API/livelocalfeed/"), 1);
    QVERIFY(!rig.screen->localPanel()->locationManager());
    QVERIFY(rig.f.alerts.isEmpty()); // no location alert while a place is chosen
    QVERIFY(rig.screen->chosenPlaceBar->isVisible());
}

// Opening the player from a row: 1 the row whose button plays; 2 the row a
// player started, still playing; 3 that row, paused; 4 anything else.
void TestFeedsViewController::playerHandOff_data()
{
    // kase selects how row 4 comes to be playing. The other columns are what the opened player
    // screen must get: its play button state and whether its pause or play delegate is set.
    QTest::addColumn<int>("kase");
    QTest::addColumn<int>("playButtonstate");
    QTest::addColumn<bool>("pauseDelegate");
    QTest::addColumn<bool>("playDelegate");
    QTest::newRow("1 row button playing") << 1 << 1 << false << false;
    QTest::newRow("2 player row playing") << 2 << 1 << true << false;
    QTest::newRow("3 player row paused") << 3 << 0 << true << false;
    QTest::newRow("4 nothing plays") << 4 << 0 << false << true;
}

void TestFeedsViewController::playerHandOff()
{
    QFETCH(int, kase);
    QFETCH(int, playButtonstate);
    QFETCH(bool, pauseDelegate);
    QFETCH(bool, playDelegate);

    Rig rig;
    rig.appearLoaded();
    ConsoleCapture console;
    // Row 4 of Top 100 is used in every case. Its title, id and listener count are checked on the
    // player.
    const int row = 4;
    if (kase == 1) {
        rig.button(2, row)->click();
        rig.readyLastStream();
    } else if (kase == 2 || kase == 3) {
        // Cases 2 and 3 do what a player screen does: start the row's stream, make it ready, then
        // report the row to the play roles. Case 3 then pauses the shared player.
        rig.screen->streamSession().startStream(
            rig.screen->playMachinery().model(FeedListPlayer::List::Top100)->feedAt(row)->streamUrl);
        rig.readyLastStream();
        rig.screen->playMachinery().playButtonPressed(row);
        if (kase == 3)
            rig.f.player.pause();
    }
    // Tapping the row presents the player screen. Its setup depends on whether row 4's feed is the
    // one the shared player holds.
    rig.screen->rowView(2, row)->tapped(row);
    auto *player = qobject_cast<LiveFeedViewController *>(rig.screen->presentedViewController());
    QVERIFY(player);
    QCOMPARE(player->playButtonstate, playButtonstate);
    // The back delegate is always the screen's play machinery, whatever the case. The Local and
    // Browse play delegates are never set for a Top 100 row.
    QCOMPARE(player->backDelegate, static_cast<backButtonDelegate *>(&rig.screen->playMachinery()));
    QCOMPARE(player->pausedelegate != nullptr, pauseDelegate);
    QCOMPARE(player->playDelegate != nullptr, playDelegate);
    QVERIFY(!player->playLocalDelegate && !player->playBrowserDelegate);
    // A selected row is handed over only when the player is expected to start the feed itself,
    // which is case 4.
    QCOMPARE(player->selectedIndexPath.has_value(), playDelegate);
    QCOMPARE(console.contains(QStringLiteral(" change kormu live fedd cholte thakbo")), kase != 4);
    QCOMPARE(player->channelTitle, QStringLiteral("Top Feed 4"));
    QCOMPARE(player->id, QStringLiteral("Top4"));
    QCOMPARE(player->listener, QStringLiteral("104"));
    // Row 4's coordinates are no numbers.
    QCOMPARE(player->lat, 33.1795213);
    QCOMPARE(player->long_, -96.4929797);
    // Dismissed without animation before the Rig is destroyed.
    rig.screen->presentedViewController()->dismiss(false);
}

void TestFeedsViewController::playerReportsRowStarted()
{
    Rig rig;
    rig.appearLoaded();
    int feedsLivefeed = 0;
    QObject owner;
    // Counts playAtfeedsLivefeed posts. The player's report about a Local row must post it once.
    rig.f.notifications.addObserver(&owner, Notifications::playAtfeedsLivefeed, [&] { ++feedsLivefeed; });

    // Tapping Local row 1 opens a player that gets the Local play delegate and that row's index
    // and latitude.
    rig.screen->rowView(1, 1)->tapped(1);
    auto *player = qobject_cast<LiveFeedViewController *>(rig.screen->presentedViewController());
    QVERIFY(player && player->playLocalDelegate);
    QCOMPARE(player->selectedIndexPath, 1);
    QCOMPARE(player->lat, 32.7767);
    // The player's own stream URL is started, made ready and then reported, as its play button
    // would.
    rig.screen->streamSession().startStream(*player->streamURL);
    rig.readyLastStream();
    player->playLocalDelegate->playButtonPressedForLocal(1);
    QCOMPARE(feedsLivefeed, 1);
    // The screen records the reported row, and Local row 1 alone shows pause.
    QCOMPARE(rig.screen->localChannelIndexfromLiveFeed(), 1);
    QCOMPARE(rig.pauseRows(), QStringLiteral("L:1 T: B:"));
    player->dismiss(false);
}

void TestFeedsViewController::searchFiltersTheLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("titles");

    // With nothing typed, all five Top 100 titles show in fixture order.
    QTest::newRow("nothing typed") << QString() << QStringList{QStringLiteral("Top Feed 0"), QStringLiteral("Top Feed 1"),
                                                               QStringLiteral("Top Feed 2"), QStringLiteral("Top Feed 3"),
                                                               QStringLiteral("Top Feed 4")};
    QTest::newRow("by title") << QStringLiteral("feed 3") << QStringList{QStringLiteral("Top Feed 3")};
    // The place is matched regardless of case, and the type field is searched as well as the
    // title.
    QTest::newRow("by place, any case") << QStringLiteral("TOP PLACE 1") << QStringList{QStringLiteral("Top Feed 1")};
    QTest::newRow("by type") << QStringLiteral("dept 4") << QStringList{QStringLiteral("Top Feed 4")};
    QTest::newRow("no match") << QStringLiteral("zzz") << QStringList{};
}

void TestFeedsViewController::searchFiltersTheLists()
{
    QFETCH(QString, text);
    QFETCH(QStringList, titles);
    Rig rig;
    rig.appearLoaded();
    // Switches to the Top 100 tab so its list and search field are the ones shown.
    rig.screen->top100Action();

    // Ctrl+F reaches the field from anywhere on the screen.
    rig.screen->activateWindow();
    rig.screen->top100TableView->setFocus();
    QTest::keyClick(rig.screen->top100TableView, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(rig.screen->searchField->hasFocus());
    // The text is typed one key at a time, so the filter is applied after each character.
    QTest::keyClicks(rig.screen->searchField, text);

    QCOMPARE(rig.screen->topHundredChannelName(), titles);
    auto *noMatch = rig.screen->top100Panel()->noMatchLabel();
    // The no-match label shows only when the filter leaves no row, and it hides again once the
    // field is cleared.
    QCOMPARE(noMatch->isVisibleTo(rig.screen.get()), titles.isEmpty());
    // A row of the filtered list plays its own feed.
    if (!titles.isEmpty()) {
        // Row 0 of the filtered list must start the feed now at filtered row 0, not the unfiltered
        // list's row 0.
        rig.button(2, 0)->click();
        QCOMPARE(rig.f.backend.lastPlayer()->url().toString(),
                 rig.screen->top100Model()->feedAt(0)->streamUrl);
    }
    // Clearing shows every feed again.
    rig.screen->searchField->clear();
    QCOMPARE(rig.screen->topHundredChannelName().size(), 5);
    QVERIFY(!noMatch->isVisibleTo(rig.screen.get()));
}

void TestFeedsViewController::searchIgnoresCaseAndAccents()
{
    // A standalone model is enough here; no screen or server is needed.
    FeedListModel model(2);
    Feed montreal;
    montreal.title = QStringLiteral("Montréal Incendie");
    montreal.place = QStringLiteral("Québec");
    Feed cologne;
    cologne.title = QStringLiteral("Köln Feuerwehr");
    cologne.department = QStringLiteral("Fire");
    model.setFeeds({montreal, cologne});
    // "e" matches both feeds. Accented and unaccented spellings match each other in either case,
    // and "paris" matches none.
    const QList<std::pair<QString, int>> cases{{QStringLiteral("montreal"), 1}, {QStringLiteral("QUEBEC"), 1},
                                               {QStringLiteral("koln"), 1},     {QStringLiteral("KÖLN"), 1},
                                               {QStringLiteral("fire"), 1},     {QStringLiteral("e"), 2},
                                               {QStringLiteral("paris"), 0}};
    for (const auto &[text, rows] : cases) {
        model.setFilter(text);
        QVERIFY2(model.rowCount() == rows, qPrintable(text));
    }
    // An empty filter shows every feed again.
    model.setFilter(QString());
    QCOMPARE(model.rowCount(), 2);
}

// A list reached with the keyboard marks its current row with the orange
// ring, which follows the arrow keys and goes when the focus leaves; Return
// on a row that is no feed (a country) opens it as a tap does.
void TestFeedsViewController::keyboardInTheLists()
{
    Rig rig;
    rig.appearLoaded();
    rig.screen->activateWindow();
    // The window must really be active before keyboard focus and key clicks reach the list.
    QVERIFY(QTest::qWaitForWindowActive(rig.screen.get()));
    rig.screen->browseButton->click();
    QListView *view = rig.screen->browseTableView;
    QTRY_VERIFY(view->isVisible());
    view->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(view->hasFocus());
    // The ring is a child of the list's viewport, placed over the current row's visual rectangle.
    auto *ring = view->viewport()->findChild<QWidget *>(QStringLiteral("rowFocusRing"));
    QVERIFY(ring);
    QTRY_VERIFY(ring->isVisible());
    QCOMPARE(view->currentIndex().row(), 0);
    QCOMPARE(ring->geometry(), view->visualRect(view->currentIndex()));

    // Down moves the current row to 1, and the ring moves to cover it.
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex().row(), 1);
    QTRY_COMPARE(ring->geometry(), view->visualRect(view->currentIndex()));

    // Return on row 1 (a country) opens its states, as a tap does. The first row then reports
    // level 1 through LevelRole.
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(rig.screen->browseModel()->index(0, 0).data(FeedListModel::LevelRole).toInt(), 1, 5000);

    // Moving focus to the search field hides the ring.
    rig.screen->searchField->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!ring->isVisible());
}

void TestFeedsViewController::rowsAtEveryWindowWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("elided");
    // Only the 320-pixel width is narrow enough for the long title to be cut short.
    QTest::newRow("small phone") << 320 << true;
    QTest::newRow("phone") << 400 << false;
    QTest::newRow("desktop") << 1280 << false;
}

// A Top 100 row at the window widths Talvex is made for: on a small phone a
// long title ends in "…" (its text, the row's spoken name and the tooltip
// keep it whole); everywhere the play button sits wholly inside the row,
// right of the texts, and never further from the title than the screen's
// column is wide.
void TestFeedsViewController::rowsAtEveryWindowWidth()
{
    QFETCH(int, width);
    QFETCH(bool, elided);
    const QString title = QStringLiteral("Copperline Police Department");
    Rig rig;
    // A single Top 100 feed whose title is long enough to be cut short on the narrowest width.
    static const char answer[] = R"([{"feedId": "T1", "feedLatitude": "32.7", "feedListeners": "1530",
        "feedLocation": "Copperline County", "feedLongitude": "-96.7", "feedTitle": "Copperline Police Department",
        "feedType": "Police", "feedUrl": "http://127.0.0.1:9/t1", "feedBackLocation": "Copperline County, Texas"}])";
    rig.f.answer("/API/top100feed/", QByteArray(answer));
    // The width is set before appear, so the first layout already uses it.
    rig.screen->resize(width, 568);
    rig.appear();
    rig.screen->top100Button->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.screen->top100Model()->rowCount(), 1, 5000);
    ListRowView *row = rig.screen->rowView(2, 0);
    QVERIFY(row);
    // The row is checked only once it is shown and laid out with a real width.
    QTRY_VERIFY(row->isVisible() && row->width() > 0);
    auto *name = row->findChild<ElidingLabel *>(QStringLiteral("channelNameLabel"));
    ImageButton *play = rig.button(2, 0);
    QVERIFY(name && play);

    // The label's text stays whole even when it is drawn with "…". isElided reports the cutting
    // separately.
    QCOMPARE(name->text(), title);
    QCOMPARE(name->isElided(), elided);
    QVERIFY(row->accessibleName().startsWith(title + QStringLiteral(", ")));
    // The button's rectangle is mapped into the row's coordinates and must fit wholly inside the
    // row.
    const QRect button(play->mapTo(row, QPoint(0, 0)), play->size());
    QVERIFY(row->rect().contains(button));
    // The right edge of every label in the row must not pass the button's left edge. A failure
    // names the offending label.
    for (QLabel *label : row->findChildren<QLabel *>())
        QVERIFY2(label->mapTo(row, QPoint(label->width(), 0)).x() <= button.left(), qPrintable(label->objectName()));
    // The button's right edge stays within ColumnLayout::defaultWidth of the title's left edge,
    // even on a 1280-pixel window.
    QVERIFY(button.right() - name->mapTo(row, QPoint(0, 0)).x() < ColumnLayout::defaultWidth);
}

// QTEST_MAIN builds the application and runs every slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestFeedsViewController)
#include "tst_feedsviewcontroller.moc"
