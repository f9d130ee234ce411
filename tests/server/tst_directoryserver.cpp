// Drives the real talvex-directory process over loopback HTTP: the nine API
// endpoints, the key check, form parsing, limits, hostile clients, the MP3
// stream, the health check and several instances on one catalogue.
//
// The same tests run against either storage: SQLite by default, PostgreSQL
// (a throwaway server of the test's own) when TALVEX_TEST_STORAGE is
// "postgresql".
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

const QByteArray kKey = "test-key-0123456789abcdef";

struct Reply
{
    int status = 0;
    QByteArray body;
    QJsonValue json;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QHash<QByteArray, QByteArray> headers;
};

// A running server process on 127.0.0.1 with a port of its own choosing.
class ServerProcess
{
public:
    // Starts the server under this open-file limit.
    void setFileLimit(rlim_t soft, rlim_t hard)
    {
        m_process.setChildProcessModifier([soft, hard] {
            const struct rlimit limit = {soft, hard};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    }
    bool start(const QStringList &extraArgs, const QString &db, const QString &audioDir)
    {
        m_process.setProgram(QStringLiteral(TALVEX_DIRECTORY_BIN));
        QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), db,
                         QStringLiteral("--audio-dir"), audioDir};
        m_process.setArguments(args + extraArgs);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALVEX_API_KEY"), QString::fromLatin1(kKey));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels); // start-up notes come on stderr
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        const QRegularExpression re(QStringLiteral("listening on \\S+ \\(port (\\d+)\\)"));
        while (t.elapsed() < 10000) {
            m_process.waitForReadyRead(200);
            m_output += m_process.readAllStandardOutput();
            const auto m = re.match(QString::fromUtf8(m_output));
            if (m.hasMatch()) {
                m_port = quint16(m.captured(1).toUInt());
                return true;
            }
            if (m_process.state() != QProcess::Running)
                return false;
        }
        return false;
    }
    ~ServerProcess()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QByteArray output() { return m_output + m_process.readAllStandardError(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

// A bare TCP client for what QTcpSocket does not offer: a chosen loopback
// source address (any of 127.0.0.0/8 reaches the server, and the server
// tells them apart), small socket buffers, shutting down only the sending
// side, and not reading at all.
class RawClient
{
public:
    RawClient() = default;
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool connectTo(quint16 port, const char *from = "127.0.0.1", int bufferBytes = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        if (bufferBytes > 0) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        }
        sockaddr_in source = {};
        source.sin_family = AF_INET;
        sockaddr_in server = {};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 || ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr) != 1
            || ::bind(m_fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0
            || ::connect(m_fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0)
            return false;
        return ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK) == 0;
    }

    // Sends what the server takes within `ms`; returns how much that was.
    qint64 send(const char *data, qint64 size, int ms = 3000)
    {
        qint64 sent = 0;
        QElapsedTimer t;
        t.start();
        while (sent < size && t.elapsed() < ms) {
            const ssize_t n = ::send(m_fd, data + sent, size_t(size - sent), MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            else
                waitFor(POLLOUT, 50);
        }
        return sent;
    }
    bool send(const QByteArray &bytes) { return send(bytes.constData(), bytes.size()) == bytes.size(); }
    void shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

    // Waits up to `ms` for bytes and appends them to `in`; false once the
    // server has closed (or reset) the connection.
    bool read(QByteArray *in, int ms)
    {
        if (!waitFor(POLLIN, ms))
            return true;
        char chunk[65536];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0)
            in->append(chunk, n);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
    }
    // Everything until the server closes, within `ms`; `closed` says whether it did.
    QByteArray readAll(int ms, bool *closed)
    {
        QByteArray in;
        QElapsedTimer t;
        t.start();
        *closed = false;
        while (t.elapsed() < ms && !*closed)
            *closed = !read(&in, 50);
        return in;
    }
    bool waitFor(short events, int ms)
    {
        pollfd p = {m_fd, events, 0};
        return ::poll(&p, 1, ms) > 0;
    }

private:
    int m_fd = -1;
};

// The statuses of the whole answers at the start of `in`, in order.
QList<int> answerStatuses(const QByteArray &in)
{
    QList<int> statuses;
    qsizetype at = 0;
    while (in.mid(at, 9) == "HTTP/1.1 ") {
        const qsizetype headEnd = in.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            break;
        const QByteArray head = in.mid(at, headEnd - at).toLower();
        const qsizetype field = head.indexOf("\r\ncontent-length:");
        const qsizetype valueAt = field + 17;
        const qint64 length = field < 0 ? 0 : head.mid(valueAt, head.indexOf('\r', valueAt) - valueAt).trimmed().toLongLong();
        if (in.size() < headEnd + 4 + length)
            break;
        statuses.append(in.mid(at + 9, 3).toInt());
        at = headEnd + 4 + length;
    }
    return statuses;
}

// Reads answers from `c` until `count` have arrived, the server closes or
// `ms` pass.
QList<int> readAnswers(RawClient &c, qsizetype count, int ms = 3000)
{
    QByteArray in;
    QElapsedTimer t;
    t.start();
    while (answerStatuses(in).size() < count && t.elapsed() < ms && c.read(&in, 50)) {
    }
    return answerStatuses(in);
}

double greatCircleKm(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double rad = M_PI / 180.0;
    const double s1 = std::sin((lat2 - lat1) * rad / 2), s2 = std::sin((lon2 - lon1) * rad / 2);
    const double a = s1 * s1 + std::cos(lat1 * rad) * std::cos(lat2 * rad) * s2 * s2;
    return 2 * 6371.0 * std::asin(std::sqrt(a));
}

QJsonObject feedJson(int id, const QString &title, double lat, double lon, int listeners, bool live = true)
{
    return QJsonObject{{QStringLiteral("id"), QString::number(id)},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("type"), QStringLiteral("Police")},
                       {QStringLiteral("latitude"), QString::number(lat, 'f', 6)},
                       {QStringLiteral("longitude"), QString::number(lon, 'f', 6)},
                       {QStringLiteral("listeners"), QString::number(listeners)},
                       {QStringLiteral("live"), live}};
}

QJsonObject place(int id, const QString &name, const char *childKey, const QJsonArray &children)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
                       {QLatin1String(childKey), children}};
}

// Testland: two small counties and one with 150 feeds (for the Top 100 cap);
// Otherland: three feeds at known positions, 9001 with audio; Emptyland.
QByteArray testCatalogue()
{
    QJsonArray bulk;
    for (int i = 0; i < 150; ++i)
        bulk.append(feedJson(1000 + i, QStringLiteral("Bulk %1").arg(i), 1.0 + i * 0.01, 0.0, (i * 37) % 1000));
    const QJsonArray alpha{feedJson(1, QStringLiteral("Alpha Police"), -5, -5, 10),
                           feedJson(2, QStringLiteral("Alpha Fire \"Ch 2\""), -5.1, -5, 20),
                           feedJson(3, QStringLiteral("Alpha Off Air"), -5.2, -5, 99999, false)};
    const QJsonArray other{feedJson(9001, QStringLiteral("Other One"), 10, 10, 5),
                           feedJson(9002, QStringLiteral("Other Two"), 10.5, 10, 6),
                           feedJson(9003, QStringLiteral("Other Three"), 11, 10, 7)};
    const QJsonArray countries{
        place(1, QStringLiteral("Testland"), "states",
              {place(10, QStringLiteral("North"), "counties",
                     {place(100, QStringLiteral("Alpha"), "feeds", alpha),
                      place(101, QStringLiteral("B\u00e9ta County"), "feeds", {})}),
               place(11, QStringLiteral("South"), "counties", {place(110, QStringLiteral("Gamma"), "feeds", bulk)})}),
        place(2, QStringLiteral("Otherland"), "states",
              {place(20, QStringLiteral("East"), "counties", {place(200, QStringLiteral("Delta"), "feeds", other)})}),
        place(3, QStringLiteral("Emptyland"), "states", {})};
    const QJsonObject root{{QStringLiteral("settings"),
                            QJsonObject{{QStringLiteral("show_after"), QStringLiteral("0")},
                                        {QStringLiteral("review_on"), QStringLiteral("1")}}},
                           {QStringLiteral("countries"), countries}};
    return QJsonDocument(root).toJson();
}

