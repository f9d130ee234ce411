#include "app/talvexapplication.h"
#include "platform/appconfig.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QIcon>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>

// Start-up phases in milliseconds since main(): QT_LOGGING_RULES="talvex.startup.debug=true".
Q_LOGGING_CATEGORY(lcStartup, "talvex.startup", QtWarningMsg)

int main(int argc, char *argv[])
{
    QElapsedTimer startClock;
    startClock.start();
    const auto phase = [&startClock](const char *what) {
        qCDebug(lcStartup, "%7.1f ms %s", double(startClock.nsecsElapsed()) / 1e6, what);
    };
    // Qt Multimedia's GStreamer backend is the one that copes with live
    // streams and a missing sound card here; pin it before any media object.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");

    // Options and configuration are settled before any window system is
    // touched, so --help, --version and a configuration error also work
    // without a display.
    {
        QCoreApplication probe(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Talvex"));
        QCoreApplication::setApplicationVersion(QStringLiteral(TALVEX_VERSION));
        QCommandLineParser parser;
        parser.setApplicationDescription(QStringLiteral(
            "Talvex: listen to live public-safety radio feeds.\n\n"
            "Configuration: TALVEX_API_BASE_URL, TALVEX_API_KEY, TALVEX_DATA_DIR, "
            "or the file named by TALVEX_CONFIG (default ~/.config/talvex/talvex.conf)."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.process(probe);
    }

    const AppConfig config = AppConfig::load();
    const QString problem = config.validate();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "talvex: configuration error: %s\n", qPrintable(problem));
        return 2;
    }

    QApplication app(argc, argv);
    phase("application");
    QApplication::setApplicationName(QStringLiteral("Talvex"));
    QApplication::setApplicationVersion(QStringLiteral(TALVEX_VERSION));
    QApplication::setOrganizationName(QStringLiteral("talvex"));
    QApplication::setDesktopFileName(QStringLiteral("talvex"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/talvex.svg")));

    int status = 0;
    {
        phase("launch");
        TalvexApplication talvex(config);
        phase("composition");
        talvex.show();
        phase("show");
        QTimer::singleShot(0, &app, [&phase] { phase("first event loop turn"); });
        status = app.exec();
    }
    return status;
}
