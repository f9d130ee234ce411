// Drives the real talvex-directory process over loopback HTTP: the nine API
// endpoints, the key check, form parsing, limits, hostile clients, the MP3
// stream and the health check.
//
// The same tests run against either storage: SQLite by default, PostgreSQL
// (a throwaway server of the test's own) when TALVEX_TEST_STORAGE is
// "postgresql".
#include "directoryharness.h"
#include "postgrescluster.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <arpa/inet.h>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <tuple>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A bare TCP client for what QTcpSocket does not offer: a chosen loopback
// source address (any of 127.0.0.0/8 reaches the server, and the server
// tells them apart), small socket buffers, shutting down only the sending
// side, and not reading at all.
class RawClient
{
public:
    // The descriptor starts at -1, so a client that never connected has nothing to close; copying
    // is deleted so exactly one object owns and closes each socket.
    RawClient() = default;
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Returns false if the socket, the source address, bind or connect fails; the descriptor stays
    // in m_fd either way and the destructor closes it. `bufferBytes` of 0 keeps the kernel's
    // default buffer sizes.
    bool connectTo(quint16 port, const char *from = "127.0.0.1", int bufferBytes = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        // Both buffers are set before connect, while the connection's window is still being
        // negotiated, so a small value keeps the client from soaking up many answers unread.
        if (bufferBytes > 0) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        }
        // Port 0 in the source address lets the kernel pick the local port; only the address is
        // chosen.
        sockaddr_in source = {};
        source.sin_family = AF_INET;
        sockaddr_in server = {};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        // inet_pton returns 1 only for a valid dotted address, so a malformed `from` fails here
        // rather than binding to 0.0.0.0.
        if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 || ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr) != 1
            || ::bind(m_fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0
            || ::connect(m_fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0)
            return false;
        // Non-blocking mode is switched on only after connect, so connect itself waits until the
        // handshake is done; send and read below rely on poll instead of blocking.
        return ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK) == 0;
    }

    // Sends what the server takes within `ms`; returns how much that was.
    qint64 send(const char *data, qint64 size, int ms = 3000)
    {
        // Counts bytes the kernel accepted, which may be fewer than `size` when the server stops
        // reading and the buffers fill, as clientThatDoesNotReadIsHeldBack relies on.
        qint64 sent = 0;
        QElapsedTimer t;
        t.start();
        while (sent < size && t.elapsed() < ms) {
            // MSG_NOSIGNAL turns a write to a connection the server has closed into an EPIPE error
            // instead of a SIGPIPE that would end the test process.
            const ssize_t n = ::send(m_fd, data + sent, size_t(size - sent), MSG_NOSIGNAL);
            // Short writes are normal on a non-blocking socket; the loop resumes from the first
            // unsent byte. A return of 0, EAGAIN or EINTR falls through to a 50 ms wait for room,
            // and any other error stops sending.
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            else
                waitFor(POLLOUT, 50);
        }
        // Example: with 100000 bytes to send and a server that stops reading after 40000, this
        // returns about 40000 once `ms` has passed.
        return sent;
    }
    // True only if every byte went within the default three seconds.
    bool send(const QByteArray &bytes) { return send(bytes.constData(), bytes.size()) == bytes.size(); }
    // Only the sending side is shut, so the server sees end of input while the client can still
    // read the answers it owes.
    void shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

    // Waits up to `ms` for bytes and appends them to `in`; false once the
    // server has closed (or reset) the connection.
    bool read(QByteArray *in, int ms)
    {
        // A timeout with nothing to read counts as still open, so callers loop on this until their
        // own deadline.
        if (!waitFor(POLLIN, ms))
            return true;
        char chunk[65536];
        // One recv per call, at most 64 KiB; callers call again for more.
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0)
            in->append(chunk, n);
        // recv returns 0 when the server has closed and -1 with an error such as ECONNRESET when
        // it reset, and both yield false; an interrupted or empty non-blocking read yields true.
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
    }
    // Everything until the server closes, within `ms`; `closed` says whether it did.
    QByteArray readAll(int ms, bool *closed)
    {
        // Polls in 50 ms steps so `closed` turns true soon after the server closes, not only when
        // `ms` ends.
        QByteArray in;
        QElapsedTimer t;
        t.start();
        *closed = false;
        // Stops at the first closed reading; bytes that came with the close have already been
        // appended by read.
        while (t.elapsed() < ms && !*closed)
            *closed = !read(&in, 50);
        return in;
    }
    bool waitFor(short events, int ms)
    {
        // The returned events are not inspected: an error or hang-up on the socket also makes poll
        // return above 0, and the following recv then reports it.
        pollfd p = {m_fd, events, 0};
        return ::poll(&p, 1, ms) > 0;
    }

private:
    // -1 means no socket; connectTo sets it and it is never reset to -1.
    int m_fd = -1;
};

// The statuses of the whole answers at the start of `in`, in order.
QList<int> answerStatuses(const QByteArray &in)
{
    // Only answers whose head and whole body are present are counted, so a half-received answer at
    // the end is left out until more bytes arrive.
    QList<int> statuses;
    qsizetype at = 0;
    // Each answer must begin exactly where the previous one ended; anything else there, such as a
    // stray byte, ends the list.
    while (in.mid(at, 9) == "HTTP/1.1 ") {
        const qsizetype headEnd = in.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            break;
        // Lower-casing makes the header name match whatever case the server writes it in.
        const QByteArray head = in.mid(at, headEnd - at).toLower();
        // The search includes the CRLF before the name, so only a header at the start of a line
        // matches and not text inside another header's value; the status line always comes before,
        // so the first header also has a CRLF in front of it.
        const qsizetype field = head.indexOf("\r\ncontent-length:");
        // 17 is the length of "\r\ncontent-length:", putting valueAt on the first byte of the
        // value; when the header is absent the value is not used.
        const qsizetype valueAt = field + 17;
        // An answer without Content-Length is taken as having no body. Example: "Content-Length:
        // 25" gives 25, and the next answer is looked for 25 bytes after the blank line.
        const qint64 length = field < 0 ? 0 : head.mid(valueAt, head.indexOf('\r', valueAt) - valueAt).trimmed().toLongLong();
        // The body is not complete yet, so this answer and any after it wait for a later call.
        if (in.size() < headEnd + 4 + length)
            break;
        // The three status digits sit right after "HTTP/1.1 ", at offsets 9 to 11.
        statuses.append(in.mid(at + 9, 3).toInt());
        at = headEnd + 4 + length;
    }
    return statuses;
}

// Reads answers from `c` until `count` have arrived, the server closes or
// `ms` pass.
QList<int> readAnswers(RawClient &c, qsizetype count, int ms = 3000)
{
    // Each pass reads into the same buffer and re-parses it from the start, which is cheap for the
    // few answers these tests expect.
    QByteArray in;
    QElapsedTimer t;
    t.start();
    // The empty loop body is intended: each test of the condition reads up to 50 ms of bytes, and
    // the loop ends on enough answers, the deadline, or a close.
    while (answerStatuses(in).size() < count && t.elapsed() < ms && c.read(&in, 50)) {
    }
    return answerStatuses(in);
}

// Haversine distance on a sphere of mean radius 6371 km, inputs in degrees; one degree of latitude
// gives 2 * 6371 * asin(sin(0.5 degrees)), which is 111.195 km, the figure the radius test uses.
double greatCircleKm(double lat1, double lon1, double lat2, double lon2)
{
    // Multiplying by this converts degrees to radians.
    constexpr double rad = M_PI / 180.0;
    const double s1 = std::sin((lat2 - lat1) * rad / 2), s2 = std::sin((lon2 - lon1) * rad / 2);
    const double a = s1 * s1 + std::cos(lat1 * rad) * std::cos(lat2 * rad) * s2 * s2;
    // asin of the square root is the half central angle; doubling it and scaling by the radius
    // gives the arc length in km.
    return 2 * 6371.0 * std::asin(std::sqrt(a));
}

} // namespace

// Every test slot runs against one shared server started in initTestCase; tests that need other
// limits start their own ServerProcess over the same storage and audio and let it end at the end
// of the test.
class TestDirectoryServer : public QObject
{
    Q_OBJECT

private:
    // A port of 0 means the shared server; the key defaults to the valid kKey, so tests only pass
    // another key when checking rejection.
    Reply api(const QByteArray &method, const QString &endpoint, const QByteArray &body = {},
              const QByteArray &key = kKey, quint16 port = 0);
    // Sends raw bytes and reads until the server closes or `ms` pass.
    QByteArray raw(const QByteArray &bytes, int ms = 3000, quint16 port = 0);
    // Returns an empty array for any failing answer, after logging the endpoint, status and the
    // start of the body, so a later comparison fails with that context at hand.
    QJsonArray array(const QByteArray &method, const QString &endpoint, const QByteArray &body = {});

