// talvex-feeder: puts a scanner on a sound card online, call by call
// through the call-upload form, or as a continuous Icecast stream.
#include "feeder/audiocapture.h"
#include "feeder/calibration.h"
#include "feeder/callfeeder.h"
#include "feeder/feederoptions.h"
#include "feeder/icecaststreamer.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Socket pair whose write end the signal handler uses and whose read end the event loop watches;
// both stay -1 until onStopSignals creates them.
int g_signalFd[2] = {-1, -1};

// Only writes one byte, since write may be called from a signal handler while Qt calls may not;
// the event loop does the real work.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalFd[1], &c, 1);
}

// SIGINT and SIGTERM run `stop` on the event loop (the call in progress is
// queued, capture ends in order), then leave it.
void onStopSignals(QCoreApplication &app, std::function<void()> stop)
{
    // If the pair cannot be made, no handlers are installed and SIGINT and SIGTERM keep their
    // default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFd) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalFd[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [stop] {
        char c;
        [[maybe_unused]] const auto n = ::read(g_signalFd[0], &c, 1);
        stop();
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART resumes system calls the signal interrupted instead of failing them with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a peer that has closed then returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

int fail(const QString &message, int code = 1)
{
    std::fprintf(stderr, "talvex-feeder: %s\n", message.toLocal8Bit().constData());
    return code;
}

template<typename Mode>
int run(QCoreApplication &app, Mode &mode)
{
    QString error;
    // A failure reported by the running mode prints its reason and ends the event loop with exit
    // code 1.
    QObject::connect(&mode, &Mode::failed, &app, [&app](const QString &reason) {
        fail(reason);
        app.exit(1);
    });
    // Startup errors return 1 before any signal handling is set up.
    if (!mode.start(&error))
        return fail(error);
    onStopSignals(app, [&mode] { mode.stop(); });
    const int code = app.exec();
    // Runs on every exit from the loop, so on the signal path stop is called a second time.
    mode.stop();
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt Multimedia's GStreamer backend is the one measured to work here.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    qSetMessagePattern(QStringLiteral("talvex-feeder: %{message}"));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talvex-feeder"));

    const FeederOptionsResult parsed = parseFeederOptions(app.arguments(), QProcessEnvironment::systemEnvironment());
    // Option errors exit with 2; every other failure exits with 1.
    if (!parsed.error.isEmpty())
        return fail(parsed.error + QStringLiteral(" (--help lists the options)"), 2);
    const FeederOptions &options = parsed.options;
    switch (options.mode) {
    case FeederOptions::Mode::Help:
    case FeederOptions::Mode::Version:
        std::fputs(parsed.output.toLocal8Bit().constData(), stdout);
        std::fputc('\n', stdout);
        return 0;
    // The device list is printed as returned, with no newline added here.
    case FeederOptions::Mode::ListDevices:
        std::fputs(AudioCapture::describeDevices().toLocal8Bit().constData(), stdout);
        return 0;
    case FeederOptions::Mode::Calibrate: {
        Calibration calibration(options, stdout);
        return run(app, calibration);
    }
    case FeederOptions::Mode::Icecast: {
        IcecastStreamer streamer(options);
        return run(app, streamer);
    }
    case FeederOptions::Mode::Upload:
        break;
    }
    CallFeeder feeder(options);
    return run(app, feeder);
}
