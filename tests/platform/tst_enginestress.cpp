// The stream engine under a storm of moves on a busy machine: a scripted
// loopback feed plays through the real engine to the PulseAudio null sink
// while two threads keep both cores busy, and after every move that leaves
// it playing, the sink must hear the feed soon and go on hearing it (a stall
// after a seek played a moment and then stood silent).
//
// TALVEX_STRESS_SEED replays one storm; without it each run draws a new one
// and prints its seed.
#include "platform/gststreambackend.h"
#include "platform/streamplayer.h"
#include "platform/streamplayeritem.h"
#include "playback/replaydeck.h"
#include "playback/sharedplayer.h"
#include "support/livestreamserver.h"
#include "support/recordingnowplaying.h"
#include "support/sinkrecorder.h"

#include <QRandomGenerator>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

constexpr qint64 kS = 1'000'000'000;
constexpr qint64 kMs = 1'000'000;

// Dispatch traffic between stretches of hiss, looped every 11.5 s; every
// part of it is heard at the sink (the hiss too), so sound is due wherever
// the playhead lands.
const QList<LiveStreamServer::ScriptPart> kScript{
    {2.0, 0, 0.01}, {2.0, 440, 0.35}, {3.0, 0, 0.01}, {1.5, 880, 0.35}, {3.0, 0, 0.01}};
// Below the hiss's level (about 190), far above a silent sink's.
constexpr double kSoundRms = 60.0;
constexpr int kMoves = 200;
// How soon after a move the sink must hear the feed, from the press to the
// sound reaching the null sink's monitor. Typically well under half a
// second; the bound is for a machine loaded far beyond its cores, as this
// test makes it (how fast a seek is heard is measured by the bench). A stall
// is silence for good.
constexpr int kSoundDueMs = 1500;
// Catching up jumps while it plays, each jump a short gap: "heard on" is any
// sound in the newest half second.
constexpr int kHeardOnWindowMs = 500;
// How long after a drop the player may take to be back.
constexpr int kReconnectMs = 3000;

