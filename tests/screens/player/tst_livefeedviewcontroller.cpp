// The full-screen player against real collaborators where they can run here
// (the preference file in a temporary directory, the HTTP client and a
// directory test server on 127.0.0.1) and recording fakes for the player
// backend, the now-playing display and alerts. Time comes from injected
// clocks, so nothing waits for a timer.
#include "core/alertpresenter.h"
#include "core/appconfig.h"
#include "core/console.h"
#include "core/httpclient.h"
#include "core/messagecenter.h"
#include "core/notificationcenter.h"
#include "core/preferencestore.h"
#include "core/reviewrequester.h"
#include "core/urlopener.h"
#include "directory/connectivitycheck.h"
#include "directory/endpoints.h"
#include "library/librarystore.h"
#include "platform/audiosession.h"
#include "platform/nowplaying.h"
#include "platform/progressoverlay.h"
#include "platform/streamplayer.h"
#include "platform/streamplayeritem.h"
#include "playback/notifications.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "recording/mp3recorder.h"
#include "screens/common/appservices.h"
#include "screens/player/backbuttondelegate.h"
#include "screens/player/livefeedviewcontroller.h"
#include "screens/player/replaybar.h"
#include "widgets/timelinestrip.h"
#include "screens/player/pausebuttondelegate.h"
#include "screens/player/playbuttondelegate.h"
#include "screens/player/playbuttonforbrowserdelegate.h"
#include "screens/player/playbuttonforfavouritedelegate.h"
#include "screens/player/playbuttonforhomedelegate.h"
#include "screens/player/playbuttonforlocaldelegate.h"
#include "screens/sleep/sleeptimerviewcontroller.h"
#include "screens/storyboard.h"
#include "sleep/sleepcountdown.h"
#include "support/fakestreambackend.h"
#include "support/recordingalertpresenter.h"
#include "support/recordingnowplaying.h"
#include "support/testsupport.h"
#include "widgets/feedmapview.h"
#include "widgets/imagebutton.h"
#include "widgets/palette.h"
#include "widgets/siriwaveview.h"
#include "widgets/volumeslider.h"

#include <QAudioDevice>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace {

// URL given to every screen Rig::open makes. Play presses are checked against the fake backend's
// player URL.
const QString feedUrl = QStringLiteral("http://127.0.0.1:9/feed-a");

// Reports every URL as unopenable and calls back with false when a callback is given. Opening
// network settings does nothing.
class NoUrlOpener final : public UrlOpener
{
public:
    bool canOpen(const QUrl &) const override { return false; }
    void open(const QUrl &, std::function<void(bool)> done) override
    {
        if (done)
            done(false);
    }
    void openNetworkSettings() override {}
};

// Implements every protocol the player screen reports through and logs each
// call, together with the notifications posted, in one ordered list.
class Opener final : public backButtonDelegate,
                     public pausebuttonDelegate,
                     public playButtonDelegate,
                     public playButtonForBrowserDelegate,
                     public playButtonForFavouriteDelegate,
                     public playButtonForHomeDelegate,
                     public playButtonForLocalDelegate
{
public:
    // One ordered list shared with the Rig's notification observers, so a test can compare the
    // exact order of delegate calls and notifications.
    QStringList log;
    void backButtonPressed() override { log << QStringLiteral("backButtonPressed"); }
    void backButtonPressedForHome() override { log << QStringLiteral("backButtonPressedForHome"); }
    void backButtonPressedForBrowser() override { log << QStringLiteral("backButtonPressedForBrowser"); }
    void backButtonPressedForLocal() override { log << QStringLiteral("backButtonPressedForLocal"); }
    void pauseButtonPressed() override { log << QStringLiteral("pauseButtonPressed"); }
    // Row-carrying calls log the row in brackets. playButtonPressed(2), for example, logs
    // "playButtonPressed(2)".
    void playButtonPressed(int row) override { log << QStringLiteral("playButtonPressed(%1)").arg(row); }
    void playButtonPressedForBrowser(int row) override
    {
        log << QStringLiteral("playButtonPressedForBrowser(%1)").arg(row);
    }
    void playButtonPressedForFavourite(int row) override
    {
        log << QStringLiteral("playButtonPressedForFavourite(%1)").arg(row);
    }
    void playButtonPressedForHome(int row) override
    {
        log << QStringLiteral("playButtonPressedForHome(%1)").arg(row);
    }
    void playButtonPressedForLocal(int row) override
    {
        log << QStringLiteral("playButtonPressedForLocal(%1)").arg(row);
    }
};

// The server must listen before its URL is read, since the URL carries its port. The API key set
// here is later expected back as the TX-API-KEY header of the listener report.
AppConfig configFor(TestHttpServer &server)
{
    server.listen();
    AppConfig c = AppConfig::fromFile(QString());
    c.apiBaseUrl = server.url(QStringLiteral("/API/"));
    c.apiKey = QStringLiteral("player-test-key");
    c.mapTileUrlTemplate.clear();
    return c;
}

// The app's objects as the composition root wires them, for one test.
struct Rig
{
    // Declaration order matters. dataDir comes before preferences, server before config, backend
    // and nowPlaying before player, and every service before services, which refers to them all.
    TempDataDir dataDir;
    TestHttpServer server;
    AppConfig config = configFor(server);
    SettingsPreferenceStore preferences{dataDir.filePath(QStringLiteral("preferences.ini"))};
    LibraryStore library{preferences};
    HttpClient http;
    Endpoints endpoints{config.apiBaseUrl, config.apiKey};
    FakeStreamBackend backend;
    RecordingNowPlaying nowPlaying;
    SharedPlayer player{backend, nowPlaying};
    RecordingAlertPresenter alerts;
    NoUrlOpener urls;
    LinuxAudioSession audioSession;
    NotificationCenter notifications;
    // The connectivity check is built with a probe that returns true.
    ConnectivityCheck connectivity{alerts, urls, [] { return true; }};
    LoggingReviewRequester review;
    Storyboard storyboard;
    MessageCenter messages;
    AppServices services{config, http, endpoints, library, player, alerts, urls, audioSession,
                         notifications, connectivity, review, storyboard, messages};

    // Seconds for the screen's labels; monotonic milliseconds for the sleep
    // countdown.
    double wallSeconds = 1'000'000.0;
    // Only the countdown reads this clock. wallSeconds feeds the storyboard's clock and the
    // elapsed labels.
    qint64 monoMs = 50'000;
    SleepCountdown countdown{notifications, nullptr, [this] { return monoMs; }};

    Opener opener;
    // Context object for the notification observers. It dies with the Rig, ending the
    // observations.
    QObject observerOwner;
    // Captures console output so tests can read lines and count messages such as "duplicate value
    // found".
    ConsoleCapture console;
    // The presenting screen that each opened player screen is shown on.
    std::unique_ptr<ViewController> host = std::make_unique<ViewController>();

    Rig()
    {
        ViewController::setAnimationsEnabled(false);
        // Any request without a scripted answer gets 200 with "{}", including the listener reports
        // the tests count.
        server.setDefaultResponse(ScriptedResponse{200, QByteArrayLiteral("{}")});
        storyboard.setServices(&services);
        storyboard.setSleepCountdown(&countdown);
        // The storyboard's clock is the Rig's wallSeconds. playPausePlay expects startTime to
        // equal this value at the moment the stream becomes ready.
        storyboard.setClock([this] { return wallSeconds; });
        // No microphone here: a recorder on no input device.
        storyboard.setRecorderFactory([this] {
            auto recorder = std::make_unique<Mp3Recorder>();
            recorder->setInputDevice(QAudioDevice());
            recorder->setDocumentsDirectory(dataDir.filePath(QStringLiteral("recordings")));
            return recorder;
        });
        // Both notification names are appended to opener.log when posted, so their order against
        // the delegate calls can be checked.
        for (const QString &name : {Notifications::PausePressedAtLiveFeed, Notifications::sleepNotification})
            notifications.addObserver(&observerOwner, name, [this, name] { opener.log << name; });
        host->resize(360, 640);
        host->show();
    }

