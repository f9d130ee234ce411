/*
 * Tests the directory layer in two halves. DirectoryApi's request functions are checked as
 * TestHttpServer records them: method, path, form body and headers, byte for byte.
 * DirectoryAnswers' readers are checked on the responses they turn into records, an alert or
 * nothing, along with the console lines they write. The send helper maps each Call value to its
 * request function and waits for the completion, so one table covers every endpoint, and
 * answersOverTheWire hands the received response to the matching reader. success and failure build
 * responses without a network for the direct reader tests, and Endpoints derives every URL and the
 * key header from one base URL.
 */
#include "core/appconfig.h"
#include "core/console.h"
#include "core/httpclient.h"
#include "directory/directoryanswers.h"
#include "directory/directoryapi.h"
#include "directory/endpoints.h"
#include "support/testsupport.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

#include <functional>

namespace {

// A fixed test key whose UTF-8 bytes must arrive unchanged as the header value.
const QString kKey = QStringLiteral("k3yK3yk3yK3yk3yK3yk3yK3y");

// One value per DirectoryApi function; it serves both as a data column and as the selector in
// send() and the reader switch.
enum class Call { LiveFeedCount, AppSettings, Top100, Countries, States, Counties, CountyFeeds, LocalFeeds, ListenerReport };

// A request sent through the directory functions, answered on the main thread.
struct Exchange
{
    // The last response handed to the completion.
    HttpResponse response;
    // Counts completion calls, so a test can demand exactly one.
    int completions = 0;
};

// Sends one request and waits for its completion (or, for the listener
// report, for the server to have it).
bool send(HttpClient &client, const Endpoints &e, Call call, const QString &argument, Exchange &ex,
          double latitude = 0, double longitude = 0)
{
    // Captures ex by reference; this is sound only because send() waits for the completion before
    // returning.
    auto done = [&ex](const HttpResponse &r) {
        ex.response = r;
        ++ex.completions;
    };
    switch (call) {
    case Call::LiveFeedCount: DirectoryApi::requestLiveFeedCounts(client, e, done); break;
    case Call::AppSettings: DirectoryApi::requestAppSettings(client, e, done); break;
    case Call::Top100: DirectoryApi::requestTop100(client, e, done); break;
    case Call::Countries: DirectoryApi::requestCountries(client, e, done); break;
    case Call::States: DirectoryApi::requestStates(client, e, argument, done); break;
    case Call::Counties: DirectoryApi::requestCounties(client, e, argument, done); break;
    case Call::CountyFeeds: DirectoryApi::requestCountyFeeds(client, e, argument, done); break;
    case Call::LocalFeeds: DirectoryApi::requestLocalFeeds(client, e, latitude, longitude, done); break;
    // The listener report takes no completion, so there is nothing to wait for; callers wait on
    // the server's log instead.
    case Call::ListenerReport: DirectoryApi::sendListenerReport(client, e, argument); return true;
    }
    // qWaitFor runs the event loop for up to 5000 ms and returns false on timeout, which fails the
    // caller's QVERIFY.
    return QTest::qWaitFor([&ex] { return ex.completions > 0; }, 5000);
}

// A response that failed in transport but may still carry a body, as a connection cut mid-answer
// would leave it.
HttpResponse failure(const QString &error, const QByteArray &body = {})
{
    HttpResponse r;
    r.error = error;
    r.body = body;
    return r;
}

// Parses with the client's own parser, so value matches what a real request would yield; an empty
// body leaves value as HttpResponse's default.
HttpResponse success(const QByteArray &body, int status = 200)
{
    HttpResponse r;
    r.body = body;
    r.statusCode = status;
    QString error;
    if (!body.isEmpty() && !HttpClient::parseJson(body, &r.value, &error))
        qFatal("test body is not JSON");
    return r;
}

// The console lines a test expects; a trailing "*" matches any rest of the line.
void compareLines(const QStringList &actual, const QStringList &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QString &want = expected.at(i);
        if (want.endsWith(QLatin1Char('*')))
            QVERIFY2(actual.at(i).startsWith(want.chopped(1)), qPrintable(actual.at(i)));
        else
            QCOMPARE(actual.at(i), want);
    }
}

} // namespace

Q_DECLARE_METATYPE(Call)