    // Read on each call, so every test that makes storage follows the same environment setting as
    // initTestCase.
    static bool usePostgres() { return qEnvironmentVariable("TALVEX_TEST_STORAGE") == QLatin1String("postgresql"); }

    // Holds the catalogues, generated audio and SQLite files, all removed with the directory when
    // the test object is destroyed.
    QTemporaryDir m_dir;
    // Started only when PostgreSQL is chosen; createDatabase hands back the location each server
    // is given with --db.
    PostgresCluster m_cluster;
    // Kept so the extra servers and the failing import in importRejectsBadCatalogueAndKeepsData
    // use the same data as the shared server.
    QString m_db; // the storage location of m_server
    // Created only once setup has succeeded, so cleanupTestCase can tell whether a shared server
    // ever ran.
    std::unique_ptr<ServerProcess> m_server;
    // One manager serves every api() call of every test.
    QNetworkAccessManager m_nam;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void answersHaveTheirShape_data();
    void answersHaveTheirShape();
    void settingsComeFromTheCatalogue();
    void rejectsMissingOrWrongKey_data();
    void rejectsMissingOrWrongKey();
    void formParametersSelectPlaces_data();
    void formParametersSelectPlaces();
    void badFormsGetClearErrors_data();
    void badFormsGetClearErrors();
    void localFeedsAreNearestFirst();
    void localFeedsWithinTheRadius();
    void topHundredIsCappedAndOrdered();
    void listenerReportsAddOne();
    void badRequestsAreAnsweredAndSurvived_data();
    void badRequestsAreAnsweredAndSurvived();
    void oversizedBodyGets413();
    void rateLimitAnswers429();
    void completeRequestsAreAnswered_data();
    void completeRequestsAreAnswered();
    void clientThatDoesNotReadIsHeldBack();
    void connectionsAreCappedPerAddress();
    void fileLimitSizesTheConnectionSlots();
    void streamIsPacedMp3();
    void streamErrors_data();
    void streamErrors();
    void importRejectsBadCatalogueAndKeepsData();
    void healthCheckNeedsNoKey_data();
    void healthCheckNeedsNoKey();
};

// Requests go to the shared server unless a test names another server's port.
Reply TestDirectoryServer::api(const QByteArray &method, const QString &endpoint, const QByteArray &body,
                               const QByteArray &key, quint16 port)
{
    // apiRequest receives the method, endpoint, form body and key as given; the tests read status,
    // headers, body and parsed JSON from the Reply it returns.
    return apiRequest(m_nam, port ? port : m_server->port(), method, endpoint, body, key);
}

QByteArray TestDirectoryServer::raw(const QByteArray &bytes, int ms, quint16 port)
{
    // Used for requests an ordinary HTTP client would not send or would correct, such as bad
    // request lines or unknown methods.
    return rawRequest(port ? port : m_server->port(), bytes, ms);
}

QJsonArray TestDirectoryServer::array(const QByteArray &method, const QString &endpoint, const QByteArray &body)
{
    const Reply r = api(method, endpoint, body);
    // Either a non-200 status or a non-array body counts as failure here; callers then compare
    // against an empty array.
    if (r.status != 200 || !r.json.isArray())
        qWarning() << endpoint << r.status << r.body.left(200);
    return r.json.toArray();
}

void TestDirectoryServer::initTestCase()
{
    // Every file the tests write lives in this directory, so nothing can go on without it.
    QVERIFY(m_dir.isValid());
    QFile cat(m_dir.filePath(QStringLiteral("catalogue.json")));
    QVERIFY(cat.open(QIODevice::WriteOnly));
    // The same catalogue is imported below into the shared storage; the counts and identifiers the
    // tests expect come from it.
    cat.write(testCatalogue());
    cat.close();

    // Three seconds of tone through sox and lame at 128 kbps CBR: the audio of feed 9001.
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("lame")).isEmpty())
        QSKIP("sox and lame are needed (tools/install-deps.sh)");
    // The WAV file is only an intermediate; lame encodes it into the audio directory.
    const QString wav = m_dir.filePath(QStringLiteral("tone.wav"));
    // The audio directory is handed to every server started by these tests; only feed 9001 has a
    // file in it.
    QDir().mkpath(m_dir.filePath(QStringLiteral("audio")));
    // sox with -n has no input and synthesises a 3 second, 440 Hz sine, 44.1 kHz stereo, into the
    // WAV file.
    QVERIFY(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                        QStringLiteral("-c"), QStringLiteral("2"), wav, QStringLiteral("synth"),
                                        QStringLiteral("3"), QStringLiteral("sine"), QStringLiteral("440")}));
    // Constant 128 kbps gives 16000 bytes of audio per second, the rate streamIsPacedMp3 measures
    // against.
    QVERIFY(run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"),
                                         QStringLiteral("--cbr"), wav,
                                         m_dir.filePath(QStringLiteral("audio/feed-9001.mp3"))}));

    // SQLite by default: a file in the temporary directory.
    QString db = m_dir.filePath(QStringLiteral("directory.db"));
    if (usePostgres()) {
        QString error;
        // The cluster must be running before a database can be created in it; the error text
        // becomes the failure message.
        QVERIFY2(m_cluster.start(&error), qPrintable(error));
        db = m_cluster.createDatabase(QStringLiteral("directory"), &error);
        QVERIFY2(!db.isEmpty(), qPrintable(error));
    }
    m_db = db;
    // The import runs as its own process before any server starts, so the server finds a full
    // catalogue on its first request.
    QByteArray errors;
    QVERIFY2(run(QStringLiteral(TALVEX_DIRECTORY_BIN),
                 {QStringLiteral("--db"), db, QStringLiteral("--import"), cat.fileName()}, &errors),
             errors.constData());
    m_server = std::make_unique<ServerProcess>();
    // Rate limit 0 for the shared server, against 1 in rateLimitAnswers429 where 429s are
    // expected; the other tests send many requests in quick succession and expect them all
    // answered normally. On failure the server's output is shown.
    QVERIFY2(m_server->start({QStringLiteral("--rate-limit"), QStringLiteral("0")}, db,
                             m_dir.filePath(QStringLiteral("audio"))),
             m_server->output().constData());
}

void TestDirectoryServer::cleanupTestCase()
{
    // A server that crashed during any test, such as the hostile-client ones, shows up here even
    // if that test itself passed.
    if (m_server)
        QVERIFY2(m_server->isRunning(), "the server died during the tests");
    // The server is ended before its storage's cluster is stopped.
    m_server.reset();
    m_cluster.stop();
}

void TestDirectoryServer::answersHaveTheirShape_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("keys");
    // The same nine keys are expected from each endpoint that lists feeds; the check compares them
    // as sorted lists, so their order in this list does not matter.
    const QStringList feedKeys{QStringLiteral("feedId"), QStringLiteral("feedLatitude"),
                               QStringLiteral("feedListeners"), QStringLiteral("feedLocation"),
                               QStringLiteral("feedLongitude"), QStringLiteral("feedTitle"),
                               QStringLiteral("feedType"), QStringLiteral("feedUrl"),
                               QStringLiteral("feedBackLocation")};
    // Each row gives the method each endpoint accepts and a body naming a place the test catalogue
    // has, so every answer is non-empty.
    QTest::newRow("livefeedcount") << QByteArray("GET") << QStringLiteral("livefeedcount/") << QByteArray()
                                   << QStringList{QStringLiteral("countryName"), QStringLiteral("feed")};
    QTest::newRow("top100") << QByteArray("GET") << QStringLiteral("top100feed/") << QByteArray() << feedKeys;
    QTest::newRow("countrylist") << QByteArray("GET") << QStringLiteral("countrylist/") << QByteArray()
                                 << QStringList{QStringLiteral("countryId"), QStringLiteral("countryName")};
    QTest::newRow("statelist") << QByteArray("POST") << QStringLiteral("statelist/") << QByteArray("countryId=1")
                               << QStringList{QStringLiteral("stateId"), QStringLiteral("stateName")};
    QTest::newRow("countylist") << QByteArray("POST") << QStringLiteral("countylist/") << QByteArray("stateId=10")
                                << QStringList{QStringLiteral("countyId"), QStringLiteral("countyName")};
    QTest::newRow("browseCountyFeed") << QByteArray("POST") << QStringLiteral("browseCountyFeed")
                                      << QByteArray("countyId=100") << feedKeys;
    QTest::newRow("livelocalfeed") << QByteArray("POST") << QStringLiteral("livelocalfeed/")
                                   << QByteArray("latitudes=10.0&longitudes=10.0") << feedKeys;
}