    // A player screen for a complete feed, opened as a list screen opens it.
    LiveFeedViewController *open(const std::function<void(LiveFeedViewController &)> &setUp = {})
    {
        // The fields are filled as a list screen fills them. setUp runs after this, so it can
        // override or reset any field before present() builds the view.
        LiveFeedViewController *screen = storyboard.instantiateLiveFeedViewController();
        screen->id = QStringLiteral("4711");
        screen->channelTitle = QStringLiteral("Dallas Fire Dispatch");
        screen->location = QStringLiteral("Dallas");
        screen->listener = QStringLiteral("42");
        screen->streamURL = feedUrl;
        screen->department = QStringLiteral("Fire");
        screen->lat = 32.7767;
        screen->long_ = -96.797;
        screen->locationString = QStringLiteral("Texas");
        screen->backDelegate = &opener;
        if (setUp)
            setUp(*screen);
        host->present(screen, true);
        return screen;
    }

    // A recent for a different feed, so recents can be stored at load without containing the
    // screen's own feed.
    static Recent otherRecent()
    {
        Recent r;
        r.liveFeedName = QStringLiteral("Austin Police");
        r.liveFeedLocation = QStringLiteral("Austin");
        r.liveFeedType = QStringLiteral("Police");
        r.liveFeedUrl = QStringLiteral("http://127.0.0.1:9/austin");
        r.liveFeedListeners = QStringLiteral("7");
        r.liveFeedLattitude = QStringLiteral("30.2672");
        r.liveFeedLongitude = QStringLiteral("-97.7431");
        r.liveFeedCountry = QStringLiteral("Texas");
        return r;
    }

    // Counts recorded requests whose path ends in "saveListener", across all requests the test
    // server has received.
    int listenerReports() const
    {
        int n = 0;
        for (const RecordedRequest &r : server.requests())
            n += r.path.endsWith("saveListener") ? 1 : 0;
        return n;
    }
};

// Checks only the widget's own hidden flag, so it holds for children of a window that is not
// itself on screen.
bool shown(const QWidget *w)
{
    return !w->isHidden();
}

// Delivers pending deleteLater events so dismissed screens are destroyed and QPointers to them
// read null.
void deleteDismissed()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestLiveFeedViewController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void elapsedText_data();
    void elapsedText();
    void openingState_data();
    void openingState();
    void labelsAndMap_data();
    void labelsAndMap();
    void mapOfAFeedWithoutPosition_data();
    void mapOfAFeedWithoutPosition();
    void playPausePlay_data();
    void playPausePlay();
    void delegateCalls_data();
    void delegateCalls();
    void playWithoutStreamUrlDoesNothing();
    void panelSwitching();
    void recordPanelSwitching();
    void favouriteToggle_data();
    void favouriteToggle();
    void leaving_data();
    void leaving();
    void recordButtonVisibility_data();
    void recordButtonVisibility();
    void recordingWithoutMicrophone();
    void leavingWhileRecordingSavesWithoutAlert();
    void sleepSheetStartsCountdown_data();
    void sleepSheetStartsCountdown();
    void sleepSheetOff();
    void sleepCountdownEnd_data();
    void sleepCountdownEnd();
    void waveformLevelFeed();
    void streamThatCannotStart_data();
    void streamThatCannotStart();
    void streamLostWhilePlayingShowsStopped();
    void storyboardIdentifiers();
    void replayActsOnTheScreensFeedOnly();
    void layoutAtEveryWindowSize_data();
    void layoutAtEveryWindowSize();
};

// Format is hours:minutes:seconds:hundredths, with hundredths cut, not rounded: 3723.456 s gives
// 01:02:03:45, and 59.999 gives 59:99 rather than 01:00. Hours are not capped at two digits.
// Negative input and NaN show zero.
void TestLiveFeedViewController::elapsedText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << QStringLiteral("00:00:00:00");
    QTest::newRow("1 h 2 min 3.456 s") << 3723.456 << QStringLiteral("01:02:03:45");
    QTest::newRow("3 min 7.45 s") << 187.45 << QStringLiteral("00:03:07:45");
    QTest::newRow("just under a minute") << 59.999 << QStringLiteral("00:00:59:99");
    // 0.29 × 100 in double is 28.999999999999996, so a plain truncation of seconds × 100 would
    // give 28. The expected 29 rules that out.
    QTest::newRow("0.29 s is 29 hundredths") << 0.29 << QStringLiteral("00:00:00:29");
    QTest::newRow("exactly one hour") << 3600.0 << QStringLiteral("01:00:00:00");
    QTest::newRow("255 h 59 min 59.99 s") << (255 * 3600 + 59 * 60 + 59.99) << QStringLiteral("255:59:59:99");
    QTest::newRow("past 255 hours keeps counting") << 256 * 3600.0 << QStringLiteral("256:00:00:00");
    QTest::newRow("clock stepped back") << -5.0 << QStringLiteral("00:00:00:00");
    QTest::newRow("not a number") << std::nan("") << QStringLiteral("00:00:00:00");
}

void TestLiveFeedViewController::elapsedText()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(LiveFeedViewController::elapsedText(seconds), text);
}

// playButtonstate is optional. Absent and 0 are both expected to open on the play image with no
// waveform and no running timer.
void TestLiveFeedViewController::openingState_data()
{
    QTest::addColumn<std::optional<int>>("playButtonstate");
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("waveform");
    QTest::addColumn<QString>("labelAfter2_5s");
    QTest::newRow("absent") << std::optional<int>() << QStringLiteral("3-layers") << false
                            << QStringLiteral("00:00:00:00");
    QTest::newRow("0: not playing") << std::optional<int>(0) << QStringLiteral("3-layers") << false
                                    << QStringLiteral("00:00:00:00");
    // Opened as the feed playing now: pause image, waveform and running timer. After 2.5 s the
    // label reads 00:00:02:50.
    QTest::newRow("1: the feed playing now")
        << std::optional<int>(1) << QStringLiteral("6-layers") << true << QStringLiteral("00:00:02:50");
}

void TestLiveFeedViewController::openingState()
{
    QFETCH(std::optional<int>, playButtonstate);
    QFETCH(QString, image);
    QFETCH(bool, waveform);
    QFETCH(QString, labelAfter2_5s);

    Rig rig;
    LiveFeedViewController *screen = rig.open([&](LiveFeedViewController &s) {
        s.playButtonstate = playButtonstate;
    });

    QCOMPARE(screen->playButton->imageName(), image);
    QCOMPARE(shown(screen->siriWaveView), waveform);
    QCOMPARE(screen->playerTimer->isActive(), waveform);
    QCOMPARE(screen->timerLabel->text(), QStringLiteral("00:00:00:00"));
    // Hundredths, redrawn every other display frame, never more often
    // than every 10 ms.
    QVERIFY(screen->playerTimer->interval() >= 10 && screen->playerTimer->interval() <= 40);

    // The wall clock moves instead of waiting. playTimer() is called by hand, and only when the
    // screen's timer runs; otherwise the label stays at zero.
    rig.wallSeconds += 2.5;
    if (screen->playerTimer->isActive())
        screen->playTimer();
    QCOMPARE(screen->timerLabel->text(), labelAfter2_5s);

    // The main panel at load; the other panels closed, buttons gray.
    QVERIFY(shown(screen->liveFeedTopView));
    QVERIFY(screen->mapView->isHidden());
    QVERIFY(screen->recordView->isHidden());
    QCOMPARE(screen->recordStartButton->imageName(), QStringLiteral("record-layers"));
    for (ImageButton *b : {screen->locationButton, screen->recordButton, screen->favouriteButton,
                           screen->sleepButton})
        QCOMPARE(b->tintColor(), Palette::standardGray);
    QCOMPARE(screen->titleLabel->palette().color(QPalette::WindowText), Palette::highlightOrange);
    QCOMPARE(screen->streamSession()->hud().text(), QStringLiteral("Loading"));
    // Opening alone sets the audio session to play-and-record with output to the speaker.
    QCOMPARE(rig.audioSession.category(), AudioSession::Category::PlayAndRecord);
    QCOMPARE(rig.audioSession.outputOverride(), AudioSession::OutputPort::Speaker);

    // Opening alone sends, starts and stores nothing.
    QTest::qWait(50);
    QCOMPARE(rig.listenerReports(), 0);
    QCOMPARE(rig.backend.playerCount(), 0);
    QVERIFY(!rig.library.hasStoredRecents());
    QVERIFY(rig.opener.log.isEmpty());

    // Every outlet is reachable by its name.
    for (const char *name : {"liveFeedTopView", "siriWaveView", "mapView", "recordView",
                             "recordStartButton", "recortTimerLabel", "playButton", "favouriteButton",
                             "sleepButton", "recordButton", "locationButton", "titleLabel",
                             "timerLabel", "channelTitlelabel", "locationLabel", "countrylabel",
                             "listenerlabel", "backButton"})
        QVERIFY2(screen->findChild<QWidget *>(QLatin1String(name)), name);
}

