// The stream start and status handling every playing screen shares, against
// the fake backend: what plays, what is published, what the overlay and the
// alert do, and which observation stays.
#include "core/alertpresenter.h"
#include "core/console.h"
#include "core/streamfailure.h"
#include "platform/nowplaying.h"
#include "platform/progressoverlay.h"
#include "platform/streamplayer.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "support/fakestreambackend.h"
#include "support/recordingalertpresenter.h"
#include "support/recordingnowplaying.h"
#include "widgets/progresshud.h"

#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>

namespace {

// Two addresses that differ only in path, so a player's url or its item's url shows which start
// created it.
const QString feedUrl = QStringLiteral("http://127.0.0.1:9/feed-a");
const QString otherFeedUrl = QStringLiteral("http://127.0.0.1:9/feed-b");

// Everything a playing screen is wired with.
struct Rig
{
    FakeStreamBackend backend;
    RecordingNowPlaying nowPlaying;
    SharedPlayer shared{backend, nowPlaying};
    RecordingAlertPresenter alerts;
    QWidget view;
    // Held in a unique_ptr so destroyedSessionIsNotCalled can destroy the session while backend,
    // shared player and alerts live on; members are built in declaration order, so the shared
    // player and view exist before the session.
    std::unique_ptr<StreamSession> session =
        std::make_unique<StreamSession>(shared, alerts, &view, std::make_unique<ProgressHud>());
    // Captures console output from the rig's creation on, so tests can compare the exact lines a
    // start logs.
    ConsoleCapture console;
    int readyRuns = 0;
    int unknownRuns = 0;
    int failedRuns = 0;

    // The hooks capture this, so a Rig must stay where it was built; every test here keeps it as a
    // local.
    Rig()
    {
        view.resize(320, 480);
        session->streamReadyHook = [this] { ++readyRuns; };
        session->streamUnknownHook = [this] { ++unknownRuns; };
        session->streamFailedHook = [this] { ++failedRuns; };
    }
};

} // namespace

class TestStreamSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startCreatesPlayerButDoesNotPlay();
    void readyStatus_data();
    void readyStatus();
    void failedStatus();
    void unknownStatus_data();
    void unknownStatus();
    void foreignChangesAreIgnored_data();
    void foreignChangesAreIgnored();
    void secondStartReplacesSharedPlayer();
    void olderItemReportingAfterNewerStart();
    void invalidUrlAlerts_data();
    void invalidUrlAlerts();
    void isSharedPlayerPlaying_data();
    void isSharedPlayerPlaying();
    void remoteCommandsActOnCurrentPlayer();
    void remoteCommandsWithoutPlayer();
    void destroyedSessionIsNotCalled();
    void streamLostOnlyAfterItPlayed_data();
    void streamLostOnlyAfterItPlayed();
    void publishedTitleNamesAKnownFeed_data();
    void publishedTitleNamesAKnownFeed();
    void failureReporterInsteadOfAlert();
};

// A start builds exactly one player for the address, its item loading the "playable" and
// "hasProtectedContent" keys, but play waits for the ready status; until then the session observes
// the item and the overlay is up.
void TestStreamSession::startCreatesPlayerButDoesNotPlay()
{
    Rig rig;
    rig.session->startStream(feedUrl);

    QCOMPARE(rig.backend.playerCount(), 1);
    FakeStreamPlayer *player = rig.backend.lastPlayer();
    QCOMPARE(player->url(), QUrl(feedUrl));
    QCOMPARE(player->item(), rig.session->playerItem());
    QCOMPARE(player->item()->automaticallyLoadedAssetKeys(),
             QStringList({QStringLiteral("playable"), QStringLiteral("hasProtectedContent")}));
    QCOMPARE(player->playCount(), 0);
    QVERIFY(player->item()->isObservedBy(rig.session.get()));
    QVERIFY(rig.session->hud().isVisible());
    QCOMPARE(rig.shared.sharedPlayer()->currentItem(), rig.session->playerItem());
}

