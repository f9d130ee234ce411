#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

// Everything the command line and the environment configure. Parsing never
// exits the process: it returns an error text that main() prints.
struct ServerOptions
{
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 listenPort = 8470;
    bool listen = false;        // --listen given: serve; otherwise only import
    QString databasePath;
    QString importPath;
    bool demo = false;
    QString audioDirectory;     // where feed-<id>.mp3 files are looked up
    QString publicUrl;          // scheme://host:port that feed URLs point at
    QString apiKey;
    std::optional<QString> showAfter;
    std::optional<QString> reviewOn;
    double rateLimit = 20.0;    // API requests per second per client; 0 = off
    int rateBurst = 40;
    qint64 maxBodyBytes = 64 * 1024;
    int maxConnections = 512;   // lowered at start-up to what the open-file limit allows
    int maxConnectionsPerClient = 32;
    int maxStreams = 64;
    int maxStreamsPerClient = 4;
    int nearbyLimit = 50;
    double nearbyRadiusKm = 150; // local feeds this far from the position at most; 0 = any distance
    QString demoCataloguePath;  // --demo: imported when the database is empty
    QString icecastUrl;         // feed URLs point at its mounts /feed-<id>.mp3
    QString icecastPasswordFile; // given: this instance publishes the clips there
    qint64 maxUploadBytes = 16 * 1024 * 1024; // one call upload request
    double uploadRateLimit = 200;   // call uploads per second per address; 0 = off
    double uploaderRate = 10;       // call uploads per second per uploader, unless it has its own
    qint64 maxCallBytes = 8 * 1024 * 1024; // one call's audio, unless the uploader has its own
    qint64 keepDays = 7;            // call retention of feeds without their own
    qint64 keepBytes = 256LL * 1024 * 1024;

    // Parses `arguments` (argv, program name first). Returns an empty string on
    // success, "help" when usage or the version was printed, or the reason for failure.
    QString parse(const QStringList &arguments);
    QString resolvedPublicUrl() const;
    static QString defaultAudioDirectory();
};
