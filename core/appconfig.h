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
};
