/*
 * Runs HttpClient against the shared TestHttpServer and a bare RawServer. Each test sends a
 * request carrying the kHeaders key header, spins the event loop until its completion runs, then
 * checks the HttpResponse it got. The answers table shows that success depends on whether the body
 * holds exactly one JSON value, not on the status code, and it runs once per Body mode. Other
 * tests check that a completion runs once whatever the failure, that it is dropped when its
 * context object is deleted, that a short body is an error, and that clear-text requests off
 * loopback never go out. Tests that set the application-wide proxy set it back to none before
 * their final checks.
 */
#include "core/httpclient.h"
#include "support/testsupport.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Answers every connection with fixed raw bytes and then closes it, for
// answers TestHttpServer does not script (a body shorter than announced).
class RawServer : public QObject
{
public:
    // Once a read contains the blank line that ends the request headers, the socket writes the
    // fixed answer and disconnects, so the client sees the connection close after whatever bytes
    // the answer held.
    explicit RawServer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        // One newConnection signal can cover several queued sockets, so the loop drains all of
        // them, not just the first.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // The socket is the connection's context, so the lambda is disconnected when that
                // socket is deleted.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write(m_answer);
                    socket->disconnectFromHost();
                });
                // Each socket deletes itself after it disconnects, so no socket outlives its
                // exchange and the server keeps no list of them.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // Port 0 lets the system pick a free port, and url() reads it back through serverPort().
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/raw").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
    QByteArray m_answer;
};

// This one header goes with every request in this file, and plainHttpOffMachineRefused checks that
// its value never shows up in an error text.
const HttpHeaderList kHeaders{{QByteArrayLiteral("TX-API-KEY"), QByteArrayLiteral("secret-key")}};

} // namespace

// The HTTP client's contract: one completion per request, JSON of any top
// level, bodies that arrive broken are errors, completions bound to a context,
// and credentials never sent in clear text off this machine.
class TestHttpClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void answers_data();
    void answers();
    void completionRunsExactlyOnce_data();
    void completionRunsExactlyOnce();
    void destroyedContextDropsCompletion();
    void truncatedBodyIsAnError();
    void plainHttpOffMachineRefused();
    void parseJson_data();
    void parseJson();

private:
    TestHttpServer m_server;
};

// The shared server listens once for the whole run, so every test sets its own default response
// first.
void TestHttpClient::initTestCase()
{
    QVERIFY(m_server.listen());
}

void TestHttpClient::answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QJsonValue>("value");

    QTest::newRow("array") << 200 << QByteArray("[1]") << true << QJsonValue(QJsonArray{1});
    QTest::newRow("top level number") << 200 << QByteArray("42") << true << QJsonValue(42);
    QTest::newRow("top level string") << 200 << QByteArray("\"ok\"") << true << QJsonValue(QStringLiteral("ok"));
    QTest::newRow("top level null") << 200 << QByteArray("null") << true << QJsonValue(QJsonValue::Null);
    // Whitespace around a single value is allowed; only a second value or nothing at all makes the
    // body fail.
    QTest::newRow("top level false") << 200 << QByteArray(" false ") << true << QJsonValue(false);
    QTest::newRow("error status with JSON") << 500 << QByteArray(R"({"a":"b"})") << true << QJsonValue(QJsonObject{{QStringLiteral("a"), QStringLiteral("b")}});
    QTest::newRow("401 with JSON") << 401 << QByteArray("[]") << true << QJsonValue(QJsonArray{});
    // Qt files these under protocol or proxy errors, not status errors.
    QTest::newRow("400 with JSON") << 400 << QByteArray("[]") << true << QJsonValue(QJsonArray{});
    QTest::newRow("418 with JSON") << 418 << QByteArray("[]") << true << QJsonValue(QJsonArray{});
    QTest::newRow("407 with JSON") << 407 << QByteArray("[]") << true << QJsonValue(QJsonArray{});
    QTest::newRow("422 with JSON") << 422 << QByteArray("[]") << true << QJsonValue(QJsonArray{});
    QTest::newRow("503 with JSON") << 503 << QByteArray("[]") << true << QJsonValue(QJsonArray{});
    // The raw body still starts with the mark, as answers() shows by comparing got->body with it,
    // while the parsed value is the plain array.
    QTest::newRow("byte-order mark skipped") << 200 << QByteArray("\xEF\xBB\xBF[1]") << true << QJsonValue(QJsonArray{1});
    // 204 and 205 carry no body by definition, so an empty one succeeds with JSON null, while the
    // same empty body under 200 or 404 is a failure.
    QTest::newRow("204 no body") << 204 << QByteArray() << true << QJsonValue(QJsonValue::Null);
    QTest::newRow("205 no body") << 205 << QByteArray() << true << QJsonValue(QJsonValue::Null);
    QTest::newRow("200 empty body") << 200 << QByteArray() << false << QJsonValue();
    QTest::newRow("404 empty body") << 404 << QByteArray() << false << QJsonValue();
    QTest::newRow("not JSON") << 200 << QByteArray("<html></html>") << false << QJsonValue();
    // Two values separated by a comma are not one JSON text, so this fails even though each part
    // alone would parse.
    QTest::newRow("two values") << 200 << QByteArray("1,2") << false << QJsonValue();
    QTest::newRow("whitespace only") << 200 << QByteArray("  \n") << false << QJsonValue();
}

