/*
 * Builds an AppConfig in layers: fixed defaults first, then the [talvex] group of an INI file,
 * then, in load only, the TALVEX_API_BASE_URL and TALVEX_API_KEY environment variables. Each layer
 * overrides only the fields it actually sets. validate judges the result, and needsDirectory
 * reuses validate to tell a missing key apart from other faults. saveDirectory writes the address
 * and key back under owner-only permissions. addressFromText turns typed text into a base URL with
 * a scheme and a path ending in "/".
 */
#include "core/appconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// A missing or unnamed file leaves every field as it was. Keys absent from the file also keep
// their current values, so the file only overrides.
void applyFile(AppConfig &c, const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("talvex"));
    auto read = [&s](const char *key, QString &field) {
        const QString k = QString::fromLatin1(key);
        if (!s.contains(k))
            return;
        // INI reads an unquoted value with commas as a list; the settings
        // are single texts, so put it back together.
        const QVariant v = s.value(k);
        // For example, apiBaseUrl=a,b comes back as the list ["a","b"] and is joined again into
        // "a,b".
        field = v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(','))
                                                     : v.toString();
    };
    // The URL goes through its text so that an absent key keeps the default. A present but
    // malformed value still replaces it with an invalid QUrl, which validate then reports.
    QString base = c.apiBaseUrl.toString();
    read("apiBaseUrl", base);
    c.apiBaseUrl = QUrl(base);
    read("apiKey", c.apiKey);
    QString local;
    read("localDirectory", local);
    // Only "true", in any case and with surrounding spaces allowed, turns this on. Any other text,
    // or no key at all, makes it false, even if c had it true before.
    c.localDirectory = local.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    read("privacyPolicyUrl", c.privacyPolicyUrl);
    read("termsUrl", c.termsUrl);
    read("appStoreUrl", c.appStoreUrl);
    read("messengerPageId", c.messengerPageId);
    read("messengerAppLinkPrefix", c.messengerAppLinkPrefix);
    read("messengerWebLinkPrefix", c.messengerWebLinkPrefix);
    read("websiteUrl", c.websiteUrl);
    read("defaultWebPageUrl", c.defaultWebPageUrl);
    read("mapTileUrlTemplate", c.mapTileUrlTemplate);
    // Numbers out of range or not numbers keep the default.
    const auto readNumber = [&read](const char *key, int &field, int low, int high) {
        QString text;
        read(key, text);
        bool ok = false;
        // An absent key leaves the text empty, which toInt rejects. For example, "0" for
        // replayMinutes parses but falls outside 1..60, so 10 stays; "abc" fails to parse.
        const int value = text.trimmed().toInt(&ok);
        if (ok && value >= low && value <= high)
            field = value;
    };
    readNumber("replayMinutes", c.replayMinutes, 1, 60);
    readNumber("replayMemoryMB", c.replayMemoryMB, 4, 512);
}

AppConfig defaults()
{
    AppConfig c;
    // The bundled local directory (tools/run-local) listens here.
    c.apiBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:8470/API/"));
    c.privacyPolicyUrl = QStringLiteral("https://talvex.example.org/privacy");
    c.termsUrl = QStringLiteral("https://talvex.example.org/terms");
    c.appStoreUrl = QStringLiteral("https://talvex.example.org/download");
    c.messengerPageId = QStringLiteral("100000000000000");
    c.messengerAppLinkPrefix = QStringLiteral("fb-messenger://user-thread/");
    c.messengerWebLinkPrefix = QStringLiteral("https://m.me/");
    c.websiteUrl = QStringLiteral("https://talvex.example.org/");
    c.defaultWebPageUrl = QStringLiteral("https://talvex.example.org/");
    c.mapTileUrlTemplate = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    return c;
}

} // namespace

// A non-empty TALVEX_CONFIG wins outright, even when no file exists there; applyFile then simply
// leaves the defaults.
QString AppConfig::defaultConfigFilePath()
{
    const QString explicitPath = env("TALVEX_CONFIG");
    if (!explicitPath.isEmpty())
        return explicitPath;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("talvex/talvex.conf"));
}

