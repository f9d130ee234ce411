/*
 * Runs the directory's "feeds" and "uploaders" admin commands: one QCommandLineParser knows every
 * option of both groups, run() strips the group word, parses the rest, opens the directory storage
 * named by --db, and dispatches the verb to feedsCommand or uploadersCommand. Those validate the
 * options, write through DirectoryStorage, print results to `out` and errors to `err` with a
 * "talvex-directory: " prefix, and return the exit code: 0 for success, 1 when a check or the
 * storage fails, 2 for usage errors from run().
 */
#include "admincommand.h"

#include "directorystorage.h"
#include "uploaderkey.h"

#include <QCommandLineParser>
#include <QTextStream>
#include <cmath>

namespace AdminCommand {

namespace {

// All options of all verbs live in one parser, so an option that a verb does not use is accepted
// and ignored. Those without a value name (calls, off-air, on-air) are plain flags.
struct Options
{
    QCommandLineOption db{QStringLiteral("db"), QStringLiteral("The directory database (file or postgresql://...)."),
                          QStringLiteral("file|url")};
    QCommandLineOption county{QStringLiteral("county"), QStringLiteral("County id the feed is listed in."),
                              QStringLiteral("id")};
    QCommandLineOption title{QStringLiteral("title"), QStringLiteral("Feed title."), QStringLiteral("text")};
    QCommandLineOption type{QStringLiteral("type"), QStringLiteral("Feed type (Police, Fire, EMS...)."),
                            QStringLiteral("text")};
    QCommandLineOption location{QStringLiteral("location"),
                                QStringLiteral("Place text (default \"<county>, <state>\")."), QStringLiteral("text")};
    QCommandLineOption backLocation{QStringLiteral("back-location"),
                                    QStringLiteral("Long place text (default with the country)."),
                                    QStringLiteral("text")};
    QCommandLineOption latitude{QStringLiteral("latitude"), QStringLiteral("Latitude in degrees."),
                                QStringLiteral("deg")};
    QCommandLineOption longitude{QStringLiteral("longitude"), QStringLiteral("Longitude in degrees."),
                                 QStringLiteral("deg")};
    QCommandLineOption url{QStringLiteral("url"), QStringLiteral("The feed plays this stream URL."),
                           QStringLiteral("url")};
    QCommandLineOption mount{QStringLiteral("mount"),
                             QStringLiteral("The feed plays this mount of the --icecast server, e.g. /scanner.mp3."),
                             QStringLiteral("path")};
    QCommandLineOption calls{QStringLiteral("calls"), QStringLiteral("The feed plays uploaded calls.")};
    QCommandLineOption talkgroup{QStringLiteral("talkgroup"),
                                 QStringLiteral("Send the calls of SYSTEM:TALKGROUP to this feed (repeatable)."),
                                 QStringLiteral("system:talkgroup")};
    QCommandLineOption keepDays{QStringLiteral("keep-days"),
                                QStringLiteral("Keep calls this many days (0: the server's default)."),
                                QStringLiteral("n")};
    QCommandLineOption keepBytes{QStringLiteral("keep-bytes"),
                                 QStringLiteral("Keep at most this many bytes of calls (0: the server's default)."),
                                 QStringLiteral("n")};
    QCommandLineOption offAir{QStringLiteral("off-air"), QStringLiteral("List the feed as not live.")};
    QCommandLineOption onAir{QStringLiteral("on-air"), QStringLiteral("List the feed as live.")};
    QCommandLineOption scope{QStringLiteral("scope"),
                             QStringLiteral("What the uploader may send: * or SYSTEM, SYSTEM:TALKGROUP, "
                                            "SYSTEM:FIRST-LAST, comma-separated (default *)."),
                             QStringLiteral("scope")};
    QCommandLineOption maxBytes{QStringLiteral("max-bytes"),
                                QStringLiteral("Largest audio file of one call (0: the server's default)."),
                                QStringLiteral("n")};
    QCommandLineOption rate{QStringLiteral("rate"), QStringLiteral("Uploads per second (0: the server's default)."),
                            QStringLiteral("n")};
};

QString usage()
{
    return QStringLiteral(
        "usage:\n"
        "  talvex-directory feeds list --db DB\n"
        "  talvex-directory feeds add --db DB --county ID --title TEXT (--url URL | --mount PATH | --calls)\n"
        "      [--type TEXT] [--location TEXT] [--back-location TEXT] [--latitude DEG --longitude DEG]\n"
        "      [--talkgroup SYSTEM:TALKGROUP]... [--keep-days N] [--keep-bytes N] [--off-air]\n"
        "  talvex-directory feeds set ID --db DB [any option of add] [--on-air]\n"
        "  talvex-directory feeds remove ID --db DB\n"
        "  talvex-directory uploaders add NAME --db DB --county ID [--scope SCOPE]\n"
        "      [--latitude DEG --longitude DEG] [--max-bytes N] [--rate N]\n"
        "  talvex-directory uploaders revoke NAME --db DB\n"
        "  talvex-directory uploaders list --db DB\n");
}

// A number option; `ok` false (and an error) when given and not a number in range.
double number(const QCommandLineParser &p, const QCommandLineOption &o, double min, double max, double fallback,
              bool *ok, QString *error)
{
    // An option that was not given keeps the fallback, which lets "feeds set" keep a feed's stored
    // value.
    if (!p.isSet(o))
        return fallback;
    bool good = false;
    const double v = p.value(o).toDouble(&good);
    if (!good || !std::isfinite(v) || v < min || v > max) {
        *ok = false;
        *error = QStringLiteral("--%1 wants a number from %2 to %3").arg(o.names().constFirst()).arg(min).arg(max);
        return fallback;
    }
    return v;
}

// One tab-separated line: id, source, title, type, "county N", location, then the URL or mount (or
// "calls"), with "\toff air" added for a feed that is not live.
QString feedLine(const ManagedFeed &f)
{
    QString where = f.source == QLatin1String("calls") ? QStringLiteral("calls") : f.url;
    // The multi-argument arg() calls fill their placeholders in one pass, so a '%' in a title or
    // location is not taken for a later placeholder.
    return QStringLiteral("%1\t%2\t%3\t%4\tcounty %5\t%6\t%7%8")
        .arg(f.id)
        .arg(f.source, f.title, f.type)
        .arg(f.countyId)
        .arg(f.location, where, f.live ? QString() : QStringLiteral("\toff air"));
}

int feedsCommand(const QString &verb, const QStringList &positional, QCommandLineParser &p, const Options &o,
                 DirectoryStorage &db, QTextStream &out, QTextStream &err)
{
    auto fail = [&err](const QString &why) {
        err << "talvex-directory: " << why << Qt::endl;
        return 1;
    };
    if (verb == QLatin1String("list")) {
        const QList<ManagedFeed> feeds = db.feeds();
        // feeds() returns a list even when the read fails; takeFailure() is what tells an empty
        // directory from an error.
        if (db.takeFailure())
            return fail(QStringLiteral("cannot read the feeds"));
        for (const ManagedFeed &f : feeds)
            out << feedLine(f) << '\n';
        out.flush();
        return 0;
    }
    if (verb == QLatin1String("remove")) {
        // Exactly one positional argument that parses as an id; zero or two arguments fail in the
        // same way.
        const auto id = positional.size() == 1 ? DirectoryStorage::idFromText(positional.constFirst()) : std::nullopt;
        if (!id)
            return fail(QStringLiteral("feeds remove wants one feed id"));
        QString error;
        if (!db.removeFeed(*id, &error))
            return fail(error);
        out << "talvex-directory: removed feed " << *id << Qt::endl;
        return 0;
    }
    if (verb != QLatin1String("add") && verb != QLatin1String("set"))
        return fail(QStringLiteral("unknown feeds command \"%1\"\n").arg(verb) + usage());

    ManagedFeed f;
    // "set" starts from the stored feed, so every option left out keeps its value; "add" starts
    // from a default ManagedFeed and takes no positional argument.
    if (verb == QLatin1String("set")) {
        const auto id = positional.size() == 1 ? DirectoryStorage::idFromText(positional.constFirst()) : std::nullopt;
        if (!id)
            return fail(QStringLiteral("feeds set wants one feed id"));
        const auto existing = db.feed(*id);
        if (!existing)
            return fail(QStringLiteral("no feed %1").arg(*id));
        f = *existing;
    } else if (!positional.isEmpty()) {
        return fail(QStringLiteral("unexpected argument: %1").arg(positional.constFirst()));
    }
    // For "set", zero sources keeps the stored one; for both verbs, two or more are rejected.
    const int sources = int(p.isSet(o.url)) + int(p.isSet(o.mount)) + int(p.isSet(o.calls));
    if (sources > 1)
        return fail(QStringLiteral("give one of --url, --mount and --calls"));
    if (verb == QLatin1String("add") && (sources == 0 || !p.isSet(o.county) || !p.isSet(o.title)))
        return fail(QStringLiteral("feeds add needs --county, --title and one of --url, --mount, --calls"));

    bool ok = true;
    QString error;
    if (p.isSet(o.county)) {
        const auto county = DirectoryStorage::idFromText(p.value(o.county));
        QString location, back;
        // The county's place text overwrites location and back location; explicit --location and
        // --back-location are applied after this, so they win over the county's text.
        if (!county || !db.countyPlace(*county, &location, &back))
            return fail(QStringLiteral("no county %1").arg(p.value(o.county)));
        f.countyId = *county;
        f.location = location;
        f.backLocation = back;
    }
    if (p.isSet(o.title))
        f.title = p.value(o.title).trimmed();
    if (p.isSet(o.type))
        f.type = p.value(o.type).trimmed();
    if (p.isSet(o.location))
        f.location = p.value(o.location);
    if (p.isSet(o.backLocation))
        f.backLocation = p.value(o.backLocation);
    f.latitude = number(p, o.latitude, -90, 90, f.latitude, &ok, &error);
    f.longitude = number(p, o.longitude, -180, 180, f.longitude, &ok, &error);
    // Days go from 0 to 36500; the double is truncated to whole days, so 1.9 becomes 1.
    f.keepDays = qint64(number(p, o.keepDays, 0, 36500, double(f.keepDays), &ok, &error));
    f.keepBytes = qint64(number(p, o.keepBytes, 0, 1e15, double(f.keepBytes), &ok, &error));
    // All four numbers are checked before failing, and only the last error is shown.
    if (!ok)
        return fail(error);
    // Checked after trimming, so a title made only of spaces fails, both on add and on set.
    if (f.title.isEmpty())
        return fail(QStringLiteral("--title must not be empty"));
    if (p.isSet(o.url)) {
        const QString url = p.value(o.url);
        if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
            return fail(QStringLiteral("--url wants an http(s) URL"));
        f.url = url;
        f.source = QStringLiteral("url");
    } else if (p.isSet(o.mount)) {
        const QString mount = p.value(o.mount);
        // A mount must start with '/', contain no space and be at least two characters long, so
        // "/" alone fails.
        if (!mount.startsWith(QLatin1Char('/')) || mount.contains(QLatin1Char(' ')) || mount.size() < 2)
            return fail(QStringLiteral("--mount wants a mount path such as /scanner.mp3"));
        f.url = mount;
        f.source = QStringLiteral("mount");
    } else if (p.isSet(o.calls)) {
        // A calls feed keeps no URL; feedLine shows "calls" in its place.
        f.url.clear();
        f.source = QStringLiteral("calls");
    }
    if (p.isSet(o.offAir))
        f.live = false;
    // Applied after off-air, so giving both flags leaves the feed live.
    if (p.isSet(o.onAir))
        f.live = true;
    QList<std::pair<qint64, qint64>> talkgroups;
    // Every --talkgroup is parsed before anything is written, so one bad value rejects the whole
    // command with no change: "1:100" gives system 1 and talkgroup 100, while "1:2:3", "1" or
    // "-1:5" fail.
    for (const QString &t : p.values(o.talkgroup)) {
        const QStringList parts = t.split(QLatin1Char(':'));
        bool a = false, b = false;
        const qint64 system = parts.size() == 2 ? parts.at(0).toLongLong(&a) : 0;
        const qint64 talkgroup = parts.size() == 2 ? parts.at(1).toLongLong(&b) : 0;
        if (!a || !b || system < 0 || talkgroup < 0)
            return fail(QStringLiteral("--talkgroup wants SYSTEM:TALKGROUP, e.g. 1:100"));
        talkgroups.append({system, talkgroup});
    }
    // Talkgroups are mapped only after this write, with f.id as it stands then; a mapping failure
    // below returns 1 although the feed is already stored.
    if (verb == QLatin1String("add") ? !db.addFeed(f, &error) : !db.updateFeed(f, &error))
        return fail(error);
    for (const auto &[system, talkgroup] : talkgroups) {
        if (!db.mapTalkgroup(system, talkgroup, f.id, &error))
            return fail(error);
    }
    out << feedLine(f) << Qt::endl;
    return 0;
}

int uploadersCommand(const QString &verb, const QStringList &positional, QCommandLineParser &p, const Options &o,
                     DirectoryStorage &db, QTextStream &out, QTextStream &err)
{
    auto fail = [&err](const QString &why) {
        err << "talvex-directory: " << why << Qt::endl;
        return 1;
    };
    if (verb == QLatin1String("list")) {
        const QList<UploaderRow> rows = db.uploaders();
        if (db.takeFailure())
            return fail(QStringLiteral("cannot read the uploaders"));
        // The key column shows only the key's id followed by "...", never the key itself.
        for (const UploaderRow &u : rows)
            out << u.name << "\tkey " << u.keyId << "...\tscope " << u.scope << "\tcounty " << u.countyId
                << (u.revoked ? "\trevoked" : "") << '\n';
        out.flush();
        return 0;
    }
    // Revoke and add both need one name that is not blank; the name is trimmed before use.
    if (positional.size() != 1 || positional.constFirst().trimmed().isEmpty())
        return fail(QStringLiteral("uploaders %1 wants one uploader name").arg(verb));
    const QString name = positional.constFirst().trimmed();
    QString error;
    if (verb == QLatin1String("revoke")) {
        if (!db.revokeUploader(name, &error))
            return fail(error);
        out << "talvex-directory: revoked uploader " << name << Qt::endl;
        return 0;
    }
    if (verb != QLatin1String("add"))
        return fail(QStringLiteral("unknown uploaders command \"%1\"\n").arg(verb) + usage());

    UploaderRow u;
    u.name = name;
    const auto county = DirectoryStorage::idFromText(p.value(o.county));
    QString location, back;
    // --county is required here; which message is shown depends on whether it was missing or named
    // no known county.
    if (!county || !db.countyPlace(*county, &location, &back))
        return fail(p.isSet(o.county) ? QStringLiteral("no county %1").arg(p.value(o.county))
                                      : QStringLiteral("uploaders add needs --county ID (where its feeds are listed)"));
    u.countyId = *county;
    if (p.isSet(o.scope))
        u.scope = p.value(o.scope).trimmed();
    UploadScope scope;
    // The scope text is checked with UploadScope's parser before anything is stored; a bad scope
    // fails with the parser's message.
    if (!scope.parse(u.scope, &error))
        return fail(error);
    bool ok = true;
    u.latitude = number(p, o.latitude, -90, 90, 0, &ok, &error);
    u.longitude = number(p, o.longitude, -180, 180, 0, &ok, &error);
    // Unlike feeds, these numbers fall back to 0 when left out.
    u.maxBytes = qint64(number(p, o.maxBytes, 0, 1e12, 0, &ok, &error));
    u.rate = number(p, o.rate, 0, 1e6, 0, &ok, &error);
    if (!ok)
        return fail(error);
    // A fresh key, shown this once: only its salted hash is stored.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString key = UploaderKey::generate();
        u.keyId = UploaderKey::idOf(key);
        u.salt = UploaderKey::newSalt();
        u.keyHash = UploaderKey::hash(u.salt, key);
        if (db.addUploader(u, &error)) {
            // The key alone goes to `out`, so it can be captured from standard output, while the
            // notice goes to `err`.
            out << key << Qt::endl;
            err << "talvex-directory: added uploader " << name
                << "; its key is above and is shown only now: put it in the recorder's configuration" << Qt::endl;
            return 0;
        }
        if (!error.contains(QLatin1String("key_id")))
            break; // only a clash of the public part is worth another key
    }
    // Reached after three clashes or after any other storage error, with the last error.
    return fail(error);
}

} // namespace