void TestDirectoryServer::answersHaveTheirShape()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, keys);
    const Reply r = api(method, endpoint, body);
    // A non-200 status fails at once, before the body is looked at.
    QCOMPARE(r.status, 200);
    QVERIFY(r.header("content-type").startsWith("application/json"));
    QVERIFY2(r.json.isArray(), r.body.constData());
    const QJsonArray a = r.json.toArray();
    // An empty array would pass the per-object checks trivially, so at least one object is
    // required.
    QVERIFY(!a.isEmpty());
    // Sorting both sides makes the comparison exact about which keys appear and indifferent to
    // their order.
    keys.sort();
    for (const QJsonValue &v : a) {
        QVERIFY(v.isObject());
        const QJsonObject o = v.toObject();
        QStringList got = o.keys();
        got.sort();
        QCOMPARE(got, keys);
        // Every value must be a non-empty string, numbers included; the whole object is printed
        // when one is not.
        for (const QJsonValue &field : o)
            QVERIFY2(field.isString() && !field.toString().isEmpty(), QJsonDocument(o).toJson().constData());
    }
    // Rows without feeds have no feedUrl and skip this.
    if (keys.contains(QStringLiteral("feedUrl"))) {
        const QString url = a.first().toObject().value(QStringLiteral("feedUrl")).toString();
        // The URL must point back to the port of this very server, with the feed's own identifier
        // after /stream/, so clients reach the audio served by streamIsPacedMp3.
        QCOMPARE(url, QStringLiteral("http://127.0.0.1:%1/stream/%2")
                          .arg(m_server->port())
                          .arg(a.first().toObject().value(QStringLiteral("feedId")).toString()));
    }
}

void TestDirectoryServer::settingsComeFromTheCatalogue()
{
    const Reply r = api("GET", QStringLiteral("setting"));
    QCOMPARE(r.status, 200);
    // Any other shape of answer yields an empty array and fails the size check.
    const QJsonArray info = r.json.toObject().value(QStringLiteral("info")).toArray();
    QCOMPARE(info.size(), 1);
    // The settings are strings, not numbers, and exactly these two.
    QCOMPARE(info.first().toObject(), (QJsonObject{{QStringLiteral("show_after"), QStringLiteral("0")},
                                                   {QStringLiteral("review_on"), QStringLiteral("1")}}));

    // Live counts: off-air feeds are not counted, countries without feeds are left out.
    const QJsonArray counts = array("GET", QStringLiteral("livefeedcount/"));
    // The comparison of whole arrays also fixes the order of the countries.
    QCOMPARE(counts, (QJsonArray{QJsonObject{{QStringLiteral("countryName"), QStringLiteral("Testland")},
                                             {QStringLiteral("feed"), QStringLiteral("152")}},
                                 QJsonObject{{QStringLiteral("countryName"), QStringLiteral("Otherland")},
                                             {QStringLiteral("feed"), QStringLiteral("3")}}}));
}

void TestDirectoryServer::rejectsMissingOrWrongKey_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("key");
    // All nine endpoints, each listed with the method it accepts, so the 401 cannot come from a
    // wrong-method answer instead.
    const QList<QPair<QByteArray, QString>> endpoints{
        {"GET", QStringLiteral("livefeedcount/")}, {"GET", QStringLiteral("setting")},
        {"GET", QStringLiteral("top100feed/")},    {"GET", QStringLiteral("countrylist/")},
        {"POST", QStringLiteral("statelist/")},    {"POST", QStringLiteral("countylist/")},
        {"POST", QStringLiteral("browseCountyFeed")}, {"POST", QStringLiteral("livelocalfeed/")},
        {"POST", QStringLiteral("saveListener")}};
    for (const auto &e : endpoints) {
        // Two rows for each endpoint: the header left out entirely, and a plainly wrong value.
        QTest::addRow("%s no key", qPrintable(e.second)) << e.first << e.second << QByteArray();
        QTest::addRow("%s wrong key", qPrintable(e.second)) << e.first << e.second << QByteArray("wrong");
    }
    // The last four rows take countrylist/ and vary only the key: one character short, one extra,
    // present but empty, and upper-cased, so only the exact key is accepted and comparison is
    // case-sensitive.
    QTest::newRow("key prefix") << QByteArray("GET") << QStringLiteral("countrylist/") << kKey.chopped(1);
    QTest::newRow("key plus one") << QByteArray("GET") << QStringLiteral("countrylist/") << kKey + 'x';
    QTest::newRow("empty key") << QByteArray("GET") << QStringLiteral("countrylist/") << QByteArray("");
    QTest::newRow("key in other case") << QByteArray("GET") << QStringLiteral("countrylist/") << kKey.toUpper();
}

void TestDirectoryServer::rejectsMissingOrWrongKey()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, key);
    // The body carries parameters the POST endpoints ask for, so a 401 cannot instead be a
    // missing-parameter answer.
    const Reply r = api(method, endpoint, "feedId=1001&countryId=1", key);
    QCOMPARE(r.status, 401);
    // The body must be exactly this JSON, byte for byte.
    QCOMPARE(r.body, QByteArray(R"({"error":"missing or wrong TX-API-KEY"})"));
}

void TestDirectoryServer::formParametersSelectPlaces_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");
    // The two states of country 1, in the order the server lists them.
    const QStringList north{QStringLiteral("North"), QStringLiteral("South")};
    QTest::newRow("plain") << QStringLiteral("statelist/") << QByteArray("countryId=1") << north;
    // Percent escapes are decoded in values, so %31 reads as "1"; the next row shows keys are
    // decoded too.
    QTest::newRow("escaped digit") << QStringLiteral("statelist/") << QByteArray("countryId=%31") << north;
    QTest::newRow("escaped key") << QStringLiteral("statelist/") << QByteArray("country%49d=1") << north;
    QTest::newRow("extra keys ignored") << QStringLiteral("statelist/") << QByteArray("a=b&countryId=1&z=%20")
                                        << north;
    // An identifier that matches nothing gives 200 with an empty list, not an error.
    QTest::newRow("unknown id") << QStringLiteral("statelist/") << QByteArray("countryId=999") << QStringList();
    QTest::newRow("country without states") << QStringLiteral("statelist/") << QByteArray("countryId=3")
                                            << QStringList();
    // These rows each decode to a text that is not a number, so no rows match and nothing is
    // reported beyond an empty list.
    QTest::newRow("sql-ish") << QStringLiteral("statelist/") << QByteArray("countryId=1%20OR%201%3D1")
                             << QStringList();
    QTest::newRow("sql-ish plus") << QStringLiteral("statelist/") << QByteArray("countryId=1+OR+1=1")
                                  << QStringList();
    QTest::newRow("quote") << QStringLiteral("statelist/") << QByteArray("countryId=1'%3B--") << QStringList();
    QTest::newRow("text id") << QStringLiteral("statelist/") << QByteArray("countryId=abc") << QStringList();
    // How a text compares with a numeric identifier, the same in both storages.
    QTest::newRow("spaces around") << QStringLiteral("statelist/") << QByteArray("countryId=%201%09") << north;
    QTest::newRow("plus sign") << QStringLiteral("statelist/") << QByteArray("countryId=%2B1") << north;
    QTest::newRow("leading zero") << QStringLiteral("statelist/") << QByteArray("countryId=01") << north;
    QTest::newRow("decimal form") << QStringLiteral("statelist/") << QByteArray("countryId=1.0") << north;
    QTest::newRow("exponent form") << QStringLiteral("statelist/") << QByteArray("countryId=0.1e1") << north;
    // A fraction, hex, a value beyond 64 bits and an empty value match no country.
    QTest::newRow("fraction") << QStringLiteral("statelist/") << QByteArray("countryId=1.5") << QStringList();
    QTest::newRow("hex") << QStringLiteral("statelist/") << QByteArray("countryId=0x1") << QStringList();
    QTest::newRow("beyond 64 bits") << QStringLiteral("statelist/") << QByteArray("countryId=99999999999999999999")
                                    << QStringList();
    QTest::newRow("empty id") << QStringLiteral("statelist/") << QByteArray("countryId=") << QStringList();
    // The non-ASCII county name must arrive intact through storage and JSON.
    QTest::newRow("utf-8 name") << QStringLiteral("countylist/") << QByteArray("stateId=10")
                                << QStringList{QStringLiteral("Alpha"), QStringLiteral("B\u00e9ta County")};
    QTest::newRow("empty county") << QStringLiteral("browseCountyFeed") << QByteArray("countyId=101")
                                  << QStringList();
    // Only on-air feeds, in the order the server returns them.
    QTest::newRow("county feeds, off air left out") << QStringLiteral("browseCountyFeed")
                                                    << QByteArray("countyId=100")
                                                    << QStringList{QStringLiteral("Alpha Fire \"Ch 2\""),
                                                                   QStringLiteral("Alpha Police")};
}