bool run(const QString &program, const QStringList &args, QByteArray *errors = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (errors)
        *errors = p.readAllStandardError() + p.readAllStandardOutput();
    return ok;
}

} // namespace

class TestDirectoryServer : public QObject
{
    Q_OBJECT

private:
    Reply api(const QByteArray &method, const QString &endpoint, const QByteArray &body = {},
              const QByteArray &key = kKey, quint16 port = 0);
    // Sends raw bytes and reads until the server closes or `ms` pass.
    QByteArray raw(const QByteArray &bytes, int ms = 3000, quint16 port = 0);
    QJsonArray array(const QByteArray &method, const QString &endpoint, const QByteArray &body = {});

    static bool usePostgres() { return qEnvironmentVariable("TALVEX_TEST_STORAGE") == QLatin1String("postgresql"); }
    // A new storage of the kind under test with the test catalogue in it.
    QString freshStorage(const QString &name, bool postgres);

    QTemporaryDir m_dir;
    PostgresCluster m_cluster;
    QString m_db; // the storage location of m_server
    std::unique_ptr<ServerProcess> m_server;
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
    void badCommandLinesAreRefused_data();
    void badCommandLinesAreRefused();
    void feedsPointAtIcecastMounts();
    void healthCheckNeedsNoKey_data();
    void healthCheckNeedsNoKey();
    void storagesAnswerByteForByte();
    void instancesShareOneCatalogue();
    void databaseRestartIsAnsweredAndSurvived();
    void schemaStepsAreRecorded();
};

Reply TestDirectoryServer::api(const QByteArray &method, const QString &endpoint, const QByteArray &body,
                               const QByteArray &key, quint16 port)
{
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/API/%2")
                                 .arg(port ? port : m_server->port())
                                 .arg(endpoint)));
    if (!key.isNull())
        req.setRawHeader("TX-API-KEY", key);
    req.setTransferTimeout(5000);
    QNetworkReply *reply;
    if (method == "POST") {
        req.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
        reply = m_nam.post(req, body);
    } else {
        reply = m_nam.sendCustomRequest(req, method, body);
    }
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Reply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    for (const auto &h : reply->rawHeaderPairs())
        r.headers.insert(h.first.toLower(), h.second);
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &pe);
    if (pe.error == QJsonParseError::NoError)
        r.json = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    reply->deleteLater();
    return r;
}

QByteArray TestDirectoryServer::raw(const QByteArray &bytes, int ms, quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port ? port : m_server->port());
    if (!s.waitForConnected(3000))
        return {};
    s.write(bytes);
    QByteArray in;
    QElapsedTimer t;
    t.start();
    // Until the server closes or one whole answer with a length has arrived.
    const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)"),
                                    QRegularExpression::CaseInsensitiveOption);
    while (t.elapsed() < ms && s.state() == QAbstractSocket::ConnectedState) {
        s.waitForReadyRead(100);
        in += s.readAll();
        const qsizetype headEnd = in.indexOf("\r\n\r\n");
        const auto m = length.match(QString::fromLatin1(in.left(headEnd)));
        if (headEnd > 0 && m.hasMatch() && in.size() >= headEnd + 4 + m.captured(1).toLongLong())
            break;
    }
    return in + s.readAll();
}

QJsonArray TestDirectoryServer::array(const QByteArray &method, const QString &endpoint, const QByteArray &body)
{
    const Reply r = api(method, endpoint, body);
    if (r.status != 200 || !r.json.isArray())
        qWarning() << endpoint << r.status << r.body.left(200);
    return r.json.toArray();
}

void TestDirectoryServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile cat(m_dir.filePath(QStringLiteral("catalogue.json")));
    QVERIFY(cat.open(QIODevice::WriteOnly));
    cat.write(testCatalogue());
    cat.close();

    // Three seconds of tone through sox and lame at 128 kbps CBR: the audio of feed 9001.
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("lame")).isEmpty())
        QSKIP("sox and lame are needed (tools/install-deps.sh)");
    const QString wav = m_dir.filePath(QStringLiteral("tone.wav"));
    QDir().mkpath(m_dir.filePath(QStringLiteral("audio")));
    QVERIFY(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                        QStringLiteral("-c"), QStringLiteral("2"), wav, QStringLiteral("synth"),
                                        QStringLiteral("3"), QStringLiteral("sine"), QStringLiteral("440")}));
    QVERIFY(run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"),
                                         QStringLiteral("--cbr"), wav,
                                         m_dir.filePath(QStringLiteral("audio/feed-9001.mp3"))}));

    QString db = m_dir.filePath(QStringLiteral("directory.db"));
    if (usePostgres()) {
        QString error;
        QVERIFY2(m_cluster.start(&error), qPrintable(error));
        db = m_cluster.createDatabase(QStringLiteral("directory"), &error);
        QVERIFY2(!db.isEmpty(), qPrintable(error));
    }
    m_db = db;
    QByteArray errors;
    QVERIFY2(run(QStringLiteral(TALVEX_DIRECTORY_BIN),
                 {QStringLiteral("--db"), db, QStringLiteral("--import"), cat.fileName()}, &errors),
             errors.constData());
    m_server = std::make_unique<ServerProcess>();
    QVERIFY2(m_server->start({QStringLiteral("--rate-limit"), QStringLiteral("0")}, db,
                             m_dir.filePath(QStringLiteral("audio"))),
             m_server->output().constData());
}

void TestDirectoryServer::cleanupTestCase()
{
    if (m_server)
        QVERIFY2(m_server->isRunning(), "the server died during the tests");
    m_server.reset();
    m_cluster.stop();
}

void TestDirectoryServer::answersHaveTheirShape_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("keys");
    const QStringList feedKeys{QStringLiteral("feedId"), QStringLiteral("feedLatitude"),
                               QStringLiteral("feedListeners"), QStringLiteral("feedLocation"),
                               QStringLiteral("feedLongitude"), QStringLiteral("feedTitle"),
                               QStringLiteral("feedType"), QStringLiteral("feedUrl"),
                               QStringLiteral("feedBackLocation")};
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
    QCOMPARE(r.status, 200);
    QVERIFY(r.header("content-type").startsWith("application/json"));
    QVERIFY2(r.json.isArray(), r.body.constData());
    const QJsonArray a = r.json.toArray();
    QVERIFY(!a.isEmpty());
    keys.sort();
    for (const QJsonValue &v : a) {
        QVERIFY(v.isObject());
        const QJsonObject o = v.toObject();
        QStringList got = o.keys();
        got.sort();
        QCOMPARE(got, keys);
        for (const QJsonValue &field : o)
            QVERIFY2(field.isString() && !field.toString().isEmpty(), QJsonDocument(o).toJson().constData());
    }
    if (keys.contains(QStringLiteral("feedUrl"))) {
        const QString url = a.first().toObject().value(QStringLiteral("feedUrl")).toString();
        QCOMPARE(url, QStringLiteral("http://127.0.0.1:%1/stream/%2")
                          .arg(m_server->port())
                          .arg(a.first().toObject().value(QStringLiteral("feedId")).toString()));
    }
}