// Two threads that keep the machine's cores busy for as long as they live.
class BusyLoops
{
public:
    BusyLoops()
    {
        for (int i = 0; i < 2; ++i) {
            m_threads.emplace_back([this] {
                volatile quint64 spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
        }
    }
    ~BusyLoops()
    {
        m_stop.store(true);
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Quick tries, each drop counted on its own: the storm drops the stream
// far more often than any server would.
GstStreamBackend::ReconnectPolicy quickTries()
{
    GstStreamBackend::ReconnectPolicy policy;
    policy.delaysMs = {200, 400, 800};
    policy.windowMs = 100;
    return policy;
}

struct Rig
{
    GstStreamBackend backend{quickTries()};
    RecordingNowPlaying nowPlaying;
    SharedPlayer shared{backend, nowPlaying};
    ReplayDeck &deck = shared.replay();
    std::shared_ptr<StreamPlayerItem> item;

    bool start(const QUrl &url)
    {
        item = std::make_shared<StreamPlayerItem>(url, QStringList());
        if (!shared.replace(item))
            return false;
        QDeadlineTimer deadline(10000);
        while (item->status() != StreamPlayerItem::ReadyToPlay && !deadline.hasExpired())
            QTest::qWait(20);
        shared.publishNowPlaying(QStringLiteral("County Fire Dispatch"), *item);
        shared.play();
        return item->status() == StreamPlayerItem::ReadyToPlay;
    }
};

} // namespace

class TestEngineStress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void movesOnABusyMachineKeepPlaying();

private:
    // Where the sink first heard the feed after sample `from`, waiting at
    // most `timeoutMs`; -1 if it did not.
    qint64 waitForSound(qint64 from, int timeoutMs);

    LiveStreamServer m_server;
    SinkRecorder m_sink;
};

void TestEngineStress::initTestCase()
{
    QVERIFY2(SinkRecorder::available(),
             "needs PulseAudio with a null sink: PULSE_SERVER is not set (source tools/pulse-env.sh; pulse_start)");
    QVERIFY(m_server.listen());
    LiveStreamServer::Mount mount;
    mount.mp3 = LiveStreamServer::encodeScript(kScript, 128);
    QVERIFY(!mount.mp3.isEmpty());
    mount.bytesPerSecond = 128000 / 8;
    m_server.addMount("/dispatch", mount);
    QVERIFY2(m_sink.start(), "parec did not deliver audio from null.monitor");
}

void TestEngineStress::cleanupTestCase()
{
    m_sink.stop();
}

qint64 TestEngineStress::waitForSound(qint64 from, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qint64 at = m_sink.firstSoundAfter(from, kSoundRms);
        if (at >= 0 || deadline.hasExpired())
            return at;
        QTest::qWait(10);
    }
}

void TestEngineStress::movesOnABusyMachineKeepPlaying()
{
    const bool seeded = qEnvironmentVariableIsSet("TALVEX_STRESS_SEED");
    const quint32 seed = seeded ? qEnvironmentVariable("TALVEX_STRESS_SEED").toUInt()
                                : QRandomGenerator::system()->generate();
    qInfo("storm seed %u (TALVEX_STRESS_SEED=%u replays it)", seed, seed);
    QRandomGenerator random(seed);

    BusyLoops busy;
    Rig rig;
    QVERIFY(rig.start(m_server.url(QStringLiteral("/dispatch"))));
    QVERIFY(QTest::qWaitFor([&rig] { return rig.deck.status().headNs > 12 * kS; }, 20000));

    bool playing = true;
    qint64 slowest = 0;
    QStringList faults;
    for (int i = 0; i < kMoves && faults.size() < 5; ++i) {
        const ReplayDeck::Status s = rig.deck.status();
        const qint64 requests = m_server.requestCount("/dispatch");
        const qint64 from = m_sink.sampleCount();
        const qint64 pressedNs = SinkRecorder::monotonicNs();
        bool dropped = false;
        QString what;
        switch (random.bounded(8)) {
        case 0:
            what = QStringLiteral("seek");
            rig.deck.seekTo(s.startNs + qint64(random.bounded(double(std::max<qint64>(kS, s.headNs - s.startNs)))));
            break;
        case 1:
            what = QStringLiteral("-10 s");
            rig.deck.rewind();
            break;
        case 2:
            what = QStringLiteral("last transmission");
            rig.deck.replayLastTransmission();
            break;
        case 3:
            what = QStringLiteral("live");
            rig.deck.goLive();
            break;
        case 4:
            what = playing ? QStringLiteral("pause") : QStringLiteral("play");
            if (playing)
                rig.shared.pause();
            else
                rig.shared.play();
            playing = !playing;
            break;
        case 5:
            what = rig.deck.isCatchingUp() ? QStringLiteral("catch-up off") : QStringLiteral("catch-up on");
            rig.deck.setCatchUp(!rig.deck.isCatchingUp());
            break;
        case 6:
            what = QStringLiteral("server drop");
            m_server.closeConnections("/dispatch");
            dropped = true;
            break;
        default:
            what = QStringLiteral("wait");
            break;
        }
        const QString move = QStringLiteral("move %1 (%2)").arg(i).arg(what);
        qDebug("%s at %.2f s of %.2f-%.2f s%s", qPrintable(move), double(s.playheadNs) / kS, double(s.startNs) / kS,
               double(s.headNs) / kS, s.live ? " (live)" : "");
        if (!playing) {
            QTest::qWait(random.bounded(50, 300));
            continue;
        }
        if (rig.item->status() == StreamPlayerItem::Failed) {
            faults << move + QStringLiteral(": the stream failed");
            break;
        }
        qint64 soundFrom = from;
        qint64 dueNs = pressedNs;
        if (dropped) {
            // Behind live the tape plays on through the drop; live, sound is
            // due again once the player has reconnected.
            if (!QTest::qWaitFor([&] { return m_server.requestCount("/dispatch") > requests; }, kReconnectMs)) {
                faults << move + QStringLiteral(": no reconnect within %1 ms").arg(kReconnectMs);
                continue;
            }
            soundFrom = m_sink.sampleCount();
            dueNs = SinkRecorder::monotonicNs();
        }
        const qint64 heard = waitForSound(soundFrom, kSoundDueMs + 1000);
        if (heard < 0) {
            faults << move + QStringLiteral(": nothing heard");
            continue;
        }
        const qint64 latency = m_sink.monotonicNsOf(heard) - dueNs;
        slowest = std::max(slowest, latency);
        if (latency > kSoundDueMs * kMs)
            faults << move + QStringLiteral(": heard after %1 ms").arg(latency / kMs);
        // Heard on: a moment later the sink still hears the feed.
        QTest::qWait(random.bounded(300, 600));
        const qint64 now = m_sink.sampleCount();
        if (m_sink.firstSoundAfter(now - SinkRecorder::sampleRate * kHeardOnWindowMs / 1000, kSoundRms) < 0)
            faults << move + QStringLiteral(": silent again for %1 ms").arg(kHeardOnWindowMs);
    }
    qInfo("slowest sound after a move: %lld ms", slowest / kMs);
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("seed %1: ").arg(seed) + faults.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestEngineStress)
#include "tst_enginestress.moc"
