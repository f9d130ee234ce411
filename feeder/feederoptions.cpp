/*
 * Turns the command line, an optional config file and the environment into FeederOptions, or into
 * an error message. A setting on the command line wins over the same one in the config file.
 * parseFeederOptions settles the mode, then the squelch and call lengths, and stops there when
 * listing devices or calibrating. Icecast mode then needs a mount address and a source password.
 * Upload mode needs an https (or loopback http) address, an uploader key, and system and talkgroup
 * numbers, and fills the form fields sent with every call. Secrets come only from files or
 * environment variables.
 */
#include "feeder/feederoptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QHostAddress>

#include <cmath>
#include <optional>

namespace {

constexpr double kNsPerS = 1e9;

// One option with a value: its name, the placeholder shown in help, and the help text.
struct ValueOption
{
    const char *name;
    const char *valueName;
    const char *help;
};

// Every option that takes a value; a config file line may set any of them
// except config itself.
const ValueOption kValueOptions[] = {
    {"config", "file", "Read options from this file (default: $XDG_CONFIG_HOME/talvex-feeder/feeder.conf when it exists)."},
    {"url", "url", "The directory to upload to: its address (https://host, or http:// on this machine), or the full address of its call-upload form."},
    {"key-file", "file", "Read the uploader key from this file (default: $XDG_CONFIG_HOME/talvex-feeder/key; also TALVEX_FEEDER_KEY_FILE, or the key itself in TALVEX_FEEDER_KEY)."},
    {"device", "name", "The capture device (a PulseAudio source name such as alsa_input.usb-...analog-stereo, or its description); default: the first input --list-devices shows, so name it."},
    {"queue-dir", "dir", "Where calls wait for the directory (default: $STATE_DIRECTORY, or $XDG_STATE_HOME/talvex-feeder)."},
    {"system", "id", "The system's number in the form (required)."},
    {"system-label", "text", "The system's name (e.g. \"Lake County\")."},
    {"talkgroup", "id", "The talkgroup's number in the form (required); for a scanner, the channel."},
    {"talkgroup-label", "text", "The channel's name; the directory titles a new feed with it."},
    {"talkgroup-group", "text", "The channel's group (e.g. \"Fire\")."},
    {"talkgroup-tag", "text", "The channel's tag (e.g. \"Fire Dispatch\")."},
    {"frequency", "hz", "The channel's frequency in Hz (or in MHz with a decimal point: 154.430)."},
    {"unit", "id", "The form's source: a radio unit number, if the scanner shows one."},
    {"margin", "db", "Squelch opens this far over the measured noise floor (default 9)."},
    {"threshold", "dbfs", "A fixed squelch threshold in dBFS instead of one that follows the noise floor."},
    {"hang", "seconds", "Quiet time that ends a call (default 1.5)."},
    {"min-length", "seconds", "Shortest loud stretch that counts as a call (default 0.3)."},
    {"max-length", "seconds", "A longer transmission is sent in pieces of this length (default 300)."},
    {"icecast", "url", "Stream continuously to this Icecast mount instead of uploading calls (http://source@host:8000/mount)."},
    {"icecast-password-file", "file", "Read the Icecast source password from this file (also TALVEX_ICECAST_PASSWORD)."},
};

// Options without a value; of these only calibrate may be set in a config file.
const char *const kFlagOptions[][2] = {
    {"calibrate", "Show the live level, noise floor and threshold; upload nothing."},
    {"list-devices", "List the capture devices and exit."},
};

QString text(const char *s)
{
    return QString::fromUtf8(s);
}

// "name = value" lines; '#' and ';' start comments; [sections] are ignored.
std::optional<QMap<QString, QString>> readConfig(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read the config file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QMap<QString, QString> values;
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        // Each line is trimmed, so indentation is ignored; only a line that starts with '#' or ';'
        // is a comment, so a '#' after a value stays part of the value.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))
            || line.startsWith(QLatin1Char('[')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line with no '=', or with nothing before it, is an error naming the file and line.
        if (eq <= 0) {
            *error = QStringLiteral("%1:%2: expected \"name = value\"").arg(path).arg(lineNumber);
            return std::nullopt;
        }
        const QString name = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        // One pair of surrounding double quotes is stripped; quotes inside the value are kept.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // Config names are the long option names without dashes; config itself is not accepted,
        // and a later line with the same name replaces an earlier one.
        bool known = name == QLatin1String("calibrate");
        for (const ValueOption &o : kValueOptions)
            known = known || (name == text(o.name) && name != QLatin1String("config"));
        if (!known) {
            *error = QStringLiteral("%1:%2: unknown setting \"%3\"").arg(path).arg(lineNumber).arg(name);
            return std::nullopt;
        }
        values.insert(name, value);
    }
    return values;
}

std::optional<QByteArray> readSecretFile(const QString &path, const QString &what, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the %1 file %2: %3").arg(what, path, file.errorString());
        return std::nullopt;
    }
    // At most 4 KiB is read and surrounding whitespace such as a trailing newline is trimmed; a
    // file empty after that is an error.
    const QByteArray secret = file.read(4096).trimmed();
    if (secret.isEmpty()) {
        *error = QStringLiteral("the %1 file %2 is empty").arg(what, path);
        return std::nullopt;
    }
    return secret;
}