// The directory requests as they arrive at the server, byte for byte, and
// what each endpoint's reader makes of every kind of answer.
class TestDirectoryApi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void endpointsFromBase();
    void requests_data();
    void requests();
    void localFeedCoordinates_data();
    void localFeedCoordinates();
    void formEncoding_data();
    void formEncoding();
    void answersOverTheWire_data();
    void answersOverTheWire();
    void liveFeedCounts();
    void top100Feeds();
    void countyFeeds();
    void sharedEndpointsBuiltOnce();

private:
    TestHttpServer m_server;
    HttpClient m_client;
    // Built in initTestCase, once the server's port is known.
    std::unique_ptr<Endpoints> m_endpoints;
};

void TestDirectoryApi::initTestCase()
{
    QVERIFY(m_server.listen());
    // Every URL points at the local server, so requests can be checked as they arrive.
    m_endpoints = std::make_unique<Endpoints>(m_server.url(QStringLiteral("/API/")), kKey);
}

void TestDirectoryApi::endpointsFromBase()
{
    // Some paths end in a slash and some do not (setting, browseCountyFeed, saveListener), and the
    // server sees exactly these paths.
    const Endpoints e(QUrl(QStringLiteral("https://dir.example.org/API/")), kKey);
    QCOMPARE(e.liveFeedCountUrl.toString(), QStringLiteral("https://dir.example.org/API/livefeedcount/"));
    QCOMPARE(e.appSettingUrl.toString(), QStringLiteral("https://dir.example.org/API/setting"));
    QCOMPARE(e.top100FeedUrl.toString(), QStringLiteral("https://dir.example.org/API/top100feed/"));
    QCOMPARE(e.countryListUrl.toString(), QStringLiteral("https://dir.example.org/API/countrylist/"));
    QCOMPARE(e.stateListUrl.toString(), QStringLiteral("https://dir.example.org/API/statelist/"));
    QCOMPARE(e.countyListUrl.toString(), QStringLiteral("https://dir.example.org/API/countylist/"));
    QCOMPARE(e.browseCountyFeedUrl.toString(), QStringLiteral("https://dir.example.org/API/browseCountyFeed"));
    QCOMPARE(e.liveLocalFeedUrl.toString(), QStringLiteral("https://dir.example.org/API/livelocalfeed/"));
    QCOMPARE(e.saveListenerUrl.toString(), QStringLiteral("https://dir.example.org/API/saveListener"));
    // A single header pair: the key name with the key's UTF-8 bytes.
    QCOMPARE(e.apiKeyHeaders.size(), 1);
    QCOMPARE(e.apiKeyHeaders.first().first, QByteArray("TX-API-KEY"));
    QCOMPARE(e.apiKeyHeaders.first().second, kKey.toUtf8());
}

void TestDirectoryApi::requests_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");

    // GET rows carry no body; each POST row sends one field, and the county row shows the
    // encoding, with space becoming %20 and & becoming %26.
    QTest::newRow("live feed count") << Call::LiveFeedCount << QString() << QByteArray("GET") << QByteArray("/API/livefeedcount/") << QByteArray();
    QTest::newRow("settings") << Call::AppSettings << QString() << QByteArray("GET") << QByteArray("/API/setting") << QByteArray();
    QTest::newRow("top 100") << Call::Top100 << QString() << QByteArray("GET") << QByteArray("/API/top100feed/") << QByteArray();
    QTest::newRow("countries") << Call::Countries << QString() << QByteArray("GET") << QByteArray("/API/countrylist/") << QByteArray();
    QTest::newRow("states of 12") << Call::States << QStringLiteral("12") << QByteArray("POST") << QByteArray("/API/statelist/") << QByteArray("countryId=12");
    QTest::newRow("counties") << Call::Counties << QStringLiteral("301") << QByteArray("POST") << QByteArray("/API/countylist/") << QByteArray("stateId=301");
    QTest::newRow("county feeds") << Call::CountyFeeds << QStringLiteral("a b&c") << QByteArray("POST") << QByteArray("/API/browseCountyFeed") << QByteArray("countyId=a%20b%26c");
    QTest::newRow("listener report") << Call::ListenerReport << QStringLiteral("0") << QByteArray("POST") << QByteArray("/API/saveListener") << QByteArray("feedId=0");
}

