#include "app/talvexapplication.h"
#include "core/appconfig.h"
#include "core/logging.h"
#include "core/preferencestore.h"
#include "library/favouritesexchange.h"
#include "library/librarystore.h"
#include "platform/singleinstance.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

// Start-up phases in milliseconds since main(): QT_LOGGING_RULES="talvex.startup.debug=true".

int main(int argc, char *argv[])
{
    QElapsedTimer startClock;
    startClock.start();
    const auto phase = [&startClock](const char *what) {
        qCDebug(lcStartup, "%7.1f ms %s", double(startClock.nsecsElapsed()) / 1e6, what);
    };
    // Qt Multimedia (the microphone) runs on its GStreamer backend, the one
    // that copes with a missing sound card here; pin it before any media object.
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
        const QCommandLineOption exportOption(
            QStringLiteral("export-favourites"),
            QStringLiteral("Write the favourites to <file> (an M3U playlist when it ends in .m3u or .m3u8, "
                           "otherwise JSON) and exit."),
            QStringLiteral("file"));
        const QCommandLineOption importOption(
            QStringLiteral("import-favourites"),
            QStringLiteral("Add the feeds of <file> (JSON, M3U or OPML) that are not favourites yet, and exit."),
            QStringLiteral("file"));
        parser.addOption(exportOption);
        parser.addOption(importOption);
        parser.process(probe);

        // The favourites move between machines without a window or a
        // directory: only the preference file is touched.
        if (parser.isSet(exportOption) || parser.isSet(importOption)) {
            if (parser.isSet(exportOption) && parser.isSet(importOption)) {
                std::fprintf(stderr, "talvex: give either --export-favourites or --import-favourites\n");
                return 2;
            }
            SettingsPreferenceStore preferences(SettingsPreferenceStore::defaultFilePath());
            LibraryStore library(preferences);
            const FavouritesExchange::Report report =
                parser.isSet(exportOption)
                ? FavouritesExchange::exportToFile(library, parser.value(exportOption))
                : FavouritesExchange::importFromFile(library, parser.value(importOption));
            std::fprintf(report.ok ? stdout : stderr, "%s\n", qPrintable(report.message));
            return report.ok ? 0 : 1;
        }
    }

    const AppConfig config = AppConfig::load();
    const QString problem = config.validate();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "talvex: configuration error: %s\n", qPrintable(problem));
        // Started from a desktop menu nobody reads stderr: say it in a window
        // when there is a display to show one on.
        const bool display = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
            || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
        if (!isatty(STDERR_FILENO) && display) {
            QApplication app(argc, argv);
            Theme::apply(app); // dark like the app it stands for
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Talvex cannot start"),
                            QStringLiteral("The configuration is not usable:\n%1\n\nConfiguration file: %2\n"
                                           "Environment: TALVEX_API_BASE_URL, TALVEX_API_KEY, TALVEX_DATA_DIR.")
                                .arg(problem, AppConfig::defaultConfigFilePath()));
            box.setObjectName(QStringLiteral("configurationError"));
            box.exec();
        }
        return 2;
    }

    QApplication app(argc, argv);
    phase("application");
    QApplication::setApplicationName(QStringLiteral("Talvex"));
    QApplication::setApplicationVersion(QStringLiteral(TALVEX_VERSION));
    QApplication::setOrganizationName(QStringLiteral("talvex"));
    QApplication::setDesktopFileName(QStringLiteral("talvex"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/talvex.svg")));

    // One Talvex per desktop session: started again, it brings the running
    // one's window to the front instead of opening a second player.
    SingleInstance instance(QDBusConnection::sessionBus());
    if (instance.claim() == SingleInstance::Claim::AlreadyRunning) {
        if (instance.activateRunning()) {
            std::printf("talvex: already running; its window was brought to the front\n");
            return 0;
        }
        std::fprintf(stderr, "talvex: another Talvex is running but does not answer; starting anyway\n");
    }
    phase("single instance");

    int status = 0;
    {
        phase("launch");
        TalvexApplication talvex(config);
        instance.setActivateHandler([&talvex] { talvex.raiseWindow(); });
        phase("composition");
        talvex.show();
        phase("show");
        QTimer::singleShot(0, &app, [&phase] { phase("first event loop turn"); });
        status = app.exec();
    }
    return status;
}