void TestDirectoryServer::settingsComeFromTheCatalogue()
{
    const Reply r = api("GET", QStringLiteral("setting"));
    QCOMPARE(r.status, 200);
    const QJsonArray info = r.json.toObject().value(QStringLiteral("info")).toArray();
    QCOMPARE(info.size(), 1);
    QCOMPARE(info.first().toObject(), (QJsonObject{{QStringLiteral("show_after"), QStringLiteral("0")},
                                                   {QStringLiteral("review_on"), QStringLiteral("1")}}));

    // Live counts: off-air feeds are not counted, countries without feeds are left out.
    const QJsonArray counts = array("GET", QStringLiteral("livefeedcount/"));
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
    const QList<QPair<QByteArray, QString>> endpoints{
        {"GET", QStringLiteral("livefeedcount/")}, {"GET", QStringLiteral("setting")},
        {"GET", QStringLiteral("top100feed/")},    {"GET", QStringLiteral("countrylist/")},
        {"POST", QStringLiteral("statelist/")},    {"POST", QStringLiteral("countylist/")},
        {"POST", QStringLiteral("browseCountyFeed")}, {"POST", QStringLiteral("livelocalfeed/")},
        {"POST", QStringLiteral("saveListener")}};
    for (const auto &e : endpoints) {
        QTest::addRow("%s no key", qPrintable(e.second)) << e.first << e.second << QByteArray();
        QTest::addRow("%s wrong key", qPrintable(e.second)) << e.first << e.second << QByteArray("wrong");
    }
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
    const Reply r = api(method, endpoint, "feedId=1001&countryId=1", key);
    QCOMPARE(r.status, 401);
    QVERIFY(r.json.toObject().value(QStringLiteral("error")).isString());
}

void TestDirectoryServer::formParametersSelectPlaces_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");
    const QStringList north{QStringLiteral("North"), QStringLiteral("South")};
    QTest::newRow("plain") << QStringLiteral("statelist/") << QByteArray("countryId=1") << north;
    QTest::newRow("escaped digit") << QStringLiteral("statelist/") << QByteArray("countryId=%31") << north;
    QTest::newRow("escaped key") << QStringLiteral("statelist/") << QByteArray("country%49d=1") << north;
    QTest::newRow("extra keys ignored") << QStringLiteral("statelist/") << QByteArray("a=b&countryId=1&z=%20")
                                        << north;
    QTest::newRow("unknown id") << QStringLiteral("statelist/") << QByteArray("countryId=999") << QStringList();
    QTest::newRow("country without states") << QStringLiteral("statelist/") << QByteArray("countryId=3")
                                            << QStringList();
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
    QTest::newRow("fraction") << QStringLiteral("statelist/") << QByteArray("countryId=1.5") << QStringList();
    QTest::newRow("hex") << QStringLiteral("statelist/") << QByteArray("countryId=0x1") << QStringList();
    QTest::newRow("beyond 64 bits") << QStringLiteral("statelist/") << QByteArray("countryId=99999999999999999999")
                                    << QStringList();
    QTest::newRow("empty id") << QStringLiteral("statelist/") << QByteArray("countryId=") << QStringList();
    QTest::newRow("utf-8 name") << QStringLiteral("countylist/") << QByteArray("stateId=10")
                                << QStringList{QStringLiteral("Alpha"), QStringLiteral("B\u00e9ta County")};
    QTest::newRow("empty county") << QStringLiteral("browseCountyFeed") << QByteArray("countyId=101")
                                  << QStringList();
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
    const Reply r = api("POST", endpoint, body);
    QCOMPARE(r.status, 200);
    QVERIFY2(r.json.isArray(), r.body.constData());
    QStringList got;
    for (const QJsonValue &v : r.json.toArray()) {
        const QJsonObject o = v.toObject();
        for (const char *key : {"stateName", "countyName", "feedTitle"}) {
            if (o.contains(QLatin1String(key)))
                got.append(o.value(QLatin1String(key)).toString());
        }
    }
    QCOMPARE(got, names);
}

void TestDirectoryServer::badFormsGetClearErrors_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("broken escape") << QStringLiteral("statelist/") << QByteArray("countryId=%zz");
    QTest::newRow("cut escape") << QStringLiteral("countylist/") << QByteArray("stateId=1%2");
    QTest::newRow("not utf-8") << QStringLiteral("statelist/") << QByteArray("countryId=%ff%fe");
    QTest::newRow("missing parameter") << QStringLiteral("browseCountyFeed") << QByteArray("county=100");
    QTest::newRow("empty body") << QStringLiteral("saveListener") << QByteArray();
    QTest::newRow("latitude text") << QStringLiteral("livelocalfeed/") << QByteArray("latitudes=abc&longitudes=1");
    QTest::newRow("latitude out of range") << QStringLiteral("livelocalfeed/")
                                           << QByteArray("latitudes=91&longitudes=1");
    QTest::newRow("longitude nan") << QStringLiteral("livelocalfeed/")
                                   << QByteArray("latitudes=1&longitudes=nan");
    QTest::newRow("longitude missing") << QStringLiteral("livelocalfeed/") << QByteArray("latitudes=1");
    QTest::newRow("binary") << QStringLiteral("statelist/") << QByteArray("\x00\x01=\x02&&&==", 9);
}

void TestDirectoryServer::badFormsGetClearErrors()
{
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, body);
    const Reply r = api("POST", endpoint, body);
    if (r.status == 200) {
        // Only a harmless body may pass, and then it must select nothing.
        QCOMPARE(r.json.toArray().size(), 0);
        return;
    }
    QCOMPARE(r.status, 400);
    QVERIFY2(!r.json.toObject().value(QStringLiteral("error")).toString().isEmpty(), r.body.constData());
}