void TestStreamSession::readyStatus_data()
{
    QTest::addColumn<bool>("hasTitle");
    QTest::addColumn<bool>("stalled");
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("plays");
    QTest::addColumn<bool>("published");
    QTest::addColumn<bool>("overlayDismissed");

    // Columns: whether a channel name is set, whether the rate stays 0 after play, whether the
    // player reports an error, how many plays follow the ready status, whether Now Playing is
    // published, and whether the overlay leaves after about a second.
    QTest::newRow("flowing, with title") << true << false << false << 1 << true << true;
    QTest::newRow("no title: plays, publishes nothing, keeps watching")
        << false << false << false << 1 << false << false;
    // A rate still at 0 or an error after the first play makes the session call play a second
    // time, and the overlay then stays.
    QTest::newRow("rate stays 0: play again") << true << true << false << 2 << true << false;
    QTest::newRow("error reported: play again") << true << false << true << 2 << true << false;
}

void TestStreamSession::readyStatus()
{
    QFETCH(bool, hasTitle);
    QFETCH(bool, stalled);
    QFETCH(bool, error);
    QFETCH(int, plays);
    QFETCH(bool, published);
    QFETCH(bool, overlayDismissed);

    Rig rig;
    if (hasTitle)
        rig.session->channelNameToShow = QStringLiteral("Dallas Police Dispatch");
    rig.session->startStream(feedUrl);
    FakeStreamPlayer *player = rig.backend.lastPlayer();
    player->setStalled(stalled);
    if (error)
        player->setError(QStringLiteral("decoder broke"));

    // Status 1 is the ready status; its handling completes within this call, as the checks that
    // follow run without waiting.
    player->setStatus(1);

    QCOMPARE(rig.console.lines(), QStringList{QStringLiteral("readyToPlay 1")});
    // The first call the player records turns waiting off (waits=0), before any play.
    QCOMPARE(player->calls().first(), QStringLiteral("waits=0"));
    QVERIFY(!player->waits());
    QCOMPARE(player->playCount(), plays);
    QVERIFY(rig.alerts.isEmpty());

    const bool stillObserving = player->item()->isObservedBy(rig.session.get());
    // Observation ends only when something is published; with no title the session keeps watching
    // the item and runs no ready hook.
    QCOMPARE(stillObserving, !published);
    QCOMPARE(rig.readyRuns, published ? 1 : 0);
    QCOMPARE(rig.nowPlaying.infos().size(), published ? 1 : 0);
    QCOMPARE(rig.nowPlaying.isPlayCommandEnabled(), published);
    QCOMPARE(rig.nowPlaying.isPauseCommandEnabled(), published);
    if (published) {
        const NowPlayingInfo info = *rig.nowPlaying.info();
        QCOMPARE(info.title, QStringLiteral("Dallas Police Dispatch"));
        QVERIFY(std::isnan(info.durationSeconds)); // live: no end
        QCOMPARE(info.elapsedSeconds, 0.0);
        QVERIFY(info.rate.has_value());
        // A stalled player publishes rate 0, a flowing one rate 1.
        QCOMPARE(*info.rate, stalled ? 0.0f : 1.0f);
        QCOMPARE(rig.nowPlaying.playbackState(), NowPlaying::PlaybackState::Playing);
    }

    // The overlay stays for a second after a good start, then goes.
    QVERIFY(rig.session->hud().isVisible());
    if (overlayDismissed) {
        QTest::qWait(700);
        QVERIFY(rig.session->hud().isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.session->hud().isVisible(), 2000);
    } else {
        // 1300 ms is past the one-second delay, so an overlay still visible here shows no
        // dismissal was scheduled.
        QTest::qWait(1300);
        QVERIFY(rig.session->hud().isVisible());
    }
}

