/*
 * Fetches raster map tiles from a templated server URL, stores them as z/x/y files under one
 * directory and keeps recent ones decoded in memory. request filters keys into a FIFO queue,
 * skipping invalid, queued, in-flight, fresh-on-disk and recently failed tiles. startNext drains
 * the queue while fewer than two replies are open. Each reply's finished signal reaches
 * onFinished, which stores the tile, records a failure time or refreshes a stale file's date, then
 * calls startNext again. cachedTile reads memory, then disk, and never queues anything.
 */
#include "platform/tilecache.h"

#include "core/appconfig.h"
#include "core/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr int kMaxZoom = 22;
constexpr int kTransferTimeoutMs = 30000;
// Entries go in with QCache's default cost of one, so this is the number of decoded tiles kept;
// the cache evicts and deletes the least recently used.
constexpr int kMemoryTiles = 64;

} // namespace

bool TileKey::isValid() const
{
    if (z < 0 || z > kMaxZoom)
        return false;
    // The grid is 2^z tiles wide: at z = 2, n = 4, and x and y must lie in 0..3.
    const qint64 n = qint64(1) << z;
    return x >= 0 && y >= 0 && x < n && y < n;
}

size_t qHash(const TileKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.z, key.x, key.y);
}

TileCache::TileCache(const QString &urlTemplate, const QString &directory, QObject *parent)
    : QObject(parent)
    , m_urlTemplate(urlTemplate)
    , m_directory(directory)
    , m_attribution(QStringLiteral("\u00A9 OpenStreetMap contributors"))
    , m_memory(kMemoryTiles)
{
    // The default key 0/0/0 is always valid, so an empty result here comes from the template
    // alone.
    m_templateUsable = !tileUrl(m_urlTemplate, TileKey{}).isEmpty();
    if (!m_templateUsable && !m_urlTemplate.isEmpty())
        qCWarning(lcMap) << "map tile URL template not usable, tiles stay off:" << m_urlTemplate;
}

TileCache::~TileCache() = default;