bool isAdminCommand(const QStringList &arguments)
{
    // arguments[0] is the program; the group word must come right after it.
    return arguments.size() >= 2
        && (arguments.at(1) == QLatin1String("feeds") || arguments.at(1) == QLatin1String("uploaders"));
}

// Expects at least two arguments, as isAdminCommand checks, since the group word is taken from
// index 1.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const Options o;
    QCommandLineParser p;
    p.addHelpOption();
    p.addOptions({o.db, o.county, o.title, o.type, o.location, o.backLocation, o.latitude, o.longitude, o.url, o.mount,
                  o.calls, o.talkgroup, o.keepDays, o.keepBytes, o.offAir, o.onAir, o.scope, o.maxBytes, o.rate});
    QStringList args = arguments;
    // With the group word removed, the parser sees the program name followed by the verb, its
    // arguments and the options.
    const QString what = args.takeAt(1);
    if (!p.parse(args)) {
        err << "talvex-directory: " << p.errorText() << '\n' << usage() << Qt::flush;
        return 2;
    }
    QStringList positional = p.positionalArguments();
    // --help prints the usage to `out` and exits with 0; a missing verb prints it to `err` and
    // exits with 2.
    if (p.isSet(QStringLiteral("help")) || positional.isEmpty()) {
        (p.isSet(QStringLiteral("help")) ? out : err) << usage() << Qt::flush;
        return p.isSet(QStringLiteral("help")) ? 0 : 2;
    }
    const QString verb = positional.takeFirst();
    if (p.value(o.db).isEmpty()) {
        err << "talvex-directory: --db FILE or --db postgresql://... is required" << Qt::endl;
        return 2;
    }
    QString error;
    // A null result means the database could not be opened; `error` then holds the reason.
    const std::unique_ptr<DirectoryStorage> db = DirectoryStorage::open(p.value(o.db), &error);
    if (!db) {
        err << "talvex-directory: " << error << Qt::endl;
        return 1;
    }
    // Any group other than "feeds" goes to uploadersCommand; only "uploaders" can reach here as
    // the other group, given isAdminCommand.
    return what == QLatin1String("feeds") ? feedsCommand(verb, positional, p, o, *db, out, err)
                                          : uploadersCommand(verb, positional, p, o, *db, out, err);
}

} // namespace AdminCommand
