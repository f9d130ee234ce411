/*
 * Plays each feed's stored MP3 calls as a live, continuous MP3 stream to HTTP listeners and Taps.
 * A Channel per feed remembers the last call id seen; pollAll asks the database for newer calls
 * every kPollMs and splits each into frames appended to the queues of that feed. tick, every
 * kTickMs, writes each listener's frames up to real time plus kLeadUs, filling gaps with silent
 * frames in the current format. Channels, and the timers, exist only while some listener or tap
 * needs them.
 */
#include "callstreamhub.h"

#include "directorystorage.h"
#include "httpconnection.h"
#include "mp3framereader.h"

#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcCallStream, "talvex.server.callstream", QtWarningMsg)

namespace {
constexpr int kTickMs = 50;
constexpr int kPollMs = 250;
constexpr qint64 kMaxQueuedBytes = 512 * 1024;
// A listener who falls this far behind the calls skips the oldest waiting.
constexpr qint64 kMaxBacklogUs = 120LL * 1000000;
// MPEG-1 layer III, 44.1 kHz, mono: the silence of a feed with no MP3 call yet.
const QByteArray kDefaultHeader = QByteArray::fromHex("fffb10c4");

// The header bits that make a format: version, layer, sample rate, channels.
QByteArray formatOf(const QByteArray &header)
{
    // Bits other than version, layer, sample rate and channels are cleared. Two headers that
    // differ only in bitrate, padding or protection therefore compare equal, and such a change
    // does not rebuild the silence.
    if (header.size() < 4)
        return {};
    QByteArray f = header.left(4);
    f[1] = char(f[1] & 0xFE);
    f[2] = char(f[2] & 0x0C);
    f[3] = char(f[3] & 0xC0);
    return f;
}

} // namespace

CallStreamHub::CallStreamHub(DirectoryStorage &db, int maxStreams, int maxPerClient, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_maxStreams(maxStreams)
    , m_maxPerClient(maxPerClient)
    , m_timer(new QTimer(this))
    , m_pollTimer(new QTimer(this))
{
    m_clock.start();
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &CallStreamHub::tick);
    m_pollTimer->setInterval(kPollMs);
    connect(m_pollTimer, &QTimer::timeout, this, &CallStreamHub::pollAll);
}

CallStreamHub::~CallStreamHub() = default;

QByteArray CallStreamHub::silentFrame(const QByteArray &header, qint64 *durationUs)
{
    QByteArray h = header.size() >= 4 ? header.left(4) : kDefaultHeader;
    // The call's bitrate, so the stream keeps one rate (a relay such as
    // Icecast starts new listeners a number of bytes back: at a lower rate
    // that would be more seconds behind); no padding, no CRC; everything
    // after the header zero: no granule has any coded data, so it decodes
    // to silence.
    h[1] = char(h[1] | 0x01);
    h[2] = char(h[2] & 0xFC);
    Mp3FrameReader::Header parsed;
    if (!Mp3FrameReader::parseHeader(reinterpret_cast<const unsigned char *>(h.constData()), &parsed))
        return silentFrame(kDefaultHeader, durationUs);
    *durationUs = qint64(parsed.samples) * 1000000 / parsed.sampleRate;
    // The zero-filled frame is the parsed frame size, so its byte length matches the header's
    // bitrate.
    QByteArray frame(parsed.size, '\0');
    frame.replace(0, 4, h);
    return frame;
}

int CallStreamHub::listenersFrom(const QHostAddress &client) const
{
    int n = 0;
    for (const Listener &l : m_listeners)
        n += l.client.isEqual(client) ? 1 : 0;
    return n;
}

void CallStreamHub::join(qint64 feedId, Queue &queue)
{
    // Only a feed's first listener or tap creates its channel. Later joiners share its lastCallId
    // and format.
    if (!m_channels.contains(feedId)) {
        // Only calls that arrive from now on are played; the newest stored
        // one gives the format of the silence until then.
        Channel ch;
        // Setting lastCallId to the newest id makes poll fetch only calls stored after this join.
        const QList<CallRecord> newest = m_db.callsAfter(feedId, 0, 1);
        if (!newest.isEmpty()) {
            ch.lastCallId = newest.constFirst().id;
            QByteArray mime;
            const auto audio = m_db.callAudio(ch.lastCallId, &mime);
            Mp3FrameReader mp3;
            QString error;
            if (audio && mime == "audio/mpeg" && mp3.read(*audio, &error))
                ch.format = audio->mid(mp3.frames().constFirst().offset, 4);
        }
        m_channels.insert(feedId, ch);
    }
    // Each queue starts on silence in the channel's format, or in the default header's when the
    // feed has no MP3 call.
    queue.silence = silentFrame(m_channels.value(feedId).format, &queue.silenceUs);
    queue.format = formatOf(queue.silence);
    if (!m_pollTimer->isActive())
        m_pollTimer->start();
}

void CallStreamHub::leave(qint64 feedId)
{
    // The channel stays while any listener or tap still uses the feed. The poll timer stops with
    // the last channel.
    for (const Listener &other : std::as_const(m_listeners)) {
        if (other.feedId == feedId)
            return;
    }
    for (const Tap *tap : std::as_const(m_taps)) {
        if (tap->m_feedId == feedId)
            return;
    }
    m_channels.remove(feedId);
    if (m_channels.isEmpty())
        m_pollTimer->stop();
}