void TestLiveFeedViewController::labelsAndMap_data()
{
    QTest::addColumn<bool>("complete");
    QTest::newRow("all fields") << true;
    QTest::newRow("fields absent") << false;
}

void TestLiveFeedViewController::labelsAndMap()
{
    QFETCH(bool, complete);
    Rig rig;
    // Without the optional fields, the coordinates and location string are set to the storyboard's
    // fallback values (33.006198, -96.550277, "...") seen in storyboardIdentifiers.
    LiveFeedViewController *screen = rig.open([&](LiveFeedViewController &s) {
        if (!complete) {
            s.channelTitle.reset();
            s.listener.reset();
            s.location.reset();
            s.lat = 33.006198;
            s.long_ = -96.550277;
            s.locationString = QStringLiteral("...");
        }
    });

    // Absent optionals leave their labels empty. countrylabel shows location and locationLabel
    // shows locationString, whatever their names suggest.
    QCOMPARE(screen->channelTitlelabel->text(), complete ? QStringLiteral("Dallas Fire Dispatch") : QString());
    QCOMPARE(screen->listenerlabel->text(), complete ? QStringLiteral("42") : QString());
    QCOMPARE(screen->countrylabel->text(), complete ? QStringLiteral("Dallas") : QString());
    QCOMPARE(screen->locationLabel->text(), complete ? QStringLiteral("Texas") : QStringLiteral("..."));

    const double lat = complete ? 32.7767 : 33.006198;
    const double lon = complete ? -96.797 : -96.550277;
    QCOMPARE(screen->mapView->latitude(), lat);
    QCOMPARE(screen->mapView->longitude(), lon);
    // The map is centred on the screen's coordinates with a 0.005 span both ways and a pin, even
    // at the fallback place.
    QCOMPARE(screen->mapView->latitudeSpan(), 0.005);
    QCOMPARE(screen->mapView->longitudeSpan(), 0.005);
    QVERIFY(screen->mapView->hasPin());
    QCOMPARE(screen->mapView->cornerRadius(), 5.0);
}

// The feed's coordinates as a list hands them over: a feed without a
// position gets no pin at the list's fallback place, but the words.
void TestLiveFeedViewController::mapOfAFeedWithoutPosition_data()
{
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<bool>("pin");
    QTest::newRow("a place") << QStringLiteral("32.7767") << QStringLiteral("-96.797") << true;
    // "0","0" is treated as no position, the same as empty or non-numeric strings.
    QTest::newRow("0,0: a call feed whose uploader gave none") << QStringLiteral("0") << QStringLiteral("0") << false;
    QTest::newRow("no coordinates") << QString() << QString() << false;
    QTest::newRow("not numbers") << QStringLiteral("n/a") << QStringLiteral("n/a") << false;
}

void TestLiveFeedViewController::mapOfAFeedWithoutPosition()
{
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(bool, pin);
    Rig rig;
    LiveFeedViewController *screen = rig.open([&](LiveFeedViewController &s) {
        Feed feed;
        feed.title = QStringLiteral("Calls of Talkgroup 7");
        feed.streamUrl = QStringLiteral("http://127.0.0.1:9/calls-7");
        feed.latitude = latitude;
        feed.longitude = longitude;
        // setFeed is given a fallback position. A feed without its own position must not be pinned
        // there, and the map shows the notice instead.
        s.setFeed(feed, 33.1795213, -96.4929797);
    });
    screen->locationButton->click();
    QVERIFY(shown(screen->mapView));
    QCOMPARE(screen->mapView->hasPin(), pin);
    QCOMPARE(screen->mapView->hasPosition(), pin);
    auto *notice = screen->mapView->findChild<QLabel *>(QStringLiteral("mapNoticeLabel"));
    QVERIFY(notice);
    // The notice is shown with exactly this text when there is no pin, and not otherwise.
    QCOMPARE(shown(notice) && notice->text() == QStringLiteral("No position for this feed"), !pin);
    if (pin)
        QCOMPARE(screen->mapView->latitude(), 32.7767);
}

// feedId is the value expected in the listener report. An absent id reports "0", the same as the
// home default id.
void TestLiveFeedViewController::playPausePlay_data()
{
    QTest::addColumn<std::optional<QString>>("id");
    QTest::addColumn<QByteArray>("feedId");
    QTest::addColumn<bool>("recentsAtLoad");
    QTest::newRow("feeds list id, fresh install")
        << std::optional<QString>(QStringLiteral("4711")) << QByteArray("4711") << false;
    QTest::newRow("feeds list id, recents stored")
        << std::optional<QString>(QStringLiteral("4711")) << QByteArray("4711") << true;
    QTest::newRow("home default id") << std::optional<QString>(QStringLiteral("0")) << QByteArray("0") << true;
    QTest::newRow("id absent") << std::optional<QString>() << QByteArray("0") << false;
}

