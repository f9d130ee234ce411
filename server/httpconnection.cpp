#include "httpconnection.h"

#include "httprequestparser.h"
#include "ratelimiter.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kRequestDeadlineMs = 10000; // a whole request must arrive in this time...
// ...unless its body keeps coming: each time this much more of it arrives,
// it has the time again (a recorder's 1 MB call over a slow uplink), so only
// a body that stalls or trickles (under ~26 kbit/s) runs out of time.
constexpr qsizetype kBodyProgressBytes = 32 * 1024;
constexpr int kIdleMs = 30000;            // keep-alive connections are dropped after this
constexpr int kLingerMs = 3000;           // how long a closing connection waits for the client
constexpr qsizetype kReadChunk = 16 * 1024;
constexpr int kReadRounds = 4;            // reads per wake-up, so one client cannot hog the loop
constexpr qsizetype kCompactAfter = 64 * 1024;

// Orders the moments connections become idle; only comparisons matter.
quint64 g_idleClock = 0;

} // namespace

HttpConnection::HttpConnection(qintptr descriptor, qint64 maxBodyBytes, QObject *parent)
    : QObject(parent)
    , m_fd(int(descriptor))
    , m_readNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, this))
    , m_writeNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Write, this))
    , m_deadline(new QTimer(this))
    , m_maxBodyBytes(maxBodyBytes)
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        m_peer.setAddress(reinterpret_cast<const sockaddr *>(&address));
        // A listener on an IPv6 wildcard sees IPv4 clients as ::ffff:a.b.c.d;
        // limits per address must see one address either way.
        bool v4 = false;
        const quint32 ip4 = m_peer.toIPv4Address(&v4);
        if (v4)
            m_peer = QHostAddress(ip4);
    }
    m_client = RateLimiter::clientOf(m_peer);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &HttpConnection::onReadable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &HttpConnection::onWritable);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &HttpConnection::onDeadline);
    m_deadline->start(kRequestDeadlineMs);
}

HttpConnection::~HttpConnection()
{
    if (m_fd >= 0) {
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
        ::close(m_fd);
    }
}

QByteArray HttpConnection::reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

bool HttpConnection::isIdle() const
{
    return !m_closing && !m_streaming && !m_paused && !m_inHandler && m_answeredCount > 0 && m_buffer.isEmpty();
}

void HttpConnection::respond(int status, const QByteArray &contentType, const QByteArray &body,
                             const Headers &extra, bool close)
{
    if (m_closing || m_streaming)
        return;
    m_answered = true;
    close = close || m_closeAfterResponse;
    QByteArray out;
    out.reserve(body.size() + 256);
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    for (const auto &h : extra)
        out += h.first + ": " + h.second + "\r\n";
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    out += body;
    write(out);
    if (close)
        this->close();
}

void HttpConnection::respondJson(int status, const QByteArray &json, const Headers &extra, bool close)
{
    respond(status, "application/json; charset=utf-8", json, extra, close);
}

void HttpConnection::beginStream(const QByteArray &contentType, const Headers &extra)
{
    if (m_closing || m_streaming)
        return;
    m_answered = true;
    m_streaming = true;
    m_deadline->stop();
    m_buffer.clear();
    m_parsed = 0;
    QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n";
    out += "Cache-Control: no-cache, no-store\r\nPragma: no-cache\r\n";
    for (const auto &h : extra)
        out += h.first + ": " + h.second + "\r\n";
    out += "Connection: close\r\n\r\n";
    write(out);
}

void HttpConnection::writeStream(const QByteArray &bytes)
{
    if (m_streaming && !m_closing)
        write(bytes);
}

void HttpConnection::write(const QByteArray &bytes)
{
    if (m_fd < 0 || m_broken || bytes.isEmpty())
        return;
    m_out += bytes;
    flushOutput();
}