void TestDirectoryServer::formParametersSelectPlaces()
{
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, names);
    // Every row is a POST and must succeed; only the listed names differ.
    const Reply r = api("POST", endpoint, body);
    QCOMPARE(r.status, 200);
    QVERIFY2(r.json.isArray(), r.body.constData());
    QStringList got;
    for (const QJsonValue &v : r.json.toArray()) {
        const QJsonObject o = v.toObject();
        // Whichever of the three name fields an object has is collected, so one helper checks
        // states, counties and feeds.
        for (const char *key : {"stateName", "countyName", "feedTitle"}) {
            if (o.contains(QLatin1String(key)))
                got.append(o.value(QLatin1String(key)).toString());
        }
    }
    // Order matters in this comparison, so the server's ordering is checked too.
    QCOMPARE(got, names);
}

void TestDirectoryServer::badFormsGetClearErrors_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    // Three of these messages are shared by several rows; each row's body must match exactly.
    const QByteArray malformed = R"({"error":"malformed form body"})";
    const QByteArray notDegrees = R"({"error":"latitudes and longitudes must be decimal degrees"})";
    QTest::newRow("broken escape") << QStringLiteral("statelist/") << QByteArray("countryId=%zz") << 400 << malformed;
    QTest::newRow("cut escape") << QStringLiteral("countylist/") << QByteArray("stateId=1%2") << 400 << malformed;
    // %ff%fe decodes to bytes that are not valid UTF-8, so the body counts as malformed even
    // though every escape is well formed.
    QTest::newRow("not utf-8") << QStringLiteral("statelist/") << QByteArray("countryId=%ff%fe") << 400 << malformed;
    QTest::newRow("missing parameter") << QStringLiteral("browseCountyFeed") << QByteArray("county=100") << 400
                                       << QByteArray(R"({"error":"missing form parameter \"countyId\""})");
    // With an empty body saveListener reports the parameter it needs.
    QTest::newRow("empty body") << QStringLiteral("saveListener") << QByteArray() << 400
                                << QByteArray(R"({"error":"missing form parameter \"feedId\""})");
    QTest::newRow("latitude text") << QStringLiteral("livelocalfeed/") << QByteArray("latitudes=abc&longitudes=1")
                                   << 400 << notDegrees;
    // 91 is past the 90 degree limit of latitude, so it gets the same answer as text.
    QTest::newRow("latitude out of range") << QStringLiteral("livelocalfeed/")
                                           << QByteArray("latitudes=91&longitudes=1") << 400 << notDegrees;
    // "nan" may parse as a number but is rejected like text.
    QTest::newRow("longitude nan") << QStringLiteral("livelocalfeed/") << QByteArray("latitudes=1&longitudes=nan")
                                   << 400 << notDegrees;
    QTest::newRow("longitude missing") << QStringLiteral("livelocalfeed/") << QByteArray("latitudes=1") << 400
                                       << QByteArray(R"({"error":"missing form parameter \"longitudes\""})");
    QTest::newRow("latitude missing") << QStringLiteral("livelocalfeed/") << QByteArray("longitudes=1") << 400
                                      << QByteArray(R"({"error":"missing form parameter \"latitudes\""})");
    // Control bytes decode to a key like any other; the one asked for is not there.
    QTest::newRow("binary") << QStringLiteral("statelist/") << QByteArray("\x00\x01=\x02&&&==", 9) << 400
                            << QByteArray(R"({"error":"missing form parameter \"countryId\""})");
    // A well-formed request for a feed that does not exist gets 404, not 400.
    QTest::newRow("unknown listener feed") << QStringLiteral("saveListener") << QByteArray("feedId=77") << 404
                                           << QByteArray(R"({"error":"unknown feedId"})");
}

void TestDirectoryServer::badFormsGetClearErrors()
{
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    // All rows are POSTs with the valid key, so the status and body come from the form alone.
    const Reply r = api("POST", endpoint, body);
    QCOMPARE(r.status, status);
    QCOMPARE(r.body, answer);
}

void TestDirectoryServer::localFeedsAreNearestFirst()
{
    // In the middle of Gamma's 150 feeds, all within the radius: the 50
    // nearest, nearest first.
    const double lat = 1.7, lon = 0.0;
    // The client formats coordinates as shortest round-trip text, e.g. 5e-05.
    const QJsonArray a = array("POST", QStringLiteral("livelocalfeed/"), "latitudes=1.7&longitudes=0.0");
    // 50 of the 150 feeds come back, so the answer is capped at 50.
    QCOMPARE(a.size(), 50);
    // -1 lets the first distance, which is never negative, pass.
    double previous = -1;
    for (const QJsonValue &v : a) {
        const QJsonObject o = v.toObject();
        // The feed's own reported coordinates are used, so the order is checked against the
        // positions the server states.
        const double d = greatCircleKm(lat, lon, o.value(QStringLiteral("feedLatitude")).toString().toDouble(),
                                       o.value(QStringLiteral("feedLongitude")).toString().toDouble());
        // The 1e-9 km slack allows for rounding when two feeds are equally far; the failing feed's
        // identifier is printed.
        QVERIFY2(d >= previous - 1e-9, qPrintable(o.value(QStringLiteral("feedId")).toString()));
        previous = d;
    }
    // Feed 1070 is expected nearest to 1.7, 0.0.
    QCOMPARE(a.first().toObject().value(QStringLiteral("feedId")).toString(), QStringLiteral("1070"));
    // Collects the identifiers of a livelocalfeed answer in the order given, so the comparisons
    // below also check the order.
    const auto ids = [this](const QByteArray &body) {
        QStringList out;
        for (const QJsonValue &v : array("POST", QStringLiteral("livelocalfeed/"), body))
            out.append(v.toObject().value(QStringLiteral("feedId")).toString());
        return out;
    };
    // Near 10.4, 10.0 the three feeds of that area come back nearest first.
    QCOMPARE(ids("latitudes=10.4&longitudes=10.0"),
             (QStringList{QStringLiteral("9002"), QStringLiteral("9001"), QStringLiteral("9003")}));
    // Off-air feeds are never offered as nearby, however close.
    QCOMPARE(ids("latitudes=-5.2&longitudes=-5"), (QStringList{QStringLiteral("2"), QStringLiteral("1")}));
    // Exponent notation and the far side of the date line parse too; no
    // feed is near there.
    const Reply far = api("POST", QStringLiteral("livelocalfeed/"), "latitudes=5e-05&longitudes=-179.5");
    QCOMPARE(far.status, 200);
    // Nothing nearby gives exactly "[]", not an error or null.
    QCOMPARE(far.body, QByteArray("[]"));
}