StreamHub::Result CallStreamHub::start(HttpConnection *connection, qint64 feedId)
{
    if (m_listeners.size() >= m_maxStreams)
        return StreamHub::Result::TooManyStreams;
    const QHostAddress client = connection->client();
    int fromClient = 0;
    for (const Listener &l : std::as_const(m_listeners))
        fromClient += l.client.isEqual(client) ? 1 : 0;
    if (fromClient >= m_maxPerClient)
        return StreamHub::Result::TooManyForClient;

    Listener l;
    l.feedId = feedId;
    l.client = client;
    l.joinedUs = nowUs();
    join(feedId, l.queue);

    connection->beginStream("audio/mpeg", {{"icy-pub", "0"}});
    // The handler looks the connection up rather than capturing an iterator, so a close for a
    // connection not in m_listeners is ignored. After erasing, it lets leave drop the channel if
    // this was the feed's last user.
    connect(connection, &HttpConnection::closed, this, [this](HttpConnection *c) {
        const auto it = m_listeners.constFind(c);
        if (it == m_listeners.cend())
            return;
        const qint64 leftFeed = it->feedId;
        m_listeners.erase(it);
        leave(leftFeed);
    });
    auto it = m_listeners.insert(connection, std::move(l));
    // Feeding with now equal to joinedUs sends the kLeadUs lead at once.
    feed(connection, it.value(), it.value().joinedUs);
    if (!m_timer->isActive())
        m_timer->start();
    return StreamHub::Result::Started;
}

std::unique_ptr<CallStreamHub::Tap> CallStreamHub::openTap(qint64 feedId)
{
    std::unique_ptr<Tap> tap(new Tap(this, feedId));
    join(feedId, tap->m_queue);
    m_taps.append(tap.get());
    return tap;
}

CallStreamHub::Tap::~Tap()
{
    // A null m_hub means the tap is not registered with a hub, so there is nothing to undo.
    if (!m_hub)
        return;
    m_hub->m_taps.removeOne(this);
    m_hub->leave(m_feedId);
}

void CallStreamHub::Queue::add(const std::deque<Frame> &call, qint64 callUs)
{
    frames.insert(frames.end(), call.cbegin(), call.cend());
    queuedUs += callUs;
    // When the backlog passes kMaxBacklogUs, whole frames are dropped from the front. For example,
    // 100 s queued plus a 30 s call drops about the oldest 10 s.
    while (queuedUs > kMaxBacklogUs && !frames.empty()) {
        queuedUs -= frames.front().us;
        frames.pop_front();
    }
}

QByteArray CallStreamHub::Queue::next(qint64 *us)
{
    // An empty queue yields one silent frame, so the stream never stalls.
    if (frames.empty()) {
        *us = silenceUs;
        return silence;
    }
    Frame f = std::move(frames.front());
    frames.pop_front();
    queuedUs -= f.us;
    *us = f.us;
    // Silence after this call takes the call's format.
    const QByteArray callFormat = formatOf(f.bytes);
    if (callFormat != format) {
        format = callFormat;
        silence = silentFrame(f.bytes.left(4), &silenceUs);
    }
    return std::move(f.bytes);
}

void CallStreamHub::pollAll()
{
    const QList<qint64> feeds = m_channels.keys();
    for (qint64 id : feeds)
        poll(id);
}

void CallStreamHub::poll(qint64 feedId)
{
    auto ch = m_channels.find(feedId);
    if (ch == m_channels.end())
        return;
    // Up to 20 calls are fetched per poll, and the rest arrive on later polls. lastCallId advances
    // even past non-MP3 or unreadable calls, so they are not fetched again.
    const QList<CallRecord> calls = m_db.callsAfter(feedId, ch->lastCallId, 20);
    for (const CallRecord &call : calls) {
        ch->lastCallId = call.id;
        if (call.mimeType != "audio/mpeg")
            continue;
        QByteArray mime;
        const auto audio = m_db.callAudio(call.id, &mime);
        Mp3FrameReader mp3;
        QString error;
        if (!audio || !mp3.read(*audio, &error)) {
            qCInfo(lcCallStream) << "call" << call.id << "left out of the stream:" << error;
            continue;
        }
        std::deque<Frame> frames;
        qint64 previousUs = 0;
        for (const Mp3Frame &f : mp3.frames()) {
            // Each frame's duration is the gap between consecutive end times. For example, ends at
            // 26122 and 52244 µs give 26122 µs each.
            frames.push_back({audio->mid(f.offset, f.size), f.endUs - previousUs});
            previousUs = f.endUs;
        }
        // The channel's format follows the latest call, so later joiners' silence matches it.
        ch->format = audio->mid(mp3.frames().constFirst().offset, 4);
        for (Listener &l : m_listeners) {
            if (l.feedId == feedId)
                l.queue.add(frames, mp3.durationUs());
        }
        for (Tap *tap : std::as_const(m_taps)) {
            if (tap->m_feedId == feedId)
                tap->m_queue.add(frames, mp3.durationUs());
        }
    }
}

void CallStreamHub::feed(HttpConnection *connection, Listener &l, qint64 now)
{
    // Audio due is the lead plus the time since joining. Whole frames are sent until sentUs
    // reaches it, so it may run up to one frame ahead.
    const qint64 dueUs = kLeadUs + (now - l.joinedUs);
    QByteArray out;
    while (l.sentUs < dueUs) {
        qint64 us = 0;
        out += l.queue.next(&us);
        l.sentUs += us;
    }
    if (!out.isEmpty())
        connection->writeStream(out);
}

void CallStreamHub::tick()
{
    const qint64 now = nowUs();
    QList<HttpConnection *> slow;
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        // A connection holding more than kMaxQueuedBytes unsent gets nothing this tick and is
        // closed.
        if (it.key()->pendingBytes() > kMaxQueuedBytes) {
            slow.append(it.key());
            continue;
        }
        feed(it.key(), it.value(), now);
    }
    // Closing happens after the loop, because the closed handler connected in start erases from
    // m_listeners.
    for (HttpConnection *c : slow)
        c->close();
    if (m_listeners.isEmpty())
        m_timer->stop();
}