QString TileCache::defaultDirectory()
{
    if (!qEnvironmentVariable("TALVEX_DATA_DIR").isEmpty())
        return QDir(AppConfig::dataDirectory()).filePath(QStringLiteral("cache/tiles"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("tiles"));
}

QByteArray TileCache::userAgent()
{
    return QByteArrayLiteral("Talvex/" TALVEX_VERSION " (+https://talvex.example.org/)");
}

QUrl TileCache::tileUrl(const QString &urlTemplate, const TileKey &key)
{
    if (urlTemplate.isEmpty() || !key.isValid())
        return {};
    QString text = urlTemplate;
    text.replace(QLatin1String("{z}"), QString::number(key.z));
    text.replace(QLatin1String("{x}"), QString::number(key.x));
    text.replace(QLatin1String("{y}"), QString::number(key.y));
    // StrictMode rejects malformed text left after substitution, and a URL without a host is
    // refused. A template ending in {z}/{x}/{y}.png with key 3/4/2 yields .../3/4/2.png, which
    // passes over https, or over http only for a loopback host.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url;
    if (scheme == QLatin1String("http") && AppConfig::isLoopbackHost(url.host()))
        return url;
    return {};
}

bool TileCache::isNetworkEnabled() const
{
    return m_templateUsable && m_networkEnabled;
}

void TileCache::setNetworkEnabled(bool enabled)
{
    m_networkEnabled = enabled;
    // Only queued keys are dropped; requests already sent still finish, and their onFinished
    // starts no more because isNetworkEnabled is now false.
    if (!enabled)
        m_queue.clear();
}

QString TileCache::filePath(const TileKey &key) const
{
    // Only the three integers name the file: nothing the server sends can
    // steer where a tile is written.
    return QDir(m_directory).filePath(QStringLiteral("%1/%2/%3.tile").arg(key.z).arg(key.x).arg(key.y));
}

bool TileCache::isFreshOnDisk(const TileKey &key, QDateTime *modified) const
{
    const QFileInfo info(filePath(key));
    if (!info.isFile())
        return false;
    if (modified)
        *modified = info.lastModified();
    // A file modified eight days ago gives about 691200 seconds, not under 604800, so it counts as
    // stale and is fetched again with If-Modified-Since.
    return info.lastModified().secsTo(QDateTime::currentDateTime()) < minimumKeepSeconds;
}

QImage TileCache::cachedTile(const TileKey &key)
{
    if (!key.isValid())
        return {};
    if (const QImage *image = m_memory.object(key))
        return *image;
    const QString path = filePath(key);
    if (!QFileInfo::exists(path))
        return {};
    QImage image;
    if (!image.load(path)) {
        // A damaged file would otherwise block the tile for seven days.
        QFile::remove(path);
        return {};
    }
    // The cache takes ownership of this heap copy.
    m_memory.insert(key, new QImage(image));
    return image;
}

void TileCache::request(const QList<TileKey> &keys)
{
    if (!isNetworkEnabled())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    for (const TileKey &key : keys) {
        if (!key.isValid() || m_inFlight.contains(key) || m_queue.contains(key))
            continue;
        // Fresh files are served by cachedTile; asking the server again would only add load.
        if (isFreshOnDisk(key, nullptr))
            continue;
        const auto failed = m_failedAt.constFind(key);
        if (failed != m_failedAt.constEnd() && failed->secsTo(now) < retryAfterFailureSeconds)
            continue;
        m_queue.append(key);
    }
    // Called even when nothing was appended, so a queue left from earlier calls keeps moving.
    startNext();
}

bool TileCache::failedRecently(const TileKey &key) const
{
    const auto failed = m_failedAt.constFind(key);
    return failed != m_failedAt.constEnd()
        && failed->secsTo(QDateTime::currentDateTime()) < retryAfterFailureSeconds;
}

void TileCache::cancel(const QList<TileKey> &keys)
{
    for (const TileKey &key : keys)
        m_queue.removeAll(key);
}

void TileCache::startNext()
{
    while (isNetworkEnabled() && m_inFlight.size() < maxParallelRequests && !m_queue.isEmpty()) {
        const TileKey key = m_queue.takeFirst();
        const QUrl url = tileUrl(m_urlTemplate, key);
        // A key whose URL cannot be built is dropped with no failure record and no signal.
        if (url.isEmpty())
            continue;
        // Created on the first send; redirects from https to http are not followed, and a transfer
        // stalled for 30 s is aborted.
        if (!m_manager) {
            m_manager = new QNetworkAccessManager(this);
            m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
            m_manager->setTransferTimeout(kTransferTimeoutMs);
        }
        QNetworkRequest req(url);
        req.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
        QDateTime modified;
        // Only a stale file sends its modification time, so the server can answer 304 instead of
        // sending the whole tile.
        if (QFileInfo::exists(filePath(key)) && !isFreshOnDisk(key, &modified) && modified.isValid())
            req.setHeader(QNetworkRequest::IfModifiedSinceHeader, modified.toUTC());
        QNetworkReply *reply = m_manager->get(req);
        m_inFlight.insert(key);
        connect(reply, &QNetworkReply::finished, this, [this, reply, key] { onFinished(reply, key); });
    }
}

void TileCache::onFinished(QNetworkReply *reply, const TileKey &key)
{
    // deleteLater rather than delete, because this runs inside the reply's own finished signal.
    reply->deleteLater();
    m_inFlight.remove(key);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString failure;
    // A 304 answer is not treated as a failure here, even if the reply reports an error.
    if (reply->error() != QNetworkReply::NoError && status != 304) {
        failure = reply->errorString();
    } else if (status == 304) {
        // Still current: restart its seven days.
        QFile file(filePath(key));
        // Setting the file time restarts the freshness window; the memory cache is left alone and
        // no signal is sent.
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    } else if (status != 200) {
        failure = QStringLiteral("HTTP status %1").arg(status);
    } else {
        // Reading one byte past the limit tells an oversize body apart from one of exactly
        // maxTileBytes.
        const QByteArray body = reply->read(maxTileBytes + 1);
        QImage image;
        if (body.size() > maxTileBytes)
            failure = QStringLiteral("tile larger than %1 bytes").arg(maxTileBytes);
        else if (!image.loadFromData(body))
            failure = QStringLiteral("not an image");
        else {
            const QString path = filePath(key);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
                qCWarning(lcMap) << "could not store tile" << path;
            // A failed disk write is only logged; the tile still goes to memory, the failure
            // record is cleared and tileLoaded fires.
            m_failedAt.remove(key);
            m_memory.insert(key, new QImage(std::move(image)));
            Q_EMIT tileLoaded(key);
        }
    }
    if (!failure.isEmpty()) {
        qCDebug(lcMap) << "tile" << key.z << key.x << key.y << "failed:" << failure;
        // request and failedRecently compare this time stamp against the 300-second retry window.
        m_failedAt.insert(key, QDateTime::currentDateTime());
        Q_EMIT tileFailed(key, failure);
    }
    startNext();
}