void TestDirectoryApi::requests()
{
    QFETCH(Call, call);
    QFETCH(QString, argument);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);

    // Clearing the log makes first() this test's own request.
    m_server.clearRequests();
    m_server.setDefaultResponse({200, "[]"});
    Exchange ex;
    QVERIFY(send(m_client, *m_endpoints, call, argument, ex));
    // For the listener report, send() returned at once, so this wait is what ensures the request
    // has arrived before it is examined.
    QVERIFY(m_server.waitForRequests(1));
    const RecordedRequest r = m_server.requests().first();
    QCOMPARE(r.method, method);
    QCOMPARE(r.path, path);
    // Arguments go only in the form body, never in the URL query.
    QVERIFY(!r.hadQuery);
    QCOMPARE(r.body, body);
    QCOMPARE(r.headerCount("TX-API-KEY"), 1);
    QCOMPARE(r.header("TX-API-KEY"), kKey.toUtf8());
    // A POST must declare the form type with the UTF-8 charset exactly once; a GET has no
    // Content-Type and at most a zero Content-Length.
    if (method == "POST") {
        QCOMPARE(r.headerCount("Content-Type"), 1);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
    } else {
        QCOMPARE(r.headerCount("Content-Type"), 0);
        QVERIFY(r.header("Content-Length").isEmpty() || r.header("Content-Length") == "0");
    }
}

void TestDirectoryApi::localFeedCoordinates_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QByteArray>("body");

    // Expected number forms: 0.00005 is written as 5e-05, a whole 10.0 keeps its ".0", and
    // negative zero keeps its sign.
    QTest::newRow("tiny and whole") << 0.00005 << 10.0 << QByteArray("latitudes=5e-05&longitudes=10.0");
    QTest::newRow("a town") << 33.006198 << -96.550277 << QByteArray("latitudes=33.006198&longitudes=-96.550277");
    QTest::newRow("origin") << 0.0 << -0.0 << QByteArray("latitudes=0.0&longitudes=-0.0");
}

void TestDirectoryApi::localFeedCoordinates()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QByteArray, body);

    m_server.clearRequests();
    m_server.setDefaultResponse({200, "[]"});
    Exchange ex;
    // send() waits for the completion, so the request is already in the log and no waitForRequests
    // is needed.
    QVERIFY(send(m_client, *m_endpoints, Call::LocalFeeds, {}, ex, latitude, longitude));
    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(m_server.requests().first().path, QByteArray("/API/livelocalfeed/"));
    QCOMPARE(m_server.requests().first().body, body);
}

void TestDirectoryApi::formEncoding_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");

    // Unreserved characters, '/' and '?' stay as they are; everything else, '+' included, is
    // percent-encoded, and a multi-byte character is encoded byte by byte from its UTF-8 form.
    QTest::newRow("plain") << QStringLiteral("countryId") << QStringLiteral("12") << QByteArray("countryId=12");
    QTest::newRow("space") << QStringLiteral("countyId") << QStringLiteral("New York") << QByteArray("countyId=New%20York");
    QTest::newRow("ampersand and equals") << QStringLiteral("stateId") << QStringLiteral("a&b=c") << QByteArray("stateId=a%26b%3Dc");
    QTest::newRow("plus") << QStringLiteral("feedId") << QStringLiteral("1+2") << QByteArray("feedId=1%2B2");
    QTest::newRow("slash and question mark kept") << QStringLiteral("feedId") << QStringLiteral("a/b?c") << QByteArray("feedId=a/b?c");
    QTest::newRow("unreserved kept") << QStringLiteral("feedId") << QStringLiteral("A-z.0_9~") << QByteArray("feedId=A-z.0_9~");
    QTest::newRow("UTF-8 bytes") << QStringLiteral("countyId") << QStringLiteral("S\u00e3o \u2713") << QByteArray("countyId=S%C3%A3o%20%E2%9C%93");
    QTest::newRow("reserved others") << QStringLiteral("k") << QStringLiteral("#%:;@,'\"") << QByteArray("k=%23%25%3A%3B%40%2C%27%22");
    // The key goes through the same encoding as the value.
    QTest::newRow("key encoded too") << QStringLiteral("a b") << QStringLiteral("x") << QByteArray("a%20b=x");
    // An empty value still gives "key=", so the field is sent rather than left out.
    QTest::newRow("empty value") << QStringLiteral("feedId") << QString() << QByteArray("feedId=");
}

