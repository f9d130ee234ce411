/*
 * Accepts TCP connections, wraps each in an HttpConnection and routes the requests it reads.
 * onNewConnection enforces connection caps through admit, which may close the longest-idle
 * connection to make room; m_connections and m_perClient count admitted connections and onClosed
 * keeps them in step. onRequest sends /healthz and upload paths to their own handlers before the
 * per-address rate check, then dispatches by path prefix to the API, live streams or stored call
 * audio. API keys are compared as SHA-256 digests, and live streams from both hubs share one set
 * of listener caps.
 */
#include "directoryserver.h"

#include "callreceiver.h"
#include "callstreamhub.h"
#include "directoryapi.h"
#include "directorystorage.h"
#include "httpconnection.h"
#include "streamhub.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTimer>
#include <functional>

namespace {

// Delay before accepting again after an accept error.
constexpr int kAcceptRetryMs = 100;

// Hands each accepted socket descriptor over as it is, so that HttpConnection
// drives the socket itself.
class DescriptorServer : public QTcpServer
{
public:
    // Called unchecked for every connection, so it must be set before listen; the constructor sets
    // it.
    std::function<void(qintptr)> onDescriptor;

protected:
    void incomingConnection(qintptr descriptor) override { onDescriptor(descriptor); }
};

// Hashing both the stored and offered keys gives digests of one fixed length whatever the key
// lengths, which keyMatches needs to compare them side by side.
QByteArray digest(const QByteArray &key)
{
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256);
}

// Sends an error as the JSON body from DirectoryApi::errorJson; close is passed through to
// respondJson.
void answer(HttpConnection *c, int status, const QString &message, const HttpConnection::Headers &extra = {},
            bool close = false)
{
    c->respondJson(status, DirectoryApi::errorJson(message), extra, close);
}

} // namespace

// The upload burst is twice the upload rate but at least 1: a rate of 0.2 gives a burst of 1, a
// rate of 3 gives 6.
DirectoryServer::DirectoryServer(DirectoryApi &api, DirectoryStorage &db, StreamHub &streams, CallReceiver &calls,
                                 CallStreamHub &callStreams, const QByteArray &apiKey, const Limits &limits,
                                 QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_db(db)
    , m_streams(streams)
    , m_calls(calls)
    , m_callStreams(callStreams)
    , m_keyDigest(digest(apiKey))
    , m_limits(limits)
    , m_rate(limits.rate, limits.burst)
    , m_uploadRate(limits.uploadRate, int(qMax(1.0, limits.uploadRate * 2)))
    , m_server(new DescriptorServer)
{
    // m_server is built without a parent and adopted here, so it is destroyed with this object.
    m_server->setParent(this);
    // The cast holds because m_server is always constructed as a DescriptorServer.
    static_cast<DescriptorServer *>(m_server)->onDescriptor = [this](qintptr d) { onNewConnection(d); };
    // Out of file descriptors (or another resource), QTcpServer stops
    // accepting; connections that close free some, so try again shortly.
    connect(m_server, &QTcpServer::acceptError, this, [this] {
        m_server->pauseAccepting();
        // The timer uses m_server as its context, so it does not fire after the server is
        // destroyed.
        QTimer::singleShot(kAcceptRetryMs, m_server, &QTcpServer::resumeAccepting);
    });
}

DirectoryServer::~DirectoryServer() = default;

bool DirectoryServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    // error is written only on failure.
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
    // SHA-256 always yields 32 bytes, so d and m_keyDigest have the same size and at(i) stays in
    // range.
    const QByteArray d = digest(offered);
    unsigned char diff = 0;
    for (qsizetype i = 0; i < d.size(); ++i)
        diff |= static_cast<unsigned char>(d.at(i) ^ m_keyDigest.at(i));
    return diff == 0;
}

void DirectoryServer::onNewConnection(qintptr descriptor)
{
    // The connection is created before admission so that a refused client still gets an HTTP
    // status with Retry-After.
    auto *c = new HttpConnection(descriptor, m_limits.maxBodyBytes, this);
    // Recorders post whole calls; everything else stays under the small limit.
    c->setBodyLimit([this](const HttpRequest &r) {
        return CallReceiver::isUploadPath(r.path) ? m_limits.maxUploadBytes : m_limits.maxBodyBytes;
    });
    const QHostAddress client = c->client();
    const int refusal = admit(client);
    if (refusal == 503) {
        answer(c, 503, QStringLiteral("server is busy"), {{"Retry-After", "10"}}, true);
        return;
    }
    if (refusal == 429) {
        answer(c, 429, QStringLiteral("too many connections from this address"), {{"Retry-After", "10"}}, true);
        return;
    }
    // Only admitted connections are tracked; refused ones are never inserted, and onClosed ignores
    // them.
    m_connections.insert(c);
    ++m_perClient[client];
    connect(c, &HttpConnection::requestReceived, this, &DirectoryServer::onRequest);
    connect(c, &HttpConnection::closed, this, &DirectoryServer::onClosed);
}