// A catalogue of its own, with feeds just inside and just outside 150 km of
// each place asked about (one degree of a great circle is 111.195 km).
void TestDirectoryServer::localFeedsWithinTheRadius()
{
    // A feed's identifier and position in degrees, turned into catalogue JSON below.
    struct Place
    {
        int id;
        double latitude, longitude;
    };
    // Feed 1 stands at 0,0 and must never be listed; each place tested has one feed inside 150 km
    // and, except near the north pole, one between 150 and 160 km.
    const QList<Place> feeds{
        {1, 0, 0},            // no position: the directory gives a call feed of an uploader without one 0,0
        {2, 0.5, 0.5},        // 78.6 km from 0,0
        {11, 51.34, 10},      // 149.0 km north of 50,10
        {12, 48.64, 10},      // 151.2 km south of it
        {21, 0.5, -179.8},    // 33.4 km from 0.5,179.9, over the date line
        {22, 0.5, 178.5},     // 155.7 km west of it
        {31, 89.5, 180},      // 66.7 km from 89.9,0, over the pole
        {32, 88.5, 90},       // 167.2 km from it
        {41, -89, 45},        // 111.2 km from the south pole
        {42, -88.6, -120},    // 155.7 km from it
    };
    // Numeric JSON values for the coordinates; one county in one state in one country holds all
    // ten feeds.
    QJsonArray list;
    for (const Place &f : feeds)
        list.append(QJsonObject{{QStringLiteral("id"), f.id},
                                {QStringLiteral("title"), QStringLiteral("Feed %1").arg(f.id)},
                                {QStringLiteral("type"), QStringLiteral("Fire")},
                                {QStringLiteral("latitude"), f.latitude},
                                {QStringLiteral("longitude"), f.longitude}});
    const QJsonObject county{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("K")},
                             {QStringLiteral("feeds"), list}};
    const QJsonObject state{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("S")},
                            {QStringLiteral("counties"), QJsonArray{county}}};
    const QJsonObject country{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("C")},
                              {QStringLiteral("states"), QJsonArray{state}}};
    QFile cat(m_dir.filePath(QStringLiteral("places.json")));
    QVERIFY(cat.open(QIODevice::WriteOnly));
    cat.write(QJsonDocument(QJsonObject{{QStringLiteral("countries"), QJsonArray{country}}}).toJson());
    cat.close();
    // Separate storage, so the shared catalogue is left untouched by these ten feeds.
    QString db = m_dir.filePath(QStringLiteral("places.db"));
    if (usePostgres()) {
        QString error;
        db = m_cluster.createDatabase(QStringLiteral("places"), &error);
        QVERIFY2(!db.isEmpty(), qPrintable(error));
    }
    QByteArray errors;
    // The import must succeed before any of the three servers starts on this storage.
    QVERIFY2(run(QStringLiteral(TALVEX_DIRECTORY_BIN), {QStringLiteral("--db"), db, QStringLiteral("--import"), cat.fileName()},
                 &errors),
             errors.constData());
    // Three servers over the same data that differ only in --local-radius: the default, 160 km,
    // and 0, which the last check expects to list every feed with a position.
    ServerProcess standard, wide, anyDistance;
    const QString audio = m_dir.filePath(QStringLiteral("audio"));
    const QStringList args{QStringLiteral("--rate-limit"), QStringLiteral("0")};
    QVERIFY2(standard.start(args, db, audio), standard.output().constData());
    QVERIFY2(wide.start(args + QStringList{QStringLiteral("--local-radius"), QStringLiteral("160")}, db, audio),
             wide.output().constData());
    QVERIFY2(anyDistance.start(args + QStringList{QStringLiteral("--local-radius"), QStringLiteral("0")}, db, audio),
             anyDistance.output().constData());

    // Ids listed, nearest first, within 150 km (the default) and within 160.
    const struct
    {
        const char *what;
        QByteArray position;
        const char *within150, *within160;
    } cases[] = {
        {"inside, and just outside", "latitudes=50.0&longitudes=10.0", "11", "11 12"},
        {"over the date line", "latitudes=0.5&longitudes=179.9", "21", "21 22"},
        {"over the north pole", "latitudes=89.9&longitudes=0.0", "31", "31"},
        {"the south pole", "latitudes=-90.0&longitudes=0.0", "41", "41 42"},
        {"0,0 is no feed's position", "latitudes=0.0&longitudes=0.0", "2", "2"},
        {"far from every feed", "latitudes=-40.0&longitudes=-40.0", "", ""},
    };
    // Each case is sent to both radius servers and compared with the matching expected list.
    for (const auto &c : cases) {
        // Each pair couples a server with the list expected from it.
        for (const auto &[server, expected] : {std::pair{&standard, c.within150}, std::pair{&wide, c.within160}}) {
            const Reply r = api("POST", QStringLiteral("livelocalfeed/"), c.position, kKey, server->port());
            QCOMPARE(r.status, 200);
            QStringList ids;
            for (const QJsonValue &v : r.json.toArray())
                ids.append(v.toObject().value(QStringLiteral("feedId")).toString());
            // The joined list is compared as text, so order and count both matter; the case name
            // and what came back are printed on failure.
            QVERIFY2(ids.join(QLatin1Char(' ')) == QLatin1String(expected),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.what), ids.join(QLatin1Char(' ')))));
        }
    }
    // At any distance every feed with a position is listed, nearest first,
    // and still not the one at 0,0.
    const Reply all = api("POST", QStringLiteral("livelocalfeed/"), "latitudes=50.0&longitudes=10.0", kKey,
                          anyDistance.port());
    QStringList ids;
    for (const QJsonValue &v : all.json.toArray())
        ids.append(v.toObject().value(QStringLiteral("feedId")).toString());
    // Nine of the ten feeds: all but the one at 0,0.
    QCOMPARE(ids.size(), feeds.size() - 1);
    // The two feeds near 50, 10 come first, the nearer one first.
    QCOMPARE(ids.mid(0, 2), (QStringList{QStringLiteral("11"), QStringLiteral("12")}));
    QVERIFY(!ids.contains(QStringLiteral("1")));
}

void TestDirectoryServer::topHundredIsCappedAndOrdered()
{
    // Sorted by listeners with the highest first; more live feeds exist than fit.
    const QJsonArray a = array("GET", QStringLiteral("top100feed/"));
    QCOMPARE(a.size(), 100); // 155 live feeds in the catalogue
    // Starting at the largest value lets the first feed's count pass.
    qint64 previous = std::numeric_limits<qint64>::max();
    QSet<QString> ids;
    for (const QJsonValue &v : a) {
        const QJsonObject o = v.toObject();
        const qint64 listeners = o.value(QStringLiteral("feedListeners")).toString().toLongLong();
        // Ties are allowed; only an increase fails.
        QVERIFY(listeners <= previous);
        previous = listeners;
        ids.insert(o.value(QStringLiteral("feedId")).toString());
    }
    // A repeated identifier would make this set smaller than 100.
    QCOMPARE(ids.size(), 100);
    QVERIFY2(!ids.contains(QStringLiteral("3")), "an off-air feed is in the Top 100");
    // (i * 37) % 1000 peaks at 999 for i = 27.
    QCOMPARE(a.first().toObject().value(QStringLiteral("feedId")).toString(), QStringLiteral("1027"));
}

void TestDirectoryServer::listenerReportsAddOne()
{
    // Looks the feed up in a fresh county listing each time, returning -1 when absent so a missing
    // feed fails the comparison.
    auto listenersOf = [this](const QString &id) {
        for (const QJsonValue &v : array("POST", QStringLiteral("browseCountyFeed"), "countyId=200")) {
            if (v.toObject().value(QStringLiteral("feedId")).toString() == id)
                return v.toObject().value(QStringLiteral("feedListeners")).toString().toLongLong();
        }
        return qint64(-1);
    };
    // The whole listing is kept to compare every feed's count afterwards.
    const QJsonArray before = array("POST", QStringLiteral("browseCountyFeed"), "countyId=200");
    const qint64 start = listenersOf(QStringLiteral("9003"));
    // Feed 9003 starts with 7 listeners in the test catalogue; this assumes no earlier test has
    // reported listeners for it.
    QCOMPARE(start, 7);
    // Three reports should add three; each must answer exactly {"status":"ok"}.
    for (int i = 0; i < 3; ++i) {
        const Reply r = api("POST", QStringLiteral("saveListener"), "feedId=9003");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.toObject(), (QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}}));
    }
    QCOMPARE(listenersOf(QStringLiteral("9003")), start + 3);

    // Unknown or injected ids change nothing anywhere and say so.
    for (const QByteArray &body : {QByteArray("feedId=0"), QByteArray("feedId=424242"),
                                  QByteArray("feedId=9001%20OR%201%3D1"), QByteArray("feedId=9001;")}) {
        const Reply r = api("POST", QStringLiteral("saveListener"), body);
        QCOMPARE(r.status, 404);
    }
    QJsonArray after = array("POST", QStringLiteral("browseCountyFeed"), "countyId=200");
    // Entries are compared position by position, so the county must list the same feeds in the
    // same order both times.
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        const QJsonObject b = before.at(i).toObject(), a = after.at(i).toObject();
        // Only 9003 may have changed, by exactly the three reports made above.
        const qint64 added = a.value(QStringLiteral("feedId")).toString() == QStringLiteral("9003") ? 3 : 0;
        QCOMPARE(a.value(QStringLiteral("feedListeners")).toString().toLongLong(),
                 b.value(QStringLiteral("feedListeners")).toString().toLongLong() + added);
    }
}