void TestDirectoryApi::formEncoding()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    // The static encoder is checked first, then the bytes postForm actually sends.
    QCOMPARE(HttpClient::encodeForm({{key, value}}), encoded);

    // The same bytes arrive at the server.
    m_server.clearRequests();
    m_server.setDefaultResponse({200, "[]"});
    bool done = false;
    // An empty header list, so only the form encoding is under test here.
    m_client.postForm(m_server.url(QStringLiteral("/form")), {{key, value}}, {}, [&done](const HttpResponse &) { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(m_server.requests().first().body, encoded);
}

void TestDirectoryApi::answersOverTheWire_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("drop");
    // result is "N records", "nothing" when the reader gives no result, or the alert title for
    // county feeds; lines are the console lines the reader is expected to write.
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("lines");

    const QByteArray countries = R"([{"countryId":"1","countryName":"United States"},{"countryId":"2","countryName":"Canada"}])";
    // The asterisk lets the line end with whatever error text the client produced.
    const QString fetchError = QStringLiteral("Error fetching featured courses: *");
    const QStringList none;

    QTest::newRow("countries 200") << Call::Countries << 200 << countries << false << QStringLiteral("2 records") << none;
    // A 500 status makes no difference when the body is valid JSON; it is read like a 200.
    QTest::newRow("countries 500 with JSON read like 200") << Call::Countries << 500 << countries << false << QStringLiteral("2 records") << none;
    QTest::newRow("countries 204 no body") << Call::Countries << 204 << QByteArray() << false << QStringLiteral("nothing") << none;
    QTest::newRow("countries 200 empty body") << Call::Countries << 200 << QByteArray() << false << QStringLiteral("nothing") << QStringList{fetchError};
    QTest::newRow("countries not JSON") << Call::Countries << 200 << QByteArray("<html/>") << false << QStringLiteral("nothing") << QStringList{fetchError};
    QTest::newRow("countries dropped") << Call::Countries << 200 << QByteArray() << true << QStringLiteral("nothing") << QStringList{fetchError};
    // JSON of the wrong shape is logged differently from a failed fetch.
    QTest::newRow("countries wrong shape") << Call::Countries << 200 << QByteArray(R"({"countryId":"1"})") << false << QStringLiteral("nothing") << QStringList{QStringLiteral("error radio info")};
    QTest::newRow("countries scalar") << Call::Countries << 200 << QByteArray("17") << false << QStringLiteral("nothing") << QStringList{QStringLiteral("error radio info")};

    QTest::newRow("states decoded") << Call::States << 200 << QByteArray(R"([{"stateId":"5","stateName":"Texas"}])") << false << QStringLiteral("1 records") << none;
    QTest::newRow("states 500 with JSON") << Call::States << 500 << QByteArray(R"([{"stateId":"5","stateName":"Texas"}])") << false << QStringLiteral("1 records") << none;
    // The states reader, unlike the countries one, gives an empty list rather than no result for
    // text that is not JSON, and logs a decode error.
    QTest::newRow("states not JSON") << Call::States << 502 << QByteArray("Bad Gateway") << false << QStringLiteral("0 records") << QStringList{QStringLiteral("json decode error")};
    QTest::newRow("states missing name") << Call::States << 200 << QByteArray(R"([{"stateId":"5"}])") << false << QStringLiteral("0 records") << QStringList{QStringLiteral("json decode error")};
    // A transport failure or an empty body gives states no result and no console line at all.
    QTest::newRow("states transport failure") << Call::States << 200 << QByteArray() << true << QStringLiteral("nothing") << none;
    QTest::newRow("states empty body") << Call::States << 200 << QByteArray() << false << QStringLiteral("nothing") << none;
    QTest::newRow("states 204") << Call::States << 204 << QByteArray() << false << QStringLiteral("nothing") << none;
    QTest::newRow("counties bad shape") << Call::Counties << 200 << QByteArray("{}") << false << QStringLiteral("0 records") << QStringList{QStringLiteral("json decode error")};
    QTest::newRow("counties transport failure") << Call::Counties << 200 << QByteArray() << true << QStringLiteral("nothing") << none;

    // County feeds have three outcomes: an array gives feeds (even none), any other readable
    // answer gives the Nothing Found alert, and no body gives nothing.
    QTest::newRow("county feeds empty array") << Call::CountyFeeds << 200 << QByteArray("[]") << false << QStringLiteral("0 records") << none;
    QTest::newRow("county feeds object") << Call::CountyFeeds << 200 << QByteArray("{}") << false << QStringLiteral("Nothing Found") << none;
    QTest::newRow("county feeds not JSON") << Call::CountyFeeds << 404 << QByteArray("Not Found") << false << QStringLiteral("Nothing Found") << none;
    QTest::newRow("county feeds transport failure") << Call::CountyFeeds << 200 << QByteArray() << true << QStringLiteral("nothing") << none;

    // An empty object still counts as a feed, so the array holds two records.
    QTest::newRow("local feeds") << Call::LocalFeeds << 200 << QByteArray(R"([{},{"feedId":"9"}])") << false << QStringLiteral("2 records") << none;
    QTest::newRow("local feeds array of numbers") << Call::LocalFeeds << 200 << QByteArray("[1]") << false << QStringLiteral("nothing") << QStringList{QStringLiteral("radio info error")};
    QTest::newRow("local feeds empty body") << Call::LocalFeeds << 200 << QByteArray() << false << QStringLiteral("nothing") << QStringList{fetchError};
    QTest::newRow("local feeds dropped") << Call::LocalFeeds << 200 << QByteArray() << true << QStringLiteral("nothing") << QStringList{fetchError};
    // 205 with no body is silent here, while an empty 200 is logged as a failed fetch.
    QTest::newRow("local feeds 205") << Call::LocalFeeds << 205 << QByteArray() << false << QStringLiteral("nothing") << none;

    QTest::newRow("live counts not JSON") << Call::LiveFeedCount << 200 << QByteArray("oops") << false << QStringLiteral("nothing") << QStringList{fetchError};
    // An object instead of an array gives no result without any console line.
    QTest::newRow("live counts object ignored silently") << Call::LiveFeedCount << 200 << QByteArray(R"({"feed":"3"})") << false << QStringLiteral("nothing") << none;
    QTest::newRow("live counts 204") << Call::LiveFeedCount << 204 << QByteArray() << false << QStringLiteral("nothing") << none;
    QTest::newRow("top 100 500 with JSON") << Call::Top100 << 500 << QByteArray(R"([{"feedTitle":"A"}])") << false << QStringLiteral("1 records") << none;
    QTest::newRow("top 100 empty body") << Call::Top100 << 200 << QByteArray() << false << QStringLiteral("nothing") << QStringList{fetchError};

    // One rule on every endpoint: a leading byte-order mark is skipped, and
    // text that is not JSON fails even where Qt's parser would take it.
    const QByteArray bom = "\xEF\xBB\xBF";
    QTest::newRow("countries after a BOM") << Call::Countries << 200 << bom + countries << false << QStringLiteral("2 records") << none;
    QTest::newRow("states after a BOM") << Call::States << 200 << bom + R"([{"stateId":"5","stateName":"Texas"}])" << false << QStringLiteral("1 records") << none;
    QTest::newRow("county feeds after a BOM") << Call::CountyFeeds << 200 << bom + "[]" << false << QStringLiteral("0 records") << none;
    QTest::newRow("local feeds after a BOM") << Call::LocalFeeds << 200 << bom + "[{}]" << false << QStringLiteral("1 records") << none;
    QTest::newRow("top 100 after a BOM") << Call::Top100 << 200 << bom + R"([{"feedTitle":"A"}])" << false << QStringLiteral("1 records") << none;
    // Each endpoint treats text that fails the strict parser in the same way as any other text
    // that is not JSON.
    QTest::newRow("countries unknown escape") << Call::Countries << 200 << QByteArray(R"([{"countryId":"\q","countryName":"A"}])") << false << QStringLiteral("nothing") << QStringList{fetchError};
    QTest::newRow("states unknown escape") << Call::States << 200 << QByteArray(R"([{"stateId":"\q","stateName":"A"}])") << false << QStringLiteral("0 records") << QStringList{QStringLiteral("json decode error")};
    QTest::newRow("county feeds bare decimal point") << Call::CountyFeeds << 200 << QByteArray(R"([{"feedId":1.}])") << false << QStringLiteral("Nothing Found") << none;
    QTest::newRow("top 100 raw control character") << Call::Top100 << 200 << QByteArray("[{\"feedTitle\":\"A\tB\"}]") << false << QStringLiteral("nothing") << QStringList{fetchError};
    QTest::newRow("countries 400 with JSON read like 200") << Call::Countries << 400 << countries << false << QStringLiteral("2 records") << none;
}