void TestStreamSession::failedStatus()
{
    Rig rig;
    rig.session->channelNameToShow = QStringLiteral("Feed");
    rig.session->startStream(feedUrl);
    FakeStreamPlayer *player = rig.backend.lastPlayer();

    // Status 2 is the failure: observation dropped, overlay hidden, player paused but never
    // played, failed hook run once and one alert raised, with nothing logged.
    player->setStatus(2);

    QVERIFY(!player->item()->isObservedBy(rig.session.get()));
    QVERIFY(!rig.session->hud().isVisible());
    QCOMPARE(player->pauseCount(), 1);
    QCOMPARE(player->playCount(), 0);
    QCOMPARE(rig.failedRuns, 1);
    QCOMPARE(rig.readyRuns, 0);
    QVERIFY(rig.console.lines().isEmpty());
    QCOMPARE(rig.alerts.alerts().size(), 1);
    const Alert &alert = rig.alerts.last();
    QCOMPARE(alert.title, QStringLiteral("Error!"));
    QCOMPARE(alert.message, QStringLiteral("something went wrong! Try Again!"));
    QCOMPARE(alert.actions.size(), 1);
    QCOMPARE(alert.actions.first().title, QStringLiteral("OK"));
    QCOMPARE(alert.actions.first().style, AlertAction::Style::Default);

    // Pressing OK logs "commented top100reload" and seeks the player back to zero, but does not
    // play; the unknown hook belongs to the unknown path.
    QVERIFY(rig.alerts.press(QStringLiteral("OK")));
    QCOMPARE(rig.console.lines(), QStringList{QStringLiteral("commented top100reload")});
    QCOMPARE(player->seekToZeroCount(), 1);
    QCOMPARE(player->playCount(), 0); // OK does not restart
    QCOMPARE(rig.unknownRuns, 0);
    QVERIFY(!rig.shared.isSharedPlayerPlaying());
}

void TestStreamSession::unknownStatus_data()
{
    QTest::addColumn<QVariant>("newValue");
    QTest::newRow("zero") << QVariant(0);
    // Each row is a new value that is not the integer 1 or 2: zero, an empty variant, the text "1"
    // and a bool true; none of them is read as ready.
    QTest::newRow("missing") << QVariant();
    QTest::newRow("text, not a number") << QVariant(QStringLiteral("1"));
    QTest::newRow("bool, not a number") << QVariant(true);
}

void TestStreamSession::unknownStatus()
{
    QFETCH(QVariant, newValue);
    Rig rig;
    rig.session->channelNameToShow = QStringLiteral("Feed");
    rig.session->startStream(feedUrl);
    FakeStreamPlayer *player = rig.backend.lastPlayer();
    const auto item = rig.session->playerItem();

    // observeValue is called directly with the session's own context, as the item would call it,
    // to feed values that are not plain integers.
    rig.session->observeValue(QStringLiteral("status"), item.get(), {QVariant(0), newValue},
                              rig.session->playerItemContext());

    // Any such value takes the unknown path, logged as "failed 0": overlay hidden, player paused,
    // one alert, and neither hook run yet.
    QCOMPARE(rig.console.lines(), QStringList{QStringLiteral("failed 0")});
    QVERIFY(!item->isObservedBy(rig.session.get()));
    QVERIFY(!rig.session->hud().isVisible());
    QCOMPARE(player->pauseCount(), 1);
    QCOMPARE(rig.alerts.alerts().size(), 1);
    QCOMPARE(rig.alerts.last().title, QStringLiteral("Error!"));
    QCOMPARE(rig.unknownRuns, 0);
    QCOMPARE(rig.failedRuns, 0);

    // Here OK runs the unknown hook and neither seeks nor logs the reload line, unlike the failed
    // status.
    QVERIFY(rig.alerts.press(QStringLiteral("OK")));
    QCOMPARE(rig.unknownRuns, 1);
    QCOMPARE(player->seekToZeroCount(), 0);
    QVERIFY(!rig.console.contains(QStringLiteral("commented top100reload")));
}

void TestStreamSession::foreignChangesAreIgnored_data()
{
    QTest::addColumn<bool>("ownToken");
    QTest::addColumn<QString>("keyPath");
    // A change is handled only when the key path is "status" and the context is the session's own
    // token, both at once.
    QTest::newRow("another token") << false << QStringLiteral("status");
    QTest::newRow("another key path") << true << QStringLiteral("duration");
}