void TestDirectoryServer::localFeedsAreNearestFirst()
{
    const double lat = 10.4, lon = 10.0;
    // The client formats coordinates as shortest round-trip text, e.g. 5e-05.
    const QJsonArray a = array("POST", QStringLiteral("livelocalfeed/"), "latitudes=10.4&longitudes=10.0");
    QCOMPARE(a.size(), 50);
    QStringList firstIds;
    double previous = -1;
    for (const QJsonValue &v : a) {
        const QJsonObject o = v.toObject();
        const double d = greatCircleKm(lat, lon, o.value(QStringLiteral("feedLatitude")).toString().toDouble(),
                                       o.value(QStringLiteral("feedLongitude")).toString().toDouble());
        QVERIFY2(d >= previous - 1e-9, qPrintable(o.value(QStringLiteral("feedId")).toString()));
        previous = d;
        if (firstIds.size() < 3)
            firstIds.append(o.value(QStringLiteral("feedId")).toString());
    }
    QCOMPARE(firstIds, (QStringList{QStringLiteral("9002"), QStringLiteral("9001"), QStringLiteral("9003")}));
    // Off-air feeds are never offered as nearby, however close.
    const QJsonArray nearAlpha = array("POST", QStringLiteral("livelocalfeed/"), "latitudes=-5.2&longitudes=-5");
    for (const QJsonValue &v : nearAlpha)
        QVERIFY(v.toObject().value(QStringLiteral("feedId")).toString() != QStringLiteral("3"));
    QCOMPARE(nearAlpha.first().toObject().value(QStringLiteral("feedId")).toString(), QStringLiteral("2"));
    // Exponent notation and the far side of the date line parse too.
    QCOMPARE(array("POST", QStringLiteral("livelocalfeed/"), "latitudes=5e-05&longitudes=-179.5").size(), 50);
}

void TestDirectoryServer::topHundredIsCappedAndOrdered()
{
    const QJsonArray a = array("GET", QStringLiteral("top100feed/"));
    QCOMPARE(a.size(), 100); // 155 live feeds in the catalogue
    qint64 previous = std::numeric_limits<qint64>::max();
    QSet<QString> ids;
    for (const QJsonValue &v : a) {
        const QJsonObject o = v.toObject();
        const qint64 listeners = o.value(QStringLiteral("feedListeners")).toString().toLongLong();
        QVERIFY(listeners <= previous);
        previous = listeners;
        ids.insert(o.value(QStringLiteral("feedId")).toString());
    }
    QCOMPARE(ids.size(), 100);
    QVERIFY2(!ids.contains(QStringLiteral("3")), "an off-air feed is in the Top 100");
    // (i * 37) % 1000 peaks at 999 for i = 27.
    QCOMPARE(a.first().toObject().value(QStringLiteral("feedId")).toString(), QStringLiteral("1027"));
}

void TestDirectoryServer::listenerReportsAddOne()
{
    auto listenersOf = [this](const QString &id) {
        for (const QJsonValue &v : array("POST", QStringLiteral("browseCountyFeed"), "countyId=200")) {
            if (v.toObject().value(QStringLiteral("feedId")).toString() == id)
                return v.toObject().value(QStringLiteral("feedListeners")).toString().toLongLong();
        }
        return qint64(-1);
    };
    const QJsonArray before = array("POST", QStringLiteral("browseCountyFeed"), "countyId=200");
    const qint64 start = listenersOf(QStringLiteral("9003"));
    QCOMPARE(start, 7);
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
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        const QJsonObject b = before.at(i).toObject(), a = after.at(i).toObject();
        const qint64 added = a.value(QStringLiteral("feedId")).toString() == QStringLiteral("9003") ? 3 : 0;
        QCOMPARE(a.value(QStringLiteral("feedListeners")).toString().toLongLong(),
                 b.value(QStringLiteral("feedListeners")).toString().toLongLong() + added);
    }
}

void TestDirectoryServer::badRequestsAreAnsweredAndSurvived_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    const QByteArray key = "TX-API-KEY: " + kKey + "\r\n";
    QTest::newRow("unknown path") << QByteArray("GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n") << 404;
    QTest::newRow("unknown endpoint") << QByteArray("GET /API/secret HTTP/1.1\r\n" + key + "\r\n") << 404;
    QTest::newRow("no trailing slash") << QByteArray("GET /API/countrylist HTTP/1.1\r\n" + key + "\r\n") << 404;
    QTest::newRow("case matters") << QByteArray("POST /API/browsecountyfeed HTTP/1.1\r\n" + key + "\r\n") << 404;
    QTest::newRow("POST to GET endpoint") << QByteArray("POST /API/top100feed/ HTTP/1.1\r\n" + key
                                                        + "Content-Length: 0\r\n\r\n")
                                          << 405;
    QTest::newRow("GET to POST endpoint") << QByteArray("GET /API/saveListener HTTP/1.1\r\n" + key + "\r\n") << 405;
    QTest::newRow("DELETE") << QByteArray("DELETE /API/countrylist/ HTTP/1.1\r\n" + key + "\r\n") << 405;
    QTest::newRow("garbage line") << QByteArray("\x01\x02\x03 hello\r\n\r\n") << 400;
    QTest::newRow("no path") << QByteArray("GET HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("bad header") << QByteArray("GET /API/setting HTTP/1.1\r\nno colon here\r\n\r\n") << 400;
    QTest::newRow("bad length") << QByteArray("POST /API/statelist/ HTTP/1.1\r\n" + key
                                              + "Content-Length: -5\r\n\r\n")
                                << 400;
    QTest::newRow("chunked") << QByteArray("POST /API/statelist/ HTTP/1.1\r\n" + key
                                           + "Transfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n")
                             << 501;
    QTest::newRow("huge head") << QByteArray("GET /API/setting HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n")
                               << 431;
    QTest::newRow("old protocol") << QByteArray("GET /API/setting HTTP/2.0\r\n\r\n") << 505;
    QTest::newRow("wrong content type") << QByteArray("POST /API/statelist/ HTTP/1.1\r\n" + key
                                                      + "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}")
                                        << 415;
}

void TestDirectoryServer::badRequestsAreAnsweredAndSurvived()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    const QByteArray answer = raw(request, 1500);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), answer.left(200).constData());
    const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    QVERIFY2(QJsonDocument::fromJson(body).object().contains(QStringLiteral("error")), body.constData());
    // The server carries on.
    QCOMPARE(api("GET", QStringLiteral("countrylist/")).status, 200);
}

void TestDirectoryServer::oversizedBodyGets413()
{
    const QByteArray body(1024 * 1024, 'a');
    QByteArray request = "POST /API/statelist/ HTTP/1.1\r\nHost: 127.0.0.1\r\nTX-API-KEY: " + kKey
        + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const QByteArray answer = raw(request, 3000);
    QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.left(200).constData());
    // Through an ordinary client as well, and the server stays up.
    QCOMPARE(api("POST", QStringLiteral("statelist/"), "countryId=1&pad=" + body).status, 413);
    QCOMPARE(api("POST", QStringLiteral("statelist/"), "countryId=1").status, 200);
}

void TestDirectoryServer::rateLimitAnswers429()
{
    ServerProcess limited;
    QVERIFY2(limited.start({QStringLiteral("--rate-limit"), QStringLiteral("1"), QStringLiteral("--rate-burst"),
                            QStringLiteral("3")},
                           m_db, m_dir.filePath(QStringLiteral("audio"))),
             limited.output().constData());
    QList<int> statuses;
    for (int i = 0; i < 5; ++i)
        statuses.append(api("GET", QStringLiteral("setting"), {}, kKey, limited.port()).status);
    QCOMPARE(statuses.mid(0, 3), (QList<int>{200, 200, 200}));
    QVERIFY(statuses.mid(3).contains(429));
    const Reply r = api("GET", QStringLiteral("setting"), {}, kKey, limited.port());
    QCOMPARE(r.status, 429);
    QCOMPARE(r.header("retry-after"), QByteArray("1"));
    // Wrong keys are limited as well, so keys cannot be guessed quickly, and
    // so are unknown paths.
    QCOMPARE(api("GET", QStringLiteral("setting"), {}, "guess", limited.port()).status, 429);
    QVERIFY(raw("GET /nothing HTTP/1.1\r\n\r\n", 1500, limited.port()).startsWith("HTTP/1.1 429 "));
    // A load balancer's probes come from the address of all the clients it
    // forwards: they are never refused for the rate.
    for (int i = 0; i < 5; ++i)
        QVERIFY(raw("GET /healthz HTTP/1.1\r\n\r\n", 1500, limited.port()).startsWith("HTTP/1.1 200 "));
}