AppConfig AppConfig::fromFile(const QString &path)
{
    AppConfig c = defaults();
    applyFile(c, path);
    return c;
}

AppConfig AppConfig::load()
{
    // An empty TALVEX_API_BASE_URL is ignored. TALVEX_API_KEY counts as soon as it is set, so
    // setting it empty clears a key that came from the file.
    AppConfig c = fromFile(defaultConfigFilePath());
    const QString base = env("TALVEX_API_BASE_URL");
    if (!base.isEmpty())
        c.apiBaseUrl = QUrl(base);
    if (qEnvironmentVariableIsSet("TALVEX_API_KEY"))
        c.apiKey = env("TALVEX_API_KEY");
    return c;
}

QString AppConfig::dataDirectory()
{
    const QString dir = env("TALVEX_DATA_DIR");
    if (!dir.isEmpty())
        return dir;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("talvex"));
}

bool AppConfig::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

QString AppConfig::validate() const
{
    // The checks run in order and the first failure is returned, so a URL with several faults
    // reports only the earliest one. The key is checked last.
    if (!apiBaseUrl.isValid() || apiBaseUrl.host().isEmpty())
        return QStringLiteral("apiBaseUrl is not an absolute URL");
    const QString scheme = apiBaseUrl.scheme();
    if (scheme == QLatin1String("http")) {
        if (!isLoopbackHost(apiBaseUrl.host()))
            return QStringLiteral("apiBaseUrl must use https unless its host is this machine (loopback)");
    } else if (scheme != QLatin1String("https")) {
        return QStringLiteral("apiBaseUrl must be an http(s) URL");
    }
    if (!apiBaseUrl.path().endsWith(QLatin1Char('/')))
        return QStringLiteral("apiBaseUrl must end with \"/\" (e.g. https://host/API/)");
    if (!apiBaseUrl.query().isEmpty() || !apiBaseUrl.fragment().isEmpty())
        return QStringLiteral("apiBaseUrl must not carry a query or fragment");
    if (apiKey.isEmpty())
        return QStringLiteral("apiKey is not set (config file or TALVEX_API_KEY)");
    return {};
}

bool AppConfig::needsDirectory() const
{
    if (!apiKey.isEmpty())
        return false;
    // The copy gets a non-empty key so that validate turns on the URL alone. The result is true
    // only when the empty key is the one problem.
    AppConfig keyed = *this;
    keyed.apiKey = QStringLiteral("-");
    return keyed.validate().isEmpty();
}

bool AppConfig::saveDirectory(const QString &path, const QUrl &apiBaseUrl, const QString &apiKey,
                              bool localDirectory, QString *error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    // The folder is set to owner-only even when it already existed; the result of setPermissions
    // is not checked.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The file holds a secret: it exists with mode 600 before the key is
    // written into it (the settings writer keeps an existing file's mode).
    {
        QFile file(path);
        // Append mode creates a missing file empty and never truncates an existing one, so mode
        // 600 can be set before any key is written.
        if (!file.open(QIODevice::Append)) {
            if (error)
                *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            return false;
        }
    }
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile::setPermissions(path, ownerOnly);
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("talvex"));
    s.setValue(QStringLiteral("apiBaseUrl"), apiBaseUrl.toString());
    s.setValue(QStringLiteral("apiKey"), apiKey);
    // false removes the key rather than writing "false"; applyFile reads an absent key as false
    // anyway.
    if (localDirectory)
        s.setValue(QStringLiteral("localDirectory"), QStringLiteral("true"));
    else
        s.remove(QStringLiteral("localDirectory"));
    s.endGroup();
    s.sync();
    // Applied again after the write, so the file ends at 600 whatever the settings writer did to
    // it.
    QFile::setPermissions(path, ownerOnly);
    if (s.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

QUrl AppConfig::addressFromText(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (!t.contains(QLatin1String("://")))
        t.prepend(QStringLiteral("https://"));
    QUrl url(t, QUrl::StrictMode);
    // An invalid URL is returned as it is, so the caller sees isValid() fail.
    if (!url.isValid())
        return url;
    QString path = url.path();
    if (path.isEmpty() || path == QLatin1String("/"))
        path = QStringLiteral("/API/");
    else if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path);
    return url;
}