void TestDirectoryServer::badRequestsAreAnsweredAndSurvived_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error"); // the answer is {"error":"<this>"}
    // Rows that reach an API endpoint carry the valid key, so they fail for the reason under test
    // and not with 401.
    const QByteArray key = "TX-API-KEY: " + kKey + "\r\n";
    // A path outside /API gets "not found", while an unknown name under /API gets "no such
    // endpoint".
    QTest::newRow("unknown path") << QByteArray("GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n") << 404
                                  << QByteArray("not found");
    QTest::newRow("unknown endpoint") << QByteArray("GET /API/secret HTTP/1.1\r\n" + key + "\r\n") << 404
                                      << QByteArray("no such endpoint");
    // The endpoint names must match exactly, trailing slash and letter case included.
    QTest::newRow("no trailing slash") << QByteArray("GET /API/countrylist HTTP/1.1\r\n" + key + "\r\n") << 404
                                       << QByteArray("no such endpoint");
    QTest::newRow("case matters") << QByteArray("POST /API/browsecountyfeed HTTP/1.1\r\n" + key + "\r\n") << 404
                                  << QByteArray("no such endpoint");
    // A method an endpoint does not take is answered 405, saying which method to use.
    QTest::newRow("POST to GET endpoint") << QByteArray("POST /API/top100feed/ HTTP/1.1\r\n" + key
                                                        + "Content-Length: 0\r\n\r\n")
                                          << 405 << QByteArray("use GET");
    QTest::newRow("GET to POST endpoint") << QByteArray("GET /API/saveListener HTTP/1.1\r\n" + key + "\r\n") << 405
                                          << QByteArray("use POST");
    QTest::newRow("DELETE") << QByteArray("DELETE /API/countrylist/ HTTP/1.1\r\n" + key + "\r\n") << 405
                            << QByteArray("use GET");
    // Rows from here on break HTTP framing rather than the API: bad request line, bad header, bad
    // length, chunked encoding, an oversized head, another protocol version, another content type.
    QTest::newRow("garbage line") << QByteArray("\x01\x02\x03 hello\r\n\r\n") << 400
                                  << QByteArray("malformed request line");
    QTest::newRow("no path") << QByteArray("GET HTTP/1.1\r\n\r\n") << 400 << QByteArray("malformed request line");
    QTest::newRow("bad header") << QByteArray("GET /API/setting HTTP/1.1\r\nno colon here\r\n\r\n") << 400
                                << QByteArray("malformed header");
    QTest::newRow("bad length") << QByteArray("POST /API/statelist/ HTTP/1.1\r\n" + key
                                              + "Content-Length: -5\r\n\r\n")
                                << 400 << QByteArray("bad Content-Length");
    QTest::newRow("chunked") << QByteArray("POST /API/statelist/ HTTP/1.1\r\n" + key
                                           + "Transfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n")
                             << 501 << QByteArray("chunked request bodies are not supported; send Content-Length");
    // A 20000-byte header value makes the head too large.
    QTest::newRow("huge head") << QByteArray("GET /API/setting HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n")
                               << 431 << QByteArray("request head too large");
    QTest::newRow("old protocol") << QByteArray("GET /API/setting HTTP/2.0\r\n\r\n") << 505
                                  << QByteArray("only HTTP/1.1 is spoken here");
    QTest::newRow("wrong content type") << QByteArray("POST /API/statelist/ HTTP/1.1\r\n" + key
                                                      + "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}")
                                        << 415 << QByteArray("send application/x-www-form-urlencoded");
}

void TestDirectoryServer::badRequestsAreAnsweredAndSurvived()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    // 1500 ms bounds the wait for each broken request.
    const QByteArray answer = raw(request, 1500);
    // The space after the code keeps, say, 40 from matching 404.
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), answer.left(200).constData());
    // Everything after the first blank line must be exactly the error JSON.
    QCOMPARE(answer.mid(answer.indexOf("\r\n\r\n") + 4), "{\"error\":\"" + error + "\"}");
    // The server carries on.
    QCOMPARE(api("GET", QStringLiteral("countrylist/")).status, 200);
}

void TestDirectoryServer::oversizedBodyGets413()
{
    // One MiB of body, announced in Content-Length.
    const QByteArray body(1024 * 1024, 'a');
    QByteArray request = "POST /API/statelist/ HTTP/1.1\r\nHost: 127.0.0.1\r\nTX-API-KEY: " + kKey
        + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // The whole request is offered; the answer must be 413 with the fixed error body.
    const QByteArray answer = raw(request, 3000);
    QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.left(200).constData());
    QCOMPARE(answer.mid(answer.indexOf("\r\n\r\n") + 4), QByteArray(R"({"error":"request body too large"})"));
    // Through an ordinary client as well, and the server stays up.
    QCOMPARE(api("POST", QStringLiteral("statelist/"), "countryId=1&pad=" + body).status, 413);
    // A normal request right after shows the server still answers.
    QCOMPARE(api("POST", QStringLiteral("statelist/"), "countryId=1").status, 200);
}

void TestDirectoryServer::rateLimitAnswers429()
{
    // A server of its own with a limit of 1 request a second and a burst of 3, over the shared
    // storage and audio.
    ServerProcess limited;
    QVERIFY2(limited.start({QStringLiteral("--rate-limit"), QStringLiteral("1"), QStringLiteral("--rate-burst"),
                            QStringLiteral("3")},
                           m_db, m_dir.filePath(QStringLiteral("audio"))),
             limited.output().constData());
    QList<int> statuses;
    // Five requests at once: the burst of 3 covers the first three.
    for (int i = 0; i < 5; ++i)
        statuses.append(api("GET", QStringLiteral("setting"), {}, kKey, limited.port()).status);
    QCOMPARE(statuses.mid(0, 3), (QList<int>{200, 200, 200}));
    // Of the last two at least one must be refused; one of them may still pass if the limit
    // refilled meanwhile.
    QVERIFY(statuses.mid(3).contains(429));
    // A further request right after the five is expected to be refused.
    const Reply r = api("GET", QStringLiteral("setting"), {}, kKey, limited.port());
    QCOMPARE(r.status, 429);
    QCOMPARE(r.body, QByteArray(R"({"error":"too many requests"})"));
    // Retry-After is 1, which matches a rate of one request a second.
    QCOMPARE(r.header("retry-after"), QByteArray("1"));
    // Wrong keys are limited as well, so keys cannot be guessed quickly, and
    // so are unknown paths.
    QCOMPARE(api("GET", QStringLiteral("setting"), {}, "guess", limited.port()).status, 429);
    // A raw request for an unknown path is limited too.
    QVERIFY(raw("GET /nothing HTTP/1.1\r\n\r\n", 1500, limited.port()).startsWith("HTTP/1.1 429 "));
    // A load balancer's probes come from the address of all the clients it
    // forwards: they are never refused for the rate.
    for (int i = 0; i < 5; ++i)
        QVERIFY(raw("GET /healthz HTTP/1.1\r\n\r\n", 1500, limited.port()).startsWith("HTTP/1.1 200 "));
}

void TestDirectoryServer::completeRequestsAreAnswered_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Rows with halfClose expect every complete request answered and then the connection closed;
    // the others only count answers.
    QTest::addColumn<bool>("halfClose"); // the client shuts down its sending side at once
    QTest::addColumn<QList<int>>("statuses");
    // The header line without its line end, so each row can end it with CRLF or bare LF.
    const QByteArray key = "TX-API-KEY: " + kKey;
    const QByteArray setting = "GET /API/setting HTTP/1.1\r\n" + key + "\r\n\r\n";
    const QByteArray states = "POST /API/statelist/ HTTP/1.1\r\n" + key + "\r\nContent-Length: 11\r\n\r\ncountryId=1";
    // Lines may end in bare LF, and mixed endings must work as well.
    QTest::newRow("bare LF") << "GET /API/setting HTTP/1.1\n" + key + "\n\n" << false << QList<int>{200};
    QTest::newRow("bare LF with a body") << "POST /API/statelist/ HTTP/1.1\n" + key + "\nContent-Length: 11\n\ncountryId=1"
                                         << false << QList<int>{200};
    QTest::newRow("mixed line ends") << "GET /API/setting HTTP/1.1\r\n" + key + "\n\r\n" << false << QList<int>{200};
    // A blank line ahead of the request line is expected to be skipped.
    QTest::newRow("empty line first") << "\r\n" + setting << false << QList<int>{200};
    QTest::newRow("one, then FIN") << setting << true << QList<int>{200};
    // Three requests in one write get their answers in order, the 404 between two successes
    // included.
    QTest::newRow("three pipelined, then FIN") << setting + "GET /nothing HTTP/1.1\r\n\r\n" + states << true
                                               << QList<int>{200, 404, 200};
    QTest::newRow("bare LF, then FIN") << "GET /API/setting HTTP/1.1\n" + key + "\n\n" << true << QList<int>{200};
    // The second request is cut off in its header, so only the first is answered before the close.
    QTest::newRow("incomplete last one, then FIN") << setting + "GET /API/countrylist/ HTTP/1.1\r\nTX-" << true
                                                   << QList<int>{200};
}