void TestStreamSession::foreignChangesAreIgnored()
{
    QFETCH(bool, ownToken);
    QFETCH(QString, keyPath);
    Rig rig;
    rig.session->channelNameToShow = QStringLiteral("Feed");
    rig.session->startStream(feedUrl);
    FakeStreamPlayer *player = rig.backend.lastPlayer();
    int otherToken = 0;

    // Even the failure value 2 under a foreign token or key path leaves no call, log or alert, and
    // changes neither the overlay nor the observation.
    for (int status : {0, 1, 2}) {
        rig.session->observeValue(keyPath, player->item().get(), {QVariant(0), QVariant(status)},
                                  ownToken ? rig.session->playerItemContext() : &otherToken);
    }

    QVERIFY(rig.console.lines().isEmpty());
    QVERIFY(player->calls().isEmpty());
    QVERIFY(rig.alerts.isEmpty());
    QVERIFY(rig.session->hud().isVisible());
    QVERIFY(player->item()->isObservedBy(rig.session.get()));
}

void TestStreamSession::secondStartReplacesSharedPlayer()
{
    Rig rig;
    rig.session->channelNameToShow = QStringLiteral("A");
    rig.session->startStream(feedUrl);
    FakeStreamPlayer *first = rig.backend.lastPlayer();
    first->setStatus(1);
    QVERIFY(rig.shared.isSharedPlayerPlaying());
    const auto firstItem = rig.session->playerItem();

    rig.session->channelNameToShow = QStringLiteral("B");
    // A second start releases the first player, whose rate then reads 0, and makes a new player
    // current in the shared player.
    rig.session->startStream(otherFeedUrl);

    QCOMPARE(rig.backend.playerCount(), 2);
    FakeStreamPlayer *second = rig.backend.lastPlayer();
    QVERIFY(first->isReleased());
    QCOMPARE(first->rate(), 0.0);
    QVERIFY(!second->isReleased());
    QCOMPARE(rig.shared.sharedPlayer()->currentItem()->url(), QUrl(otherFeedUrl));
    QVERIFY(rig.session->playerItem() != firstItem);
    // Playing is false until the new item reports ready, even though the old player had been
    // playing.
    QVERIFY(!rig.shared.isSharedPlayerPlaying()); // not ready yet

    second->setStatus(1);
    QVERIFY(rig.shared.isSharedPlayerPlaying());
    QCOMPARE(second->playCount(), 1);
    // The first player's single play came from its own ready status; the second start never plays
    // it again.
    QCOMPARE(first->playCount(), 1);
    // Now Playing takes the channel name set just before the second start.
    QCOMPARE(rig.nowPlaying.info()->title, QStringLiteral("B"));
}

void TestStreamSession::olderItemReportingAfterNewerStart()
{
    // The first item fails only after a second start: the handling removes
    // the observation of the item that reported and leaves the newer one's.
    Rig rig;
    rig.session->channelNameToShow = QStringLiteral("Feed");
    rig.session->startStream(feedUrl);
    const auto firstItem = rig.session->playerItem();
    rig.session->startStream(otherFeedUrl);
    FakeStreamPlayer *second = rig.backend.lastPlayer();

    // The first item is no longer the shared player's, yet its failure is still handled through
    // the session's observation of it.
    firstItem->setStatus(2);
    QVERIFY(!firstItem->isObservedBy(rig.session.get()));
    QVERIFY(second->item()->isObservedBy(rig.session.get()));
    QCOMPARE(second->pauseCount(), 1); // the shared player is the one paused
    QCOMPARE(rig.alerts.alerts().size(), 1);

    second->setStatus(1);
    // The earlier failure logged nothing, so the only line is the second item's ready, and that
    // handling ends the second item's observation.
    QCOMPARE(rig.console.lines(), QStringList{QStringLiteral("readyToPlay 1")});
    QVERIFY(!second->item()->isObservedBy(rig.session.get()));
}

