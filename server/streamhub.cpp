/*
 * Turns HTTP connections into endless MP3 streams paced by a clock. start checks the total and
 * per-address caps, gets the feed's shared StreamMount through mountFor, sends the stream headers,
 * registers the listener and writes a first burst. After that the 50 ms timer calls tick, which
 * sends each listener the frames that have fallen due and closes any whose socket backlog is too
 * large. Listeners are keyed by their connection and removed when it emits closed. The timer runs
 * only while some listener exists, and m_clock gives every join time and every "now" in
 * microseconds.
 */
#include "streamhub.h"

#include "httpconnection.h"
#include "streammount.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcStream, "talvex.server.stream", QtWarningMsg)

namespace {
constexpr int kTickMs = 50;
// A listener whose socket holds more than this unsent is not keeping up.
constexpr qint64 kMaxQueuedBytes = 512 * 1024;
} // namespace

StreamHub::StreamHub(const QString &audioDirectory, int maxStreams, int maxPerClient, QObject *parent)
    : QObject(parent)
    , m_audioDirectory(audioDirectory)
    , m_maxStreams(maxStreams)
    , m_maxPerClient(maxPerClient)
    , m_timer(new QTimer(this))
{
    m_clock.start();
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &StreamHub::tick);
}

StreamHub::~StreamHub() = default;

std::shared_ptr<StreamMount> StreamHub::mountFor(qint64 feedId)
{
    // A cached mount is reused only while feed-<id>.mp3 still exists. Otherwise the entry is
    // dropped, so a deleted file gives NoAudio to new listeners, while current listeners keep the
    // old mount through their own shared_ptr.
    const QString path = QDir(m_audioDirectory).filePath(QStringLiteral("feed-%1.mp3").arg(feedId));
    auto it = m_mounts.find(feedId);
    if (it != m_mounts.end() && QFileInfo::exists(path))
        return it.value();
    m_mounts.remove(feedId);
    if (!QFileInfo::exists(path))
        return nullptr;
    auto mount = std::make_shared<StreamMount>();
    QString error;
    if (!mount->load(path, &error)) {
        qCWarning(lcStream) << "cannot stream" << path << ":" << error;
        return nullptr;
    }
    m_mounts.insert(feedId, mount);
    return mount;
}

int StreamHub::listenersFrom(const QHostAddress &client) const
{
    int n = 0;
    for (const Listener &l : m_listeners)
        n += l.client.isEqual(client) ? 1 : 0;
    return n;
}

StreamHub::Result StreamHub::start(HttpConnection *connection, qint64 feedId)
{
    // The total cap is checked first, then the per-address count (the same count listenersFrom
    // makes), and the audio is loaded only after both pass.
    if (m_listeners.size() >= m_maxStreams)
        return Result::TooManyStreams;
    const QHostAddress client = connection->client();
    int fromClient = 0;
    for (const Listener &l : std::as_const(m_listeners))
        fromClient += l.client.isEqual(client) ? 1 : 0;
    if (fromClient >= m_maxPerClient)
        return Result::TooManyForClient;
    std::shared_ptr<StreamMount> mount = mountFor(feedId);
    if (!mount)
        return Result::NoAudio;

    Listener l;
    l.mount = mount;
    l.client = client;
    l.joinedUs = nowUs();
    // Start one burst behind the mount's live position, so the burst ends
    // exactly at "now".
    l.nextFrame = mount->frameAt(l.joinedUs - kBurstUs);

    HttpConnection::Headers extra;
    extra.append(qMakePair(QByteArray("icy-br"), QByteArray::number(mount->audio().bitrateKbps())));
    extra.append(qMakePair(QByteArray("icy-sr"), QByteArray::number(mount->audio().sampleRate())));
    extra.append(qMakePair(QByteArray("icy-pub"), QByteArray("0")));
    connection->beginStream("audio/mpeg", extra);
    // The closed handler is connected before the insert, and tick relies on this removal when it
    // closes a slow listener.
    connect(connection, &HttpConnection::closed, this, [this](HttpConnection *c) { m_listeners.remove(c); });
    auto it = m_listeners.insert(connection, l);
    // Here now equals joinedUs, so dueUs is exactly kBurstUs and one second of audio goes out at
    // once. it.value() is passed so feed updates the stored Listener, not the local copy.
    feed(connection, it.value(), l.joinedUs);
    if (!m_timer->isActive())
        m_timer->start();
    return Result::Started;
}

void StreamHub::feed(HttpConnection *connection, Listener &l, qint64 now)
{
    // Frames are due once the audio sent would not run ahead of the burst
    // plus the time the listener has been connected.
    const qint64 dueUs = kBurstUs + (now - l.joinedUs);
    QByteArray out;
    while (l.sentUs < dueUs) {
        out += l.mount->frameBytes(l.nextFrame);
        l.sentUs += l.mount->frameDurationUs(l.nextFrame);
        l.nextFrame = (l.nextFrame + 1) % l.mount->frameCount();
    }
    if (!out.isEmpty())
        connection->writeStream(out);
}

void StreamHub::tick()
{
    const qint64 now = nowUs();
    QList<HttpConnection *> slow;
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        // Slow listeners are only collected here, because closing one emits closed, which removes
        // it from m_listeners while this loop is still iterating over it.
        if (it.key()->pendingBytes() > kMaxQueuedBytes) {
            slow.append(it.key());
            continue;
        }
        feed(it.key(), it.value(), now);
    }
    for (HttpConnection *c : slow) {
        qCInfo(lcStream) << "dropping a listener that stopped reading";
        c->close(); // its closed() removes it
    }
    // The timer stops once no listener is left, and start restarts it for the next one.
    if (m_listeners.isEmpty())
        m_timer->stop();
}
