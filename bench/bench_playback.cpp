// Playback benchmark: time to first audio and CPU while playing, for the
// app's stream path (Qt Multimedia backend, shared player, stream session)
// and for mpv on the same paced live MP3 stream, measured at the PulseAudio
// null sink. Prints "name value unit" lines.
//
//   bench_playback [seconds]       run both and print the figures
//   bench_playback serve           (internal) the live stream server
//   bench_playback play URL        (internal) the app's path, one stream
#include "core/alertpresenter.h"
#include "platform/nowplaying.h"
#include "platform/progressoverlay.h"
#include "platform/gststreambackend.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "support/livestreamserver.h"
#include "support/recordingalertpresenter.h"
#include "support/recordingnowplaying.h"
#include "support/sinkrecorder.h"
#include "support/toneanalysis.h"
#include "widgets/progresshud.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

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

int play(const QString &url)
{
    GstStreamBackend backend;
    RecordingNowPlaying nowPlaying;
    SharedPlayer shared(backend, nowPlaying);
    RecordingAlertPresenter alerts;
    QWidget view;
    StreamSession session(shared, alerts, &view, std::make_unique<ProgressHud>());
    session.channelNameToShow = QStringLiteral("Benchmark Feed");
    std::printf("start %lld\n", static_cast<long long>(SinkRecorder::monotonicNs()));
    std::fflush(stdout);
    session.startStream(url);
    return QCoreApplication::exec();
}

struct Figures
{
    // From the process launch, the same event for both players.
    double firstAudioSeconds = -1;
    // From the child's own "start" line (the app's startStream), after its
    // process start and Qt set-up; the launch for a child without one.
    double startToAudioSeconds = -1;
    // From the stream request reaching the server: the player's own
    // buffering, without its start-up.
    double requestToAudioSeconds = -1;
    double cpuPercent = -1;
};

// Starts `program`, waits for its first sound at the sink, then measures
// its CPU for `seconds`. First sound is timed from the launch, and also from
// the child's "start" line when it prints one (the app's path).
std::optional<Figures> measure(SinkRecorder &sink, QProcess &server, const QString &program,
                               const QStringList &args, int seconds)
{
    server.readAllStandardOutput(); // earlier requests
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 fromIndex = sink.sampleCount();
    const qint64 launched = SinkRecorder::monotonicNs();
    child.start(program, args);
    if (!child.waitForStarted(5000))
        return std::nullopt;
    qint64 startNs = launched;
    QByteArray out;
    qint64 first = -1;
    QDeadlineTimer deadline(20000);
    while (first < 0 && !deadline.hasExpired() && child.state() == QProcess::Running) {
        sink.waitForSamples(rate / 50, 100);
        out += child.readAllStandardOutput();
        first = sink.firstSoundAfter(fromIndex);
    }
    const qsizetype at = out.indexOf("start ");
    if (at >= 0)
        startNs = out.mid(at + 6, out.indexOf('\n', at) - at - 6).toLongLong();
    Figures figures;
    if (first >= 0) {
        const qint64 heardNs = sink.monotonicNsOf(first);
        figures.firstAudioSeconds = double(heardNs - launched) / 1e9;
        figures.startToAudioSeconds = double(heardNs - startNs) / 1e9;
        const QByteArray requests = server.readAllStandardOutput();
        const qsizetype r = requests.indexOf("request ");
        if (r >= 0)
            figures.requestToAudioSeconds =
                double(heardNs - requests.mid(r + 8, requests.indexOf('\n', r) - r - 8).toLongLong()) / 1e9;
        const std::optional<double> before = cpuSeconds(child.processId());
        wait(seconds * 1000);
        const std::optional<double> after = cpuSeconds(child.processId());
        if (before && after)
            figures.cpuPercent = (*after - *before) / seconds * 100.0;
    }
    child.terminate();
    if (!child.waitForFinished(3000)) {
        child.kill();
        child.waitForFinished(3000);
    }
    if (first < 0)
        return std::nullopt;
    return figures;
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

int orchestrate(int seconds)
{
    if (!SinkRecorder::available()) {
        std::fprintf(stderr, "bench_playback: needs PulseAudio (PULSE_SERVER) and parec\n");
        return 1;
    }
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty()) {
        std::fprintf(stderr, "bench_playback: needs mpv\n");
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

    SinkRecorder sink;
    if (!sink.start()) {
        std::fprintf(stderr, "bench_playback: parec delivered nothing from null.monitor\n");
        return 1;
    }
    const std::optional<Figures> app = measure(sink, server, self, {QStringLiteral("play"), url}, seconds);
    waitForSilence(sink, 5000);
    const std::optional<Figures> reference =
        measure(sink, server, mpv,
                {QStringLiteral("--no-video"), QStringLiteral("--no-terminal"),
                 QStringLiteral("--no-config"), QStringLiteral("--ao=pulse"), url},
                seconds);
    sink.stop();
    server.terminate();
    server.waitForFinished(3000);

    if (!app || !reference) {
        std::fprintf(stderr, "bench_playback: %s never reached the sink\n", app ? "mpv" : "the app's stream");
        return 1;
    }
    std::printf("playback_first_audio_s %.3f s\n", app->firstAudioSeconds);
    std::printf("mpv_first_audio_s %.3f s\n", reference->firstAudioSeconds);
    std::printf("playback_first_audio_ratio %.2f x\n", app->firstAudioSeconds / reference->firstAudioSeconds);
    std::printf("playback_start_to_audio_s %.3f s\n", app->startToAudioSeconds);
    std::printf("playback_request_to_audio_s %.3f s\n", app->requestToAudioSeconds);
    std::printf("mpv_request_to_audio_s %.3f s\n", reference->requestToAudioSeconds);
    if (app->requestToAudioSeconds > 0 && reference->requestToAudioSeconds > 0)
        std::printf("playback_request_to_audio_ratio %.2f x\n",
                    app->requestToAudioSeconds / reference->requestToAudioSeconds);
    std::printf("playback_cpu_percent %.2f %%\n", app->cpuPercent);
    std::printf("mpv_cpu_percent %.2f %%\n", reference->cpuPercent);
    std::printf("playback_cpu_ratio %.2f x\n", reference->cpuPercent > 0 ? app->cpuPercent / reference->cpuPercent : 0.0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.value(0) == QLatin1String("serve"))
        return serve();
    if (args.value(0) == QLatin1String("play") && args.size() == 2)
        return play(args.at(1));
    const int seconds = args.isEmpty() ? 20 : args.at(0).toInt();
    return orchestrate(seconds > 0 ? seconds : 20);
}
