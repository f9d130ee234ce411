#include "directoryserver.h"

#include "directoryapi.h"
#include "directorydatabase.h"
#include "httpconnection.h"
#include "streamhub.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

QByteArray digest(const QByteArray &key)
{
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256);
}

void answer(HttpConnection *c, int status, const QString &message, const HttpConnection::Headers &extra = {},
            bool close = false)
{
    c->respondJson(status, DirectoryApi::errorJson(message), extra, close);
}

} // namespace

DirectoryServer::DirectoryServer(DirectoryApi &api, DirectoryDatabase &db, StreamHub &streams,
                                 const QByteArray &apiKey, const Limits &limits, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_db(db)
    , m_streams(streams)
    , m_keyDigest(digest(apiKey))
    , m_limits(limits)
    , m_rate(limits.rate, limits.burst)
    , m_server(new QTcpServer(this))
{
    m_server->setMaxPendingConnections(128);
    connect(m_server, &QTcpServer::newConnection, this, &DirectoryServer::onNewConnection);
}

DirectoryServer::~DirectoryServer() = default;

bool DirectoryServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (!m_server->listen(address, port)) {
        *error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 DirectoryServer::port() const
{
    return m_server->serverPort();
}

// Compares digests of equal length byte by byte without an early exit, so
// the time taken says nothing about how much of a guess was right.
bool DirectoryServer::keyMatches(const QByteArray &offered) const
{
    const QByteArray d = digest(offered);
    unsigned char diff = 0;
    for (qsizetype i = 0; i < d.size(); ++i)
        diff |= static_cast<unsigned char>(d.at(i) ^ m_keyDigest.at(i));
    return diff == 0;
}

void DirectoryServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= m_limits.maxConnections) {
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
                          "Content-Length: 26\r\nConnection: close\r\n\r\n{\"error\":\"server is busy\"}");
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        auto *c = new HttpConnection(socket, m_limits.maxBodyBytes, this);
        m_connections.insert(c);
        connect(c, &HttpConnection::requestReceived, this, &DirectoryServer::onRequest);
        connect(c, &HttpConnection::closed, this, [this](HttpConnection *closed) { m_connections.remove(closed); });
    }
}

void DirectoryServer::onRequest(HttpConnection *c, const HttpRequest &request)
{
    if (request.path.startsWith("/API/"))
        handleApi(c, request);
    else if (request.path.startsWith("/stream/"))
        handleStream(c, request);
    else
        answer(c, 404, QStringLiteral("not found"));
}

void DirectoryServer::handleApi(HttpConnection *c, const HttpRequest &request)
{
    const QByteArray endpoint = request.path.mid(5);
    const auto method = DirectoryApi::methodOf(endpoint);
    if (!method) {
        answer(c, 404, QStringLiteral("no such endpoint"));
        return;
    }
    // The rate check comes before the key check so that keys cannot be
    // guessed at full speed.
    if (!m_rate.allow(request.peer)) {
        answer(c, 429, QStringLiteral("too many requests"), {{"Retry-After", "1"}});
        return;
    }
    if (!keyMatches(request.header("tx-api-key"))) {
        answer(c, 401, QStringLiteral("missing or wrong TX-API-KEY"));
        return;
    }
    const QByteArray wanted = *method == DirectoryApi::Method::Get ? "GET" : "POST";
    if (request.method != wanted) {
        answer(c, 405, QStringLiteral("use %1").arg(QLatin1String(wanted)), {{"Allow", wanted}});
        return;
    }
    if (*method == DirectoryApi::Method::Post) {
        const QByteArray type = request.header("content-type").toLower();
        if (!type.isEmpty() && !type.startsWith("application/x-www-form-urlencoded")) {
            answer(c, 415, QStringLiteral("send application/x-www-form-urlencoded"));
            return;
        }
    }
    const DirectoryApi::Answer a = m_api.handle(endpoint, request);
    c->respondJson(a.status, a.json);
}

void DirectoryServer::handleStream(HttpConnection *c, const HttpRequest &request)
{
    const QByteArray idText = request.path.mid(8);
    bool ok = !idText.isEmpty() && idText.size() <= 18;
    for (char ch : idText)
        ok = ok && ch >= '0' && ch <= '9';
    const qint64 id = ok ? idText.toLongLong(&ok) : 0;
    if (!ok || id <= 0) {
        answer(c, 404, QStringLiteral("no such stream"));
        return;
    }
    if (request.method != "GET") {
        answer(c, 405, QStringLiteral("use GET"), {{"Allow", "GET"}});
        return;
    }
    if (!m_rate.allow(request.peer)) {
        answer(c, 429, QStringLiteral("too many requests"), {{"Retry-After", "1"}});
        return;
    }
    if (!m_db.isLiveFeed(id)) {
        answer(c, 404, QStringLiteral("no such stream"));
        return;
    }
    switch (m_streams.start(c, id)) {
    case StreamHub::Result::Started:
        return;
    case StreamHub::Result::NoAudio:
        answer(c, 404, QStringLiteral("no audio for this feed"));
        return;
    case StreamHub::Result::TooManyStreams:
        answer(c, 503, QStringLiteral("too many listeners"), {{"Retry-After", "10"}});
        return;
    case StreamHub::Result::TooManyForClient:
        answer(c, 429, QStringLiteral("too many streams from this address"), {{"Retry-After", "10"}});
        return;
    }
}