// Sends what the kernel takes now; the write notifier brings the rest.
// False when the client is gone.
bool HttpConnection::flushOutput()
{
    while (m_outSent < m_out.size()) {
        const ssize_t n = ::send(m_fd, m_out.constData() + m_outSent, size_t(m_out.size() - m_outSent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_outSent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // Reset or gone. Writers (a handler, the stream clock) may be in the
        // middle of a loop over connections, so the teardown waits for the
        // event loop.
        m_broken = true;
        m_closing = true;
        m_out.clear();
        m_outSent = 0;
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
        QMetaObject::invokeMethod(this, [this] { teardown(); }, Qt::QueuedConnection);
        return false;
    }
    if (m_outSent == m_out.size()) {
        m_out.clear();
        m_outSent = 0;
        m_writeNotifier->setEnabled(false);
    } else {
        if (m_outSent >= kCompactAfter) {
            m_out.remove(0, m_outSent);
            m_outSent = 0;
        }
        m_writeNotifier->setEnabled(true);
    }
    return true;
}

void HttpConnection::onWritable()
{
    const qint64 before = pendingBytes();
    if (!flushOutput())
        return;
    if (m_closing) {
        finishClose();
        return;
    }
    if (m_paused && pendingBytes() < before)
        m_deadline->start(kRequestDeadlineMs); // the client reads: give it time
    if (m_paused && pendingBytes() == 0)
        resumeReading();
}

void HttpConnection::pauseReading()
{
    if (m_paused)
        return;
    m_paused = true;
    m_readNotifier->setEnabled(false);
    m_deadline->start(kRequestDeadlineMs);
}

void HttpConnection::resumeReading()
{
    m_paused = false;
    m_deadline->start(m_buffer.isEmpty() ? kIdleMs : kRequestDeadlineMs);
    processBuffer(); // requests that arrived while we were waiting
    if (!m_paused && !m_closing && !m_streaming && !m_peerFinished && m_fd >= 0)
        m_readNotifier->setEnabled(true);
}

void HttpConnection::close()
{
    if (m_closing)
        return;
    m_closing = true;
    m_paused = false;
    m_buffer.clear();
    m_parsed = 0;
    emitClosed();
    // A lingering close: send what is queued, then end our direction only and
    // drop whatever the client still sends, so a client that is mid-way
    // through a large body reads the error answer instead of a reset.
    m_deadline->start(kLingerMs);
    if (!m_peerFinished && m_fd >= 0)
        m_readNotifier->setEnabled(true);
    finishClose();
}

void HttpConnection::finishClose()
{
    if (m_fd < 0 || m_broken || pendingBytes() > 0)
        return;
    if (!m_shutDown) {
        m_shutDown = true;
        ::shutdown(m_fd, SHUT_WR);
    }
    if (m_peerFinished)
        teardown();
}

void HttpConnection::emitClosed()
{
    if (m_closedEmitted)
        return;
    m_closedEmitted = true;
    Q_EMIT closed(this);
}

void HttpConnection::teardown()
{
    if (m_fd < 0)
        return;
    m_closing = true;
    emitClosed();
    m_deadline->stop();
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    m_out.clear();
    m_outSent = 0;
    m_buffer.clear();
    m_parsed = 0;
    deleteLater();
}

void HttpConnection::fail(int status, const QByteArray &message)
{
    respondJson(status, "{\"error\":\"" + message + "\"}", {}, true);
}

void HttpConnection::onDeadline()
{
    if (m_closing)
        teardown(); // the linger is over
    else if (m_paused)
        teardown(); // answers wait and the client does not read them
    else if (m_buffer.isEmpty())
        close(); // idle keep-alive connection
    else
        fail(408, "request took too long");
}

void HttpConnection::onReadable()
{
    if (m_paused)
        return; // a wake-up that was already due when reading stopped
    char scratch[kReadChunk];
    for (int round = 0; round < kReadRounds && m_fd >= 0; ++round) {
        // A stream listener or a closing client has nothing more to say: what
        // it sends is read and dropped.
        const bool keep = !m_closing && !m_streaming;
        const qsizetype had = m_buffer.size();
        char *into = scratch;
        if (keep) {
            m_buffer.resize(had + kReadChunk);
            into = m_buffer.data() + had;
        }
        ssize_t n;
        do {
            n = ::recv(m_fd, into, size_t(kReadChunk), MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (keep)
            m_buffer.resize(had + qMax<qsizetype>(n, 0));
        if (n == 0) {
            peerFinished();
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                teardown(); // reset by the client
            return;
        }
        if (keep) {
            if (had == 0)
                m_deadline->start(kRequestDeadlineMs);
            processBuffer();
            if (m_paused)
                return;
        }
        if (n < kReadChunk)
            return;
    }
}

// The client shut down its sending side (or closed): every complete request
// it sent before still gets its answer, then the connection closes.
void HttpConnection::peerFinished()
{
    m_peerFinished = true;
    m_readNotifier->setEnabled(false);
    if (m_closing)
        finishClose();
    else if (!m_streaming)
        processBuffer();
}

void HttpConnection::processBuffer()
{
    if (m_inHandler || m_closing)
        return;
    bool answeredAny = false;
    while (!m_closing && !m_streaming) {
        // Back-pressure: a client that does not read its answers gets no more
        // of them, and what it sends waits in its own socket buffers.
        if (pendingBytes() > kMaxPendingOutput) {
            pauseReading();
            break;
        }
        HttpRequest request;
        const int r = takeRequest(&request);
        if (r < 0)
            return; // answered with an error; closing
        if (r == 0)
            break;
        answeredAny = true;
        m_answered = false;
        m_inHandler = true;
        Q_EMIT requestReceived(this, request);
        m_inHandler = false;
        if (!m_answered)
            fail(500, "no answer");
        ++m_answeredCount;
    }
    if (m_closing || m_streaming)
        return;
    if (m_parsed == m_buffer.size())
        m_buffer.clear(); // also gives the memory back
    else if (m_parsed > 0)
        m_buffer.remove(0, m_parsed);
    m_parsed = 0;
    if (m_paused)
        return;
    if (m_peerFinished) {
        close(); // nothing more can come; what is left is an incomplete request
        return;
    }
    if (answeredAny) {
        if (m_buffer.isEmpty()) {
            m_idleSince = ++g_idleClock;
            m_deadline->start(kIdleMs);
        } else {
            m_deadline->start(kRequestDeadlineMs);
        }
    }
}

int HttpConnection::takeRequest(HttpRequest *req)
{
    HttpRequestParser::Result r =
        m_bodyLimit ? HttpRequestParser::parse(QByteArrayView(m_buffer).sliced(m_parsed), m_bodyLimit)
                    : HttpRequestParser::parse(QByteArrayView(m_buffer).sliced(m_parsed), m_maxBodyBytes);
    m_parsed += r.consumed;
    switch (r.outcome) {
    case HttpRequestParser::Result::Outcome::NeedMore:
        // A client that waits for leave to send its body (curl does for
        // large uploads) gets it once, instead of waiting a second for it.
        if (r.expectsContinue && m_continuedAt != m_parsed) {
            m_continuedAt = m_parsed;
            write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        if (r.requestBytes > 0) {
            const qsizetype arrived = m_buffer.size() - m_parsed;
            if (m_bodyMark < 0) {
                m_bodyMark = arrived; // the head's own time runs on
            } else if (arrived - m_bodyMark >= kBodyProgressBytes) {
                m_bodyMark = arrived;
                m_deadline->start(kRequestDeadlineMs);
            }
        }
        return 0;
    case HttpRequestParser::Result::Outcome::Error:
        fail(r.errorStatus, r.errorMessage);
        return -1;
    case HttpRequestParser::Result::Outcome::Request:
        break;
    }
    *req = std::move(r.request);
    m_continuedAt = -1;
    m_bodyMark = -1;
    req->peer = m_peer;
    m_closeAfterResponse = r.closeAfter;
    return 1;
}