void TestDirectoryServer::completeRequestsAreAnswered_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("halfClose"); // the client shuts down its sending side at once
    QTest::addColumn<QList<int>>("statuses");
    const QByteArray key = "TX-API-KEY: " + kKey;
    const QByteArray setting = "GET /API/setting HTTP/1.1\r\n" + key + "\r\n\r\n";
    const QByteArray states = "POST /API/statelist/ HTTP/1.1\r\n" + key + "\r\nContent-Length: 11\r\n\r\ncountryId=1";
    QTest::newRow("bare LF") << "GET /API/setting HTTP/1.1\n" + key + "\n\n" << false << QList<int>{200};
    QTest::newRow("bare LF with a body") << "POST /API/statelist/ HTTP/1.1\n" + key + "\nContent-Length: 11\n\ncountryId=1"
                                         << false << QList<int>{200};
    QTest::newRow("mixed line ends") << "GET /API/setting HTTP/1.1\r\n" + key + "\n\r\n" << false << QList<int>{200};
    QTest::newRow("empty line first") << "\r\n" + setting << false << QList<int>{200};
    QTest::newRow("one, then FIN") << setting << true << QList<int>{200};
    QTest::newRow("three pipelined, then FIN") << setting + "GET /nothing HTTP/1.1\r\n\r\n" + states << true
                                               << QList<int>{200, 404, 200};
    QTest::newRow("bare LF, then FIN") << "GET /API/setting HTTP/1.1\n" + key + "\n\n" << true << QList<int>{200};
    QTest::newRow("incomplete last one, then FIN") << setting + "GET /API/countrylist/ HTTP/1.1\r\nTX-" << true
                                                   << QList<int>{200};
}

void TestDirectoryServer::completeRequestsAreAnswered()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, halfClose);
    QFETCH(QList<int>, statuses);
    RawClient c;
    QVERIFY(c.connectTo(m_server->port()));
    QVERIFY(c.send(bytes));
    if (halfClose) {
        c.shutdownWrite();
        bool closed = false;
        const QByteArray in = c.readAll(3000, &closed);
        QCOMPARE(answerStatuses(in), statuses);
        QVERIFY2(closed, "the server kept the connection open after the client had finished");
    } else {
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
    const qint64 buffers = sysctlMax("/proc/sys/net/ipv4/tcp_rmem") + sysctlMax("/proc/sys/net/ipv4/tcp_wmem");
    QVERIFY(buffers > 0);
    const qint64 offered = buffers + 8 * 1024 * 1024;

    // Requests about as long as their 404 answers: whatever the server has
    // taken, it owes about as much back.
    const QByteArray request = "GET /x HTTP/1.1\r\nHost: t\r\nX-Pad: " + QByteArray(140, 'a') + "\r\n\r\n";
    QByteArray block;
    while (block.size() < 256 * 1024)
        block += request;
    RawClient c;
    QVERIFY(c.connectTo(m_server->port(), "127.0.0.1", 32 * 1024));
    qint64 sent = 0;
    QElapsedTimer t;
    t.start();
    // Send without reading until the server stops taking requests (nothing
    // goes for a second) or all was offered.
    while (sent < offered && t.elapsed() < 30000) {
        const qint64 n = c.send(block.constData(), qMin<qint64>(block.size(), offered - sent), 1000);
        sent += n;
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
    while (answers < requests && t.elapsed() < 30000 && c.read(&in, 100)) {
        for (qsizetype i; (i = in.indexOf("HTTP/1.1 ", next)) >= 0 && i + 13 <= in.size(); next = i + 9) {
            ++answers;
            others += in.mid(i + 9, 4) != "404 " ? 1 : 0;
        }
        if (next > 1024 * 1024) {
            in.remove(0, next);
            next = 0;
        }
    }
    QCOMPARE(others, qint64(0));
    QCOMPARE(answers, requests);
    QCOMPARE(api("GET", QStringLiteral("countrylist/")).status, 200);
}

void TestDirectoryServer::connectionsAreCappedPerAddress()
{
    ServerProcess capped;
    QVERIFY2(capped.start({QStringLiteral("--rate-limit"), QStringLiteral("0"), QStringLiteral("--max-connections"),
                           QStringLiteral("6"), QStringLiteral("--max-connections-per-client"), QStringLiteral("3")},
                          m_db, m_dir.filePath(QStringLiteral("audio"))),
             capped.output().constData());
    const QByteArray setting = "GET /API/setting HTTP/1.1\r\nTX-API-KEY: " + kKey + "\r\n\r\n";
    const QByteArray partial = "GET /API/setting HTTP/1.1\r\n";
    auto open = [&](RawClient &c, const char *from, const QByteArray &bytes) {
        return c.connectTo(capped.port(), from) && c.send(bytes);
    };
    auto refusal = [&](const char *from) {
        RawClient c;
        bool closed = false;
        const QByteArray in = open(c, from, setting) ? c.readAll(3000, &closed) : QByteArray();
        return closed ? answerStatuses(in).value(0) : -1;
    };
    auto isOpen = [](RawClient &c) {
        QByteArray in;
        return c.read(&in, 100);
    };

    // One address in the middle of three requests holds all it may...
    RawClient busy[3];
    for (RawClient &c : busy)
        QVERIFY(open(c, "127.0.0.2", partial));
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
    QCOMPARE(refusal("127.0.0.5"), 503);
}

void TestDirectoryServer::fileLimitSizesTheConnectionSlots()
{
    // Soft 64, hard 128: the server raises the soft limit and keeps
    // (128 - 32) / 2 = 48 slots, so it never runs out of descriptors.
    ServerProcess limited;
    limited.setFileLimit(64, 128);
    QVERIFY2(limited.start({QStringLiteral("--rate-limit"), QStringLiteral("0")},
                           m_db, m_dir.filePath(QStringLiteral("audio"))),
             limited.output().constData());
    QFile limits(QStringLiteral("/proc/%1/limits").arg(limited.pid()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    const QByteArray files = limits.readAll();
    QVERIFY2(QRegularExpression(QStringLiteral("Max open files +128 +128")).match(QString::fromLatin1(files)).hasMatch(),
             files.constData());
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
    QVERIFY(late.connectTo(limited.port(), "127.0.0.9"));
    bool closed = false;
    QCOMPARE(answerStatuses(late.readAll(3000, &closed)), QList<int>{503});
    // Once they go, there is room again.
    busy.clear();
    int status = 0;
    for (int i = 0; i < 30 && status != 200; ++i) {
        QTest::qWait(100);
        status = api("GET", QStringLiteral("setting"), {}, kKey, limited.port()).status;
    }
    QCOMPARE(status, 200);
}

void TestDirectoryServer::streamIsPacedMp3()
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), m_server->port());
    QVERIFY(s.waitForConnected(3000));
    // No key: streams are public audio.
    s.write("GET /stream/9001 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray in;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2000 && s.state() == QAbstractSocket::ConnectedState) {
        s.waitForReadyRead(100);
        in += s.readAll();
    }
    const double seconds = t.elapsed() / 1000.0;
    s.abort();
    const qsizetype headEnd = in.indexOf("\r\n\r\n");
    QVERIFY(headEnd > 0);
    const QByteArray head = in.left(headEnd).toLower();
    QVERIFY2(head.startsWith("http/1.1 200"), head.constData());
    QVERIFY(head.contains("content-type: audio/mpeg"));
    QVERIFY(!head.contains("content-length"));
    const QByteArray audio = in.mid(headEnd + 4);
    QVERIFY(audio.size() > 4);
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
        QVERIFY2(run(QStringLiteral("mpg123"), {QStringLiteral("-q"), QStringLiteral("-t"), f.fileName()}, &errors),
                 errors.constData());
    }
}