void TestLiveFeedViewController::playPausePlay()
{
    QFETCH(std::optional<QString>, id);
    QFETCH(QByteArray, feedId);
    QFETCH(bool, recentsAtLoad);

    Rig rig;
    if (recentsAtLoad)
        rig.library.recordRecent(Rig::otherRecent(), false);
    LiveFeedViewController *screen = rig.open([&](LiveFeedViewController &s) { s.id = id; });
    // recentFlag is 1 when recents existed at load and 0 on a fresh install.
    QCOMPARE(screen->recentFlag, recentsAtLoad ? 1 : 0);
    // Cleared after opening, so the later count of "duplicate value found" covers only the play
    // presses.
    rig.console.clear();

    // Play: report, notification, a new stream, pause image at once.
    screen->playButton->click();
    // With no delegates set, the first play logs only the notification.
    QCOMPARE(rig.opener.log, QStringList{Notifications::PausePressedAtLiveFeed});
    QCOMPARE(rig.backend.playerCount(), 1);
    QCOMPARE(rig.backend.lastPlayer()->url(), QUrl(feedUrl));
    // The pause image appears at the press. The waveform and elapsed timer wait for the stream to
    // become ready.
    QCOMPARE(screen->playButton->imageName(), QStringLiteral("6-layers"));
    QVERIFY(screen->siriWaveView->isHidden());
    QVERIFY(!screen->playerTimer->isActive());
    QCOMPARE(screen->streamSession()->channelNameToShow, std::optional<QString>(QStringLiteral("Dallas Fire Dispatch")));
    QVERIFY(screen->items.has_value());
    QCOMPARE(screen->items->liveFeedName, std::optional<QString>(QStringLiteral("Dallas Fire Dispatch")));
    // The screen's item is stored as the newest recent.
    QCOMPARE(rig.library.loadRecents().records.constLast(), *screen->items);

    // The listener report is a POST whose form body carries feedId and whose header carries the
    // configured key.
    QVERIFY(rig.server.waitForRequests(1));
    const RecordedRequest report = rig.server.requests().constFirst();
    QCOMPARE(report.method, QByteArray("POST"));
    QVERIFY(report.path.endsWith("saveListener"));
    QCOMPARE(report.header("TX-API-KEY"), QByteArray("player-test-key"));
    QCOMPARE(QUrlQuery(QString::fromUtf8(report.body)).queryItemValue(QStringLiteral("feedId")),
             QString::fromUtf8(feedId));

    // Ready: waveform, elapsed timer from now.
    rig.wallSeconds += 3.0;
    rig.backend.lastPlayer()->setStatus(1);
    QVERIFY(shown(screen->siriWaveView));
    QVERIFY(screen->playerTimer->isActive());
    // startTime is the wall time at ready, 3 s after the press, not the time of the press.
    QCOMPARE(screen->startTime, rig.wallSeconds);
    QCOMPARE(rig.nowPlaying.info()->title, QStringLiteral("Dallas Fire Dispatch"));
    // 61.25 s after ready, the label reads 00:01:01:25.
    rig.wallSeconds += 61.25;
    screen->playTimer();
    QCOMPARE(screen->timerLabel->text(), QStringLiteral("00:01:01:25"));

    // Pause.
    screen->playButton->click();
    QCOMPARE(rig.opener.log.count(Notifications::PausePressedAtLiveFeed), 2);
    QCOMPARE(screen->playButton->imageName(), QStringLiteral("3-layers"));
    QVERIFY(screen->siriWaveView->isHidden());
    QVERIFY(!screen->playerTimer->isActive());
    QVERIFY(!rig.player.isSharedPlayerPlaying());
    // Pausing pauses the fake player once and sends no further listener report.
    QCOMPARE(rig.backend.lastPlayer()->pauseCount(), 1);
    QCOMPARE(rig.listenerReports(), 1);

    // Play again: a new stream, another report, recents asked again.
    const int recentsBefore = int(rig.library.loadRecents().records.size());
    screen->playButton->click();
    QCOMPARE(rig.backend.playerCount(), 2);
    // The second play creates a new player and releases the first.
    QVERIFY(rig.backend.players().constFirst()->isReleased());
    QCOMPARE(rig.opener.log.count(Notifications::PausePressedAtLiveFeed), 3);
    QVERIFY(rig.server.waitForRequests(2));
    QCOMPARE(rig.listenerReports(), 2);
    // The same feed is never listed twice, whatever the screen's flag said.
    QCOMPARE(rig.console.count(QStringLiteral("duplicate value found")), 1);
    QCOMPARE(int(rig.library.loadRecents().records.size()), recentsBefore);
}

// delegates is a space-separated set of which delegates to attach. "playing" opens with
// playButtonstate 1, and "pause" attaches the pause delegate.
void TestLiveFeedViewController::delegateCalls_data()
{
    QTest::addColumn<QString>("delegates");
    QTest::addColumn<std::optional<int>>("row");
    QTest::addColumn<QStringList>("expected");

    const QString pressed = Notifications::PausePressedAtLiveFeed;
    // The expected call order comes from the screen, not from the string. Delegates are attached
    // by contains() checks, so the order in the string has no effect.
    QTest::newRow("every play delegate, in order")
        << QStringLiteral("top100 browse local home fav") << std::optional<int>(2)
        << QStringList{pressed, QStringLiteral("playButtonPressed(2)"),
                       QStringLiteral("playButtonPressedForBrowser(2)"),
                       QStringLiteral("playButtonPressedForLocal(2)"),
                       QStringLiteral("playButtonPressedForHome(2)"),
                       QStringLiteral("playButtonPressedForFavourite(2)")};
    QTest::newRow("home") << QStringLiteral("home") << std::optional<int>(0)
                          << QStringList{pressed, QStringLiteral("playButtonPressedForHome(0)")};
    QTest::newRow("local") << QStringLiteral("local") << std::optional<int>(17)
                           << QStringList{pressed, QStringLiteral("playButtonPressedForLocal(17)")};
    // Without selectedIndexPath no play delegate is called, only the notification is posted.
    QTest::newRow("play delegate without a row") << QStringLiteral("top100") << std::optional<int>()
                                                 << QStringList{pressed};
    // Opened playing, the pause delegate is called before the notification. Opened paused, it is
    // not called at all.
    QTest::newRow("pause delegate, opened playing")
        << QStringLiteral("pause playing") << std::optional<int>()
        << QStringList{QStringLiteral("pauseButtonPressed"), pressed};
    QTest::newRow("pause delegate, opened paused: play tells nobody")
        << QStringLiteral("pause") << std::optional<int>() << QStringList{pressed};
    QTest::newRow("back delegate only, opened playing")
        << QStringLiteral("playing") << std::optional<int>() << QStringList{pressed};
}

void TestLiveFeedViewController::delegateCalls()
{
    QFETCH(QString, delegates);
    QFETCH(std::optional<int>, row);
    QFETCH(QStringList, expected);

    Rig rig;
    // Words of the data string become the set checked by contains().
    const QStringList set = delegates.split(QLatin1Char(' '));
    LiveFeedViewController *screen = rig.open([&](LiveFeedViewController &s) {
        s.selectedIndexPath = row;
        s.playButtonstate = set.contains(QStringLiteral("playing")) ? 1 : 0;
        if (set.contains(QStringLiteral("top100")))
            s.playDelegate = &rig.opener;
        if (set.contains(QStringLiteral("browse")))
            s.playBrowserDelegate = &rig.opener;
        if (set.contains(QStringLiteral("local")))
            s.playLocalDelegate = &rig.opener;
        if (set.contains(QStringLiteral("home")))
            s.playHomebuttonDelegate = &rig.opener;
        if (set.contains(QStringLiteral("fav")))
            s.playFavouriteDelegate = &rig.opener;
        if (set.contains(QStringLiteral("pause")))
            s.pausedelegate = &rig.opener;
    });
    screen->playAction();
    QCOMPARE(rig.opener.log, expected);
}

// ignoreMessage makes the test fail unless this warning appears. With no stream URL, nothing is
// created, reported, stored or logged.
void TestLiveFeedViewController::playWithoutStreamUrlDoesNothing()
{
    Rig rig;
    LiveFeedViewController *screen = rig.open([&](LiveFeedViewController &s) {
        s.streamURL.reset();
        s.selectedIndexPath = 1;
        s.playHomebuttonDelegate = &rig.opener;
    });
    QTest::ignoreMessage(QtWarningMsg, "play pressed on a player screen without a stream URL");
    screen->playAction();
    QCOMPARE(screen->playButton->imageName(), QStringLiteral("3-layers"));
    QCOMPARE(rig.backend.playerCount(), 0);
    QVERIFY(rig.opener.log.isEmpty());
    QVERIFY(!rig.library.hasStoredRecents());
    QTest::qWait(50);
    QCOMPARE(rig.listenerReports(), 0);
}