void TestDirectoryServer::completeRequestsAreAnswered()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, halfClose);
    QFETCH(QList<int>, statuses);
    RawClient c;
    // A fresh connection for each row from 127.0.0.1.
    QVERIFY(c.connectTo(m_server->port()));
    QVERIFY(c.send(bytes));
    if (halfClose) {
        // End of input is signalled only after all bytes are sent, so the server has every
        // complete request before it sees it.
        c.shutdownWrite();
        bool closed = false;
        const QByteArray in = c.readAll(3000, &closed);
        QCOMPARE(answerStatuses(in), statuses);
        // Failing here means the server kept the connection open after end of input.
        QVERIFY2(closed, "the server kept the connection open after the client had finished");
    } else {
        // Without half-close the connection stays open, so answers are counted up to the deadline
        // instead of waiting for a close.
        QCOMPARE(readAnswers(c, statuses.size()), statuses);
    }
}

void TestDirectoryServer::clientThatDoesNotReadIsHeldBack()
{
    // Loopback socket buffers can take this much before the client has to
    // wait, however well the server holds back.
    auto sysctlMax = [](const char *path) {
        QFile f(QString::fromLatin1(path));
        return f.open(QIODevice::ReadOnly) ? QByteArray(f.readAll().simplified()).split(' ').value(2).toLongLong() : 0;
    };
    // Read and write maxima added; together an upper bound on what loopback buffers can hold for
    // this connection.
    const qint64 buffers = sysctlMax("/proc/sys/net/ipv4/tcp_rmem") + sysctlMax("/proc/sys/net/ipv4/tcp_wmem");
    QVERIFY(buffers > 0);
    // 8 MiB more than all buffers could hold, so taking everything means the server kept reading
    // while its answers were piling up unread.
    const qint64 offered = buffers + 8 * 1024 * 1024;

    // Requests about as long as their 404 answers: whatever the server has
    // taken, it owes about as much back.
    const QByteArray request = "GET /x HTTP/1.1\r\nHost: t\r\nX-Pad: " + QByteArray(140, 'a') + "\r\n\r\n";
    QByteArray block;
    // Whole requests repeated to at least 256 KiB, so the block is a whole number of requests.
    while (block.size() < 256 * 1024)
        block += request;
    RawClient c;
    // 32 KiB buffers keep the client side small, so the unread answers fill up quickly.
    QVERIFY(c.connectTo(m_server->port(), "127.0.0.1", 32 * 1024));
    qint64 sent = 0;
    QElapsedTimer t;
    t.start();
    // Send without reading until the server stops taking requests (nothing
    // goes for a second) or all was offered.
    while (sent < offered && t.elapsed() < 30000) {
        // Each call waits at most a second for the server to take more; the last call is cut to
        // what remains of the offered amount.
        const qint64 n = c.send(block.constData(), qMin<qint64>(block.size(), offered - sent), 1000);
        sent += n;
        // A second with nothing taken means the server has stopped reading from this client.
        if (n == 0)
            break;
    }
    QVERIFY2(sent < offered, qPrintable(QStringLiteral("the server took all %1 bytes of requests from a client "
                                                       "that read no answer").arg(offered)));
    // Every whole request it took is answered, in order, once the client
    // reads (a cut one at the end stays unanswered).
    const qint64 requests = sent / request.size();
    qint64 answers = 0, others = 0;
    QByteArray in;
    qsizetype next = 0; // where the next status line is looked for
    t.restart();
    // Reads until every whole request has its answer, 30 seconds pass, or the server closes.
    while (answers < requests && t.elapsed() < 30000 && c.read(&in, 100)) {
        // i + 13 covers "HTTP/1.1 " and three digits with a space, so a status line cut at the
        // buffer's end is looked at again after more bytes arrive; next then moves past this
        // match.
        for (qsizetype i; (i = in.indexOf("HTTP/1.1 ", next)) >= 0 && i + 13 <= in.size(); next = i + 9) {
            ++answers;
            // Any answer other than 404 counts against the test.
            others += in.mid(i + 9, 4) != "404 " ? 1 : 0;
        }
        // Past 1 MiB the scanned bytes are dropped, keeping memory bounded while millions of bytes
        // of answers stream in.
        if (next > 1024 * 1024) {
            in.remove(0, next);
            next = 0;
        }
    }
    // Every answer must be a 404 and their count must equal the whole requests sent.
    QCOMPARE(others, qint64(0));
    QCOMPARE(answers, requests);
    // The shared server still serves others afterwards.
    QCOMPARE(api("GET", QStringLiteral("countrylist/")).status, 200);
}

void TestDirectoryServer::connectionsAreCappedPerAddress()
{
    ServerProcess capped;
    // At most 6 connections in all and 3 per client address, on a server of its own.
    QVERIFY2(capped.start({QStringLiteral("--rate-limit"), QStringLiteral("0"), QStringLiteral("--max-connections"),
                           QStringLiteral("6"), QStringLiteral("--max-connections-per-client"), QStringLiteral("3")},
                          m_db, m_dir.filePath(QStringLiteral("audio"))),
             capped.output().constData());
    const QByteArray setting = "GET /API/setting HTTP/1.1\r\nTX-API-KEY: " + kKey + "\r\n\r\n";
    // A request line without its end: the connection stays in the middle of a request.
    const QByteArray partial = "GET /API/setting HTTP/1.1\r\n";
    // True only if the connection from `from` was made and every byte of `bytes` was sent.
    auto open = [&](RawClient &c, const char *from, const QByteArray &bytes) {
        return c.connectTo(capped.port(), from) && c.send(bytes);
    };
    // Returns the status of the first answer if the server then closed the connection, else -1, so
    // a refusal must be an answer followed by a close.
    auto refusal = [&](const char *from) {
        RawClient c;
        bool closed = false;
        const QByteArray in = open(c, from, setting) ? c.readAll(3000, &closed) : QByteArray();
        return closed ? answerStatuses(in).value(0) : -1;
    };
    // True while the connection is open; read returns false only once the server has closed or
    // reset it.
    auto isOpen = [](RawClient &c) {
        QByteArray in;
        return c.read(&in, 100);
    };

    // One address in the middle of three requests holds all it may...
    RawClient busy[3];
    for (RawClient &c : busy)
        QVERIFY(open(c, "127.0.0.2", partial));
    // A fourth from the same address is refused with 429 and closed.
    QCOMPARE(refusal("127.0.0.2"), 429);
    // ...and others are served all the same.
    RawClient idle[3];
    QVERIFY(open(idle[0], "127.0.0.3", setting));
    QCOMPARE(readAnswers(idle[0], 1), QList<int>{200});
    for (RawClient *c : {&idle[1], &idle[2]}) {
        QVERIFY(open(*c, "127.0.0.3", setting));
        QCOMPARE(readAnswers(*c, 1), QList<int>{200});
    }
    // An address at its cap with idle keep-alive connections: the oldest
    // idle one makes room.
    RawClient fourth;
    QVERIFY(open(fourth, "127.0.0.3", setting));
    QCOMPARE(readAnswers(fourth, 1), QList<int>{200});
    QVERIFY2(!isOpen(idle[0]), "the oldest idle connection was not closed");
    QVERIFY(isOpen(idle[1]));
    // All six slots taken: again the oldest idle connection gives way.
    RawClient other;
    QVERIFY(open(other, "127.0.0.4", setting));
    QCOMPARE(readAnswers(other, 1), QList<int>{200});
    QVERIFY2(!isOpen(idle[1]), "the oldest idle connection was not closed");
    // With none idle, a newcomer is refused. (A request and the start of the
    // next in one write: once the answer is back, the server holds the rest.)
    for (RawClient *c : {&idle[2], &fourth, &other}) {
        QVERIFY(c->send(setting + partial));
        QCOMPARE(readAnswers(*c, 1), QList<int>{200});
    }
    // All six are now in the middle of a request, so a newcomer from a new address is refused with
    // 503.
    QCOMPARE(refusal("127.0.0.5"), 503);
}

