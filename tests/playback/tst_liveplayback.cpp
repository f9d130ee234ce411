// Live streams through the real GStreamer backend, the shared player
// and a stream session, from a paced MP3 server on loopback to the
// PulseAudio null sink: what is heard there, what replaces what, how a
// stream that cannot start ends, and how a dropped stream comes back.
#include "core/alertpresenter.h"
#include "core/console.h"
#include "platform/nowplaying.h"
#include "platform/progressoverlay.h"
#include "platform/gststreambackend.h"
#include "platform/streamplayer.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "support/livestreamserver.h"
#include "support/recordingalertpresenter.h"
#include "support/recordingnowplaying.h"
#include "support/sinkrecorder.h"
#include "support/sinktone.h"
#include "support/toneanalysis.h"
#include "widgets/progresshud.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

constexpr int rate = SinkRecorder::sampleRate;
// A quarter second: 4 Hz resolution, short enough to see a switch.
constexpr qint64 window = rate / 4;

// What the composition root builds, on the real backend.
struct Rig
{
    explicit Rig(GstStreamBackend::ReconnectPolicy policy = {})
        : backend(std::move(policy))
    {
        session.channelNameToShow = QStringLiteral("Metro Fire Dispatch");
        session.streamReadyHook = [this] { ++readyRuns; };
    }
    GstStreamBackend backend;
    RecordingNowPlaying nowPlaying;
    SharedPlayer shared{backend, nowPlaying};
    RecordingAlertPresenter alerts;
    QWidget view;
    StreamSession session{shared, alerts, &view, std::make_unique<ProgressHud>()};
    int readyRuns = 0;
};

} // namespace

class TestLivePlayback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void startedStreamIsHeard();
    void secondStartReplacesTheFirst();
    void streamThatCannotStart_data();
    void streamThatCannotStart();
    void droppedStreamReconnects_data();
    void droppedStreamReconnects();

private:
    double toneOf(qint64 from, qint64 count) const;
    double shareOf(double hz, qint64 from, qint64 count) const;

    SinkRecorder m_sink;
    LiveStreamServer m_server;
    QString m_refusedUrl;
};

void TestLivePlayback::initTestCase()
{
    if (!SinkRecorder::available())
        QSKIP("needs PulseAudio with a null sink: PULSE_SERVER is not set "
              "(source tools/pulse-env.sh; pulse_start)");
    QVERIFY(m_server.listen());
    m_server.addTone("/fire", 440);
    m_server.addTone("/police", 660);
    m_server.addTone("/ems", 440);
    m_server.addNotFound("/gone");
    m_server.addNotAudio("/page");
    m_server.addMount("/empty", LiveStreamServer::Mount{}); // 200, then closed without a byte
    LiveStreamServer::Mount silent;
    silent.kind = LiveStreamServer::Mount::Kind::Silent;
    m_server.addMount("/silent", silent);
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    m_refusedUrl = QStringLiteral("http://127.0.0.1:%1/fire").arg(closed.serverPort());
    closed.close();
    QVERIFY2(m_sink.start(), "parec did not deliver audio from null.monitor");
}

void TestLivePlayback::cleanupTestCase()
{
    m_sink.stop();
}

void TestLivePlayback::init()
{
    // Each case starts from a quiet speaker.
    QVERIFY(SinkTone::waitForSilence(m_sink, 0, 5000));
}

double TestLivePlayback::toneOf(qint64 from, qint64 count) const
{
    return ToneAnalysis::dominantFrequency(m_sink.samples().constData() + from, count, rate);
}

double TestLivePlayback::shareOf(double hz, qint64 from, qint64 count) const
{
    return ToneAnalysis::energyShare(m_sink.samples().constData() + from, count, rate, hz);
}