void TestStreamSession::invalidUrlAlerts_data()
{
    QTest::addColumn<QString>("urlText");
    // Each row is rejected before any player is made: an unescaped space, no scheme, an empty
    // host, a bare path, a bad percent escape and an empty string.
    QTest::newRow("space") << QStringLiteral("http://feeds.example.com/my feed");
    QTest::newRow("no scheme") << QStringLiteral("feeds.example.com/feed");
    QTest::newRow("no host") << QStringLiteral("http:///feed");
    QTest::newRow("file path") << QStringLiteral("/tmp/feed.mp3");
    QTest::newRow("broken escape") << QStringLiteral("http://feeds.example.com/%zz");
    QTest::newRow("empty") << QString();
}

void TestStreamSession::invalidUrlAlerts()
{
    QFETCH(QString, urlText);
    Rig rig;
    rig.session->startStream(urlText);

    // Told at once, with the cause; no overlay waits for a player that never comes.
    QVERIFY(!rig.session->hud().isVisible());
    QCOMPARE(rig.backend.playerCount(), 0);
    QVERIFY(!rig.session->playerItem());
    QVERIFY(!rig.shared.sharedPlayer());
    QCOMPARE(rig.alerts.alerts().size(), 1);
    QCOMPARE(rig.alerts.alerts().constFirst().message, QStringLiteral("something went wrong! Try Again!"));
    // The message is the same one a failed stream shows; the detail must not be empty.
    QVERIFY(!rig.alerts.alerts().constFirst().detail.isEmpty());
    QVERIFY(rig.console.lines().isEmpty());

    // A bad start does not touch what already plays.
    rig.session->channelNameToShow = QStringLiteral("Feed");
    rig.session->startStream(feedUrl);
    rig.backend.lastPlayer()->setStatus(1);
    rig.session->startStream(urlText);
    QCOMPARE(rig.backend.playerCount(), 1);
    QVERIFY(rig.shared.isSharedPlayerPlaying());
    QCOMPARE(rig.alerts.alerts().size(), 2);
}

void TestStreamSession::isSharedPlayerPlaying_data()
{
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("playing");
    // Playing needs a started player, the ready status, no pause and no error, all at once; an
    // error counts even while the rate is still 1.
    QTest::newRow("no player") << false << false << false << false << false;
    QTest::newRow("started, not ready") << true << false << false << false << false;
    QTest::newRow("ready") << true << true << false << false << true;
    QTest::newRow("paused") << true << true << true << false << false;
    QTest::newRow("error while rate 1") << true << true << false << true << false;
}

void TestStreamSession::isSharedPlayerPlaying()
{
    QFETCH(bool, start);
    QFETCH(bool, ready);
    QFETCH(bool, paused);
    QFETCH(bool, error);
    QFETCH(bool, playing);
    Rig rig;
    rig.session->channelNameToShow = QStringLiteral("Feed");
    if (start)
        rig.session->startStream(feedUrl);
    if (ready)
        rig.backend.lastPlayer()->setStatus(1);
    if (paused)
        rig.shared.pause();
    if (error)
        rig.backend.lastPlayer()->setError(QStringLiteral("lost"));
    QCOMPARE(rig.shared.isSharedPlayerPlaying(), playing);
}

