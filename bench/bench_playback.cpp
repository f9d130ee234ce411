// Playback benchmark: the whole app (its own GStreamer pipeline behind the
// shared player) beside mpv and a hand-built gst-launch pipeline on the same
// paced live MP3 stream, measured at the PulseAudio null sink: the time from
// the stream request (and from the app's open) to sound, CPU while playing
// with the home screen and with the player screen open, and memory. Prints
// "name value unit" lines.
//
//   bench_playback [seconds [rounds]]    run all and print the figures (medians of
//                                        3 rounds unless told)
//   bench_playback serve                 (internal) the live stream server
//   bench_playback app URL home|player   (internal) the app, playing URL
#include "app/talvexapplication.h"
#include "core/appconfig.h"
#include "platform/mprisnowplaying.h"
#include "playback/sharedplayer.h"
#include "screens/nowplaying/nowplayingbar.h"
#include "screens/player/livefeedviewcontroller.h"
#include "support/livestreamserver.h"
#include "support/sinkrecorder.h"
#include "support/toneanalysis.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr int rate = SinkRecorder::sampleRate;

void wait(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// utime + stime of a process, in seconds.
std::optional<double> cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    // Fields 14 and 15 of the file; the list starts at field 3.
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

int serve()
{
    LiveStreamServer server;
    if (!server.listen())
        return 1;
    LiveStreamServer::Mount mount;
    // A typical scanner feed: 128 kbps, half a second of burst.
    mount.mp3 = LiveStreamServer::encodeTone(440, 4.0, 128);
    mount.bytesPerSecond = 128 * 1000 / 8;
    mount.burstMs = 500;
    server.addMount("/feed", mount);
    QObject::connect(&server, &LiveStreamServer::requestReceived, &server, [] {
        std::printf("request %lld\n", static_cast<long long>(SinkRecorder::monotonicNs()));
        std::fflush(stdout);
    });
    std::printf("%s\n", server.url(QStringLiteral("/feed")).toString().toUtf8().constData());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// The whole app with its window shown, playing `url` as the desktop's media
// controls open it, a second after start; with `playerScreen`, the player
// screen is opened once the stream plays (the waveform moving).
int playApp(const QString &url, bool playerScreen)
{
    QTemporaryDir data;
    qputenv("TALVEX_DATA_DIR", QFile::encodeName(data.path()));
    QApplication::setApplicationName(QStringLiteral("Talvex"));
    // No directory is needed to play a URL; the screens' own requests go to
    // a closed port on this machine.
    AppConfig config;
    config.apiBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9/API/"));
    config.apiKey = QStringLiteral("unused");
    TalvexApplication app(config);
    app.show();
    auto *mpris = dynamic_cast<MprisNowPlaying *>(&app.player().nowPlaying());
    if (!mpris) {
        std::fprintf(stderr, "bench_playback: no media controls (run under dbus-run-session)\n");
        return 1;
    }
    // The player screen's run says when the screen is on show; one that
    // does not open ends the run, so the home screen is never measured twice.
    bool opened = false;
    QObject::connect(&app.player(), &SharedPlayer::stateChanged, &app, [&] {
        if (playerScreen && !opened && app.player().isSharedPlayerPlaying()) {
            opened = true;
            QPointer<QWidget> screen = app.nowPlayingBar().openPlayer();
            QTimer::singleShot(500, &app, [screen] {
                if (!screen || !screen->isVisible()) {
                    std::fprintf(stderr, "bench_playback: the player screen did not open\n");
                    QCoreApplication::exit(3);
                    return;
                }
                std::printf("screen player shown\n");
                std::fflush(stdout);
            });
        }
    });
    QTimer::singleShot(1000, &app, [&] {
        std::printf("start %lld\n", static_cast<long long>(SinkRecorder::monotonicNs()));
        std::fflush(stdout);
        mpris->openUri(url);
    });
    // The heap in use (small blocks and mapped ones), sampled: each new peak
    // is reported at once, so the last report stands when the run is ended.
    size_t heapPeak = 0;
    QTimer heapSampler;
    QObject::connect(&heapSampler, &QTimer::timeout, &app, [&heapPeak] {
        const struct mallinfo2 info = mallinfo2();
        const size_t inUse = info.uordblks + info.hblkhd;
        if (inUse > heapPeak) {
            heapPeak = inUse;
            std::printf("heap_peak %zu\n", heapPeak);
            std::fflush(stdout);
        }
    });
    heapSampler.start(100);
    return QCoreApplication::exec();
}

// Resident memory of a process, in MiB.
std::optional<double> rssMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return std::nullopt;
}

// Proportional set size of a process (its own pages, and its share of
// those it shares with others), in MiB.
std::optional<double> pssMiB(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return std::nullopt;
}

struct Figures
{
    // From the process launch, the same event for both players.
    double firstAudioSeconds = 0;
    // From the child's own "start" line (the app's startStream), after its
    // process start and Qt set-up; the launch for a child without one.
    double startToAudioSeconds = 0;
    // From the stream request reaching the server: the player's own
    // buffering, without its start-up.
    double requestToAudioSeconds = 0;
    double cpuPercent = 0;
    double rssMiB = 0;
    double pssMiB = 0;
    // The most heap in use at once, from the app's own report (0 for the
    // other players).
    double heapPeakMiB = 0;
};

// Figures of one run, or why there are none.
struct Measured
{
    std::optional<Figures> figures;
    QString failure;
};

// Starts `program`, waits for its first sound at the sink, then measures
// its CPU for `seconds`. First sound is timed from the launch, and also from
// the child's "start" line when it prints one (the app's path). With
// `shownLine`, the child must also print that line (the screen it was to
// open is on show) before the measurement ends.
Measured measure(SinkRecorder &sink, QProcess &server, const QString &program, const QStringList &args, int seconds,
                 const QByteArray &shownLine)
{
    server.readAllStandardOutput(); // earlier requests
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 fromIndex = sink.sampleCount();
    const qint64 launched = SinkRecorder::monotonicNs();
    child.start(program, args);
    if (!child.waitForStarted(5000))
        return {std::nullopt, QStringLiteral("did not start")};
    const auto stop = [&child] {
        child.terminate();
        if (!child.waitForFinished(3000)) {
            child.kill();
            child.waitForFinished(3000);
        }
    };
    qint64 startNs = launched;
    QByteArray out;
    qint64 first = -1;
    QDeadlineTimer deadline(20000);
    while (first < 0 && !deadline.hasExpired() && child.state() == QProcess::Running) {
        sink.waitForSamples(rate / 50, 100);
        out += child.readAllStandardOutput();
        first = sink.firstSoundAfter(fromIndex);
    }
    if (first < 0) {
        const bool ended = child.state() != QProcess::Running;
        stop();
        return {std::nullopt, ended ? QStringLiteral("ended before its first sound") : QStringLiteral("made no sound in 20 s")};
    }
    const qsizetype at = out.indexOf("start ");
    if (at >= 0)
        startNs = out.mid(at + 6, out.indexOf('\n', at) - at - 6).toLongLong();
    Figures figures;
    const qint64 heardNs = sink.monotonicNsOf(first);
    figures.firstAudioSeconds = double(heardNs - launched) / 1e9;
    figures.startToAudioSeconds = double(heardNs - startNs) / 1e9;
    const QByteArray requests = server.readAllStandardOutput();
    const qsizetype r = requests.indexOf("request ");
    if (r < 0) {
        stop();
        return {std::nullopt, QStringLiteral("sounded without a stream request at the server")};
    }
    figures.requestToAudioSeconds =
        double(heardNs - requests.mid(r + 8, requests.indexOf('\n', r) - r - 8).toLongLong()) / 1e9;
    const std::optional<double> before = cpuSeconds(child.processId());
    wait(seconds * 1000);
    const std::optional<double> after = cpuSeconds(child.processId());
    const std::optional<double> rss = rssMiB(child.processId());
    const std::optional<double> pss = pssMiB(child.processId());
    out += child.readAllStandardOutput();
    const bool running = child.state() == QProcess::Running;
    const QString how = child.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed or was killed")
                                                                   : QStringLiteral("exit %1").arg(child.exitCode());
    stop();
    if (!running || !before || !after || !rss || !pss)
        return {std::nullopt, QStringLiteral("ended during the %1 s of measuring (%2)").arg(seconds).arg(how)};
    if (!shownLine.isEmpty() && !out.contains(shownLine))
        return {std::nullopt, QStringLiteral("played, but did not say \"%1\"").arg(QString::fromUtf8(shownLine))};
    figures.cpuPercent = (*after - *before) / seconds * 100.0;
    figures.rssMiB = *rss;
    figures.pssMiB = *pss;
    // The app reports its heap's peak as it rises: the last report counts.
    const qsizetype h = out.lastIndexOf("heap_peak ");
    if (h >= 0)
        figures.heapPeakMiB = out.mid(h + 10, out.indexOf('\n', h) - h - 10).toDouble() / (1024.0 * 1024.0);
    else if (args.value(0) == QLatin1String("app"))
        return {std::nullopt, QStringLiteral("did not report its heap")};
    return {figures, {}};
}

bool waitForSilence(SinkRecorder &sink, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        sink.waitForSamples(rate / 10, 500);
        const qint64 end = sink.sampleCount();
        if (end >= rate / 2 && ToneAnalysis::rms(sink.samples().constData() + end - rate / 2, rate / 2) < 30)
            return true;
    }
    return false;
}