void TestDirectoryServer::fileLimitSizesTheConnectionSlots()
{
    // Soft 64, hard 128: the server raises the soft limit and keeps
    // (128 - 32) / 2 = 48 slots, so it never runs out of descriptors.
    ServerProcess limited;
    // The server is started under a soft limit of 64 and a hard limit of 128 open files.
    limited.setFileLimit(64, 128);
    QVERIFY2(limited.start({QStringLiteral("--rate-limit"), QStringLiteral("0")},
                           m_db, m_dir.filePath(QStringLiteral("audio"))),
             limited.output().constData());
    // The limits the running process ended up with, read from /proc by its process id.
    QFile limits(QStringLiteral("/proc/%1/limits").arg(limited.pid()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    const QByteArray files = limits.readAll();
    // Soft and hard both 128 show the soft limit was raised to the hard one.
    QVERIFY2(QRegularExpression(QStringLiteral("Max open files +128 +128")).match(QString::fromLatin1(files)).hasMatch(),
             files.constData());
    // The server's own output must report the 48 connection slots.
    QVERIFY2(limited.output().contains("allows 48 connections"), limited.output().constData());

    // 60 clients in the middle of a request, from several addresses: the
    // first 48 hold a slot, the rest are told the server is busy, and so is
    // the next one, at once.
    const QByteArray partial = "GET /API/setting HTTP/1.1\r\n";
    std::vector<std::unique_ptr<RawClient>> busy;
    for (int i = 0; i < 60; ++i) {
        busy.push_back(std::make_unique<RawClient>());
        const QByteArray from = "127.0.1." + QByteArray::number(1 + i % 6);
        QVERIFY(busy.back()->connectTo(limited.port(), from.constData()));
        QVERIFY(busy.back()->send(partial));
    }
    RawClient late;
    // A newcomer after the 60, from an address of its own.
    QVERIFY(late.connectTo(limited.port(), "127.0.0.9"));
    bool closed = false;
    // The latecomer gets only a 503 answer.
    QCOMPARE(answerStatuses(late.readAll(3000, &closed)), QList<int>{503});
    // Once they go, there is room again.
    busy.clear();
    int status = 0;
    // The server notices the closes asynchronously, so the test retries for up to 3 seconds until
    // a request succeeds.
    for (int i = 0; i < 30 && status != 200; ++i) {
        QTest::qWait(100);
        status = api("GET", QStringLiteral("setting"), {}, kKey, limited.port()).status;
    }
    QCOMPARE(status, 200);
}

void TestDirectoryServer::streamIsPacedMp3()
{
    // QTcpSocket is enough here: the stream needs no special socket handling, only timed reads.
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), m_server->port());
    QVERIFY(s.waitForConnected(3000));
    // No key: streams are public audio.
    s.write("GET /stream/9001 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray in;
    QElapsedTimer t;
    t.start();
    // Reads for two seconds or until the server closes, in 100 ms waits.
    while (t.elapsed() < 2000 && s.state() == QAbstractSocket::ConnectedState) {
        s.waitForReadyRead(100);
        in += s.readAll();
    }
    // The time actually spent reading, used for the expected byte count.
    const double seconds = t.elapsed() / 1000.0;
    // abort closes at once instead of waiting to flush.
    s.abort();
    const qsizetype headEnd = in.indexOf("\r\n\r\n");
    QVERIFY(headEnd > 0);
    const QByteArray head = in.left(headEnd).toLower();
    QVERIFY2(head.startsWith("http/1.1 200"), head.constData());
    QVERIFY(head.contains("content-type: audio/mpeg"));
    // No Content-Length: the stream has no announced end.
    QVERIFY(!head.contains("content-length"));
    const QByteArray audio = in.mid(headEnd + 4);
    QVERIFY(audio.size() > 4);
    // An MPEG audio frame starts with 11 set sync bits: 0xFF, then the top three bits of the next
    // byte.
    QCOMPARE(quint8(audio.at(0)), quint8(0xFF));
    QCOMPARE(quint8(audio.at(1)) & 0xE0, 0xE0);

    // 128 kbps = 16000 bytes a second: a one-second burst plus real time.
    const double expected = 16000.0 * (1.0 + seconds);
    QVERIFY2(audio.size() > expected * 0.7 && audio.size() < expected * 1.3,
             qPrintable(QStringLiteral("%1 bytes in %2 s, expected about %3").arg(audio.size()).arg(seconds).arg(expected)));

    // What arrived is real MP3 audio.
    if (!QStandardPaths::findExecutable(QStringLiteral("mpg123")).isEmpty()) {
        QFile f(m_dir.filePath(QStringLiteral("received.mp3")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(audio);
        f.close();
        QByteArray errors;
        // With -t, mpg123 decodes without playing; a non-zero exit fails the test with its error
        // output.
        QVERIFY2(run(QStringLiteral("mpg123"), {QStringLiteral("-q"), QStringLiteral("-t"), f.fileName()}, &errors),
                 errors.constData());
    }
}

void TestDirectoryServer::streamErrors_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error"); // the answer is {"error":"<this>"}
    // Feed 9002 is known but has no audio file, which gives a message of its own.
    QTest::newRow("feed without audio") << QByteArray("GET /stream/9002 HTTP/1.1\r\n\r\n") << 404
                                        << QByteArray("no audio for this feed");
    // An unknown feed, an off-air one and a path that is no number all get the same "no such
    // stream" answer.
    QTest::newRow("unknown feed") << QByteArray("GET /stream/77 HTTP/1.1\r\n\r\n") << 404 << QByteArray("no such stream");
    QTest::newRow("off-air feed") << QByteArray("GET /stream/3 HTTP/1.1\r\n\r\n") << 404 << QByteArray("no such stream");
    QTest::newRow("not a number") << QByteArray("GET /stream/../../etc/passwd HTTP/1.1\r\n\r\n") << 404
                                  << QByteArray("no such stream");
    // Only GET is served on streams.
    QTest::newRow("POST") << QByteArray("POST /stream/9001 HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << 405
                          << QByteArray("use GET");
}

void TestDirectoryServer::streamErrors()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    // Same check as badRequestsAreAnsweredAndSurvived: the status line, then exactly the error
    // body.
    const QByteArray answer = raw(request, 1500);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), answer.left(200).constData());
    QCOMPARE(answer.mid(answer.indexOf("\r\n\r\n") + 4), "{\"error\":\"" + error + "\"}");
}

void TestDirectoryServer::importRejectsBadCatalogueAndKeepsData()
{
    QFile bad(m_dir.filePath(QStringLiteral("bad.json")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // The second feed's latitude is text, which the import must reject.
    bad.write(R"({"countries":[{"name":"X","states":[{"name":"Y","counties":[{"name":"Z","feeds":[
              {"title":"ok","type":"Police","latitude":"1","longitude":"2"},
              {"title":"bad","type":"Police","latitude":"north","longitude":"2"}]}]}]}]})");
    bad.close();
    QByteArray errors;
    // The import runs against the live storage of the shared server and must fail.
    QVERIFY(!run(QStringLiteral(TALVEX_DIRECTORY_BIN),
                 {QStringLiteral("--db"), m_db, QStringLiteral("--import"),
                  bad.fileName()},
                 &errors));
    // The error names the array position of the bad feed and its bad field.
    QVERIFY2(errors.contains("feeds[1]") && errors.contains("latitude"), errors.constData());
    // The running server still has the whole catalogue.
    QCOMPARE(array("GET", QStringLiteral("countrylist/")).size(), 3);
}

void TestDirectoryServer::healthCheckNeedsNoKey_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer"); // status line ... body
    // Each answer column holds three status digits and a space, then the exact body.
    QTest::newRow("no key") << QByteArray("GET /healthz HTTP/1.1\r\n\r\n") << QByteArray("200 {\"status\":\"ok\"}");
    QTest::newRow("wrong key ignored") << QByteArray("GET /healthz HTTP/1.1\r\nTX-API-KEY: x\r\n\r\n")
                                       << QByteArray("200 {\"status\":\"ok\"}");
    // POST is refused with 405, and a path below /healthz is unknown.
    QTest::newRow("POST") << QByteArray("POST /healthz HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                          << QByteArray("405 {\"error\":\"use GET\"}");
    QTest::newRow("below it") << QByteArray("GET /healthz/x HTTP/1.1\r\n\r\n") << QByteArray("404 {\"error\":\"not found\"}");
}

void TestDirectoryServer::healthCheckNeedsNoKey()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    const QByteArray in = raw(request, 1500);
    // left(4) is the status and its space; mid(4) is the body expected after the blank line.
    QVERIFY2(in.startsWith("HTTP/1.1 " + answer.left(4)), in.left(200).constData());
    QCOMPARE(in.mid(in.indexOf("\r\n\r\n") + 4), answer.mid(4));
}

// No GUI is needed; a core application supplies the event loop for the network manager.
QTEST_GUILESS_MAIN(TestDirectoryServer)
#include "tst_directoryserver.moc"
