/*
 * Turns argv and a few environment variables into the fields of ServerOptions and checks them,
 * returning an error text instead of exiting. parse() registers every option with
 * QCommandLineParser and handles help and version. It then fills the string fields in an order
 * some checks need: an API key is required only with --listen, and the Icecast password file only
 * with --icecast. Numeric options go through one range-checking helper into local doubles, and the
 * fields are written only after every numeric check has passed. resolvedPublicUrl() and
 * defaultAudioDirectory() derive values that the options leave unset.
 */
#include "serveroptions.h"

#include "datapaths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>

namespace {

// Splits at the last colon, so a bracketed IPv6 address keeps its inner colons: "[::1]:8470" gives
// host "::1" and port 8470. colon <= 0 rejects text with no colon and text with an empty host such
// as ":8470". Only literal addresses and the name localhost are accepted, because setAddress does
// no name lookup. Both outputs are written only when every check passes.
bool parseHostPort(const QString &text, QHostAddress *address, quint16 *port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    // An empty or non-numeric port fails toUInt and is rejected; port 0 passes.
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535)
        return false;
    QHostAddress a;
    // localhost becomes the IPv4 loopback address, not the IPv6 one.
    if (host == QLatin1String("localhost"))
        a = QHostAddress(QHostAddress::LocalHost);
    else if (!a.setAddress(host))
        return false;
    *address = a;
    *port = quint16(p);
    return true;
}

} // namespace

QString ServerOptions::defaultAudioDirectory()
{
    const QString dataDir = qEnvironmentVariable("TALVEX_DATA_DIR");
    if (!dataDir.isEmpty())
        return QDir(dataDir).filePath(QStringLiteral("demo-audio"));
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty())
        cache = QDir::home().filePath(QStringLiteral(".cache"));
    return QDir(cache).filePath(QStringLiteral("talvex/demo-audio"));
}