// One client serves both modes in turn, so the second request also shows that the first left
// nothing behind that changes the result.
void TestHttpClient::answers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, succeeded);
    QFETCH(QJsonValue, value);

    m_server.setDefaultResponse({status, body});
    HttpClient client;
    // A checked body is judged the same way, but left for its reader to scan.
    for (const HttpClient::Body use : {HttpClient::Body::Parsed, HttpClient::Body::Checked}) {
        // A fresh optional on each pass, so the completion from the Parsed request cannot satisfy
        // the wait for the Checked one.
        std::optional<HttpResponse> got;
        // A null context ties the completion to no object, so it runs whenever the reply finishes.
        client.get(m_server.url(QStringLiteral("/a")), kHeaders, [&got](const HttpResponse &r) { got = r; },
                   nullptr, use);
        // QTRY_VERIFY runs the event loop until the completion has stored a response, or fails
        // after its default timeout of five seconds.
        QTRY_VERIFY(got.has_value());
        QCOMPARE(got->succeeded(), succeeded);
        QCOMPARE(got->statusCode, status);
        // Both modes hand back the body bytes unchanged, whatever was made of them.
        QCOMPARE(got->body, body);
        // Three cases: a failure must carry an error text; Parsed, or any empty body, gives the
        // expected value (null for 204); Checked with a body leaves the value undefined, e.g.
        // "[1]" gives undefined rather than [1].
        if (!succeeded)
            QVERIFY(!got->error.isEmpty());
        else if (use == HttpClient::Body::Parsed || body.isEmpty())
            QCOMPARE(got->value, value);
        else
            QVERIFY(got->value.isUndefined());
    }
}

// Each kind ends a request in a different way, from a normal answer to a refusal before any byte
// is sent.
void TestHttpClient::completionRunsExactlyOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("success") << QStringLiteral("success");
    QTest::newRow("not JSON") << QStringLiteral("notjson");
    QTest::newRow("dropped connection") << QStringLiteral("drop");
    QTest::newRow("connection refused") << QStringLiteral("refused");
    QTest::newRow("credentials refused") << QStringLiteral("cleartext");
}

// After the first completion the test waits a further 200 ms, so a second, late call would be
// counted before the final compare.
void TestHttpClient::completionRunsExactlyOnce()
{
    QFETCH(QString, kind);

    // The shared server is the target unless the kind is refused or cleartext, which replace the
    // URL below.
    QUrl url = m_server.url(QStringLiteral("/once"));
    ScriptedResponse scripted{200, "[]"};
    if (kind == QLatin1String("notjson"))
        scripted.body = "nope";
    if (kind == QLatin1String("drop"))
        scripted.dropConnection = true;
    m_server.setDefaultResponse(scripted);
    // The listener is destroyed when this block ends, so the port was handed out by the system
    // moments ago and nothing listens there any more; connecting to it is refused.
    if (kind == QLatin1String("refused")) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    }
    // A plain http URL to a host off this machine, sent with the key header, which the client must
    // decline without sending.
    if (kind == QLatin1String("cleartext"))
        url = QUrl(QStringLiteral("http://198.51.100.7/API/"));

    HttpClient client;
    int calls = 0;
    // A proxy on loopback catches anything that would otherwise leave the machine.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_server.port()));
    client.postForm(url, {{QStringLiteral("feedId"), QStringLiteral("1")}}, kHeaders, [&calls](const HttpResponse &) { ++calls; });
    // The first count reaching 1 only proves one call; the wait and second compare below rule out
    // a late second one.
    QTRY_COMPARE(calls, 1);
    // 200 ms of event loop gives a duplicate completion, such as one from a later error signal,
    // time to show up.
    QTest::qWait(200);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QCOMPARE(calls, 1);
}

// The context is deleted while the request is still in flight; the server must still receive it,
// yet the completion must never run.
void TestHttpClient::destroyedContextDropsCompletion()
{
    // The log is cleared so that waitForRequests(1) below counts only this test's request.
    m_server.clearRequests();
    m_server.setDefaultResponse({200, "[]"});
    HttpClient client;
    int calls = 0;
    // A heap object, so it can be deleted before the event loop ever runs the reply.
    auto *context = new QObject;
    client.get(m_server.url(QStringLiteral("/ctx")), kHeaders, [&calls](const HttpResponse &) { ++calls; }, context);
    delete context;
    // This proves the request was really sent despite the deleted context, so a zero count means
    // the completion was dropped, not that the request never left.
    QVERIFY(m_server.waitForRequests(1));
    // 300 ms gives the reply time to arrive and finish before the count is checked.
    QTest::qWait(300);
    QCOMPARE(calls, 0);

    // With the context alive the completion runs.
    QObject alive;
    // A stack object that lives until the test returns, so the same request shape now does reach
    // its completion.
    client.get(m_server.url(QStringLiteral("/ctx")), kHeaders, [&calls](const HttpResponse &) { ++calls; }, &alive);
    QTRY_COMPARE(calls, 1);
}

