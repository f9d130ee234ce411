#pragma once

#include <QByteArray>
#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// One raster map tile in the usual z/x/y scheme.
struct TileKey
{
    int z = 0;
    int x = 0;
    int y = 0;

    // z within what tile servers offer and x, y inside the 2^z grid.
    bool isValid() const;
    friend bool operator==(const TileKey &, const TileKey &) = default;
};
size_t qHash(const TileKey &key, size_t seed = 0) noexcept;

// Map tiles from a tile server URL template ("https://host/{z}/{x}/{y}.png"),
// kept on disk so a feed's map costs the tile server as little as possible:
// a tile on disk younger than seven days is never requested again, at most
// two requests run at once, and only tiles a caller asks for (the ones on
// screen) are fetched, never their neighbours. Requests carry an identifying
// User-Agent. Disk file names come from z/x/y alone, never from the server.
// Lives on the GUI thread; one instance can serve every map on screen.
class TileCache : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxParallelRequests = 2;
    static constexpr qint64 minimumKeepSeconds = 7 * 24 * 3600;
    // Tiles are a few tens of KiB; anything far bigger is not a tile.
    static constexpr qint64 maxTileBytes = 1024 * 1024;
    // A failed tile is not asked for again before this many seconds.
    static constexpr qint64 retryAfterFailureSeconds = 300;

    // An empty or unusable template turns all network access off; tiles
    // already on disk are still served.
    explicit TileCache(const QString &urlTemplate, const QString &directory = defaultDirectory(),
                       QObject *parent = nullptr);
    ~TileCache() override;

    // TALVEX_DATA_DIR/cache/tiles when TALVEX_DATA_DIR is set, else the
    // user's cache location + "/tiles".
    static QString defaultDirectory();
    // "Talvex/<version> (+https://talvex.example.org/)"
    static QByteArray userAgent();
    // The template with {z}, {x}, {y} filled in; empty when the template is
    // not an https URL (plain http only for a server on this machine) or
    // the key is invalid.
    static QUrl tileUrl(const QString &urlTemplate, const TileKey &key);

    QString urlTemplate() const { return m_urlTemplate; }
    QString directory() const { return m_directory; }
    // False when the template is unusable or loading was switched off.
    bool isNetworkEnabled() const;
    void setNetworkEnabled(bool enabled);

    // Credit line to show with the tiles (the tile usage policies ask for it).
    QString attribution() const { return m_attribution; }
    void setAttribution(const QString &text) { m_attribution = text; }

    // The tile from memory or disk; null when there is none yet. Never
    // touches the network.
    QImage cachedTile(const TileKey &key);
    // Queues the tiles that are missing or older than seven days on disk.
    // Tiles already queued or in flight are not asked for twice.
    void request(const QList<TileKey> &keys);
    // Drops queued (not yet sent) requests for these tiles, e.g. when they
    // scrolled out of view.
    void cancel(const QList<TileKey> &keys);

    // Whether the tile's last request failed within retryAfterFailureSeconds
    // (it is not asked for again before then).
    bool failedRecently(const TileKey &key) const;

    QString filePath(const TileKey &key) const;
    int queuedCount() const { return int(m_queue.size()); }
    int inFlightCount() const { return int(m_inFlight.size()); }

Q_SIGNALS:
    // A tile arrived from the network and is now in cachedTile().
    void tileLoaded(const TileKey &key);
    // A tile request failed (transport, status or not an image).
    void tileFailed(const TileKey &key, const QString &reason);

private:
    void startNext();
    void onFinished(QNetworkReply *reply, const TileKey &key);
    bool isFreshOnDisk(const TileKey &key, QDateTime *modified) const;

    QString m_urlTemplate;
    QString m_directory;
    QString m_attribution;
    bool m_templateUsable = false;
    bool m_networkEnabled = true;
    QNetworkAccessManager *m_manager = nullptr;
    QList<TileKey> m_queue;
    QSet<TileKey> m_inFlight;
    QHash<TileKey, QDateTime> m_failedAt;
    QCache<TileKey, QImage> m_memory;
};