void TestDirectoryServer::streamErrors_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::newRow("feed without audio") << QByteArray("GET /stream/9002 HTTP/1.1\r\n\r\n") << 404;
    QTest::newRow("unknown feed") << QByteArray("GET /stream/77 HTTP/1.1\r\n\r\n") << 404;
    QTest::newRow("off-air feed") << QByteArray("GET /stream/3 HTTP/1.1\r\n\r\n") << 404;
    QTest::newRow("not a number") << QByteArray("GET /stream/../../etc/passwd HTTP/1.1\r\n\r\n") << 404;
    QTest::newRow("POST") << QByteArray("POST /stream/9001 HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << 405;
}

void TestDirectoryServer::streamErrors()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    const QByteArray answer = raw(request, 1500);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), answer.left(200).constData());
}

void TestDirectoryServer::importRejectsBadCatalogueAndKeepsData()
{
    QFile bad(m_dir.filePath(QStringLiteral("bad.json")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(R"({"countries":[{"name":"X","states":[{"name":"Y","counties":[{"name":"Z","feeds":[
              {"title":"ok","type":"Police","latitude":"1","longitude":"2"},
              {"title":"bad","type":"Police","latitude":"north","longitude":"2"}]}]}]}]})");
    bad.close();
    QByteArray errors;
    QVERIFY(!run(QStringLiteral(TALVEX_DIRECTORY_BIN),
                 {QStringLiteral("--db"), m_db, QStringLiteral("--import"),
                  bad.fileName()},
                 &errors));
    QVERIFY2(errors.contains("feeds[1]") && errors.contains("latitude"), errors.constData());
    // The running server still has the whole catalogue.
    QCOMPARE(array("GET", QStringLiteral("countrylist/")).size(), 3);
}

void TestDirectoryServer::healthCheckNeedsNoKey_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer"); // status line ... body
    QTest::newRow("no key") << QByteArray("GET /healthz HTTP/1.1\r\n\r\n") << QByteArray("200 {\"status\":\"ok\"}");
    QTest::newRow("wrong key ignored") << QByteArray("GET /healthz HTTP/1.1\r\nTX-API-KEY: x\r\n\r\n")
                                       << QByteArray("200 {\"status\":\"ok\"}");
    QTest::newRow("POST") << QByteArray("POST /healthz HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << QByteArray("405 ");
    QTest::newRow("below it") << QByteArray("GET /healthz/x HTTP/1.1\r\n\r\n") << QByteArray("404 ");
}

void TestDirectoryServer::healthCheckNeedsNoKey()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    const QByteArray in = raw(request, 1500);
    QVERIFY2(in.startsWith("HTTP/1.1 " + answer.left(4)), in.left(200).constData());
    const QByteArray body = answer.mid(4);
    if (!body.isEmpty())
        QCOMPARE(in.mid(in.indexOf("\r\n\r\n") + 4), body);
}

QString TestDirectoryServer::freshStorage(const QString &name, bool postgres)
{
    QString location = m_dir.filePath(name + QStringLiteral(".db"));
    QString error;
    if (postgres)
        location = m_cluster.createDatabase(name, &error);
    if (location.isEmpty()) {
        qWarning() << error;
        return {};
    }
    QByteArray errors;
    if (!run(QStringLiteral(TALVEX_DIRECTORY_BIN),
             {QStringLiteral("--db"), location, QStringLiteral("--import"), m_dir.filePath(QStringLiteral("catalogue.json"))},
             &errors)) {
        qWarning() << errors;
        return {};
    }
    return location;
}

void TestDirectoryServer::storagesAnswerByteForByte()
{
    if (!usePostgres())
        QSKIP("compares PostgreSQL with SQLite: run with TALVEX_TEST_STORAGE=postgresql");
    const QString pg = freshStorage(QStringLiteral("alike"), true);
    const QString lite = freshStorage(QStringLiteral("alike"), false);
    QVERIFY(!pg.isEmpty() && !lite.isEmpty());
    // Feed URLs name the public URL, not the port, so the answers can match.
    const QStringList args{QStringLiteral("--rate-limit"), QStringLiteral("0"), QStringLiteral("--public-url"),
                           QStringLiteral("http://directory.test")};
    ServerProcess a, b;
    QVERIFY2(a.start(args, pg, m_dir.filePath(QStringLiteral("audio"))), a.output().constData());
    QVERIFY2(b.start(args, lite, m_dir.filePath(QStringLiteral("audio"))), b.output().constData());

    // In order: the listener reports change what the later lists say.
    const QList<std::tuple<QByteArray, QString, QByteArray>> requests{
        {"GET", QStringLiteral("livefeedcount/"), {}},
        {"GET", QStringLiteral("setting"), {}},
        {"GET", QStringLiteral("top100feed/"), {}},
        {"GET", QStringLiteral("countrylist/"), {}},
        {"POST", QStringLiteral("statelist/"), "countryId=1"},
        {"POST", QStringLiteral("statelist/"), "countryId=%201.0%20"},
        {"POST", QStringLiteral("statelist/"), "countryId=1%20OR%201%3D1"},
        {"POST", QStringLiteral("statelist/"), "countryId=1e0"},
        {"POST", QStringLiteral("statelist/"), "countryId=-0"},
        {"POST", QStringLiteral("countylist/"), "stateId=10"},
        {"POST", QStringLiteral("countylist/"), "stateId=11"},
        {"POST", QStringLiteral("browseCountyFeed"), "countyId=100"},
        {"POST", QStringLiteral("browseCountyFeed"), "countyId=110"},
        {"POST", QStringLiteral("browseCountyFeed"), "countyId=101"},
        {"POST", QStringLiteral("browseCountyFeed"), "county=1"},
        {"POST", QStringLiteral("livelocalfeed/"), "latitudes=10.4&longitudes=10.0"},
        {"POST", QStringLiteral("livelocalfeed/"), "latitudes=5e-05&longitudes=-179.5"},
        {"POST", QStringLiteral("livelocalfeed/"), "latitudes=-5.2&longitudes=-5"},
        {"POST", QStringLiteral("saveListener"), "feedId=9003"},
        {"POST", QStringLiteral("saveListener"), "feedId=1027.0"},
        {"POST", QStringLiteral("saveListener"), "feedId=424242"},
        {"POST", QStringLiteral("saveListener"), "feedId=3"},
        {"GET", QStringLiteral("top100feed/"), {}},
        {"POST", QStringLiteral("browseCountyFeed"), "countyId=200"},
    };
    for (const auto &[method, endpoint, body] : requests) {
        const Reply ra = api(method, endpoint, body, kKey, a.port());
        const Reply rb = api(method, endpoint, body, kKey, b.port());
        const QByteArray what = method + ' ' + endpoint.toLatin1() + ' ' + body;
        QVERIFY2(ra.status == rb.status, what.constData());
        QVERIFY2(ra.body == rb.body, (what + "\nPostgreSQL: " + ra.body.left(300) + "\nSQLite: " + rb.body.left(300)).constData());
    }
}

