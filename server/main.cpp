// talvex-directory: composition root of the local directory server.
#include "admincommand.h"
#include "callreceiver.h"
#include "callstreamhub.h"
#include "catalogueimporter.h"
#include "directoryapi.h"
#include "directoryserver.h"
#include "directorystorage.h"
#include "icecastpublisher.h"
#include "serveroptions.h"
#include "streamhub.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of the self-pipe that carries signals into the event loop; -1 until socketpair
// succeeds.
int g_signalFd[2] = {-1, -1};

// Runs in signal context, so it only writes one byte, which write allows there; the quit happens
// later, on the event loop.
void onSignal(int)
{
    const char c = 1;
    // A failed or short write is ignored: there is nothing a signal handler could do about it.
    [[maybe_unused]] const auto n = ::write(g_signalFd[1], &c, 1);
}

// SIGINT and SIGTERM end the event loop normally, so the database closes
// cleanly and streams end with a proper close.
void quitOnSignals(QCoreApplication &app)
{
    // When the pair cannot be made, no handlers are installed and SIGINT and SIGTERM keep their
    // default action of ending the process at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalFd[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char c;
        // Drains the byte so the notifier does not fire again for the same signal.
        [[maybe_unused]] const auto n = ::read(g_signalFd[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume rather than fail with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a peer that has gone then returns an error on that socket instead of killing the
    // whole process.
    std::signal(SIGPIPE, SIG_IGN);
}

// Descriptors kept apart from connections: standard streams, the database
// and its journal, the listening socket, the signal pipe, event loop plumbing.
constexpr rlim_t kReservedFiles = 32;

// Raises the soft open-file limit to the hard one and returns how many
// connection slots fit under it. Each slot is one descriptor, and as many
// again are left for connections in their closing linger and for refused
// ones, so accepting never runs out of descriptors.
int connectionSlots(int wanted)
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return wanted;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    // Example: soft limit raised to a hard 4096 gives (4096 - 32) / 2 = 2032 slots, so asking for
    // 5000 yields 2032. A limit at or below 32 gives a single slot.
    const rlim_t room = limit.rlim_cur > kReservedFiles ? (limit.rlim_cur - kReservedFiles) / 2 : 1;
    // The result is never above what was asked and never below 1.
    return int(std::min<rlim_t>(rlim_t(wanted), std::max<rlim_t>(room, 1)));
}

// "1 country", "2 countries".
QString counted(qsizetype n, const char *one, const char *many)
{
    // Only n == 1 takes the singular, so 0 reads "0 countries".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

bool importCatalogue(DirectoryStorage &db, const QString &path, QTextStream &out, QTextStream &err)
{
    Catalogue cat;
    QString error;
    // Parse and store share one error string; storing is skipped when parsing fails, so the
    // message always comes from the step that failed.
    if (!CatalogueImporter::parseFile(path, &cat, &error) || !db.replaceCatalogue(cat, &error)) {
        err << "talvex-directory: import failed: " << error << Qt::endl;
        return false;
    }
    out << "talvex-directory: imported " << counted(cat.countries.size(), "country", "countries") << " and "
        << counted(cat.feedCount(), "feed", "feeds") << " from " << path << Qt::endl;
    return true;
}

} // namespace

// Exit codes: 0 for help or an import-only run, 2 for bad arguments, 1 for any failure to set up;
// admin commands return their own code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talvex-directory"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVEX_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    // Admin commands run before option parsing, so they do not need the server's options to be
    // valid.
    if (AdminCommand::isAdminCommand(QCoreApplication::arguments()))
        return AdminCommand::run(QCoreApplication::arguments(), out, err);

    ServerOptions options;
    const QString parseError = options.parse(QCoreApplication::arguments());
    // The parser signals that it already printed help by returning this word instead of an error.
    if (parseError == QLatin1String("help"))
        return 0;
    if (!parseError.isEmpty()) {
        err << "talvex-directory: " << parseError << "\n(see --help)" << Qt::endl;
        return 2;
    }

    QString error;
    // The storage outlives every object below it, which all hold a reference to it; locals are
    // destroyed in reverse order.
    const std::unique_ptr<DirectoryStorage> storage = DirectoryStorage::open(options.databasePath, &error);
    if (!storage) {
        err << "talvex-directory: " << error << Qt::endl;
        return 1;
    }
    DirectoryStorage &db = *storage;
    if (!options.importPath.isEmpty() && !importCatalogue(db, options.importPath, out, err))
        return 1;
    // The demo catalogue is only loaded into an empty database, so restarting with --demo keeps
    // what is there.
    if (options.demo && !db.hasCatalogue() && !importCatalogue(db, options.demoCataloguePath, out, err))
        return 1;
    // Without listening, the run was only for importing, and ends here.
    if (!options.listen)
        return 0;
    // Demo feeds without their audio would each answer "no audio for this
    // feed": say so now rather than serve a catalogue that cannot play.
    if (options.demo
        && QDir(options.audioDirectory).entryList({QStringLiteral("feed-*.mp3")}, QDir::Files).isEmpty()) {
        err << "talvex-directory: --demo needs the demo feeds' audio, but " << options.audioDirectory
            << " holds no feed-<id>.mp3 clips (make them with tools/make-demo-audio.sh, or give --audio-dir)"
            << Qt::endl;
        return 1;
    }

    // Only a warning: a non-loopback address is allowed.
    if (!options.listenAddress.isLoopback())
        err << "talvex-directory: warning: listening beyond this machine over plain HTTP; "
               "the API key travels unencrypted" << Qt::endl;

    // Installed just before the long-lived objects, so a signal from now on ends the event loop
    // and lets them be destroyed in order.
    quitOnSignals(app);
    StreamHub streams(options.audioDirectory, options.maxStreams, options.maxStreamsPerClient);
    DirectoryApi api(db);
    api.setShowAfter(options.showAfter);
    api.setReviewOn(options.reviewOn);
    api.setNearbyLimit(options.nearbyLimit);
    api.setNearbyRadiusKm(options.nearbyRadiusKm);
    api.setIcecastUrl(options.icecastUrl);
    CallReceiver::Limits callLimits;
    callLimits.maxAudioBytes = options.maxCallBytes;
    callLimits.rate = options.uploaderRate;
    callLimits.retention.days = options.keepDays;
    callLimits.retention.bytes = options.keepBytes;
    CallReceiver calls(db, callLimits);
    CallStreamHub callStreams(db, options.maxStreams, options.maxStreamsPerClient);
    // Each stored call reaches the call stream hub, which serves feeds made of calls.
    QObject::connect(&calls, &CallReceiver::callStored, &callStreams, &CallStreamHub::callStored);
    // Held at main's scope so the publisher stays alive through exec; it stays null when no
    // Icecast password file is given.
    std::unique_ptr<IcecastPublisher> publisher;
    if (!options.icecastPasswordFile.isEmpty()) {
        QByteArray password;
        if (!IcecastPublisher::readPassword(options.icecastPasswordFile, &password, &error)) {
            err << "talvex-directory: " << error << Qt::endl;
            return 1;
        }
        publisher = std::make_unique<IcecastPublisher>(QUrl(options.icecastUrl), password, out);
        // A negative count means failure; zero clips is still a success.
        const int clips = publisher->publish(options.audioDirectory, &error);
        if (clips < 0) {
            err << "talvex-directory: cannot publish to Icecast: " << error << Qt::endl;
            return 1;
        }
        out << "talvex-directory: publishing " << clips << (clips == 1 ? " clip" : " clips") << " from "
            << options.audioDirectory << " and the feeds made of calls to " << options.icecastUrl << Qt::endl;
        // Needs callStreams, which is why the publisher is made after it.
        publisher->publishCallFeeds(db, callStreams);
        QObject::connect(&calls, &CallReceiver::callStored, publisher.get(), &IcecastPublisher::callStored);
    }
    DirectoryServer::Limits limits;
    limits.maxBodyBytes = options.maxBodyBytes;
    // Clipped to what the open-file limit allows; the warning below reports when that is fewer
    // than asked.
    limits.maxConnections = connectionSlots(options.maxConnections);
    if (limits.maxConnections < options.maxConnections)
        err << "talvex-directory: the open-file limit allows " << limits.maxConnections
            << " connections (of " << options.maxConnections << " asked)" << Qt::endl;
    limits.maxConnectionsPerClient = options.maxConnectionsPerClient;
    limits.rate = options.rateLimit;
    limits.burst = options.rateBurst;
    limits.maxUploadBytes = options.maxUploadBytes;
    limits.uploadRate = options.uploadRateLimit;
    limits.maxStreams = options.maxStreams;
    limits.maxStreamsPerClient = options.maxStreamsPerClient;
    // Declared last, so it is destroyed first, before the API, storage and hubs it refers to.
    DirectoryServer server(api, db, streams, calls, callStreams, options.apiKey.toUtf8(), limits);
    if (!server.listen(options.listenAddress, options.listenPort, &error)) {
        err << "talvex-directory: cannot listen on " << options.listenAddress.toString() << ':'
            << options.listenPort << ": " << error << Qt::endl;
        return 1;
    }
    // Port 0 asks for any free port; feed URLs need the real one.
    options.listenPort = server.port();
    // The public URL can only be resolved after listen, once the real port is known.
    api.setPublicUrl(options.resolvedPublicUrl());
    out << "talvex-directory: listening on " << options.resolvedPublicUrl() << "/API/ (port "
        << server.port() << ")" << Qt::endl;
    // Returns when a signal's byte reaches the notifier and quit is called.
    return QCoreApplication::exec();
}