int DirectoryServer::admit(const QHostAddress &client)
{
    // Returns 0 to admit, 429 when the address is at its own cap with none of its connections
    // idle, and 503 when the server is full with nothing idle anywhere; a per-client cap of 0
    // turns that check off.
    if (m_limits.maxConnectionsPerClient > 0 && m_perClient.value(client) >= m_limits.maxConnectionsPerClient) {
        HttpConnection *idle = oldestIdle(&client);
        if (!idle)
            return 429;
        idle->close(); // its closed() frees the slot
    }
    if (m_connections.size() >= m_limits.maxConnections) {
        HttpConnection *idle = oldestIdle(nullptr);
        if (!idle)
            return 503;
        idle->close();
    }
    return 0;
}

HttpConnection *DirectoryServer::oldestIdle(const QHostAddress *client) const
{
    HttpConnection *oldest = nullptr;
    // With a client given, only that address's connections are considered; the smallest idleSince
    // wins, and nullptr means none is idle.
    for (HttpConnection *c : m_connections) {
        if (!c->isIdle() || (client && c->client() != *client))
            continue;
        if (!oldest || c->idleSince() < oldest->idleSince())
            oldest = c;
    }
    return oldest;
}

void DirectoryServer::onClosed(HttpConnection *c)
{
    // remove fails for a connection that was never admitted, so counts drop at most once per
    // admitted connection; an address is erased at zero so the hash holds only addresses with open
    // connections.
    if (!m_connections.remove(c))
        return;
    auto it = m_perClient.find(c->client());
    if (it != m_perClient.end() && --it.value() <= 0)
        m_perClient.erase(it);
}

void DirectoryServer::onRequest(HttpConnection *c, const HttpRequest &request)
{
    // The load balancer's probe: not counted against the balancer's address
    // (which it shares with every client it forwards), no key, and it says
    // nothing about the catalogue, only whether this instance reaches its
    // storage.
    if (request.path == "/healthz") {
        handleHealth(c, request);
        return;
    }
    // Uploads have their own limits: per address here, per uploader in
    // CallReceiver.
    if (CallReceiver::isUploadPath(request.path)) {
        handleUpload(c, request);
        return;
    }
    // Every request counts against its address's rate, whatever its answer:
    // unknown paths and refused keys cost the server work too, and keys
    // cannot be guessed at full speed.
    if (!m_rate.allow(request.peer)) {
        answer(c, 429, QStringLiteral("too many requests"), {{"Retry-After", "1"}});
        return;
    }
    // Everything reaching here has passed the rate check; any other path gets 404.
    if (request.path.startsWith("/API/"))
        handleApi(c, request);
    else if (request.path.startsWith("/stream/"))
        handleStream(c, request);
    else if (request.path.startsWith("/calls/"))
        handleCallAudio(c, request);
    else
        answer(c, 404, QStringLiteral("not found"));
}

void DirectoryServer::handleApi(HttpConnection *c, const HttpRequest &request)
{
    // Drops "/API/", leaving the endpoint name.
    const QByteArray endpoint = request.path.mid(5);
    const auto method = DirectoryApi::methodOf(endpoint);
    // Checks run in order endpoint, key, method, content type, so an unknown endpoint gets 404
    // even without a key.
    if (!method) {
        answer(c, 404, QStringLiteral("no such endpoint"));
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
        // Lowercased so the prefix match ignores case; a missing type is accepted, and parameters
        // such as a charset after the prefix pass.
        const QByteArray type = request.header("content-type").toLower();
        if (!type.isEmpty() && !type.startsWith("application/x-www-form-urlencoded")) {
            answer(c, 415, QStringLiteral("send application/x-www-form-urlencoded"));
            return;
        }
    }
    const DirectoryApi::Answer a = m_api.handle(endpoint, request);
    c->respondJson(a.status, a.json);
}

void DirectoryServer::handleHealth(HttpConnection *c, const HttpRequest &request)
{
    if (request.method != "GET") {
        answer(c, 405, QStringLiteral("use GET"), {{"Allow", "GET"}});
        return;
    }
    if (m_db.ping())
        c->respondJson(200, R"({"status":"ok"})");
    else
        c->respondJson(503, R"({"status":"storage unavailable"})");
}