void TestDirectoryServer::instancesShareOneCatalogue()
{
    const QString shared = freshStorage(QStringLiteral("shared"), usePostgres());
    QVERIFY(!shared.isEmpty());
    const QStringList args{QStringLiteral("--rate-limit"), QStringLiteral("0"), QStringLiteral("--public-url"),
                           QStringLiteral("http://directory.test")};
    ServerProcess a, b;
    QVERIFY2(a.start(args, shared, m_dir.filePath(QStringLiteral("audio"))), a.output().constData());
    QVERIFY2(b.start(args, shared, m_dir.filePath(QStringLiteral("audio"))), b.output().constData());
    const QByteArray nearby = "latitudes=10.4&longitudes=10.0";
    QCOMPARE(api("POST", QStringLiteral("livelocalfeed/"), nearby, kKey, a.port()).body,
             api("POST", QStringLiteral("livelocalfeed/"), nearby, kKey, b.port()).body);

    // Listener reports sent to both at once all count.
    constexpr int kReports = 60;
    int finished = 0, ok = 0;
    QEventLoop loop;
    for (int i = 0; i < kReports; ++i) {
        QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/API/saveListener").arg(i % 2 ? a.port() : b.port())));
        req.setRawHeader("TX-API-KEY", kKey);
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        req.setTransferTimeout(10000);
        QNetworkReply *reply = m_nam.post(req, QByteArray("feedId=9003"));
        connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
            reply->deleteLater();
            ok += reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? 1 : 0;
            if (++finished == kReports)
                loop.quit();
        });
    }
    loop.exec();
    QCOMPARE(ok, kReports);
    for (quint16 port : {a.port(), b.port()}) {
        const Reply r = api("POST", QStringLiteral("browseCountyFeed"), "countyId=200", kKey, port);
        QVERIFY2(r.body.contains(R"("feedId":"9003","feedLatitude":"11","feedListeners":"67")"), r.body.constData());
    }

    // A catalogue imported by another process reaches both at once, also
    // the feed positions they had searched before.
    QFile moved(m_dir.filePath(QStringLiteral("moved.json")));
    QVERIFY(moved.open(QIODevice::WriteOnly));
    moved.write(R"({"countries":[{"name":"Newland","states":[{"name":"N","counties":[{"name":"C","feeds":[
                {"id":"77","title":"Moved In","type":"Fire","latitude":"10.4","longitude":"10"}]}]}]}]})");
    moved.close();
    QByteArray errors;
    QVERIFY2(run(QStringLiteral(TALVEX_DIRECTORY_BIN), {QStringLiteral("--db"), shared, QStringLiteral("--import"), moved.fileName()},
                 &errors),
             errors.constData());
    for (quint16 port : {a.port(), b.port()}) {
        const Reply r = api("POST", QStringLiteral("livelocalfeed/"), nearby, kKey, port);
        QCOMPARE(r.status, 200);
        const QJsonArray feeds = r.json.toArray();
        QCOMPARE(feeds.size(), 1);
        QCOMPARE(feeds.first().toObject().value(QStringLiteral("feedId")).toString(), QStringLiteral("77"));
    }
}

void TestDirectoryServer::databaseRestartIsAnsweredAndSurvived()
{
    if (!usePostgres())
        QSKIP("restarts the PostgreSQL server: run with TALVEX_TEST_STORAGE=postgresql");
    QCOMPARE(raw("GET /healthz HTTP/1.1\r\n\r\n", 1500).left(12), QByteArray("HTTP/1.1 200"));
    QString error;
    // A restart between two requests goes unnoticed: the connection the
    // server held is gone, and a read is tried again on a new one.
    QVERIFY2(m_cluster.stopServer(&error), qPrintable(error));
    QVERIFY2(m_cluster.startServer(&error), qPrintable(error));
    QCOMPARE(array("GET", QStringLiteral("countrylist/")).size(), 3);

    QVERIFY2(m_cluster.stopServer(&error), qPrintable(error));
    // Down: the balancer hears it, and no list passes for empty.
    const QByteArray health = raw("GET /healthz HTTP/1.1\r\n\r\n", 3000);
    QVERIFY2(health.startsWith("HTTP/1.1 503 "), health.left(200).constData());
    for (const auto &[method, endpoint, body] :
         QList<std::tuple<QByteArray, QString, QByteArray>>{{"GET", QStringLiteral("countrylist/"), {}},
                                                            {"POST", QStringLiteral("statelist/"), "countryId=1"},
                                                            {"POST", QStringLiteral("saveListener"), "feedId=9001"}}) {
        const Reply r = api(method, endpoint, body);
        QCOMPARE(r.status, 503);
        QVERIFY(r.json.toObject().value(QStringLiteral("error")).isString());
    }
    // Up again: the same process answers from the database as before.
    QVERIFY2(m_cluster.startServer(&error), qPrintable(error));
    QCOMPARE(raw("GET /healthz HTTP/1.1\r\n\r\n", 3000).left(12), QByteArray("HTTP/1.1 200"));
    QCOMPARE(array("GET", QStringLiteral("countrylist/")).size(), 3);
}

void TestDirectoryServer::badCommandLinesAreRefused_data()
{
    QTest::addColumn<QStringList>("args"); // after --listen 127.0.0.1:0
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    const QString db = QStringLiteral("@db@");
    const QString passwordFile = m_dir.filePath(QStringLiteral("icecast-password"));
    const QString emptyFile = m_dir.filePath(QStringLiteral("empty-password"));
    QTest::newRow("password in the database URL")
        << QStringList{QStringLiteral("--db"), QStringLiteral("postgresql://talvex:s3cret@/talvex")} << 2
        << QByteArray("keep the password out of the URL");
    QTest::newRow("database not there")
        << QStringList{QStringLiteral("--db"), QStringLiteral("postgresql://talvex@/talvex?host=/nonexistent")} << 1
        << QByteArray("/nonexistent");
    QTest::newRow("source password without Icecast")
        << QStringList{QStringLiteral("--db"), db, QStringLiteral("--icecast-source-password-file"), passwordFile}
        << 2 << QByteArray("needs --icecast");
    QTest::newRow("Icecast not over http")
        << QStringList{QStringLiteral("--db"), db, QStringLiteral("--icecast"), QStringLiteral("ftp://127.0.0.1:8000")}
        << 2 << QByteArray("--icecast wants");
    QTest::newRow("Icecast with a user")
        << QStringList{QStringLiteral("--db"), db, QStringLiteral("--icecast"), QStringLiteral("http://source:s3cret@127.0.0.1:8000")}
        << 2 << QByteArray("--icecast wants");
    QTest::newRow("Icecast with a path")
        << QStringList{QStringLiteral("--db"), db, QStringLiteral("--icecast"), QStringLiteral("http://127.0.0.1:8000/live")}
        << 2 << QByteArray("--icecast wants");
    QTest::newRow("source password file missing")
        << QStringList{QStringLiteral("--db"), db, QStringLiteral("--icecast"), QStringLiteral("http://127.0.0.1:8000"),
                       QStringLiteral("--icecast-source-password-file"), passwordFile + QStringLiteral(".missing")}
        << 1 << QByteArray("cannot read the Icecast source password file");
    QTest::newRow("source password file empty")
        << QStringList{QStringLiteral("--db"), db, QStringLiteral("--icecast"), QStringLiteral("http://127.0.0.1:8000"),
                       QStringLiteral("--icecast-source-password-file"), emptyFile}
        << 1 << QByteArray("is empty");
}