// Content-Length says 10 bytes but only 2 arrive before the close, and the client must not report
// this as a success.
void TestHttpClient::truncatedBodyIsAnError()
{
    // The connection closes after 2 of 10 announced bytes; "12" alone would
    // parse as a number, but it is not the answer the server meant.
    RawServer raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n12");
    QVERIFY(raw.listen());
    HttpClient client;
    std::optional<HttpResponse> got;
    // The key header is sent here too, so this request goes through the same path as a real
    // directory call.
    client.get(raw.url(), kHeaders, [&got](const HttpResponse &r) { got = r; });
    QTRY_VERIFY(got.has_value());
    // describe() supplies the response's own account of itself as the failure message if the check
    // does not hold.
    QVERIFY2(!got->succeeded(), qPrintable(got->describe()));
}

void TestHttpClient::plainHttpOffMachineRefused()
{
    // Any request that did go out would reach this loopback proxy instead of
    // the address in the URL, so the server's log shows whether one left.
    m_server.clearRequests();
    // The shared server doubles as the proxy, and its request log is the evidence of whether
    // anything was sent.
    m_server.setDefaultResponse({200, "[]"});
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_server.port()));
    HttpClient client;
    std::optional<HttpResponse> withKey;
    // Clear-text http to a host that is not loopback, carrying the key header.
    client.get(QUrl(QStringLiteral("http://203.0.113.9/API/setting")), kHeaders,
               [&withKey](const HttpResponse &r) { withKey = r; });
    QTRY_VERIFY(withKey.has_value());
    QVERIFY(!withKey->succeeded());
    // Status 0 means no HTTP answer arrived at all, so the refusal happened before any exchange.
    QCOMPARE(withKey->statusCode, 0);
    // The error text explains the refusal without quoting the header value.
    QVERIFY(!withKey->error.contains(QLatin1String("secret-key")));
    // 200 ms lets a request that did leave reach the proxy before the log is counted.
    QTest::qWait(200);
    QCOMPARE(m_server.requests().size(), 0);

    // Loopback in clear text is fine (local directory, tests).
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    // With no proxy, a loopback request carrying the same header goes through; a log count of
    // exactly 1 also shows the refused request added nothing.
    std::optional<HttpResponse> local;
    client.get(m_server.url(QStringLiteral("/API/setting")), kHeaders, [&local](const HttpResponse &r) { local = r; });
    QTRY_VERIFY(local.has_value());
    QVERIFY(local->succeeded());
    QCOMPARE(m_server.requests().size(), 1);
}

// HttpClient::parseJson accepts exactly one JSON value of any kind, with at most one leading
// byte-order mark, and it is stricter than QJsonDocument on the rows marked below.
void TestHttpClient::parseJson_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");

    QTest::newRow("object") << QByteArray("{}") << true;
    QTest::newRow("scalar") << QByteArray("3.5") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("trailing comma") << QByteArray("1,") << false;
    // A stray closing bracket after a value must fail the whole text rather than end parsing early
    // with the 1 before it.
    QTest::newRow("closing bracket smuggled") << QByteArray("1],[2") << false;
    QTest::newRow("lone bracket") << QByteArray("]") << false;
    // Two complete objects with whitespace between them are still two values.
    QTest::newRow("two objects") << QByteArray("{} {}") << false;
    QTest::newRow("nested") << QByteArray(R"( {"a":[1,-2.5e+3,true,null,{"b":"\u00e9\n"}],"c":{}} )") << true;
    // Texts that Qt's own parser would take.
    QTest::newRow("unknown escape") << QByteArray(R"(["\q"])") << false;
    QTest::newRow("raw control character") << QByteArray("[\"a\tb\"]") << false;
    QTest::newRow("bare decimal point") << QByteArray("[1.]") << false;
    QTest::newRow("leading zero") << QByteArray("[01]") << false;
    QTest::newRow("invalid UTF-8") << QByteArray("[\"\xC0\xAF\"]") << false;
    // One leading mark is skipped; a second one counts as text before the value and fails.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << true;
    QTest::newRow("byte-order mark twice") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF{}") << false;
}

// The boolean result and the error text must agree: the error is empty exactly when parsing
// succeeds.
void TestHttpClient::parseJson()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QJsonValue value;
    QString error;
    QCOMPARE(HttpClient::parseJson(body, &value, &error), ok);
    QCOMPARE(error.isEmpty(), ok);
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
