#include "app/firstrun.h"
#include "app/talvexapplication.h"
#include "core/appconfig.h"
#include "core/applicationid.h"
#include "core/logging.h"
#include "core/preferencestore.h"
#include "library/favouritesexchange.h"
#include "library/librarystore.h"
#include "platform/localdirectory.h"
#include "platform/singleinstance.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QIcon>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

// Start-up phases in milliseconds since main(): QT_LOGGING_RULES="talvex.startup.debug=true".

namespace {

} // namespace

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
        const QCommandLineOption verboseOption(
            QStringLiteral("verbose"),
            QStringLiteral("Print what the app does on the terminal (the same as "
                           "QT_LOGGING_RULES=\"talvex.console.debug=true\")."));
        parser.addOption(exportOption);
        parser.addOption(importOption);
        parser.addOption(verboseOption);
        parser.process(probe);
        if (parser.isSet(verboseOption))
            QLoggingCategory::setFilterRules(QStringLiteral("talvex.console.debug=true"));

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

    AppConfig config = AppConfig::load();
    const QString problem = config.validate();
    const bool display = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    // A fresh install has no directory yet: with a display the first-run
    // page offers one; only a configuration that is wrong stops the app.
    if (!problem.isEmpty() && !(display && config.needsDirectory())) {
        std::fprintf(stderr, "talvex: configuration error: %s\n", qPrintable(problem));
        if (config.needsDirectory())
            std::fprintf(stderr, "talvex: start Talvex on a desktop to connect to a directory or run one on this "
                                 "computer, or set TALVEX_API_BASE_URL and TALVEX_API_KEY\n");
        // Started from a desktop menu nobody reads stderr: say it in a window
        // when there is a display to show one on.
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

    // The web page module (Qt WebEngine) is loaded only when a page first
    // opens, long after the application object exists (loading it before
    // costs some 200 ms of every start); WebEngine then needs OpenGL
    // contexts that share with each other from the start, or the first page
    // takes the process down.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    phase("application");
    QApplication::setApplicationName(QStringLiteral("Talvex"));
    QApplication::setApplicationVersion(QStringLiteral(TALVEX_VERSION));
    // The organisation and application names stay as they were: together
    // they name the folders QSettings and QStandardPaths use, where users'
    // preferences, favourites and recordings already are. The desktop file
    // name is the app's one id.
    QApplication::setOrganizationName(QStringLiteral("talvex"));
    QApplication::setDesktopFileName(QString::fromLatin1(ApplicationId::id));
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

    // Talvex's own directory, when this user chose to run one: started for
    // the session and stopped with the app.
    LocalDirectory localDirectory;
    QString firstRunProblem;
    if (config.localDirectory && problem.isEmpty() && !qEnvironmentVariableIsSet("TALVEX_API_BASE_URL")) {
        QString cause;
        const QUrl url = localDirectory.startAndWait(config.apiKey, &cause);
        if (url.isEmpty())
            firstRunProblem = QStringLiteral("Talvex's own directory did not start: %1").arg(cause);
        else
            config.apiBaseUrl = url;
        phase("local directory");
    }
    if (!problem.isEmpty() || !firstRunProblem.isEmpty()) {
        Theme::apply(app);
        const QUrl suggested = qEnvironmentVariableIsSet("TALVEX_API_BASE_URL") ? config.apiBaseUrl : QUrl();
        FirstRunDialog firstRun(localDirectory, AppConfig::defaultConfigFilePath(), suggested, firstRunProblem);
        if (firstRun.exec() != QDialog::Accepted)
            return 0;
        config.apiBaseUrl = firstRun.apiBaseUrl();
        config.apiKey = firstRun.apiKey();
        config.localDirectory = firstRun.usesLocalDirectory();
    }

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