int orchestrate(int seconds, int roundCount)
{
    if (!SinkRecorder::available()) {
        std::fprintf(stderr, "bench_playback: needs PulseAudio (PULSE_SERVER) and parec\n");
        return 1;
    }
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    const QString gstLaunch = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (mpv.isEmpty() || gstLaunch.isEmpty()) {
        std::fprintf(stderr, "bench_playback: needs mpv and gst-launch-1.0\n");
        return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();
    // The server in its own process, so its pacing is not counted as the
    // player's CPU.
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(self, {QStringLiteral("serve")});
    if (!server.waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_playback: the stream server did not start\n");
        return 1;
    }
    const QString url = QString::fromUtf8(server.readLine()).trimmed();
    const auto stopServer = qScopeGuard([&server] {
        server.terminate();
        server.waitForFinished(3000);
    });

    SinkRecorder sink;
    if (!sink.start()) {
        std::fprintf(stderr, "bench_playback: parec delivered nothing from null.monitor\n");
        return 1;
    }
    struct Run
    {
        const char *name;
        QString program;
        QStringList args;
        QByteArray shownLine; // printed by the child when its screen is on show
    };
    const QList<Run> runs{
        {"app", self, {QStringLiteral("app"), url, QStringLiteral("home")}, {}},
        {"mpv", mpv,
         {QStringLiteral("--no-video"), QStringLiteral("--no-terminal"), QStringLiteral("--no-config"),
          QStringLiteral("--ao=pulse"), url},
         {}},
        {"gst", gstLaunch,
         {QStringLiteral("-q"), QStringLiteral("souphttpsrc"), QStringLiteral("location=") + url,
          QStringLiteral("!"), QStringLiteral("mpegaudioparse"), QStringLiteral("!"), QStringLiteral("mpg123audiodec"),
          QStringLiteral("!"), QStringLiteral("audioconvert"), QStringLiteral("!"), QStringLiteral("audioresample"),
          QStringLiteral("!"), QStringLiteral("pulsesink")},
         {}},
        {"app_player_screen", self, {QStringLiteral("app"), url, QStringLiteral("player")}, "screen player shown"},
    };
    // Each round runs all four one after the other, so a ratio compares
    // players measured moments apart; the medians over the rounds are
    // printed, as one round swings with this machine's other load.
    QList<QList<Figures>> rounds(runs.size());
    for (int round = 0; round < roundCount; ++round) {
        for (qsizetype i = 0; i < runs.size(); ++i) {
            const Measured m = measure(sink, server, runs[i].program, runs[i].args, seconds, runs[i].shownLine);
            waitForSilence(sink, 5000);
            if (!m.figures) {
                std::fprintf(stderr, "bench_playback: round %d: %s %s; no figures\n", round + 1, runs[i].name,
                             qPrintable(m.failure));
                return 1;
            }
            rounds[i].append(*m.figures);
        }
    }
    sink.stop();

    enum Who { App, Mpv, Gst, Screen };
    const char *const names[] = {"the app", "mpv", "gst-launch", "the app's player screen"};
    const auto median = [](QList<double> values) {
        std::sort(values.begin(), values.end());
        const qsizetype n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    };
    // The median of one figure of one player over the rounds.
    const auto of = [&](Who who, double Figures::*figure) {
        QList<double> values;
        for (const Figures &f : rounds[who])
            values.append(f.*figure);
        return median(values);
    };
    // The median over the rounds of one figure of `a` against `b` in the
    // same round; nothing when `b`'s figure is not above 0 in a round.
    QString noRatio;
    const auto ratio = [&](Who a, Who b, double Figures::*figure) -> double {
        QList<double> values;
        for (int round = 0; round < roundCount; ++round) {
            const double below = rounds[b][round].*figure;
            if (below <= 0) {
                noRatio = QStringLiteral("%1's figure is %2 in round %3, nothing to compare with")
                              .arg(QLatin1String(names[b])).arg(below).arg(round + 1);
                return 0;
            }
            values.append(rounds[a][round].*figure / below);
        }
        return median(values);
    };
    struct Line
    {
        const char *format;
        double value;
    };
    const QList<Line> lines{
        {"playback_rounds %.0f rounds\n", double(roundCount)},
        {"playback_request_to_audio_s %.3f s\n", of(App, &Figures::requestToAudioSeconds)},
        {"mpv_request_to_audio_s %.3f s\n", of(Mpv, &Figures::requestToAudioSeconds)},
        {"gst_request_to_audio_s %.3f s\n", of(Gst, &Figures::requestToAudioSeconds)},
        {"playback_request_to_audio_ratio_vs_mpv %.2f x\n", ratio(App, Mpv, &Figures::requestToAudioSeconds)},
        {"playback_open_to_audio_s %.3f s\n", of(App, &Figures::startToAudioSeconds)},
        {"playback_cpu_percent %.2f %%\n", of(App, &Figures::cpuPercent)},
        {"mpv_cpu_percent %.2f %%\n", of(Mpv, &Figures::cpuPercent)},
        {"gst_cpu_percent %.2f %%\n", of(Gst, &Figures::cpuPercent)},
        {"playback_cpu_ratio_vs_gst %.2f x\n", ratio(App, Gst, &Figures::cpuPercent)},
        {"playback_cpu_ratio_vs_mpv %.2f x\n", ratio(App, Mpv, &Figures::cpuPercent)},
        {"player_screen_cpu_percent %.2f %%\n", of(Screen, &Figures::cpuPercent)},
        {"player_screen_cpu_ratio_vs_home %.2f x\n", ratio(Screen, App, &Figures::cpuPercent)},
        {"player_screen_cpu_ratio_vs_gst %.2f x\n", ratio(Screen, Gst, &Figures::cpuPercent)},
        {"playback_rss_mib %.1f MiB\n", of(App, &Figures::rssMiB)},
        {"mpv_rss_mib %.1f MiB\n", of(Mpv, &Figures::rssMiB)},
        {"gst_rss_mib %.1f MiB\n", of(Gst, &Figures::rssMiB)},
        {"playback_pss_mib %.1f MiB\n", of(App, &Figures::pssMiB)},
        {"mpv_pss_mib %.1f MiB\n", of(Mpv, &Figures::pssMiB)},
        {"gst_pss_mib %.1f MiB\n", of(Gst, &Figures::pssMiB)},
        {"playback_pss_ratio_vs_mpv %.2f x\n", ratio(App, Mpv, &Figures::pssMiB)},
        {"playback_heap_peak_mib %.1f MiB\n", of(App, &Figures::heapPeakMiB)},
    };
    if (!noRatio.isEmpty()) {
        std::fprintf(stderr, "bench_playback: %s; no figures\n", qPrintable(noRatio));
        return 1;
    }
    for (const Line &line : lines)
        std::printf(line.format, line.value);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.value(0) == QLatin1String("serve"))
        return serve();
    if (args.value(0) == QLatin1String("app") && args.size() == 3)
        return playApp(args.at(1), args.at(2) == QLatin1String("player"));
    const int seconds = args.isEmpty() ? 30 : args.at(0).toInt();
    const int rounds = args.size() < 2 ? 3 : args.at(1).toInt();
    return orchestrate(seconds > 0 ? seconds : 30, rounds > 0 ? rounds : 3);
}