std::optional<double> number(const QString &name, const QString &value, double low, double high, QString *error)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < low || v > high) {
        *error = QStringLiteral("--%1 wants a number from %2 to %3, not \"%4\"").arg(name).arg(low).arg(high).arg(value);
        return std::nullopt;
    }
    return v;
}

QUrl uploadUrlFrom(const QString &value)
{
    QUrl url(value, QUrl::StrictMode);
    if (url.path().isEmpty() || url.path() == QLatin1String("/"))
        url.setPath(QStringLiteral("/api/call-upload"));
    return url;
}

} // namespace

bool isSafeForSecrets(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QString defaultQueueRoot(const QProcessEnvironment &environment)
{
    // STATE_DIRECTORY may list several directories separated by ':'; the first is used.
    const QString state = environment.value(QStringLiteral("STATE_DIRECTORY"));
    if (!state.isEmpty())
        return state.section(QLatin1Char(':'), 0, 0);
    QString base = environment.value(QStringLiteral("XDG_STATE_HOME"));
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(base).filePath(QStringLiteral("talvex-feeder"));
}

static QString configDir(const QProcessEnvironment &environment)
{
    QString base = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(base).filePath(QStringLiteral("talvex-feeder"));
}

QString defaultConfigFile(const QProcessEnvironment &environment)
{
    return QDir(configDir(environment)).filePath(QStringLiteral("feeder.conf"));
}

QString defaultKeyFile(const QProcessEnvironment &environment)
{
    return QDir(configDir(environment)).filePath(QStringLiteral("key"));
}

FeederOptionsResult parseFeederOptions(const QStringList &arguments, const QProcessEnvironment &environment)
{
    FeederOptionsResult result;
    FeederOptions &o = result.options;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Captures a scanner's audio from a sound card, cuts it into calls on squelch, encodes each to MP3 "
        "and uploads it to a directory through the call-upload form; or streams it to an Icecast mount."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    parser.addOption(help);
    parser.addOption(version);
    for (const ValueOption &v : kValueOptions)
        parser.addOption(QCommandLineOption(text(v.name), text(v.help), text(v.valueName)));
    for (const auto &flag : kFlagOptions)
        parser.addOption(QCommandLineOption(text(flag[0]), text(flag[1])));
    // parse() rather than process(): errors, help and version come back in the result instead of
    // ending the program.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        // Not echoed: it may well be a key someone tried to pass.
        result.error = QStringLiteral("talvex-feeder takes no arguments besides options (a key goes in a key file)");
        return result;
    }
    if (parser.isSet(help)) {
        o.mode = FeederOptions::Mode::Help;
        result.output = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        o.mode = FeederOptions::Mode::Version;
        result.output = QStringLiteral("talvex-feeder " TALVEX_VERSION);
        return result;
    }

    QMap<QString, QString> config;
    // The default config file is read only when it exists; a named --config that cannot be read is
    // an error.
    o.configFile = parser.isSet(QStringLiteral("config")) ? parser.value(QStringLiteral("config")) : QString();
    if (o.configFile.isEmpty() && QFile::exists(defaultConfigFile(environment)))
        o.configFile = defaultConfigFile(environment);
    if (!o.configFile.isEmpty()) {
        const auto read = readConfig(o.configFile, &result.error);
        if (!read)
            return result;
        config = *read;
    }
    // The command line wins over the config file; a setting given nowhere reads as an empty
    // string, which every check below treats as not set.
    const auto value = [&](const char *name) {
        const QString n = text(name);
        return parser.isSet(n) ? parser.value(n) : config.value(n);
    };
    // A flag is on when given on the command line or set in the config to true, yes or 1 in any
    // case.
    const auto flag = [&](const char *name) {
        const QString n = text(name);
        const QString v = config.value(n).toLower();
        return parser.isSet(n) || v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("1");
    };

    // list-devices, read only from the command line, wins over calibrate, which wins over icecast;
    // with none set the mode keeps the FeederOptions default.
    if (parser.isSet(QStringLiteral("list-devices")))
        o.mode = FeederOptions::Mode::ListDevices;
    else if (flag("calibrate"))
        o.mode = FeederOptions::Mode::Calibrate;
    else if (!value("icecast").isEmpty())
        o.mode = FeederOptions::Mode::Icecast;

    o.device = value("device");

    // The squelch.
    TransmissionSettings &squelch = o.cutter.squelch;
    if (!value("margin").isEmpty()) {
        const auto v = number(QStringLiteral("margin"), value("margin"), 1, 60, &result.error);
        if (!v)
            return result;
        squelch.marginDb = *v;
    }
    if (!value("threshold").isEmpty()) {
        const auto v = number(QStringLiteral("threshold"), value("threshold"), -99, -1, &result.error);
        if (!v)
            return result;
        // A fixed threshold is expressed as equal minimum and maximum thresholds.
        squelch.minThresholdDb = squelch.maxThresholdDb = *v;
    }
    struct Seconds
    {
        const char *name;
        double low, high;
        qint64 *target;
    };
    // Seconds become nanoseconds, rounded: hang 1.5 stores 1500000000 in releaseNs.
    for (const Seconds &s : {Seconds{"hang", 0.05, 30, &squelch.releaseNs},
                             Seconds{"min-length", 0.05, 10, &squelch.attackNs},
                             Seconds{"max-length", 5, 3600, &o.cutter.maxCallNs}}) {
        if (value(s.name).isEmpty())
            continue;
        const auto v = number(text(s.name), value(s.name), s.low, s.high, &result.error);
        if (!v)
            return result;
        *s.target = qint64(std::llround(*v * kNsPerS));
    }

    // Listing devices and calibrating need no address, key or numbers, so those checks are
    // skipped.
    if (o.mode == FeederOptions::Mode::ListDevices || o.mode == FeederOptions::Mode::Calibrate)
        return result;

    // The names of the feed: sent with every call, or naming the stream.
    struct Label
    {
        const char *option;
        const char *field;
    };
    for (const Label &l : {Label{"system-label", "systemLabel"}, Label{"talkgroup-label", "talkgroupLabel"},
                           Label{"talkgroup-group", "talkgroupGroup"}, Label{"talkgroup-tag", "talkgroupTag"}}) {
        if (!value(l.option).isEmpty())
            o.callFields.insert(text(l.field), value(l.option));
    }
    if (o.mode == FeederOptions::Mode::Icecast) {
        o.icecastUrl = QUrl(value("icecast"), QUrl::StrictMode);
        // The mount needs a host, a path with at least one character after '/', and http or https.
        if (!o.icecastUrl.isValid() || o.icecastUrl.host().isEmpty() || o.icecastUrl.path().size() < 2
            || (o.icecastUrl.scheme() != QLatin1String("http") && o.icecastUrl.scheme() != QLatin1String("https"))) {
            result.error = QStringLiteral("--icecast wants the mount's address, like http://source@icecast.example.org:8000/scanner");
            return result;
        }
        if (!o.icecastUrl.password().isEmpty()) {
            result.error = QStringLiteral("--icecast: put the password in a file (--icecast-password-file), not in the address");
            return result;
        }
        QString passwordFile = value("icecast-password-file");
        if (!passwordFile.isEmpty()) {
            const auto secret = readSecretFile(passwordFile, QStringLiteral("Icecast password"), &result.error);
            if (!secret)
                return result;
            o.icecastPassword = *secret;
        } else {
            // Without a password file the environment variable is used; if it is empty or unset,
            // the check below fails.
            o.icecastPassword = environment.value(QStringLiteral("TALVEX_ICECAST_PASSWORD")).toUtf8().trimmed();
        }
        if (o.icecastPassword.isEmpty()) {
            result.error = QStringLiteral("--icecast needs the source password: --icecast-password-file or TALVEX_ICECAST_PASSWORD");
            return result;
        }
        return result;
    }

    // Uploads.
    if (value("url").isEmpty()) {
        result.error = QStringLiteral("--url is missing: the directory to upload to");
        return result;
    }
    o.uploadUrl = uploadUrlFrom(value("url"));
    if (!o.uploadUrl.isValid() || o.uploadUrl.host().isEmpty()) {
        result.error = QStringLiteral("--url \"%1\" is not an address").arg(value("url"));
        return result;
    }
    if (!isSafeForSecrets(o.uploadUrl)) {
        result.error = QStringLiteral("--url must be https (plain http only to this machine): the uploader key would travel in clear text");
        return result;
    }

    // The first source found wins: key-file, then TALVEX_FEEDER_KEY_FILE, then a file named key in
    // CREDENTIALS_DIRECTORY if it exists. Next comes the default key file, if it exists and
    // TALVEX_FEEDER_KEY is unset; otherwise the key is TALVEX_FEEDER_KEY itself.
    QString keyFile = value("key-file");
    if (keyFile.isEmpty())
        keyFile = environment.value(QStringLiteral("TALVEX_FEEDER_KEY_FILE"));
    if (keyFile.isEmpty() && environment.contains(QStringLiteral("CREDENTIALS_DIRECTORY"))) {
        const QString credential = QDir(environment.value(QStringLiteral("CREDENTIALS_DIRECTORY"))).filePath(QStringLiteral("key"));
        if (QFile::exists(credential))
            keyFile = credential;
    }
    if (keyFile.isEmpty() && !environment.contains(QStringLiteral("TALVEX_FEEDER_KEY"))
        && QFile::exists(defaultKeyFile(environment)))
        keyFile = defaultKeyFile(environment);
    if (!keyFile.isEmpty()) {
        const auto secret = readSecretFile(keyFile, QStringLiteral("key"), &result.error);
        if (!secret)
            return result;
        o.key = *secret;
    } else {
        o.key = environment.value(QStringLiteral("TALVEX_FEEDER_KEY")).toUtf8().trimmed();
    }
    if (o.key.isEmpty()) {
        result.error = QStringLiteral("no uploader key: give --key-file (or TALVEX_FEEDER_KEY_FILE / TALVEX_FEEDER_KEY)");
        return result;
    }

    for (const char *id : {"system", "talkgroup"}) {
        bool ok = false;
        // Must read as a whole number above zero; "0", "-3" or "1.5" is an error, and the stored
        // value is re-printed, so "007" is sent as 7.
        const qlonglong n = value(id).toLongLong(&ok);
        if (!ok || n <= 0) {
            result.error = value(id).isEmpty() ? QStringLiteral("--%1 is missing: its number in the form").arg(text(id))
                                               : QStringLiteral("--%1 wants a whole number, not \"%2\"").arg(text(id), value(id));
            return result;
        }
        o.callFields.insert(text(id), QString::number(n));
    }
    if (!value("unit").isEmpty()) {
        bool ok = false;
        // Unlike system and talkgroup, zero is accepted here; the unit is sent as the form's
        // source field.
        const qlonglong n = value("unit").toLongLong(&ok);
        if (!ok || n < 0) {
            result.error = QStringLiteral("--unit wants a whole number, not \"%1\"").arg(value("unit"));
            return result;
        }
        o.callFields.insert(QStringLiteral("source"), QString::number(n));
    }
    if (!value("frequency").isEmpty()) {
        const QString f = value("frequency");
        bool ok = false;
        // A decimal point means MHz: 154.430 becomes about 154430000 Hz; without one the value is
        // taken as Hz, and anything above 1e11 Hz is refused.
        double hz = f.toDouble(&ok);
        if (ok && f.contains(QLatin1Char('.')))
            hz *= 1e6;
        if (!ok || !std::isfinite(hz) || hz <= 0 || hz > 1e11) {
            result.error = QStringLiteral("--frequency wants Hz (154430000) or MHz (154.430), not \"%1\"").arg(f);
            return result;
        }
        // Rounded to whole Hz, so a product such as 154429999.99999997 is sent as 154430000.
        o.callFields.insert(QStringLiteral("frequency"), QString::number(qlonglong(std::llround(hz))));
    }

    o.queueRoot = value("queue-dir");
    if (o.queueRoot.isEmpty())
        o.queueRoot = defaultQueueRoot(environment);
    return result;
}