void DirectoryServer::handleStream(HttpConnection *c, const HttpRequest &request)
{
    // Drops "/stream/". At most 18 digits keeps the value below 10^18, inside qint64: "0042"
    // parses to 42, while "4a", an empty id or all zeros gives 404.
    const QByteArray idText = request.path.mid(8);
    bool ok = !idText.isEmpty() && idText.size() <= 18;
    for (char ch : idText)
        ok = ok && ch >= '0' && ch <= '9';
    const qint64 id = ok ? idText.toLongLong(&ok) : 0;
    if (!ok || id <= 0) {
        answer(c, 404, QStringLiteral("no such stream"));
        return;
    }
    // The id is checked before the method, so a malformed path is 404 whatever the method.
    if (request.method != "GET") {
        answer(c, 405, QStringLiteral("use GET"), {{"Allow", "GET"}});
        return;
    }
    // The result is ignored here and read after the lookup, so the check below reflects this
    // request's lookup.
    m_db.takeFailure();
    const bool live = m_db.isLiveFeed(id);
    if (m_db.takeFailure()) {
        answer(c, 503, QStringLiteral("the directory database is unavailable"), {{"Retry-After", "5"}});
        return;
    }
    if (!live) {
        answer(c, 404, QStringLiteral("no such stream"));
        return;
    }
    // A feed whose source is "calls" is served by the call-stream hub, any other by StreamHub.
    const bool fromCalls = m_db.feedSource(id) == QLatin1String("calls");
    if (m_db.takeFailure()) {
        answer(c, 503, QStringLiteral("the directory database is unavailable"), {{"Retry-After", "5"}});
        return;
    }
    // Each hub caps its own listeners; together they keep to the same caps.
    StreamHub::Result result = StreamHub::Result::Started;
    // Caps apply to both hubs together: with maxStreams at 100, 60 listeners on one hub and 40 on
    // the other refuse a new one even though neither hub alone is full.
    if (m_streams.listenerCount() + m_callStreams.listenerCount() >= m_limits.maxStreams)
        result = StreamHub::Result::TooManyStreams;
    else if (m_streams.listenersFrom(c->client()) + m_callStreams.listenersFrom(c->client()) >= m_limits.maxStreamsPerClient)
        result = StreamHub::Result::TooManyForClient;
    else
        result = fromCalls ? m_callStreams.start(c, id) : m_streams.start(c, id);
    switch (result) {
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

void DirectoryServer::handleUpload(HttpConnection *c, const HttpRequest &request)
{
    // Uploads are answered in plain text rather than JSON.
    auto plain = [c](int status, const QByteArray &text, const HttpConnection::Headers &extra = {}) {
        c->respond(status, "text/plain; charset=utf-8", text, extra);
    };
    // Uploads have their own per-address rate, separate from m_rate.
    if (!m_uploadRate.allow(request.peer)) {
        plain(429, "Too many uploads from this address\n", {{"Retry-After", "1"}});
        return;
    }
    const CallReceiver::Answer a = m_calls.handle(request);
    // A 405 from CallReceiver gets Allow: POST.
    plain(a.status, a.text, a.status == 405 ? HttpConnection::Headers{{"Allow", "POST"}} : HttpConnection::Headers{});
}

// /calls/<id>.mp3 or .m4a: one call's audio, as the calls list links it.
void DirectoryServer::handleCallAudio(HttpConnection *c, const HttpRequest &request)
{
    // Drops "/calls/". Everything from the first dot on is ignored, so the extension is not
    // checked and the stored mime type is what is sent.
    QByteArray name = request.path.mid(7);
    const qsizetype dot = name.indexOf('.');
    const QByteArray idText = dot < 0 ? name : name.left(dot);
    bool ok = !idText.isEmpty() && idText.size() <= 18;
    for (char ch : idText)
        ok = ok && ch >= '0' && ch <= '9';
    const qint64 id = ok ? idText.toLongLong(&ok) : 0;
    if (!ok || id <= 0) {
        answer(c, 404, QStringLiteral("no such call"));
        return;
    }
    if (request.method != "GET") {
        answer(c, 405, QStringLiteral("use GET"), {{"Allow", "GET"}});
        return;
    }
    m_db.takeFailure();
    QByteArray mime;
    const auto audio = m_db.callAudio(id, &mime);
    if (m_db.takeFailure()) {
        answer(c, 503, QStringLiteral("the directory database is unavailable"), {{"Retry-After", "5"}});
        return;
    }
    if (!audio) {
        answer(c, 404, QStringLiteral("no such call"));
        return;
    }
    c->respond(200, mime, *audio);
}
