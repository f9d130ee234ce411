// Replay figures of the real engine: a scripted live feed on loopback (a
// 440 Hz burst of one second, then two seconds of hiss, looped) played
// through the shared player to a PulseAudio null sink.
//   replay_press_to_sound_s    "replay last transmission" pressed in the hiss -> the
//                              burst heard again at the sink (median of 7; goal <= 0.1)
//   replay_clip_5min_ms        saving the last 5 minutes of a 128 kbps tape (median of 7; goal <= 50)
//   replay_tape_memory_ratio   the process's memory growth (PSS) while a 10-minute tape at
//                              128 kbps fills / the stream's bytes (goal <= 1.1)
//   replay_cpu_ratio_vs_live   CPU over 20 s playing from the tape / over 20 s live (goal <= 1.1)
// The feed's server runs in a process of its own (bench_replay serve), and
// the sink is not recorded while CPU is measured: the CPU figures are the
// player's alone. A figure that cannot be measured is not printed; the bench
// says why and exits 1.
#include "platform/gststreambackend.h"
#include "platform/streamplayeritem.h"
#include "playback/replaydeck.h"
#include "playback/sharedplayer.h"
#include "replay/clipwriter.h"
#include "replay/tape.h"
#include "support/livestreamserver.h"
#include "support/sinkrecorder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr qint64 kS = 1'000'000'000;

class SilentNowPlaying final : public NowPlaying
{
public:
    void setNowPlayingInfo(const NowPlayingInfo &) override {}
    void setPlaybackState(PlaybackState) override {}
    void setPlayCommandEnabled(bool) override {}
    void setPauseCommandEnabled(bool) override {}
    void addPlayCommandHandler(CommandHandler) override {}
    void addPauseCommandHandler(CommandHandler) override {}
};

// Runs the event loop for `ms` without spinning (the CPU figures count).
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

template<typename Predicate>
bool waitFor(Predicate done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        wait(2);
    return done();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

// The process's proportional set size (its share of every page it maps), in bytes.
std::optional<qint64> pssBytes()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return std::nullopt;
}

int fail(const char *why)
{
    std::fprintf(stderr, "replay bench: %s\n", why);
    return 1;
}

// The feed's server, in its own process: prints its URL, then serves.
int serve()
{
    LiveStreamServer server;
    if (!server.listen())
        return fail("no loopback port");
    LiveStreamServer::Mount mount;
    mount.mp3 = LiveStreamServer::encodeScript({{1.0, 440, 0.35}, {2.0, 0, 0.01}}, 128);
    mount.bytesPerSecond = 16000;
    server.addMount("/feed", mount);
    std::printf("%s\n", server.url(QStringLiteral("/feed")).toString().toUtf8().constData());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// The tape at 128 kbps (417/418-byte frames of 26.1 ms) for `minutes`.
void fill(Tape &tape, int minutes)
{
    const qint64 frameNs = 1152 * kS / 44100;
    const QByteArray frame(418, '\x55');
    for (qint64 t = 0; t < minutes * 60 * kS; t += frameNs)
        tape.append(frame.constData(), (t / frameNs) % 3 ? 418 : 417, frameNs, 0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (QCoreApplication::arguments().value(1) == QLatin1String("serve"))
        return serve();

    // Memory and clip saving need no sound. The tape's memory is what the
    // process grew by while it filled, against the stream's own bytes.
    {
        const qint64 streamBytes = 10 * 60 * 128000 / 8;
        const std::optional<qint64> before = pssBytes();
        Tape tape;
        fill(tape, 10);
        const std::optional<qint64> after = pssBytes();
        if (!before || !after)
            return fail("cannot read /proc/self/smaps_rollup");
        if (*after <= *before)
            return fail("the process did not grow while the tape filled");
        print("replay_tape_memory_ratio", double(*after - *before) / double(streamBytes), "x");
        QTemporaryDir dir;
        QList<double> ms;
        for (int i = 0; i < 7; ++i) {
            QElapsedTimer clock;
            clock.start();
            const QList<Tape::Frame> frames = tape.frames(tape.headNs() - 5 * 60 * kS, tape.headNs());
            const clips::Result result = clips::saveClip(dir.path(), QStringLiteral("clip"), clips::Kind::Mp3, frames,
                                                         {QStringLiteral("Bench"), {}, {}, QDateTime::currentDateTime()});
            ms.append(double(clock.nsecsElapsed()) / 1e6);
            if (!result.ok()) {
                std::fprintf(stderr, "replay bench: clip not saved: %s\n", qPrintable(result.error));
                return 1;
            }
        }
        print("replay_clip_5min_ms", median(ms), "ms");
    }

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("serve")});
    if (!server.waitForReadyRead(5000))
        return fail("the feed's server did not start");
    const QUrl url(QString::fromUtf8(server.readLine()).trimmed());
    const auto stopServer = qScopeGuard([&server] {
        server.terminate();
        server.waitForFinished(3000);
    });
    SinkRecorder sink;
    if (!sink.start())
        return fail("parec did not record the null sink");

    GstStreamBackend backend;
    SilentNowPlaying nowPlaying;
    SharedPlayer shared(backend, nowPlaying);
    ReplayDeck &deck = shared.replay();
    auto item = std::make_shared<StreamPlayerItem>(url, QStringList());
    shared.replace(item);
    if (!waitFor([&] { return item->status() == StreamPlayerItem::ReadyToPlay; }, 10000))
        return fail("the feed did not start");
    shared.play();

    // Press -> sound: each round waits for a burst to be over (in the hiss,
    // its transmission closed), then replays it.
    QList<double> pressToSound;
    for (int round = 0; round < 7; ++round) {
        const auto closedBurst = [&] {
            const ReplayDeck::Status s = deck.status();
            return s.live && !s.transmissions.isEmpty() && !s.transmissions.last().open
                   && s.playheadNs - s.transmissions.last().endNs > 1500 * 1'000'000LL;
        };
        if (!waitFor(closedBurst, 8000))
            return fail("no burst found");
        const qint64 from = sink.sampleCount();
        const qint64 pressed = SinkRecorder::monotonicNs();
        deck.replayLastTransmission();
        qint64 heard = -1;
        waitFor([&] { return (heard = sink.firstSoundAfter(from, 3000.0)) >= 0; }, 3000);
        if (heard < 0)
            return fail("the replayed burst was not heard");
        pressToSound.append(double(sink.monotonicNsOf(heard) - pressed) / 1e9);
        deck.goLive();
        wait(300);
    }
    print("replay_press_to_sound_s", median(pressToSound), "s");

    // CPU: live, then from the tape (paused 12 s, then played behind live),
    // with nothing else of the bench in this process at work.
    sink.stop();
    deck.goLive();
    wait(2000);
    double before = cpuSeconds();
    wait(20000);
    const double live = cpuSeconds() - before;
    shared.pause();
    wait(12000);
    shared.play();
    wait(1000);
    before = cpuSeconds();
    wait(20000);
    const double fromTape = cpuSeconds() - before;
    if (deck.status().live)
        return fail("playback caught up with live during the tape phase");
    if (item->status() != StreamPlayerItem::ReadyToPlay || server.state() != QProcess::Running)
        return fail("the feed stopped during the CPU phases");
    if (live <= 0)
        return fail("no CPU time counted while playing live");
    print("replay_live_cpu_percent", live / 20.0 * 100.0, "%");
    print("replay_tape_cpu_percent", fromTape / 20.0 * 100.0, "%");
    print("replay_cpu_ratio_vs_live", fromTape / live, "x");
    return 0;
}
