#include "httpconnection.h"

#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

namespace {

constexpr qsizetype kMaxHeadBytes = 16 * 1024;
constexpr int kMaxHeaders = 64;
constexpr int kRequestDeadlineMs = 10000; // a whole request must arrive in this time
constexpr int kIdleMs = 30000;            // keep-alive connections are dropped after this
constexpr int kLingerMs = 3000;           // how long a closing connection waits for the client

bool isToken(const QByteArray &s)
{
    if (s.isEmpty())
        return false;
    for (char c : s) {
        if (c <= 32 || c >= 127 || c == ':' || c == '(' || c == ')' || c == ',' || c == '"')
            return false;
    }
    return true;
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, qint64 maxBodyBytes, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_deadline(new QTimer(this))
    , m_maxBodyBytes(maxBodyBytes)
{
    m_socket->setParent(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &HttpConnection::onDeadline);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_deadline->stop();
        if (!m_closing) {
            m_closing = true;
            Q_EMIT closed(this);
        }
        deleteLater();
    });
    m_deadline->start(kRequestDeadlineMs);
}

HttpConnection::~HttpConnection()
{
    m_socket->disconnect(this);
}

QHostAddress HttpConnection::peer() const
{
    return m_socket->peerAddress();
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
    m_socket->write(out);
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
    QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n";
    out += "Cache-Control: no-cache, no-store\r\nPragma: no-cache\r\n";
    for (const auto &h : extra)
        out += h.first + ": " + h.second + "\r\n";
    out += "Connection: close\r\n\r\n";
    m_socket->write(out);
}

void HttpConnection::writeStream(const QByteArray &bytes)
{
    if (m_streaming && !m_closing)
        m_socket->write(bytes);
}

qint64 HttpConnection::pendingBytes() const
{
    return m_socket->bytesToWrite();
}

void HttpConnection::close()
{
    if (m_closing)
        return;
    m_closing = true;
    m_deadline->stop();
    Q_EMIT closed(this);
    // A lingering close: send what is queued, then end our direction only and
    // drop whatever the client still sends, so a client that is mid-way
    // through a large body reads the error answer instead of a reset.
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::finishClose);
    connect(m_deadline, &QTimer::timeout, m_socket, &QTcpSocket::abort);
    m_deadline->start(kLingerMs);
    finishClose();
}

void HttpConnection::finishClose()
{
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_deadline->stop();
        deleteLater();
        return;
    }
    if (m_socket->bytesToWrite() > 0 || m_halfClosed)
        return;
    m_halfClosed = true;
    m_socket->flush();
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
}

void HttpConnection::fail(int status, const QByteArray &message)
{
    respondJson(status, "{\"error\":\"" + message + "\"}", {}, true);
}

void HttpConnection::onDeadline()
{
    if (m_buffer.isEmpty())
        close(); // idle keep-alive connection
    else
        fail(408, "request took too long");
}

void HttpConnection::onReadyRead()
{
    if (m_closing || m_streaming) {
        m_socket->readAll(); // a stream listener or a closing client has nothing more to say
        return;
    }
    const bool wasEmpty = m_buffer.isEmpty();
    m_buffer += m_socket->readAll();
    if (wasEmpty && !m_buffer.isEmpty())
        m_deadline->start(kRequestDeadlineMs);
    processBuffer();
}

void HttpConnection::processBuffer()
{
    if (m_inHandler)
        return;
    while (!m_closing && !m_streaming && !m_buffer.isEmpty()) {
        HttpRequest request;
        const int r = takeRequest(&request);
        if (r <= 0)
            return;
        m_answered = false;
        m_inHandler = true;
        Q_EMIT requestReceived(this, request);
        m_inHandler = false;
        if (!m_answered)
            fail(500, "no answer");
        if (!m_closing && !m_streaming)
            m_deadline->start(m_buffer.isEmpty() ? kIdleMs : kRequestDeadlineMs);
    }
}

int HttpConnection::takeRequest(HttpRequest *req)
{
    const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (m_buffer.size() > kMaxHeadBytes) {
            fail(431, "request head too large");
            return -1;
        }
        return 0;
    }
    if (headEnd > kMaxHeadBytes) {
        fail(431, "request head too large");
        return -1;
    }
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    const QList<QByteArray> parts = lines.constFirst().trimmed().split(' ');
    if (parts.size() != 3 || !isToken(parts.at(0)) || !parts.at(1).startsWith('/')) {
        fail(400, "malformed request line");
        return -1;
    }
    req->method = parts.at(0);
    const QByteArray &target = parts.at(1);
    const qsizetype q = target.indexOf('?');
    req->path = q < 0 ? target : target.left(q);
    req->query = q < 0 ? QByteArray() : target.mid(q + 1);
    req->version = parts.at(2);
    if (req->version != "HTTP/1.1" && req->version != "HTTP/1.0") {
        fail(505, "only HTTP/1.1 is spoken here");
        return -1;
    }
    if (lines.size() - 1 > kMaxHeaders) {
        fail(431, "too many headers");
        return -1;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.left(colon))) {
            fail(400, "malformed header");
            return -1;
        }
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length" && req->headers.contains(name) && req->headers.value(name) != value) {
            fail(400, "conflicting Content-Length");
            return -1;
        }
        req->headers.insert(name, value);
    }
    if (req->headers.contains("transfer-encoding")) {
        fail(501, "chunked request bodies are not supported; send Content-Length");
        return -1;
    }
    qint64 length = 0;
    if (req->headers.contains("content-length")) {
        bool ok = false;
        const QByteArray text = req->headers.value("content-length");
        length = text.toLongLong(&ok);
        if (!ok || length < 0 || text.startsWith('+') || text.startsWith('-')) {
            fail(400, "bad Content-Length");
            return -1;
        }
    }
    if (length > m_maxBodyBytes) {
        fail(413, "request body too large");
        return -1;
    }
    const qsizetype total = headEnd + 4 + qsizetype(length);
    if (m_buffer.size() < total)
        return 0;
    req->body = m_buffer.mid(headEnd + 4, qsizetype(length));
    m_buffer.remove(0, total);
    req->peer = m_socket->peerAddress();

    const QByteArray connection = req->headers.value("connection").toLower();
    m_closeAfterResponse = connection.contains("close")
        || (req->version == "HTTP/1.0" && !connection.contains("keep-alive"));
    return 1;
}