void TestDirectoryApi::answersOverTheWire()
{
    QFETCH(Call, call);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, drop);
    QFETCH(QString, result);
    QFETCH(QStringList, lines);

    ScriptedResponse scripted;
    scripted.status = status;
    scripted.body = body;
    scripted.dropConnection = drop;
    m_server.setDefaultResponse(scripted);
    Exchange ex;
    // Every call gets argument "1" and the coordinates 1.0, 2.0, and each request function uses
    // only what it needs.
    QVERIFY(send(m_client, *m_endpoints, call, QStringLiteral("1"), ex, 1.0, 2.0));
    // Exactly one completion, even when the connection was dropped.
    QCOMPARE(ex.completions, 1);

    // Created after the request is sent, so only the reader's own console lines are captured.
    ConsoleCapture console;
    QString got;
    // Works for any reader result that tests as true and has ->size(); an empty result becomes
    // "nothing".
    auto count = [](const auto &records) {
        return records ? QStringLiteral("%1 records").arg(records->size()) : QStringLiteral("nothing");
    };
    switch (call) {
    case Call::Countries: got = count(DirectoryAnswers::readCountries(ex.response)); break;
    case Call::States: got = count(DirectoryAnswers::readStates(ex.response)); break;
    case Call::Counties: got = count(DirectoryAnswers::readCounties(ex.response)); break;
    case Call::LocalFeeds: got = count(DirectoryAnswers::readLocalFeeds(ex.response)); break;
    case Call::CountyFeeds: {
        const CountyFeedsAnswer a = DirectoryAnswers::readCountyFeeds(ex.response);
        // Maps the three outcomes: no body gives "nothing", Nothing Found gives the alert title,
        // and feeds give a record count.
        got = a.outcome == CountyFeedsAnswer::Outcome::NoBody ? QStringLiteral("nothing")
            : a.outcome == CountyFeedsAnswer::Outcome::NothingFound ? a.alert->title
                                                                    : QStringLiteral("%1 records").arg(a.feeds.size());
        break;
    }
    case Call::LiveFeedCount: {
        const auto c = DirectoryAnswers::readLiveFeedCounts(ex.response);
        got = c ? QStringLiteral("%1 records").arg(c->feed.size()) : QStringLiteral("nothing");
        break;
    }
    case Call::Top100: {
        const auto c = DirectoryAnswers::readTop100(ex.response);
        got = c ? QStringLiteral("%1 records").arg(c->size()) : QStringLiteral("nothing");
        break;
    }
    // ListenerReport has no reader and never appears in this table.
    default: QFAIL("no reader");
    }
    QCOMPARE(got, result);
    compareLines(console.lines(), lines);
}

