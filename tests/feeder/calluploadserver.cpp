/*
 * Serves a minimal HTTP endpoint on loopback that parses each multipart POST, records it as an
 * Upload and answers it according to the current mode. up() creates the listening server, and
 * onConnection() gives each accepted socket its own byte buffer in m_buffers. onData() adds to
 * that buffer until a full request (head plus Content-Length body) is there, then splits the body
 * into text fields and the audio file part. refuse(), accept() and stall() set how the next
 * requests are answered, and a refusal count falls back to Accept once used up. down() aborts open
 * sockets and drops the server, while m_port keeps the port for the next up().
 */
#include "calluploadserver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Scans the head line by line for a `name: value` header, matching the name case-insensitively. It
// returns the first match's trimmed value, or an empty array when the header is absent. Splitting
// on '\n' leaves the '\r' of CRLF lines, which trimmed() removes.
QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Finds `name=value` among the ';'-separated pieces of a header value and strips one pair of
// surrounding double quotes. For example, `form-data; name="audio"; filename="a.mp3"` gives
// `audio` for name. Matching is by prefix on the trimmed piece, so asking for name never matches
// the piece starting with filename=.
QByteArray parameter(const QByteArray &header, const QByteArray &name)
{
    for (const QByteArray &piece : header.split(';')) {
        const QByteArray p = piece.trimmed();
        if (p.startsWith(name + '=')) {
            QByteArray v = p.mid(name.size() + 1);
            if (v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

} // namespace

CallUploadServer::CallUploadServer(QObject *parent)
    : QObject(parent)
{
}

CallUploadServer::~CallUploadServer()
{
    down();
}

bool CallUploadServer::up()
{
    // Already listening: a second up() keeps the existing server and its port.
    if (m_server)
        return true;
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &CallUploadServer::onConnection);
    // m_port is 0 on the first call, so the system picks a free port; later calls ask for that
    // same port again, so a client keeps the URL it already has across down()/up(). If listening
    // fails, the server is discarded so that up() can be tried again.
    if (!m_server->listen(QHostAddress::LocalHost, m_port)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_port = m_server->serverPort();
    return true;
}

void CallUploadServer::down()
{
    if (!m_server)
        return;
    // Aborting each open connection means clients see the server vanish instead of waiting for a
    // reply, and any half-read request in a buffer is lost.
    for (QTcpSocket *socket : m_buffers.keys())
        socket->abort();
    m_buffers.clear();
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

void CallUploadServer::refuse(int status, const QByteArray &text, int retryAfterS, int times)
{
    // A negative count never reaches zero, because onData only decrements while it is positive and
    // switches back to Accept only at exactly zero, so refusals then last until accept().
    m_refusalsLeft = times;
    m_mode = Mode::Refuse;
    m_status = status;
    m_text = text;
    m_retryAfterS = retryAfterS;
}

QList<CallUploadServer::Upload> CallUploadServer::accepted() const
{
    QList<Upload> out;
    for (const Upload &u : m_uploads) {
        // Stalled requests keep answered at 0 and refused ones keep their error status, so neither
        // counts here.
        if (u.answered >= 200 && u.answered < 300)
            out.append(u);
    }
    return out;
}

void CallUploadServer::onConnection()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Parenting each socket to the server object means sockets still alive are deleted along
        // with it.
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        // The buffer entry goes on disconnect, so a late readyRead for this socket finds no entry
        // and onData ignores it.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void CallUploadServer::onData(QTcpSocket *socket)
{
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // The head ends at the first blank line, and nothing is parsed until it has arrived.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QByteArray head = buffer.left(headEnd);
    // A missing Content-Length reads as 0, so a request without a body is handled as soon as its
    // head is complete.
    const qint64 length = headerValue(head, "Content-Length").toLongLong();
    // Waits for the whole body. For example, with headEnd 180 and Content-Length 5000, the request
    // is complete once the buffer holds 180 + 4 + 5000 = 5184 bytes.
    if (buffer.size() < headEnd + 4 + length)
        return;
    const QByteArray body = buffer.mid(headEnd + 4, length);
    // Only this request's bytes are removed. Bytes of a following request stay buffered but are
    // parsed only on the next readyRead, since each call handles one request.
    buffer.remove(0, headEnd + 4 + length);

    Upload upload;
    // The request line is `METHOD PATH VERSION`; value(1) gives an empty path if it has fewer
    // words.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    upload.path = QString::fromUtf8(requestLine.value(1));
    upload.contentType = QString::fromUtf8(headerValue(head, "Content-Type"));
    // In the body, part delimiters are the boundary parameter prefixed with two dashes.
    const QByteArray boundary = "--" + parameter(headerValue(head, "Content-Type"), "boundary");
    qsizetype at = body.indexOf(boundary);
    while (at >= 0) {
        // Skips the delimiter and the CRLF after it to reach the part's own headers.
        const qsizetype partStart = at + boundary.size() + 2; // past "\r\n"
        // A part ends where CRLF plus the next delimiter begins. The closing `--boundary--` also
        // matches, so the last part is found, and the loop stops when no further delimiter
        // follows.
        const qsizetype next = body.indexOf("\r\n" + boundary, partStart);
        if (next < 0)
            break;
        const QByteArray part = body.mid(partStart, next - partStart);
        const qsizetype split = part.indexOf("\r\n\r\n");
        if (split >= 0) {
            const QByteArray partHead = part.left(split);
            const QByteArray content = part.mid(split + 4);
            const QByteArray disposition = headerValue(partHead, "Content-Disposition");
            const QString name = QString::fromUtf8(parameter(disposition, "name"));
            // File name and content type are taken from any part with a filename, the last one
            // winning, but only a part named audio stores its bytes.
            if (disposition.contains("filename=")) {
                upload.audioFileName = QString::fromUtf8(parameter(disposition, "filename"));
                upload.audioContentType = QString::fromUtf8(headerValue(partHead, "Content-Type"));
                if (name == QLatin1String("audio"))
                    upload.audio = content;
            } else {
                // Text parts become fields, and a repeated name keeps its last value.
                upload.fields.insert(name, content);
            }
        }
        // Moves to the delimiter just found, past its leading CRLF.
        at = next + 2;
    }

    // Stall records the request but writes nothing, leaving the client waiting on an open
    // connection.
    if (m_mode == Mode::Stall) {
        m_uploads.append(upload);
        return; // read, never answered
    }
    // A used-up refusal count switches to Accept before this request is answered. For example,
    // with refuse(503, text, 0, 1) the first request takes the count from 1 to 0 and gets 503; the
    // second switches to Accept and gets 200.
    if (m_mode == Mode::Refuse && m_refusalsLeft == 0)
        m_mode = Mode::Accept;
    if (m_mode == Mode::Refuse && m_refusalsLeft > 0)
        --m_refusalsLeft;
    const int status = m_mode == Mode::Accept ? 200 : m_status;
    const QByteArray text = m_mode == Mode::Accept ? QByteArray("Call imported successfully.") : m_text;
    upload.answered = status;
    m_uploads.append(upload);
    // The reason phrase is a fixed placeholder, so clients must go by the number. Content-Length
    // lets them read the text without waiting for the connection to close.
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\nContent-Length: "
        + QByteArray::number(text.size()) + "\r\n";
    // Retry-After is sent only with refusals, never with a success.
    if (m_retryAfterS > 0 && m_mode == Mode::Refuse)
        reply += "Retry-After: " + QByteArray::number(m_retryAfterS) + "\r\n";
    reply += "\r\n" + text;
    socket->write(reply);
}