void TestLivePlayback::startedStreamIsHeard()
{
    Rig rig;
    const qint64 before = m_sink.sampleCount();
    rig.session.startStream(m_server.url(QStringLiteral("/fire")).toString());
    QVERIFY(rig.shared.sharedPlayer());

    QTRY_COMPARE_WITH_TIMEOUT(rig.readyRuns, 1, 10000);
    QVERIFY(rig.shared.isSharedPlayerPlaying());
    QCOMPARE(rig.nowPlaying.info()->title, QStringLiteral("Metro Fire Dispatch"));
    QVERIFY(std::isnan(rig.nowPlaying.info()->durationSeconds));
    QVERIFY(rig.alerts.isEmpty());

    const qint64 heard = SinkTone::waitForTone(m_sink, 440, before, 10000);
    QVERIFY2(heard >= 0, "the 440 Hz feed never reached the sink");

    // The server sends a packet every 20 ms. While the output has audio in
    // hand the player reads the network in batches, so what it has received
    // moves on in steps rather than at every packet...
    StreamPlayer *player = rig.shared.sharedPlayer();
    const qint64 watchFrom = m_sink.sampleCount();
    int steps = 0;
    qint64 lastHead = player->tapeStatus().headNs;
    for (QDeadlineTimer watch(2000); !watch.hasExpired();) {
        QTest::qWait(10);
        const qint64 head = player->tapeStatus().headNs;
        steps += head != lastHead ? 1 : 0;
        lastHead = head;
    }
    QVERIFY2(steps > 0 && steps < 50, qPrintable(QStringLiteral("%1 steps in 2 s").arg(steps)));
    // ... and the tone never breaks: every twentieth of a second of those
    // two seconds is the clean tone.
    const qint64 slice = rate / 20;
    QVERIFY(m_sink.waitForSamples(slice, 3000));
    for (qint64 at = watchFrom; at + slice <= m_sink.sampleCount(); at += slice) {
        QVERIFY2(shareOf(440, at, slice) > 0.8, qPrintable(QStringLiteral("a break %1 s in")
                                                              .arg(double(at - watchFrom) / rate)));
    }
    QCOMPARE(m_server.openConnections("/fire"), 1);
}

void TestLivePlayback::secondStartReplacesTheFirst()
{
    Rig rig;
    const qint64 before = m_sink.sampleCount();
    rig.session.startStream(m_server.url(QStringLiteral("/fire")).toString());
    QVERIFY2(SinkTone::waitForTone(m_sink, 440, before, 10000) >= 0, "the first feed was not heard");

    const qint64 switched = m_sink.sampleCount();
    rig.session.startStream(m_server.url(QStringLiteral("/police")).toString());
    const qint64 heard = SinkTone::waitForTone(m_sink, 660, switched, 10000);
    QVERIFY2(heard >= 0, "the second feed was not heard");
    QTRY_COMPARE_WITH_TIMEOUT(rig.readyRuns, 2, 5000);

    // From then on only the new feed: no trace of the old tone in any
    // quarter second of the next second and a half.
    QVERIFY(m_sink.waitForSamples(rate * 3 / 2, 4000));
    for (qint64 at = heard; at + window <= m_sink.sampleCount(); at += window) {
        QCOMPARE(toneOf(at, window), 660.0);
        QVERIFY2(shareOf(440, at, window) < 0.02, qPrintable(QString::number(shareOf(440, at, window))));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnections("/fire"), 0, 3000);
    QCOMPARE(m_server.openConnections("/police"), 1);
}

void TestLivePlayback::streamThatCannotStart_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");
    QTest::addColumn<StreamPlayer::Failure>("failure");
    const int failed = StreamPlayerItem::Failed;
    QTest::newRow("404") << m_server.url(QStringLiteral("/gone")).toString() << failed
                         << StreamPlayer::Failure::NotFound;
    QTest::newRow("connection refused") << m_refusedUrl << failed << StreamPlayer::Failure::ConnectionRefused;
    QTest::newRow("not audio") << m_server.url(QStringLiteral("/page")).toString() << failed
                               << StreamPlayer::Failure::NotAudio;
    QTest::newRow("empty answer") << m_server.url(QStringLiteral("/empty")).toString() << failed
                                  << StreamPlayer::Failure::ServerClosed;
    QTest::newRow("answers, then sends nothing") << m_server.url(QStringLiteral("/silent")).toString() << failed
                                                 << StreamPlayer::Failure::Other;
}