void TestDirectoryApi::liveFeedCounts()
{
    ConsoleCapture console;
    // Objects missing a key, or holding a non-text value, add nothing to that column.
    const auto counts = DirectoryAnswers::readLiveFeedCounts(success(
        R"([{"countryName":"United States","feed":"1200"},{"countryName":"Canada"},{"feed":40,"countryName":"Mexico"},{"feed":"9"}])"));
    QVERIFY(counts);
    QCOMPARE(counts->feed, (QStringList{QStringLiteral("1200"), QStringLiteral("9")}));
    QCOMPARE(counts->countryName, (QStringList{QStringLiteral("United States"), QStringLiteral("Canada"), QStringLiteral("Mexico")}));

    // An empty array gives empty counts; an element that is not an object makes the whole answer
    // empty. Neither writes a console line.
    QVERIFY(DirectoryAnswers::readLiveFeedCounts(success("[]")));
    QVERIFY(!DirectoryAnswers::readLiveFeedCounts(success(R"([{"feed":"1"},2])")));
    QVERIFY(console.lines().isEmpty());

    // Only a transport failure is logged, with the client's error text after the fixed prefix.
    QVERIFY(!DirectoryAnswers::readLiveFeedCounts(failure(QStringLiteral("Connection refused"))));
    QCOMPARE(console.lines(), QStringList{QStringLiteral("Error fetching featured courses: Connection refused")});
}