void TestDirectoryServer::badCommandLinesAreRefused()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    QFile empty(m_dir.filePath(QStringLiteral("empty-password")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    args.replaceInStrings(QStringLiteral("@db@"), m_db);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALVEX_API_KEY"), QString::fromLatin1(kKey));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TALVEX_DIRECTORY_BIN), QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + args);
    QVERIFY(p.waitForFinished(15000));
    const QByteArray out = p.readAll();
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY2(out.contains(message), out.constData());
    QVERIFY2(!out.contains("s3cret"), out.constData());
}

void TestDirectoryServer::feedsPointAtIcecastMounts()
{
    // Without a source password the server only points at the mounts; it
    // publishes nothing (tools/ci.d/server-scale.sh runs a real Icecast).
    ServerProcess s;
    QVERIFY2(s.start({QStringLiteral("--rate-limit"), QStringLiteral("0"), QStringLiteral("--icecast"),
                      QStringLiteral("http://127.0.0.1:8000/")},
                     m_db, m_dir.filePath(QStringLiteral("audio"))),
             s.output().constData());
    const Reply r = api("POST", QStringLiteral("browseCountyFeed"), "countyId=200", kKey, s.port());
    QStringList urls;
    for (const QJsonValue &v : r.json.toArray())
        urls.append(v.toObject().value(QStringLiteral("feedUrl")).toString());
    // By title: Other One, Other Three, Other Two.
    QCOMPARE(urls, (QStringList{QStringLiteral("http://127.0.0.1:8000/feed-9001.mp3"),
                                QStringLiteral("http://127.0.0.1:8000/feed-9003.mp3"),
                                QStringLiteral("http://127.0.0.1:8000/feed-9002.mp3")}));
}

// SQL straight into a storage of the kind under test, with its own client.
static bool storageSql(PostgresCluster &cluster, bool postgres, const QString &location, const QString &sql,
                       QByteArray *rows)
{
    QString error;
    if (postgres) {
        const QString name = QUrl(location).path().mid(1);
        if (!cluster.psql(name, sql, rows, &error)) {
            qWarning() << error;
            return false;
        }
        return true;
    }
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {location, sql});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return false;
    }
    *rows = p.readAllStandardOutput().trimmed();
    return true;
}

void TestDirectoryServer::schemaStepsAreRecorded()
{
    if (!usePostgres() && QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 program is needed (tools/install-deps.sh)");
    const QString location = freshStorage(QStringLiteral("steps"), usePostgres());
    QVERIFY(!location.isEmpty());
    QByteArray rows;
    QVERIFY(storageSql(m_cluster, usePostgres(), location, QStringLiteral("SELECT version FROM schema_migrations"), &rows));
    QCOMPARE(rows, QByteArray("1"));
    // A second start takes no step again, and each import moves the
    // catalogue's generation on by one.
    QByteArray errors;
    QVERIFY2(run(QStringLiteral(TALVEX_DIRECTORY_BIN), {QStringLiteral("--db"), location, QStringLiteral("--import"),
                                                       m_dir.filePath(QStringLiteral("catalogue.json"))},
                 &errors),
             errors.constData());
    QVERIFY(storageSql(m_cluster, usePostgres(), location, QStringLiteral("SELECT version FROM schema_migrations"), &rows));
    QCOMPARE(rows, QByteArray("1"));
    QVERIFY(storageSql(m_cluster, usePostgres(), location, QStringLiteral("SELECT generation FROM catalogue_state"), &rows));
    QCOMPARE(rows, QByteArray("2"));

    // A database from a newer program is refused, not guessed at.
    QVERIFY(storageSql(m_cluster, usePostgres(), location,
                       QStringLiteral("INSERT INTO schema_migrations(version) VALUES (99)"), &rows));
    QVERIFY(!run(QStringLiteral(TALVEX_DIRECTORY_BIN), {QStringLiteral("--db"), location, QStringLiteral("--import"),
                                                        m_dir.filePath(QStringLiteral("catalogue.json"))},
                 &errors));
    QVERIFY2(errors.contains("schema version 99; this program knows up to 1"), errors.constData());

    if (usePostgres())
        return;
    // An SQLite file from before schema steps were recorded keeps its
    // catalogue and is brought up to step 1.
    const QString old = m_dir.filePath(QStringLiteral("before-steps.db"));
    QVERIFY(storageSql(m_cluster, false, old, QStringLiteral(R"sql(
        CREATE TABLE countries (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
        CREATE TABLE states (id INTEGER PRIMARY KEY, country_id INTEGER NOT NULL REFERENCES countries(id), name TEXT NOT NULL);
        CREATE TABLE counties (id INTEGER PRIMARY KEY, state_id INTEGER NOT NULL REFERENCES states(id), name TEXT NOT NULL);
        CREATE TABLE feeds (id INTEGER PRIMARY KEY, county_id INTEGER NOT NULL REFERENCES counties(id),
          title TEXT NOT NULL, type TEXT NOT NULL, location TEXT NOT NULL, back_location TEXT NOT NULL,
          url TEXT NOT NULL DEFAULT '', latitude REAL NOT NULL, longitude REAL NOT NULL,
          listeners INTEGER NOT NULL DEFAULT 0, live INTEGER NOT NULL DEFAULT 1);
        CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
        INSERT INTO countries VALUES (1, 'Oldland'); INSERT INTO states VALUES (1, 1, 'S');
        INSERT INTO counties VALUES (1, 1, 'C');
        INSERT INTO feeds(id, county_id, title, type, location, back_location, latitude, longitude)
          VALUES (7, 1, 'Old Feed', 'Fire', 'C, S', 'C, S, Oldland', 1, 2);)sql"),
                       &rows));
    ServerProcess s;
    QVERIFY2(s.start({QStringLiteral("--rate-limit"), QStringLiteral("0")}, old, m_dir.filePath(QStringLiteral("audio"))),
             s.output().constData());
    const Reply r = api("POST", QStringLiteral("livelocalfeed/"), "latitudes=1&longitudes=2", kKey, s.port());
    QCOMPARE(r.json.toArray().size(), 1);
    QCOMPARE(r.json.toArray().first().toObject().value(QStringLiteral("feedTitle")).toString(), QStringLiteral("Old Feed"));
    QVERIFY(storageSql(m_cluster, false, old, QStringLiteral("SELECT version FROM schema_migrations"), &rows));
    QCOMPARE(rows, QByteArray("1"));
}

QTEST_GUILESS_MAIN(TestDirectoryServer)
#include "tst_directoryserver.moc"