void TestLiveFeedViewController::panelSwitching()
{
    Rig rig;
    LiveFeedViewController *screen = rig.open([](LiveFeedViewController &s) { s.playButtonstate = 1; });

    // Map opens.
    screen->locationButton->click();
    // The tags record which panel is open: 1 open, 0 closed. Opening the map leaves the record tag
    // at 0.
    QCOMPARE(screen->locationButtonTag, std::optional<int>(1));
    QCOMPARE(screen->recordButtonTag, std::optional<int>(0));
    QVERIFY(shown(screen->mapView));
    QVERIFY(screen->liveFeedTopView->isHidden());
    QVERIFY(screen->siriWaveView->isHidden());
    QVERIFY(screen->recordView->isHidden());
    QCOMPARE(screen->locationButton->tintColor(), Palette::highlightOrange);
    QCOMPARE(screen->sleepButton->tintColor(), Palette::standardGray);

    // Favourite keeps the map up.
    screen->favouriteButton->click();
    QVERIFY(shown(screen->mapView));
    QVERIFY(screen->liveFeedTopView->isHidden());

    // Sleep returns to the main panel, keeps the tags and shows the sheet.
    screen->sleepButton->click();
    QVERIFY(screen->mapView->isHidden());
    QVERIFY(shown(screen->liveFeedTopView));
    QVERIFY(shown(screen->siriWaveView)); // the pause image is up
    QCOMPARE(screen->locationButtonTag, std::optional<int>(1));
    QCOMPARE(screen->sleepButton->tintColor(), Palette::highlightOrange);
    QCOMPARE(screen->locationButton->tintColor(), Palette::standardGray);
    auto *sheet = screen->findChild<SleepTimerViewController *>();
    QVERIFY(sheet);
    QVERIFY(shown(sheet));
    // The sheet reports back to the screen. The cross button closes it without starting the
    // countdown and greys the moon.
    QCOMPARE(sheet->sleepTimerDelegate, static_cast<sleeptimer *>(screen));
    sheet->crossButtonPressed();
    QCOMPARE(screen->sleepButton->tintColor(), Palette::standardGray);
    QVERIFY(!rig.countdown.isRunning());

    // The map button still means "close".
    screen->locationButton->click();
    QCOMPARE(screen->locationButtonTag, std::optional<int>(0));
    QVERIFY(screen->mapView->isHidden());
    QVERIFY(shown(screen->liveFeedTopView));
    QVERIFY(shown(screen->siriWaveView));
    QCOMPARE(screen->locationButton->tintColor(), Palette::standardGray);

    // Paused: the main panel comes back without the waveform.
    screen->playAction();
    screen->locationButton->click();
    screen->locationButton->click();
    QVERIFY(shown(screen->liveFeedTopView));
    QVERIFY(screen->siriWaveView->isHidden());
}

void TestLiveFeedViewController::recordPanelSwitching()
{
    Rig rig;
    // showAfter makes the record button shown, as recordButtonVisibility checks.
    rig.library.setShowAfter(true);
    LiveFeedViewController *screen = rig.open();

    // The record panel replaces an open map and sets the location tag to 0.
    screen->locationButton->click();
    screen->recordButton->click();
    QCOMPARE(screen->locationButtonTag, std::optional<int>(0));
    QCOMPARE(screen->recordButtonTag, std::optional<int>(1));
    QVERIFY(shown(screen->recordView));
    QVERIFY(screen->mapView->isHidden());
    QVERIFY(shown(screen->liveFeedTopView));
    QVERIFY(screen->siriWaveView->isHidden()); // nothing plays
    QCOMPARE(screen->recordButton->tintColor(), Palette::highlightOrange);
    QCOMPARE(screen->locationButton->tintColor(), Palette::standardGray);

    // The map from the record panel, then closing it, leaves the record tag 0.
    screen->locationButton->click();
    QCOMPARE(screen->recordButtonTag, std::optional<int>(0));
    QVERIFY(screen->recordView->isHidden());
    screen->locationButton->click();
    QVERIFY(screen->recordView->isHidden());

    // Two presses open and close the record panel.
    screen->recordButton->click();
    screen->recordButton->click();
    QCOMPARE(screen->recordButtonTag, std::optional<int>(0));
    QVERIFY(screen->recordView->isHidden());
    QCOMPARE(screen->recordButton->tintColor(), Palette::standardGray);
}

void TestLiveFeedViewController::favouriteToggle_data()
{
    QTest::addColumn<bool>("storedBefore");
    QTest::addColumn<bool>("complete");
    QTest::newRow("fresh install") << false << true;
    QTest::newRow("already a favourite") << true << true;
    // With department reset the screen cannot build a complete favourite. The button still turns
    // orange, but nothing is stored and item stays empty.
    QTest::newRow("fields missing: nothing stored") << false << false;
}

void TestLiveFeedViewController::favouriteToggle()
{
    QFETCH(bool, storedBefore);
    QFETCH(bool, complete);

    Rig rig;
    const QString title = QStringLiteral("Dallas Fire Dispatch");
    LiveFeedViewController *screen = rig.open([&](LiveFeedViewController &s) {
        if (!complete)
            s.department.reset();
    });
    // A favourite made by the screen is stored, then the screen is dismissed and reopened, so
    // favFlag and the tint are read at load.
    if (storedBefore) {
        rig.library.addFavourite(*screen->makeFavourite(), false);
        screen->dismiss(false);
        deleteDismissed();
        screen = rig.open();
        QCOMPARE(screen->favFlag, 1);
        QCOMPARE(screen->favouriteButton->tintColor(), Palette::highlightOrange);
    } else {
        QCOMPARE(screen->favFlag, 0);
        QCOMPARE(screen->favouriteButton->tintColor(), Palette::standardGray);
    }

    // Reads the names back from the library, so the checks see what was stored rather than the
    // screen's state.
    const auto storedNames = [&] {
        QStringList names;
        for (const Favourite &f : rig.library.loadFavourites().records)
            names << f.liveFeedName.value_or(QString());
        return names;
    };

    // With the favourite already stored, one press removes it and greys the button.
    screen->favouriteButton->click();
    if (storedBefore) {
        QCOMPARE(screen->favouriteButton->tintColor(), Palette::standardGray);
        QVERIFY(!storedNames().contains(title));
        return;
    }
    QCOMPARE(screen->favouriteButton->tintColor(), Palette::highlightOrange);
    QCOMPARE(storedNames().contains(title), complete);
    QCOMPARE(screen->item.has_value(), complete);

    screen->favouriteButton->click();
    QCOMPARE(screen->favouriteButton->tintColor(), Palette::standardGray);
    QVERIFY(!storedNames().contains(title));

    // Coming back shows the stored state.
    screen->dismiss(false);
    deleteDismissed();
    screen = rig.open();
    QCOMPARE(screen->favouriteButton->tintColor(), Palette::standardGray);
}

void TestLiveFeedViewController::leaving_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("expected");
    const QStringList four{QStringLiteral("backButtonPressed"), QStringLiteral("backButtonPressedForHome"),
                           QStringLiteral("backButtonPressedForBrowser"),
                           QStringLiteral("backButtonPressedForLocal")};
    // Leaving from the screen logs the first three back calls, then all four again during the
    // dismissal, seven entries in all. A dismissal the screen did not start logs the four once.
    QTest::newRow("back button: three, then four") << QStringLiteral("button") << (four.mid(0, 3) + four);
    // The desktop's ways back act as the back button.
    QTest::newRow("Escape") << QStringLiteral("escape") << (four.mid(0, 3) + four);
    QTest::newRow("Backspace") << QStringLiteral("backspace") << (four.mid(0, 3) + four);
    QTest::newRow("Alt+Left") << QStringLiteral("alt-left") << (four.mid(0, 3) + four);
    QTest::newRow("closed by the opener: four") << QStringLiteral("opener") << four;
}