void TestDirectoryApi::top100Feeds()
{
    // Each element is one feed, every field from its own object: a missing or
    // non-text key is empty in that feed only, and an element without a text
    // title is left out (it used to shift the columns of the rows after it).
    const auto feeds = DirectoryAnswers::readTop100(success(R"([
        {"feedListeners":"87","feedLocation":"Collin County","feedTitle":"Plano PD","feedType":"Police",
         "feedUrl":"https://a.example/1","feedLatitude":"33.0","feedLongitude":"-96.5","feedId":"1","feedBackLocation":"Plano"},
        {"feedListeners":12,"feedTitle":null,"feedId":"2","feedType":""},
        {"feedTitle":"Frisco Fire","feedId":"3","feedUrl":"https://a.example/3"}])"));
    QVERIFY(feeds);
    // The second element is left out because its title is null; the third keeps only its own
    // fields, with every other one empty.
    const QList<Feed> expected{
        Feed{QStringLiteral("1"), QStringLiteral("Plano PD"), QStringLiteral("Collin County"), QStringLiteral("Police"),
             QStringLiteral("87"), QStringLiteral("https://a.example/1"), QStringLiteral("33.0"), QStringLiteral("-96.5"),
             QStringLiteral("Plano")},
        Feed{QStringLiteral("3"), QStringLiteral("Frisco Fire"), {}, {}, {}, QStringLiteral("https://a.example/3"), {}, {}, {}}};
    QCOMPARE(*feeds, expected);

    ConsoleCapture console;
    // A top-level object or null gives no result, silently.
    QVERIFY(!DirectoryAnswers::readTop100(success(R"({"feedId":"1"})")));
    QVERIFY(!DirectoryAnswers::readTop100(success("null")));
    QVERIFY(console.lines().isEmpty());
}

void TestDirectoryApi::countyFeeds()
{
    ConsoleCapture console;
    // The client's result is not examined: a body that arrived with an error still decodes.
    const CountyFeedsAnswer withError = DirectoryAnswers::readCountyFeeds(failure(QStringLiteral("cut off"), "[{}]"));
    QCOMPARE(withError.outcome, CountyFeedsAnswer::Outcome::Feeds);
    // An empty object decodes to the same Feed as a default browseCountyFeed.
    QCOMPARE(withError.feeds, QList<Feed>{Feed::fromDirectory(browseCountyFeed{})});
    QVERIFY(!withError.alert);

    // An object, even one holding a feeds array, is not the expected top-level array and gives the
    // Nothing Found alert.
    const CountyFeedsAnswer bad = DirectoryAnswers::readCountyFeeds(success(R"({"feeds":[]})"));
    QCOMPARE(bad.outcome, CountyFeedsAnswer::Outcome::NothingFound);
    QVERIFY(bad.alert);
    QCOMPARE(bad.alert->title, QStringLiteral("Nothing Found"));
    QCOMPARE(bad.alert->message, QStringLiteral("No feed found for this!"));
    QCOMPARE(bad.alert->actions.size(), 1);
    QCOMPARE(bad.alert->actions.first().title, QStringLiteral("ok"));
    QCOMPARE(bad.alert->actions.first().style, AlertAction::Style::Default);
    QVERIFY(console.lines().isEmpty());

    // A states body that arrived with an error is decoded too.
    const auto states = DirectoryAnswers::readStates(failure(QStringLiteral("x"), R"([{"stateId":"1","stateName":"A"}])"));
    QVERIFY(states);
    QCOMPARE(states->size(), 1);
}

// The shared instance is process-wide state: configureShared succeeds only on its first call, and
// later calls, even with a new base, return false and leave the instance and its URLs unchanged.
void TestDirectoryApi::sharedEndpointsBuiltOnce()
{
    AppConfig config;
    config.apiBaseUrl = QUrl(QStringLiteral("https://configured.example/API/"));
    config.apiKey = QStringLiteral("abc");
    QVERIFY(Endpoints::configureShared(config));
    QVERIFY(!Endpoints::configureShared(config));
    const Endpoints *first = &Endpoints::shared();
    QCOMPARE(first->stateListUrl.toString(), QStringLiteral("https://configured.example/API/statelist/"));
    QCOMPARE(first->apiKeyHeaders.first().second, QByteArray("abc"));
    config.apiBaseUrl = QUrl(QStringLiteral("https://other.example/API/"));
    QVERIFY(!Endpoints::configureShared(config));
    // The same address shows the instance was kept, not rebuilt, after the refused call.
    QCOMPARE(&Endpoints::shared(), first);
    QCOMPARE(Endpoints::shared().stateListUrl.toString(), QStringLiteral("https://configured.example/API/statelist/"));
}

QTEST_GUILESS_MAIN(TestDirectoryApi)
#include "tst_directoryapi.moc"