void TestLivePlayback::streamThatCannotStart()
{
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(StreamPlayer::Failure, failure);
    Rig rig;
    ConsoleCapture console;
    const qint64 before = m_sink.sampleCount();
    rig.session.startStream(url);

    // Every start that cannot play ends in the alert within 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(rig.alerts.alerts().size(), 1, 10000);
    const Alert alert = rig.alerts.alerts().constFirst();
    QCOMPARE(alert.title, QStringLiteral("Error!"));
    QCOMPARE(alert.message, QStringLiteral("something went wrong! Try Again!"));
    QCOMPARE(rig.session.playerItem()->status(), status);
    QVERIFY(!rig.shared.isSharedPlayerPlaying());
    QCOMPARE(rig.shared.sharedPlayer()->error().has_value(), status == int(StreamPlayerItem::Failed));
    QCOMPARE(rig.shared.sharedPlayer()->failure(), failure);
    // A failure says its cause under the alert's text.
    QCOMPARE(alert.detail.isEmpty(), status != int(StreamPlayerItem::Failed));
    QCOMPARE(rig.readyRuns, 0);
    QVERIFY(!rig.session.hud().isVisible());

    // Later repeats of the error raise nothing more, and nothing is heard.
    QVERIFY(m_sink.waitForSamples(rate / 2, 3000));
    QCOMPARE(rig.alerts.alerts().size(), 1);
    QVERIFY(!console.contains(QStringLiteral("readyToPlay 1")));
    const qint64 end = m_sink.sampleCount();
    QVERIFY(ToneAnalysis::rms(m_sink.samples().constData() + before, end - before) < 30);
}

void TestLivePlayback::droppedStreamReconnects_data()
{
    QTest::addColumn<int>("firstTryMs");
    // The server's half second of burst at the new connection covers the gap.
    QTest::newRow("quick try") << 200;
    // It does not: the new connection's audio is all the player has.
    QTest::newRow("gap longer than the burst") << 1500;
}

void TestLivePlayback::droppedStreamReconnects()
{
    QFETCH(int, firstTryMs);
    GstStreamBackend::ReconnectPolicy policy;
    policy.delaysMs = {firstTryMs, 400, 800};
    Rig rig(policy);
    m_server.cutAfter("/ems", 2000, 1);
    const int earlier = m_server.requestCount("/ems");
    const qint64 before = m_sink.sampleCount();
    rig.session.startStream(m_server.url(QStringLiteral("/ems")).toString());
    QVERIFY2(SinkTone::waitForTone(m_sink, 440, before, 10000) >= 0, "the feed was not heard");

    // Sample the rate while the server drops the stream and the player
    // connects again.
    QList<double> rates;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
        rates.append(rig.shared.sharedPlayer()->rate());
    });
    sampler.start(50);
    QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount("/ems") >= earlier + 2, 10000);
    const qint64 reconnected = m_sink.sampleCount();
    const qint64 heard = SinkTone::waitForTone(m_sink, 440, reconnected, 10000);
    sampler.stop();

    QVERIFY2(heard >= 0, "no audio after the reconnect");
    QVERIFY(!rates.isEmpty());
    QVERIFY2(!rates.contains(0.0), "the rate dropped to 0 while reconnecting");
    QVERIFY(rig.shared.isSharedPlayerPlaying());
    QVERIFY(rig.alerts.isEmpty());
    QCOMPARE(rig.session.playerItem()->status(), int(StreamPlayerItem::ReadyToPlay));
    QCOMPARE(rig.readyRuns, 1);
    QCOMPARE(m_server.openConnections("/ems"), 1);
}

QTEST_MAIN(TestLivePlayback)
#include "tst_liveplayback.moc"