void TestLiveFeedViewController::leaving()
{
    QFETCH(QString, how);
    QFETCH(QStringList, expected);

    Rig rig;
    QPointer<LiveFeedViewController> screen = rig.open();
    // The feed is started and made ready before the log is cleared, so only the calls made by
    // leaving are compared.
    screen->playAction();
    rig.backend.lastPlayer()->setStatus(1);
    rig.opener.log.clear();

    if (how == QLatin1String("button"))
        screen->backButton->click();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(screen.data(), Qt::Key_Escape);
    else if (how == QLatin1String("backspace"))
        QTest::keyClick(screen.data(), Qt::Key_Backspace);
    else if (how == QLatin1String("alt-left"))
        QTest::keyClick(screen.data(), Qt::Key_Left, Qt::AltModifier);
    else
        screen->dismiss(true);
    QCOMPARE(rig.opener.log, expected);
    QCOMPARE(rig.host->presentedViewController(), nullptr);
    deleteDismissed();
    // After deferred deletes the screen is gone, yet the shared player still plays.
    QVERIFY(screen.isNull());
    // Playback goes on.
    QVERIFY(rig.player.isSharedPlayerPlaying());
}

void TestLiveFeedViewController::recordButtonVisibility_data()
{
    QTest::addColumn<bool>("showAfter");
    QTest::newRow("off") << false;
    QTest::newRow("on") << true;
}

void TestLiveFeedViewController::recordButtonVisibility()
{
    QFETCH(bool, showAfter);
    Rig rig;
    rig.library.setShowAfter(showAfter);
    LiveFeedViewController *screen = rig.open();
    QCOMPARE(shown(screen->recordButton), showAfter);
    // The recorder is created only when the record button is shown. Without a microphone it stays
    // unprepared.
    QCOMPARE(screen->recorder() != nullptr, showAfter);
    if (showAfter)
        QVERIFY(!screen->recorder()->isPrepared()); // no microphone here
}

void TestLiveFeedViewController::recordingWithoutMicrophone()
{
    Rig rig;
    rig.library.setShowAfter(true);
    LiveFeedViewController *screen = rig.open([](LiveFeedViewController &s) { s.playButtonstate = 1; });
    screen->recordButton->click();
    // Cleared after the record panel opens, so only the start press's console line is compared.
    rig.console.clear();

    // Said at the press, not at a stop: no recording state, no timer.
    screen->recordStartButton->click();
    // The press logs one line and changes nothing else: start image, buttons shown and enabled, no
    // record timer.
    QCOMPARE(rig.console.lines(), QStringList{QStringLiteral("record tapped >>>>>>>")});
    QCOMPARE(screen->recordStartButton->imageName(), QStringLiteral("record-layers"));
    QVERIFY(shown(screen->locationButton));
    QVERIFY(shown(screen->sleepButton));
    QVERIFY(shown(screen->favouriteButton));
    QVERIFY(screen->recordButton->isEnabled());
    QVERIFY(!screen->recordTimer->isActive());
    // One alert names the missing microphone. After OK, the message center shows the NoMicrophone
    // cause.
    QCOMPARE(rig.alerts.alerts().size(), 1);
    QVERIFY(rig.alerts.last().message.contains(QStringLiteral("No microphone was found")));
    QVERIFY(rig.alerts.press(QStringLiteral("OK")));
    QVERIFY(rig.messages.isVisible(MessageCenter::Cause::NoMicrophone));

    // A second press asks again (and fails again) rather than being stuck.
    screen->recordStartButton->click();
    QCOMPARE(rig.alerts.alerts().size(), 2);
    QCOMPARE(screen->recordStartButton->imageName(), QStringLiteral("record-layers"));
}

void TestLiveFeedViewController::leavingWhileRecordingSavesWithoutAlert()
{
    Rig rig;
    rig.library.setShowAfter(true);
    QPointer<LiveFeedViewController> screen = rig.open();
    screen->recordButton->click();
    screen->recordStartButton->click();
    // No microphone in this rig: the press said so; leaving adds nothing.
    rig.alerts.clear();
    screen->backButton->click();
    deleteDismissed();
    QVERIFY(screen.isNull());
    QVERIFY(rig.alerts.isEmpty());
}

void TestLiveFeedViewController::sleepSheetStartsCountdown_data()
{
    QTest::addColumn<int>("pickRow");
    QTest::addColumn<int>("seconds");
    // Row -1 means no row is picked, leaving the sheet's 30-minute default. Row 0 gives 600 s and
    // row 5 gives 3600 s.
    QTest::newRow("untouched: 30 minutes") << -1 << 1800;
    QTest::newRow("10 minutes") << 0 << 600;
    QTest::newRow("60 minutes") << 5 << 3600;
}

void TestLiveFeedViewController::sleepSheetStartsCountdown()
{
    QFETCH(int, pickRow);
    QFETCH(int, seconds);
    Rig rig;
    LiveFeedViewController *screen = rig.open();
    screen->sleepButton->click();
    auto *sheet = screen->findChild<SleepTimerViewController *>();
    QVERIFY(sheet);
    if (pickRow >= 0)
        sheet->didSelectRow(pickRow);
    sheet->applyButtonPressed();
    QVERIFY(rig.countdown.isRunning());
    QCOMPARE(screen->secondsRemaining(), seconds);
    // The moon says a countdown runs, and how long is left.
    QCOMPARE(screen->sleepButton->tintColor(), Palette::highlightOrange);
    // Minutes in the tooltip are seconds / 60; 1800 s reads "30 minutes left".
    QCOMPARE(screen->sleepButton->toolTip(), QStringLiteral("Sleep timer: %1 minutes left").arg(seconds / 60));
    QCOMPARE(screen->sleepButton->accessibleDescription(), screen->sleepButton->toolTip());
    // ... and beside it, not only in a tooltip.
    QVERIFY(screen->sleepTimeLeftLabel->isVisibleTo(screen));
    QCOMPARE(screen->sleepTimeLeftLabel->text(), QStringLiteral("%1 min").arg(seconds / 60));

    // Opened again, the sheet shows the running choice; Escape closes it and
    // the countdown goes on.
    deleteDismissed();
    screen->sleepButton->click();
    auto *again = screen->findChild<SleepTimerViewController *>();
    QVERIFY(again);
    // The sheet holds minutes, not seconds: 1800 s shows as 30.
    QCOMPARE(again->secondsRemaining, seconds / 60);
    QTest::keyClick(again->picker, Qt::Key_Escape);
    QVERIFY(!again->isVisible());
    QVERIFY(rig.countdown.isRunning());
    QCOMPARE(screen->sleepButton->tintColor(), Palette::highlightOrange);

    // One second before the end nothing has happened yet.
    rig.monoMs += qint64(seconds - 1) * 1000;
    screen->decrementTimer();
    QCOMPARE(screen->secondsRemaining(), 1);
    QVERIFY(!rig.opener.log.contains(Notifications::sleepNotification));
    // The final second ends the countdown: grey moon and hidden time label.
    rig.monoMs += 1000;
    screen->decrementTimer();
    QCOMPARE(screen->sleepButton->tintColor(), Palette::standardGray);
    QVERIFY(!screen->sleepTimeLeftLabel->isVisibleTo(screen));
}

// "Off" on the sheet stops a running countdown: the moon goes grey, the time
// left goes, and the feed plays on past the old end.
void TestLiveFeedViewController::sleepSheetOff()
{
    Rig rig;
    LiveFeedViewController *screen = rig.open();
    screen->playAction();
    rig.backend.lastPlayer()->setStatus(1);
    // A 10-minute countdown with 61 s gone leaves 539 s, which the label shows as "9 min".
    screen->sleepTimerSet(10);
    rig.monoMs += 61 * 1000;
    screen->decrementTimer();
    QCOMPARE(screen->sleepTimeLeftLabel->text(), QStringLiteral("9 min"));

    screen->sleepButton->click();
    auto *sheet = screen->findChild<SleepTimerViewController *>();
    QVERIFY(sheet);
    // Off is enabled while a countdown runs, and disabled on a sheet opened after it stops.
    QVERIFY(sheet->offButton->isEnabled());
    sheet->offButton->click();
    QVERIFY(!rig.countdown.isRunning());
    QCOMPARE(screen->sleepButton->tintColor(), Palette::standardGray);
    QVERIFY(!screen->sleepTimeLeftLabel->isVisibleTo(screen));
    // An hour past the old end, a tick neither pauses nor posts the sleep notification.
    rig.monoMs += 3600 * 1000;
    screen->decrementTimer();
    QVERIFY(rig.player.isSharedPlayerPlaying());
    QVERIFY(!rig.opener.log.contains(Notifications::sleepNotification));

    deleteDismissed();
    screen->sleepButton->click();
    sheet = screen->findChild<SleepTimerViewController *>();
    QVERIFY(sheet);
    QVERIFY(!sheet->offButton->isEnabled());
}

