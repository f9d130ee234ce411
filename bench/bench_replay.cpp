// Replay figures of the real engine, in one process: a scripted live feed on
// loopback (a 440 Hz burst of one second, then two seconds of hiss, looped)
// played through the shared player to a PulseAudio null sink.
//   replay_press_to_sound_s    "replay last transmission" pressed in the hiss -> the
//                              burst heard again at the sink (median of 7; goal <= 0.1)
//   replay_clip_5min_ms        saving the last 5 minutes of a 128 kbps tape (median of 7; goal <= 50)
//   replay_tape_memory_ratio   tape memory / the stream's own bytes, 10 minutes at 128 kbps (goal <= 1.1)
//   replay_cpu_ratio_vs_live   CPU over 20 s playing from the tape / over 20 s live (goal <= 1.1)
// The feed's server runs in this process too, in both phases alike.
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
#include <QTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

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
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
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
    int status = 0;

    // Memory and clip saving need no sound.
    {
        Tape tape;
        fill(tape, 10);
        print("replay_tape_memory_ratio", double(tape.memoryBytes()) / double(tape.payloadBytes()), "x");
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
                status = 1;
            }
        }
        print("replay_clip_5min_ms", median(ms), "ms");
    }

    LiveStreamServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "replay bench: no loopback port\n");
        return 1;
    }
    LiveStreamServer::Mount mount;
    mount.mp3 = LiveStreamServer::encodeScript({{1.0, 440, 0.35}, {2.0, 0, 0.01}}, 128);
    mount.bytesPerSecond = 16000;
    server.addMount("/feed", mount);
    SinkRecorder sink;
    if (!sink.start()) {
        std::fprintf(stderr, "replay bench: parec did not record the null sink\n");
        return 1;
    }

    GstStreamBackend backend;
    SilentNowPlaying nowPlaying;
    SharedPlayer shared(backend, nowPlaying);
    ReplayDeck &deck = shared.replay();
    auto item = std::make_shared<StreamPlayerItem>(server.url(QStringLiteral("/feed")), QStringList());
    shared.replace(item);
    if (!waitFor([&] { return item->status() == StreamPlayerItem::ReadyToPlay; }, 10000)) {
        std::fprintf(stderr, "replay bench: the feed did not start\n");
        return 1;
    }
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
        if (!waitFor(closedBurst, 8000)) {
            std::fprintf(stderr, "replay bench: no burst found\n");
            status = 1;
            break;
        }
        const qint64 from = sink.sampleCount();
        const qint64 pressed = SinkRecorder::monotonicNs();
        deck.replayLastTransmission();
        qint64 heard = -1;
        waitFor([&] { return (heard = sink.firstSoundAfter(from, 3000.0)) >= 0; }, 3000);
        if (heard < 0) {
            std::fprintf(stderr, "replay bench: the replayed burst was not heard\n");
            status = 1;
            break;
        }
        pressToSound.append(double(sink.monotonicNsOf(heard) - pressed) / 1e9);
        deck.goLive();
        wait(300);
    }
    print("replay_press_to_sound_s", median(pressToSound), "s");

    // CPU: live, then from the tape (paused 12 s, then played behind live).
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
    const bool stayedBehind = !deck.status().live;
    print("replay_live_cpu_percent", live / 20.0 * 100.0, "%");
    print("replay_tape_cpu_percent", fromTape / 20.0 * 100.0, "%");
    print("replay_cpu_ratio_vs_live", fromTape / live, "x");
    if (!stayedBehind) {
        std::fprintf(stderr, "replay bench: playback caught up with live during the tape phase\n");
        status = 1;
    }
    sink.stop();
    return status;
}