void TestStreamSession::remoteCommandsActOnCurrentPlayer()
{
    Rig rig;
    rig.session->channelNameToShow = QStringLiteral("A");
    rig.session->startStream(feedUrl);
    FakeStreamPlayer *first = rig.backend.lastPlayer();
    first->setStatus(1);

    // Paused in the app, resumed from the system's controls: same item.
    rig.shared.pause();
    // The system's play command resumes the existing player: two plays in all, one from ready and
    // one from the command, and no new player.
    QCOMPARE(rig.nowPlaying.sendPlayCommand(), QList{NowPlaying::CommandStatus::Success});
    QCOMPARE(first->playCount(), 2);
    QVERIFY(rig.shared.isSharedPlayerPlaying());
    QCOMPARE(rig.backend.playerCount(), 1);

    rig.session->startStream(otherFeedUrl);
    FakeStreamPlayer *second = rig.backend.lastPlayer();
    second->setStatus(1);
    // Calls on the first player are counted after the second start so the pause commands can be
    // shown not to reach it.
    const int firstCalls = int(first->calls().size());

    QCOMPARE(rig.nowPlaying.sendPauseCommand(), QList{NowPlaying::CommandStatus::Success});
    QCOMPARE(second->pauseCount(), 1);
    QVERIFY(!rig.shared.isSharedPlayerPlaying());
    QCOMPARE(rig.nowPlaying.sendPauseCommand(), QList{NowPlaying::CommandStatus::Success});
    QCOMPARE(second->pauseCount(), 2); // pausing twice changes nothing else
    QCOMPARE(first->calls().size(), firstCalls);
    // One handler pair serves every stream.
    QCOMPARE(rig.nowPlaying.playHandlerCount(), 1);
    QCOMPARE(rig.nowPlaying.pauseHandlerCount(), 1);
}

// Commands sent before any stream exists still report success and create no player.
void TestStreamSession::remoteCommandsWithoutPlayer()
{
    FakeStreamBackend backend;
    RecordingNowPlaying nowPlaying;
    SharedPlayer shared(backend, nowPlaying);
    shared.enableRemoteCommands();
    QCOMPARE(nowPlaying.sendPlayCommand(), QList{NowPlaying::CommandStatus::Success});
    QCOMPARE(nowPlaying.sendPauseCommand(), QList{NowPlaying::CommandStatus::Success});
    QVERIFY(!shared.sharedPlayer());
}

void TestStreamSession::destroyedSessionIsNotCalled()
{
    Rig rig;
    rig.session->channelNameToShow = QStringLiteral("Feed");
    rig.session->startStream(feedUrl);
    FakeStreamPlayer *player = rig.backend.lastPlayer();
    // Status 0 takes the unknown path and raises the first alert, whose OK is pressed at the end.
    player->setStatus(0);
    QCOMPARE(rig.alerts.alerts().size(), 1);

    // A second start whose status comes after the screen is gone.
    rig.session->startStream(otherFeedUrl);
    FakeStreamPlayer *second = rig.backend.lastPlayer();
    const KeyValueObserver *gone = rig.session.get();
    // Destroying the session ends its observation of the second item, so the ready status that
    // follows reaches no session and logs nothing beyond the earlier "failed 0".
    rig.session.reset();
    QVERIFY(!second->item()->isObservedBy(gone));
    second->setStatus(1);
    QCOMPARE(rig.console.lines(), QStringList{QStringLiteral("failed 0")});

    // The earlier alert's OK no longer reaches the screen's hook.
    QVERIFY(rig.alerts.press(QStringLiteral("OK")));
    QCOMPARE(rig.unknownRuns, 0);
}

void TestStreamSession::streamLostOnlyAfterItPlayed_data()
{
    // The statuses the current item reports, and how often the shared
    // player then tells that the stream was lost.
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<int>("lost");
    // Lost is told once, only when the item was ready and then failed; a repeated failure, a
    // failure before any ready, an unknown status or plain playing add nothing.
    QTest::newRow("played, then every try spent") << QList<int>{1, 2} << 1;
    QTest::newRow("the failure repeated") << QList<int>{1, 2, 2} << 1;
    QTest::newRow("never started (the screen's alert)") << QList<int>{2} << 0;
    QTest::newRow("start ended unknown") << QList<int>{0} << 0;
    QTest::newRow("playing") << QList<int>{1} << 0;
}