void TestLiveFeedViewController::sleepCountdownEnd_data()
{
    QTest::addColumn<bool>("leaveFirst");
    QTest::newRow("screen still shown") << false;
    QTest::newRow("left with the back button") << true;
}

void TestLiveFeedViewController::sleepCountdownEnd()
{
    QFETCH(bool, leaveFirst);
    Rig rig;
    QPointer<LiveFeedViewController> screen = rig.open();
    screen->playAction();
    rig.backend.lastPlayer()->setStatus(1);
    QVERIFY(rig.player.isSharedPlayerPlaying());

    // A later duration replaces an earlier one.
    screen->sleepTimerSet(60);
    screen->sleepTimerSet(10);
    // The countdown belongs to the Rig, so it can end after the screen is gone.
    if (leaveFirst) {
        screen->backButton->click();
        deleteDismissed();
        QVERIFY(screen.isNull());
    }
    rig.opener.log.clear();

    rig.monoMs += 600'000;
    // The tick goes through the screen when it still exists, or straight to the countdown
    // otherwise.
    if (screen)
        screen->decrementTimer();
    else
        rig.countdown.decrementTimer();

    // The end posts one sleep notification, stops the countdown, pauses the fake player once and
    // leaves nothing presented, whether or not the screen was still up.
    QCOMPARE(rig.opener.log.count(Notifications::sleepNotification), 1);
    QVERIFY(!rig.countdown.isRunning());
    QVERIFY(!rig.player.isSharedPlayerPlaying());
    QCOMPARE(rig.backend.lastPlayer()->pauseCount(), 1);
    QCOMPARE(rig.host->presentedViewController(), nullptr);
    if (!leaveFirst) {
        // Dismissed by the countdown: all four back operations.
        QCOMPARE(rig.opener.log.count(QStringLiteral("backButtonPressedForLocal")), 1);
        QVERIFY(screen);
        QCOMPARE(screen->playButton->imageName(), QStringLiteral("3-layers"));
        QVERIFY(screen->siriWaveView->isHidden());
        deleteDismissed();
        QVERIFY(screen.isNull());
    }
}

void TestLiveFeedViewController::waveformLevelFeed()
{
    Rig rig;
    LiveFeedViewController *screen = rig.open();
    // The amplitude starts at 0 and must reach 5.0 within 2 s.
    screen->siriWaveView->amplitude = 0.0;
    // Starting from level 1.0 the level stays 1.0: amplitude 5.
    QTRY_COMPARE_WITH_TIMEOUT(screen->siriWaveView->amplitude, 5.0, 2000);
}

void TestLiveFeedViewController::streamThatCannotStart_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("imageAfter");
    // Nothing plays after either: the button follows the shared player (a
    // start that ended unknown is paused by its session).
    QTest::newRow("failed") << 2 << QStringLiteral("3-layers");
    QTest::newRow("unknown") << 0 << QStringLiteral("3-layers");
}

void TestLiveFeedViewController::streamThatCannotStart()
{
    QFETCH(int, status);
    QFETCH(QString, imageAfter);
    Rig rig;
    QPointer<LiveFeedViewController> screen = rig.open();
    screen->playAction();
    rig.backend.lastPlayer()->setStatus(status);
    QCOMPARE(rig.alerts.alerts().size(), 1);
    QCOMPARE(rig.alerts.last().title, QStringLiteral("Error!"));
    QVERIFY(rig.alerts.press(QStringLiteral("OK")));
    // No waveform or elapsed timer for a stream that never became ready; the
    // screen stays up and play starts the stream again.
    QVERIFY(screen);
    QVERIFY(screen->siriWaveView->isHidden());
    QVERIFY(!screen->playerTimer->isActive());
    QCOMPARE(screen->playButton->imageName(), imageAfter);
    if (imageAfter == QLatin1String("6-layers"))
        screen->playAction(); // pause image up: this is the pause
    // A play press after the failure creates a second fake player.
    screen->playAction();
    QCOMPARE(rig.backend.playerCount(), 2);
}

void TestLiveFeedViewController::streamLostWhilePlayingShowsStopped()
{
    Rig rig;
    QPointer<LiveFeedViewController> screen = rig.open();
    screen->playAction();
    rig.backend.lastPlayer()->setStatus(1);
    QCOMPARE(screen->playButton->imageName(), QStringLiteral("6-layers"));
    QVERIFY(screen->playerTimer->isActive());

    // Every reconnect try spent: the app posts this once.
    rig.backend.lastPlayer()->setRate(0);
    rig.notifications.post(Notifications::streamFailedNotification);
    QCOMPARE(screen->playButton->imageName(), QStringLiteral("3-layers"));
    QVERIFY(!screen->playerTimer->isActive());
    QVERIFY(screen->siriWaveView->isHidden());
    screen->playAction();
    QCOMPARE(rig.backend.playerCount(), 2);
}

// The storyboard is named "Main". A screen built by identifier gets the fallback id, position and
// location string and shares the Rig's countdown. An unknown identifier gives nullptr, and the
// sleep sheet starts at 30.
void TestLiveFeedViewController::storyboardIdentifiers()
{
    Rig rig;
    QCOMPARE(rig.storyboard.name(), QStringLiteral("Main"));
    std::unique_ptr<ViewController> player(rig.storyboard.instantiate(QStringLiteral("LiveFeedViewController")));
    auto *live = qobject_cast<LiveFeedViewController *>(player.get());
    QVERIFY(live);
    QCOMPARE(live->id, std::optional<QString>(QStringLiteral("0")));
    QCOMPARE(live->lat, 33.006198);
    QCOMPARE(live->long_, -96.550277);
    QCOMPARE(live->locationString, QStringLiteral("..."));
    QVERIFY(!live->playButtonstate);
    QVERIFY(!live->selectedIndexPath);
    QCOMPARE(&live->countdown(), &rig.countdown);
    QCOMPARE(rig.storyboard.instantiate(QStringLiteral("NoSuchScreen")), nullptr);
    std::unique_ptr<SleepTimerViewController> sheet(rig.storyboard.instantiateSleepTimerViewController());
    QVERIFY(sheet);
    QCOMPARE(sheet->secondsRemaining, 30);
}

