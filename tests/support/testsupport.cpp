/*
 * Runs a small local HTTP server that buffers each socket's bytes until the headers and the full
 * Content-Length body are in. It then records the request and writes the scripted reply for its
 * path. Every reply carries Connection: close and the socket is then disconnected, so each
 * connection serves one request. Alongside are a scoped override of TALVEX_DATA_DIR and helpers
 * that locate files in the source tree.
 */
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Any status not listed gets the phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // Returns the first match in arrival order. A missing header gives an empty array, the same as
    // an empty value.
    for (const auto &[k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

// Counts repeats, so a test can tell whether a header was sent twice.
int RecordedRequest::headerCount(const QByteArray &name) const
{
    int n = 0;
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            ++n;
    }
    return n;
}

TestHttpServer::TestHttpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
}

TestHttpServer::~TestHttpServer() = default;

bool TestHttpServer::listen()
{
    // Port 0 lets the system pick a free port. port() and url() have a real port only after this
    // succeeds.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 TestHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl TestHttpServer::url(const QString &path) const
{
    // The path is appended as given, so it needs its leading "/".
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void TestHttpServer::setResponse(const QByteArray &path, const ScriptedResponse &response)
{
    m_responses.insert(path, response);
}

bool TestHttpServer::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Counts every request recorded since the last clearRequests, not only those after this call.
    while (m_requests.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return m_requests.size() >= count;
}

void TestHttpServer::onNewConnection()
{
    // One signal can stand for several connections, so all pending ones are taken.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // deleteLater, because this runs inside a signal of the socket itself.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    // operator[] creates an empty buffer on the first read from a socket.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // Headers are incomplete, so wait for more bytes.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    // Splitting on \n leaves a \r on each line, which the later trimmed() calls remove.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    RecordedRequest request;
    // Example: "GET /feed?id=3 HTTP/1.1" gives method GET, path /feed and query id=3. A bare
    // "/feed?" gives hadQuery true with an empty query.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype q = target.indexOf('?');
    request.path = q < 0 ? target : target.left(q);
    request.hadQuery = q >= 0;
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or one at the start, are not headers and are skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        // A repeated Content-Length uses the last one. A non-numeric value reads as 0.
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // Example: headers ending at offset 100 with Content-Length 10 need 114 buffered bytes.
    if (buffer.size() < headerEnd + 4 + contentLength)
        return; // wait for the rest of the body
    request.body = buffer.mid(headerEnd + 4, contentLength);
    // Any bytes after the body are discarded with the rest of the buffer.
    buffer.clear();
    m_requests.append(request);

    // Looked up by path without the query. Unscripted paths get the default response.
    const ScriptedResponse response = m_responses.value(request.path, m_default);
    if (response.dropConnection) {
        // The request was already recorded, so a dropped request still counts for waitForRequests.
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    // A 204 or 205 with no body gets neither Content-Type nor Content-Length. Any other reply gets
    // Content-Length.
    if (!response.body.isEmpty() || (response.status != 204 && response.status != 205)) {
        if (!response.contentType.isEmpty())
            out += "Content-Type: " + response.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    // disconnectFromHost closes only after the written reply has gone out.
    socket->disconnectFromHost();
}

TempDataDir::TempDataDir()
{
    // Whether the variable existed is kept separately, because an unset variable differs from an
    // empty one.
    m_hadPrevious = qEnvironmentVariableIsSet("TALVEX_DATA_DIR");
    m_previous = qgetenv("TALVEX_DATA_DIR");
    qputenv("TALVEX_DATA_DIR", m_dir.path().toUtf8());
}

TempDataDir::~TempDataDir()
{
    // Restores the earlier value, or removes the variable if there was none.
    if (m_hadPrevious)
        qputenv("TALVEX_DATA_DIR", m_previous);
    else
        qunsetenv("TALVEX_DATA_DIR");
}

QByteArray fixtureBytes(const QString &relative)
{
    QFile file(sourcePath(QStringLiteral("tests/fixtures/") + relative));
    // qFatal ends the whole test run.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relative));
    return file.readAll();
}

QString sourcePath(const QString &relative)
{
    QString root = qEnvironmentVariable("TALVEX_SOURCE_DIR");
    // The environment variable takes priority over the compiled-in source directory.
    if (root.isEmpty())
        root = QStringLiteral(TALVEX_TEST_SOURCE_DIR);
    return QDir(root).filePath(relative);
}
