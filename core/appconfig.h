#pragma once

#include <QString>
#include <QUrl>

// Deployment settings: where the directory server is, its API key, and the
// links of the settings screen. Read from a config file (INI, section
// [talvex]) and then from the environment, which wins.
//   file: $TALVEX_CONFIG, else $XDG_CONFIG_HOME/talvex/talvex.conf
//   env:  TALVEX_API_BASE_URL, TALVEX_API_KEY, TALVEX_DATA_DIR
struct AppConfig
{
    QUrl apiBaseUrl;
    QString apiKey;
    // The directory is Talvex's own, run for this user by the app itself
    // (chosen on the first-run page); the app starts it at each launch.
    bool localDirectory = false;

    QString privacyPolicyUrl;
    QString termsUrl;
    QString appStoreUrl;
    QString messengerPageId;
    QString messengerAppLinkPrefix;
    QString messengerWebLinkPrefix;
    QString websiteUrl;
    QString defaultWebPageUrl;
    QString mapTileUrlTemplate;
    // How much of the playing feed is kept for replay: minutes (1 to 60)
    // and memory in MB (4 to 512), whichever is reached first.
    int replayMinutes = 10;
    int replayMemoryMB = 32;

    // Loads file and environment. Never fails; call validate() before use.
    static AppConfig load();
    // Loads only the given INI file (no environment); for tests and tools.
    static AppConfig fromFile(const QString &path);
    static QString defaultConfigFilePath();

    // Where preferences and recordings live: TALVEX_DATA_DIR when set,
    // else the XDG config location's "talvex" folder.
    static QString dataDirectory();

    // Empty when the configuration is usable; otherwise why not. The API key
    // must only travel encrypted, so a base URL with plain http is refused
    // unless its host is on this machine.
    QString validate() const;

    static bool isLoopbackHost(const QString &host);

    // The key alone is missing: what a fresh install looks like, which the
    // first-run page answers rather than an error.
    bool needsDirectory() const;

    // Writes the directory's address and key (and whether it is the app's
    // own) into the config file at `path`, which is kept readable by this
    // user only (file 600, folder 700). False with `error` set when it
    // cannot be written.
    static bool saveDirectory(const QString &path, const QUrl &apiBaseUrl, const QString &apiKey,
                              bool localDirectory, QString *error);

    // What a person types as a directory's address, made into a base URL:
    // "https://" added when no scheme is given, "/API/" when no path is.
    static QUrl addressFromText(const QString &text);
};