QString ServerOptions::resolvedPublicUrl() const
{
    if (!publicUrl.isEmpty())
        return publicUrl;
    QString host = listenAddress.toString();
    if (listenAddress.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    else if (listenAddress == QHostAddress(QHostAddress::AnyIPv4))
        host = QStringLiteral("127.0.0.1");
    return QStringLiteral("http://%1:%2").arg(host).arg(listenPort);
}

QString ServerOptions::parse(const QStringList &arguments)
{
    // The parser is local, so each call starts from a fresh option set; only the struct's fields
    // carry results out.
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Talvex directory server: serves the directory web API under /API/, "
        "looping MP3 streams under /stream/<feedId>, and takes recorders' call uploads at "
        "/api/call-upload and /api/trunk-recorder-call-upload.\n"
        "Manage feeds and uploaders with: talvex-directory feeds|uploaders ... (see feeds --help).\n"
        "The API key comes from TALVEX_API_KEY (preferred: command lines are "
        "visible to other users) or --key."));
    p.addHelpOption();
    p.addVersionOption();
    const QCommandLineOption listenOpt(QStringLiteral("listen"),
        QStringLiteral("Serve on HOST:PORT (loopback unless told otherwise). Without it, only --import runs."),
        QStringLiteral("host:port"));
    const QCommandLineOption dbOpt(QStringLiteral("db"),
        QStringLiteral("Where the catalogue is: an SQLite database file, or a PostgreSQL database as "
                       "postgresql://user@host/db (password from ~/.pgpass or PGPASSFILE, never the URI)."),
        QStringLiteral("file|url"));
    const QCommandLineOption demoOpt(QStringLiteral("demo"),
        QStringLiteral("Import the demo catalogue when the database is empty."));
    const QCommandLineOption demoCatOpt(QStringLiteral("demo-catalogue"),
        QStringLiteral("Demo catalogue file (default: the installed one, else the source tree's)."),
        QStringLiteral("file"));
    const QCommandLineOption importOpt(QStringLiteral("import"),
        QStringLiteral("Replace the catalogue with this JSON file."), QStringLiteral("file"));
    const QCommandLineOption audioOpt(QStringLiteral("audio-dir"),
        QStringLiteral("Directory with feed-<id>.mp3 files to stream."), QStringLiteral("dir"));
    const QCommandLineOption publicOpt(QStringLiteral("public-url"),
        QStringLiteral("Base URL that feed URLs point at (default: from --listen)."), QStringLiteral("url"));
    const QCommandLineOption keyOpt(QStringLiteral("key"), QStringLiteral("API key (TX-API-KEY)."), QStringLiteral("key"));
    const QCommandLineOption showAfterOpt(QStringLiteral("show-after"),
        QStringLiteral("Value of the show_after flag (overrides the database)."), QStringLiteral("text"));
    const QCommandLineOption reviewOnOpt(QStringLiteral("review-on"),
        QStringLiteral("Value of the review_on flag (overrides the database)."), QStringLiteral("text"));
    const QCommandLineOption rateOpt(QStringLiteral("rate-limit"),
        QStringLiteral("Requests per second per client address, whatever their answer (0 disables; default 20)."),
        QStringLiteral("n"));
    const QCommandLineOption burstOpt(QStringLiteral("rate-burst"),
        QStringLiteral("Burst size of the per-client limit (default 2 x rate)."), QStringLiteral("n"));
    const QCommandLineOption bodyOpt(QStringLiteral("max-body"),
        QStringLiteral("Largest request body in bytes (default 65536)."), QStringLiteral("bytes"));
    const QCommandLineOption connectionsOpt(QStringLiteral("max-connections"),
        QStringLiteral("Open connections in total (default 512, fewer if the open-file limit is lower). "
                       "When full, the longest-idle keep-alive connection is closed for a newcomer; "
                       "with none idle, newcomers get 503."),
        QStringLiteral("n"));
    const QCommandLineOption connectionsClientOpt(QStringLiteral("max-connections-per-client"),
        QStringLiteral("Open connections per client address (0 = no cap; default 32). "
                       "Past it, that address's longest-idle connection is closed, or with none idle "
                       "the newcomer gets 429."),
        QStringLiteral("n"));
    const QCommandLineOption streamsOpt(QStringLiteral("max-streams"),
        QStringLiteral("Concurrent streams in total (default 64); each also holds a connection."),
        QStringLiteral("n"));
    const QCommandLineOption streamsClientOpt(QStringLiteral("max-streams-per-client"),
        QStringLiteral("Concurrent streams per client address (default 4)."), QStringLiteral("n"));
    const QCommandLineOption icecastOpt(QStringLiteral("icecast"),
        QStringLiteral("Icecast server whose mounts /feed-<id>.mp3 the feed URLs point at, e.g. "
                       "http://127.0.0.1:8000 (feeds with a URL of their own keep it)."),
        QStringLiteral("url"));
    const QCommandLineOption icecastPasswordOpt(QStringLiteral("icecast-source-password-file"),
        QStringLiteral("With --icecast: publish every feed-<id>.mp3 of --audio-dir, and every feed made of "
                       "uploaded calls, as its mount, with the source password on the first line of this "
                       "file. Another instance already publishing a mount keeps it; this one takes over "
                       "when it goes."),
        QStringLiteral("file"));
    const QCommandLineOption maxUploadOpt(QStringLiteral("max-upload"),
        QStringLiteral("Largest call upload request in bytes (default 16 MiB)."), QStringLiteral("bytes"));
    const QCommandLineOption uploadRateOpt(QStringLiteral("upload-rate-limit"),
        QStringLiteral("Call uploads per second per client address, whatever their answer (0 disables; default 200)."),
        QStringLiteral("n"));
    const QCommandLineOption uploaderRateOpt(QStringLiteral("uploader-rate"),
        QStringLiteral("Call uploads per second per uploader without a rate of its own (0 disables; default 10)."),
        QStringLiteral("n"));
    const QCommandLineOption callBytesOpt(QStringLiteral("max-call-bytes"),
        QStringLiteral("Largest audio of one call for uploaders without their own limit (default 8 MiB)."),
        QStringLiteral("bytes"));
    const QCommandLineOption keepDaysOpt(QStringLiteral("keep-days"),
        QStringLiteral("Days a feed keeps its calls unless it has its own (default 7)."), QStringLiteral("n"));
    const QCommandLineOption keepBytesOpt(QStringLiteral("keep-bytes"),
        QStringLiteral("Bytes of calls a feed keeps, oldest dropped first, unless it has its own (default 256 MiB)."),
        QStringLiteral("bytes"));
    const QCommandLineOption localRadiusOpt(QStringLiteral("local-radius"),
        QStringLiteral("Kilometres from the position within which livelocalfeed/ lists feeds; 0 lists them at "
                       "any distance (default 150)."),
        QStringLiteral("km"));
    // Help lists options in the order they are added, after the help and version options.
    p.addOption(localRadiusOpt);
    p.addOptions({maxUploadOpt, uploadRateOpt, uploaderRateOpt, callBytesOpt, keepDaysOpt, keepBytesOpt});
    p.addOptions({listenOpt, dbOpt, demoOpt, demoCatOpt, importOpt, audioOpt, publicOpt, keyOpt,
                  showAfterOpt, reviewOnOpt, rateOpt, burstOpt, bodyOpt, connectionsOpt, connectionsClientOpt,
                  streamsOpt, streamsClientOpt, icecastOpt, icecastPasswordOpt});

    // Unknown options and options missing their value end here with the parser's own message.
    if (!p.parse(arguments))
        return p.errorText();
    // Help and version both return "help", so the caller can tell printed output from an error and
    // stop without serving.
    if (p.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << p.helpText();
        return QStringLiteral("help");
    }
    if (p.isSet(QStringLiteral("version"))) {
        QTextStream(stdout) << QCoreApplication::applicationName() << ' '
                            << QCoreApplication::applicationVersion() << '\n';
        return QStringLiteral("help");
    }
    if (!p.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().constFirst());

    // A database is required even for an import-only run.
    databasePath = p.value(dbOpt);
    if (databasePath.isEmpty())
        return QStringLiteral("--db FILE or --db postgresql://... is required");
    if (databasePath.startsWith(QLatin1String("postgres")) && !QUrl(databasePath).password().isEmpty())
        return QStringLiteral("--db: keep the password out of the URL (command lines are visible to other "
                              "users); put it in ~/.pgpass or the file PGPASSFILE names");
    if (p.isSet(listenOpt)) {
        listen = true;
        if (!parseHostPort(p.value(listenOpt), &listenAddress, &listenPort))
            return QStringLiteral("--listen wants HOST:PORT, e.g. 127.0.0.1:8470");
    }
    importPath = p.value(importOpt);
    // At least one of serving and importing must be asked for; both together are allowed.
    if (!listen && importPath.isEmpty())
        return QStringLiteral("nothing to do: give --listen HOST:PORT and/or --import FILE");
    demo = p.isSet(demoOpt);
    demoCataloguePath = p.value(demoCatOpt);
    if (demoCataloguePath.isEmpty())
        demoCataloguePath = DataPaths::demoCatalogue();
    // The default directory is used only when --audio-dir is absent; an explicitly empty value is
    // kept as given.
    audioDirectory = p.isSet(audioOpt) ? p.value(audioOpt) : defaultAudioDirectory();

    if (p.isSet(publicOpt)) {
        const QUrl u(p.value(publicOpt));
        if (!u.isValid() || (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https"))
            || u.host().isEmpty())
            return QStringLiteral("--public-url wants an http(s) URL such as http://127.0.0.1:8470");
        publicUrl = u.toString(QUrl::StripTrailingSlash);
    }

    if (p.isSet(icecastOpt)) {
        const QUrl u(p.value(icecastOpt));
        // Only plain http is accepted, with a host, no user or password, and no path other than
        // "/". The trailing slash is then stripped.
        if (!u.isValid() || u.scheme() != QLatin1String("http") || u.host().isEmpty() || !u.userInfo().isEmpty()
            || (!u.path().isEmpty() && u.path() != QLatin1String("/")))
            return QStringLiteral("--icecast wants the server's http URL, such as http://127.0.0.1:8000");
        icecastUrl = u.toString(QUrl::StripTrailingSlash);
    }
    icecastPasswordFile = p.value(icecastPasswordOpt);
    // Checked after icecastUrl is filled, so the two options may appear in any order on the
    // command line.
    if (!icecastPasswordFile.isEmpty() && icecastUrl.isEmpty())
        return QStringLiteral("--icecast-source-password-file needs --icecast URL");

    // --key beats the environment. Only serving needs a key, so an import-only run may go without
    // one.
    apiKey = p.isSet(keyOpt) ? p.value(keyOpt) : qEnvironmentVariable("TALVEX_API_KEY");
    if (listen && apiKey.isEmpty())
        return QStringLiteral("no API key: set TALVEX_API_KEY (or --key)");

    // When these options are absent the optionals stay std::nullopt, which differs from an option
    // given with an empty value.
    if (p.isSet(showAfterOpt))
        showAfter = p.value(showAfterOpt);
    if (p.isSet(reviewOnOpt))
        reviewOn = p.value(reviewOnOpt);

    // Returns true and leaves *out unchanged when the option is absent. Otherwise the text must
    // parse as a double within [min, max], bounds included. Fractions and exponents pass and are
    // truncated by the int and qint64 casts below: --max-streams 4.7 stores 4, and --rate-limit
    // 1e3 stores 1000.
    auto number = [&](const QCommandLineOption &o, double min, double max, double *out) {
        if (!p.isSet(o))
            return true;
        bool ok = false;
        const double v = p.value(o).toDouble(&ok);
        if (!ok || v < min || v > max)
            return false;
        *out = v;
        return true;
    };
    // Each local starts at the field's current value, so an absent option keeps it. burst starts
    // at -1 instead, a value the burst check (minimum 1) never lets through, which marks it as not
    // given.
    double rate = rateLimit, burst = -1, body = double(maxBodyBytes), streams = maxStreams,
           perClient = maxStreamsPerClient, connections = maxConnections,
           connectionsPerClient = maxConnectionsPerClient;
    if (!number(rateOpt, 0, 1e6, &rate))
        return QStringLiteral("--rate-limit wants a number >= 0");
    if (!number(burstOpt, 1, 1e6, &burst))
        return QStringLiteral("--rate-burst wants a number >= 1");
    if (!number(bodyOpt, 0, 64.0 * 1024 * 1024, &body))
        return QStringLiteral("--max-body wants a byte count up to 64 MiB");
    if (!number(streamsOpt, 0, 10000, &streams) || !number(streamsClientOpt, 0, 10000, &perClient))
        return QStringLiteral("--max-streams and --max-streams-per-client want a count");
    // The total must be at least 1, while the per-client cap below may be 0.
    if (!number(connectionsOpt, 1, 1e6, &connections))
        return QStringLiteral("--max-connections wants a count >= 1");
    if (!number(connectionsClientOpt, 0, 1e6, &connectionsPerClient))
        return QStringLiteral("--max-connections-per-client wants a count");
    double maxUpload = double(maxUploadBytes), uploadRate = uploadRateLimit, perUploader = uploaderRate,
           callBytes = double(maxCallBytes), days = double(keepDays), bytes = double(keepBytes);
    // Upload and per-call sizes must lie between 1 KiB and 1 GiB.
    if (!number(maxUploadOpt, 1024, 1024.0 * 1024 * 1024, &maxUpload))
        return QStringLiteral("--max-upload wants a byte count from 1 KiB to 1 GiB");
    if (!number(uploadRateOpt, 0, 1e6, &uploadRate) || !number(uploaderRateOpt, 0, 1e6, &perUploader))
        return QStringLiteral("--upload-rate-limit and --uploader-rate want a number >= 0");
    if (!number(callBytesOpt, 1024, 1024.0 * 1024 * 1024, &callBytes))
        return QStringLiteral("--max-call-bytes wants a byte count from 1 KiB to 1 GiB");
    // Retention needs at least one day and at least 1024 bytes; days are capped at 36500.
    if (!number(keepDaysOpt, 1, 36500, &days) || !number(keepBytesOpt, 1024, 1e15, &bytes))
        return QStringLiteral("--keep-days wants days >= 1 and --keep-bytes bytes >= 1024");
    double radius = nearbyRadiusKm;
    if (!number(localRadiusOpt, 0, 20038, &radius))
        return QStringLiteral("--local-radius wants kilometres from 0 to 20038");
    // The numeric fields are written only here, after every check has passed, so a failure above
    // leaves them as they were. String fields set earlier may already have changed.
    nearbyRadiusKm = radius;
    maxUploadBytes = qint64(maxUpload);
    uploadRateLimit = uploadRate;
    uploaderRate = perUploader;
    maxCallBytes = qint64(callBytes);
    keepDays = qint64(days);
    keepBytes = qint64(bytes);
    rateLimit = rate;
    // Without --rate-burst the burst is twice the new rate, and at least 1: rate 20 gives 40, and
    // rate 0.3 gives int(0.6) = 0, which becomes 1. A given burst is truncated, so 2.9 becomes 2.
    rateBurst = burst > 0 ? int(burst) : qMax(1, int(rate * 2));
    maxBodyBytes = qint64(body);
    maxStreams = int(streams);
    maxStreamsPerClient = int(perClient);
    maxConnections = int(connections);
    maxConnectionsPerClient = int(connectionsPerClient);
    // An empty string signals success to the caller.
    return {};
}