// The replay bar and its keys act on the shared player's tape only while it
// plays the screen's own feed; a clip with nothing received says why.
void TestLiveFeedViewController::replayActsOnTheScreensFeedOnly()
{
    // Tape positions are in nanoseconds: s is one second.
    constexpr qint64 s = 1'000'000'000;
    Rig rig;
    LiveFeedViewController *screen = rig.open();
    screen->playButton->click();
    FakeStreamPlayer *player = rig.backend.lastPlayer();
    player->setStatus(1);
    ReplayBar *bar = screen->replayBar;
    QVERIFY(shown(bar));
    // The bar is shown but inactive without a tape, and Left seeks nothing.
    QVERIFY(!bar->isActive()); // no tape yet
    QVERIFY(!bar->backTenButton->isEnabled());
    QTest::keyClick(screen, Qt::Key_Left);
    QVERIFY(player->tapeSeeks.isEmpty());

    // A minute of tape, heard 50 s in, a transmission at 40-45 s.
    player->tape = {true, 0, 60 * s, 50 * s, false};
    player->transmissions = {{40 * s, 45 * s, false}};
    QTRY_VERIFY(bar->backTenButton->isEnabled());
    // Heard at 50 s on a 60 s tape: 10 s behind live.
    QTRY_COMPARE(bar->behindLiveLabel->text(), QStringLiteral("0:10 behind live"));
    QVERIFY(bar->lastTransmissionButton->isEnabled());
    QVERIFY(!bar->liveButton->isChecked());
    // Expected seeks are cumulative. Left lands at 40 s, R at 40 s minus 50 ms, and Home at 0. L
    // and End add no seek; each raises goLiveCount by one.
    const struct
    {
        Qt::Key key;
        QList<qint64> seeks;
        int lives;
    } keys[] = {
        {Qt::Key_Left, {40 * s}, 0},
        {Qt::Key_R, {40 * s, 40 * s - 50'000'000}, 0},
        {Qt::Key_Home, {40 * s, 40 * s - 50'000'000, 0}, 0},
        {Qt::Key_L, {40 * s, 40 * s - 50'000'000, 0}, 1},
        {Qt::Key_End, {40 * s, 40 * s - 50'000'000, 0}, 2},
    };
    for (const auto &k : keys) {
        QTest::keyClick(screen, k.key);
        QCOMPARE(player->tapeSeeks, k.seeks);
        QCOMPARE(player->goLiveCount, k.lives);
    }
    // Following live, with nothing changing, the bar's refreshes leave its
    // keys alone (a key switched on and off again repaints at every tick).
    player->tape = {true, 0, 60 * s, 60 * s, true};
    QTRY_VERIFY(bar->liveButton->isChecked());
    QVERIFY(!bar->catchUpButton->isEnabled());
    // Counts EnabledChange events on the bar's buttons. Returning false passes every event on
    // unchanged.
    struct EnabledChanges : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::EnabledChange;
            return false;
        }
    } changes;
    for (QToolButton *button : bar->findChildren<QToolButton *>())
        button->installEventFilter(&changes);
    // 700 ms covers a few of the bar's refreshes. No enabled state may change while the tape stays
    // the same.
    QTest::qWait(700); // a few of the bar's refreshes
    QCOMPARE(changes.count, 0);
    for (QToolButton *button : bar->findChildren<QToolButton *>())
        button->removeEventFilter(&changes);

    // The timeline: a press in its middle plays from the middle of the tape.
    const QPoint middle(bar->timelineStrip->xOf(30 * s), bar->timelineStrip->height() / 2);
    QTest::mouseClick(bar->timelineStrip, Qt::LeftButton, {}, middle);
    QVERIFY(qAbs(player->tapeSeeks.last() - 30 * s) < s);

    // Nothing received on this fake's tape: the clip says so.
    bar->saveLast(1);
    QCOMPARE(rig.alerts.last().title, QStringLiteral("Clip Not Saved"));
    QCOMPARE(rig.alerts.last().message, QStringLiteral("nothing has been received yet"));

    // Another feed plays: this screen's bar and keys stand still.
    auto other = std::make_shared<StreamPlayerItem>(QUrl(QStringLiteral("http://127.0.0.1:9/other.mp3")), QStringList());
    rig.player.replace(other);
    rig.backend.lastPlayer()->tape = {true, 0, 60 * s, 50 * s, false};
    QTRY_VERIFY(!bar->backTenButton->isEnabled());
    QTest::keyClick(screen, Qt::Key_Left);
    QVERIFY(rig.backend.lastPlayer()->tapeSeeks.isEmpty());
}

void TestLiveFeedViewController::layoutAtEveryWindowSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("beside");
    QTest::newRow("small phone") << QSize(320, 568) << false;
    QTest::newRow("phone") << QSize(400, 820) << false;
    QTest::newRow("desktop") << QSize(1280, 800) << true;
}

// On a phone the feed's texts and buttons sit under the centre panel; in a
// desktop window beside it, the panel taking the room that is left. Either
// way nothing overlaps or leaves the window, and the waveform with the
// replay bar under it, and the map, fill the panel whatever its size.
void TestLiveFeedViewController::layoutAtEveryWindowSize()
{
    QFETCH(QSize, size);
    QFETCH(bool, beside);
    Rig rig;
    rig.host->resize(size);
    // Long place names that wrap on a small phone.
    LiveFeedViewController *screen = rig.open([](LiveFeedViewController &s) {
        s.playButtonstate = 1;
        s.location = QStringLiteral("Cedar Coast District, British Columbia");
        s.locationString = QStringLiteral("Cedar Coast District, British Columbia, Canada");
    });
    // Waits for the requested size, then flushes pending layout requests before measuring.
    QTRY_COMPARE(screen->size(), size);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto *centre = screen->findChild<QWidget *>(QStringLiteral("centrePanel"));
    QVERIFY(centre);
    // Maps a widget's rectangle into the screen's coordinates so widgets in different parents can
    // be compared.
    const auto rect = [screen](const QWidget *w) { return QRect(w->mapTo(screen, QPoint(0, 0)), w->size()); };
    const QRect panel = rect(centre);
    // The waveform above the replay bar, the two filling the panel.
    QCOMPARE(screen->siriWaveView->width(), centre->width());
    QCOMPARE(screen->replayBar->width(), centre->width());
    // The waveform and the replay bar stack to fill the panel exactly, the bar at its bottom, and
    // the waveform at least twice the bar's height.
    QCOMPARE(screen->siriWaveView->height() + screen->replayBar->height(), centre->height());
    QCOMPARE(rect(screen->replayBar).bottom(), panel.bottom());
    QVERIFY2(screen->siriWaveView->height() >= 2 * screen->replayBar->height(),
             qPrintable(QString::number(screen->siriWaveView->height())));
    // Every replay button whole, its name not cut.
    for (QToolButton *button : screen->replayBar->findChildren<QToolButton *>()) {
        QVERIFY2(rect(screen->replayBar).contains(rect(button)), qPrintable(button->objectName()));
        // A button narrower than its size hint would cut its text.
        QVERIFY2(button->width() >= button->sizeHint().width(),
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(button->objectName()).arg(button->width()).arg(button->sizeHint().width())));
    }

    const QList<QWidget *> controls{screen->channelTitlelabel, screen->countrylabel, screen->locationLabel,
                                    screen->listenerlabel, screen->timerLabel, screen->favouriteButton,
                                    screen->sleepButton, screen->playButton, screen->locationButton,
                                    screen->recordButton, screen->volumeSlider};
    // Visible controls must lie inside the screen, stay off the panel and not overlap one another;
    // the inner loop checks each pair once.
    for (int i = 0; i < controls.size(); ++i) {
        const QWidget *w = controls[i];
        if (w->isHidden())
            continue;
        QVERIFY2(screen->rect().contains(rect(w)), qPrintable(w->objectName()));
        QVERIFY2(!rect(w).intersects(panel), qPrintable(w->objectName()));
        for (int j = i + 1; j < controls.size(); ++j)
            QVERIFY2(controls[j]->isHidden() || !rect(w).intersects(rect(controls[j])),
                     qPrintable(w->objectName() + QStringLiteral(" / ") + controls[j]->objectName()));
    }
    if (beside) {
        // At 1280×800 the panel must be wider than 640 and taller than 600, with the play button
        // to its right. On a phone the play button sits below it.
        QVERIFY(rect(screen->playButton).left() > panel.right());
        QVERIFY(panel.width() > size.width() / 2);
        QVERIFY(panel.height() > size.height() * 3 / 4);
    } else {
        QVERIFY(rect(screen->playButton).top() > panel.bottom());
    }

    screen->locationButton->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The opened map takes the panel's whole size.
    QTRY_COMPARE(screen->mapView->size(), centre->size());
}

QTEST_MAIN(TestLiveFeedViewController)
#include "tst_livefeedviewcontroller.moc"