void TestStreamSession::streamLostOnlyAfterItPlayed()
{
    QFETCH(QList<int>, statuses);
    QFETCH(int, lost);
    Rig rig;
    int lostCalls = 0;
    int stateCalls = 0;
    rig.shared.setStreamLostCallback([&lostCalls] { ++lostCalls; });
    rig.shared.setStateChangedCallback([&stateCalls] { ++stateCalls; });
    rig.session->channelNameToShow = QStringLiteral("Feed");
    rig.session->startStream(feedUrl);
    FakeStreamPlayer *player = rig.backend.lastPlayer();
    int stateCallsOnFailure = 0;
    // State-change calls are summed only over failure statuses, so a repeated failure shows
    // whether it notifies again.
    for (int status : std::as_const(statuses)) {
        const int before = stateCalls;
        player->setStatus(status);
        if (status == StreamPlayerItem::Failed)
            stateCallsOnFailure += stateCalls - before;
    }
    QCOMPARE(lostCalls, lost);
    // The desktop's media controls hear of a lost stream too.
    if (lost)
        QCOMPARE(stateCallsOnFailure, 1);

    // A replaced player's item is no longer watched.
    rig.session->startStream(otherFeedUrl);
    player->setStatus(1);
    player->setStatus(2);
    QCOMPARE(lostCalls, lost);
}

// The two tests defined below are declared in the class like the others, so they run as well;
// where their definitions sit does not matter.
QTEST_MAIN(TestStreamSession)
#include "tst_streamsession.moc"

// A start that knows only the stream's address (the desktop's media controls
// opening a URI) publishes the name of the favourite or recent of that
// stream; a title the starting screen gave is kept.
void TestStreamSession::publishedTitleNamesAKnownFeed_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("shown");
    // The describer knows only feedUrl; when the given title is that address and the feed is
    // known, the feed's name is shown instead.
    QTest::newRow("address of a known feed") << feedUrl << true << QStringLiteral("Harbour Fire");
    QTest::newRow("a screen's own title") << QStringLiteral("Dallas Police") << true << QStringLiteral("Dallas Police");
    // An unknown address is published as the address itself.
    QTest::newRow("address of an unknown feed") << feedUrl << false << feedUrl;
}

void TestStreamSession::publishedTitleNamesAKnownFeed()
{
    QFETCH(QString, given);
    QFETCH(bool, known);
    QFETCH(QString, shown);

    Rig rig;
    // Returns a record only for feedUrl, and only in rows where known is true.
    rig.shared.setFeedDescriber([known](const QUrl &url) -> std::optional<FeedRecord> {
        if (!known || url != QUrl(feedUrl))
            return std::nullopt;
        FeedRecord feed;
        feed.liveFeedName = QStringLiteral("Harbour Fire");
        feed.liveFeedLocation = QStringLiteral("Portland, ME");
        feed.liveFeedUrl = feedUrl;
        return feed;
    });
    rig.session->channelNameToShow = given;
    rig.session->startStream(feedUrl);
    rig.backend.lastPlayer()->setStatus(1);

    QCOMPARE(rig.nowPlaying.info()->title, shown);
    // The shared player reports the same title it gave Now Playing.
    QCOMPARE(rig.shared.publishedTitle(), shown);
}

// A session with a failure reporter hears the cause in plain words and
// raises no alert; its hooks do not run.
void TestStreamSession::failureReporterInsteadOfAlert()
{
    Rig rig;
    QStringList causes;
    rig.session->failureReporter = [&causes](const QString &cause) { causes.append(cause); };
    rig.session->channelNameToShow = QStringLiteral("Harbour Fire");
    rig.session->startStream(feedUrl);
    rig.backend.lastPlayer()->setError(QStringLiteral("Not Found"));
    rig.backend.lastPlayer()->setStatus(2);

    // With the error text "Not Found" set before the failure, the reported cause is the plain
    // wording for the NotFound kind.
    QCOMPARE(causes, QStringList{StreamFailure::plainCause(StreamFailure::Kind::NotFound)});
    QVERIFY(rig.alerts.isEmpty());
    // The failed hook is skipped as well, and the overlay still goes.
    QCOMPARE(rig.failedRuns, 0);
    QVERIFY(!rig.session->hud().isVisible());
    QVERIFY(!rig.shared.isSharedPlayerPlaying());
}
