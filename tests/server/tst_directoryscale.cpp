// The directory beyond one instance: PostgreSQL and SQLite giving the same
// bytes, several instances on one catalogue, a database restart under a
// running instance, the schema steps, feed URLs on Icecast mounts and the
// command lines that are refused. Runs over SQLite, and over a PostgreSQL
// server of its own when TALVEX_TEST_STORAGE is "postgresql".
#include "directoryharness.h"
#include "postgrescluster.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <tuple>

namespace {

// SQL straight into a storage of the kind under test, with its own client.
bool storageSql(PostgresCluster &cluster, bool postgres, const QString &location, const QString &sql,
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

} // namespace

class TestDirectoryScale : public QObject
{
    Q_OBJECT

private:
    static bool usePostgres() { return qEnvironmentVariable("TALVEX_TEST_STORAGE") == QLatin1String("postgresql"); }
    // A new storage of the kind under test with the test catalogue in it.
    QString freshStorage(const QString &name, bool postgres);
    Reply api(const QByteArray &method, const QString &endpoint, const QByteArray &body, const QByteArray &key,
              quint16 port)
    {
        return apiRequest(m_nam, port, method, endpoint, body, key);
    }

    QTemporaryDir m_dir;
    PostgresCluster m_cluster;
    QString m_db; // a storage of the kind under test, with the test catalogue
    QNetworkAccessManager m_nam;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void storagesAnswerByteForByte();
    void coordinatesComeBackBitForBit();
    void instancesShareOneCatalogue();
    void databaseRestartIsAnsweredAndSurvived();
    void schemaStepsAreRecorded();
    void badCommandLinesAreRefused_data();
    void badCommandLinesAreRefused();
    void feedsPointAtIcecastMounts();
};

void TestDirectoryScale::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile cat(m_dir.filePath(QStringLiteral("catalogue.json")));
    QVERIFY(cat.open(QIODevice::WriteOnly));
    cat.write(testCatalogue());
    cat.close();
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("audio"))));
    if (usePostgres()) {
        QString error;
        QVERIFY2(m_cluster.start(&error), qPrintable(error));
    }
    m_db = freshStorage(QStringLiteral("directory"), usePostgres());
    QVERIFY(!m_db.isEmpty());
}

void TestDirectoryScale::cleanupTestCase()
{
    m_cluster.stop();
}

QString TestDirectoryScale::freshStorage(const QString &name, bool postgres)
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

void TestDirectoryScale::storagesAnswerByteForByte()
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

void TestDirectoryScale::coordinatesComeBackBitForBit()
{
    if (!usePostgres())
        QSKIP("compares PostgreSQL with SQLite: run with TALVEX_TEST_STORAGE=postgresql");
    // Doubles that need all 17 digits, tiny ones and ones at the limits, into
    // a database whose own setting would round them to 15 digits.
    QFile f(m_dir.filePath(QStringLiteral("coordinates.json")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"countries":[{"id":1,"name":"C","states":[{"id":1,"name":"S","counties":[{"id":1,"name":"K","feeds":[
        {"id":1,"title":"a","type":"Fire","latitude":0.30000000000000004,"longitude":-86.4996546},
        {"id":2,"title":"b","type":"Fire","latitude":1e-7,"longitude":179.99999999999997},
        {"id":3,"title":"c","type":"Fire","latitude":-90,"longitude":-0.0},
        {"id":4,"title":"d","type":"Fire","latitude":89.99999999999999,"longitude":5e-324}]}]}]}]})");
    f.close();
    QString error;
    const QString pg = m_cluster.createDatabase(QStringLiteral("coordinates"), &error);
    QVERIFY2(!pg.isEmpty(), qPrintable(error));
    QByteArray rows;
    QVERIFY(storageSql(m_cluster, true, pg, QStringLiteral("ALTER DATABASE coordinates SET extra_float_digits = 0"), &rows));
    const QString lite = m_dir.filePath(QStringLiteral("coordinates.db"));
    QByteArray errors;
    for (const QString &db : {pg, lite})
        QVERIFY2(run(QStringLiteral(TALVEX_DIRECTORY_BIN), {QStringLiteral("--db"), db, QStringLiteral("--import"), f.fileName()},
                     &errors),
                 errors.constData());
    const QStringList args{QStringLiteral("--rate-limit"), QStringLiteral("0"), QStringLiteral("--public-url"),
                           QStringLiteral("http://directory.test")};
    ServerProcess a, b;
    QVERIFY2(a.start(args, pg, m_dir.filePath(QStringLiteral("audio"))), a.output().constData());
    QVERIFY2(b.start(args, lite, m_dir.filePath(QStringLiteral("audio"))), b.output().constData());
    const Reply ra = api("POST", QStringLiteral("browseCountyFeed"), "countyId=1", kKey, a.port());
    const Reply rb = api("POST", QStringLiteral("browseCountyFeed"), "countyId=1", kKey, b.port());
    QCOMPARE(ra.status, 200);
    QCOMPARE(ra.body, rb.body);
    QVERIFY2(ra.body.contains(R"("feedLatitude":"0.30000000000000004")"), ra.body.constData());
    QVERIFY2(ra.body.contains(R"("feedLongitude":"179.99999999999997")"), ra.body.constData());
    // And the nearby search, which reads the positions on its own.
    QCOMPARE(api("POST", QStringLiteral("livelocalfeed/"), "latitudes=0.3&longitudes=-86.5", kKey, a.port()).body,
             api("POST", QStringLiteral("livelocalfeed/"), "latitudes=0.3&longitudes=-86.5", kKey, b.port()).body);
}

void TestDirectoryScale::instancesShareOneCatalogue()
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

void TestDirectoryScale::databaseRestartIsAnsweredAndSurvived()
{
    if (!usePostgres())
        QSKIP("restarts the PostgreSQL server: run with TALVEX_TEST_STORAGE=postgresql");
    ServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--rate-limit"), QStringLiteral("0")}, m_db, m_dir.filePath(QStringLiteral("audio"))),
             server.output().constData());
    auto raw = [&server](const QByteArray &bytes, int ms) { return rawRequest(server.port(), bytes, ms); };
    auto api = [this, &server](const QByteArray &method, const QString &endpoint, const QByteArray &body) {
        return apiRequest(m_nam, server.port(), method, endpoint, body);
    };
    auto countries = [&api] { return api("GET", QStringLiteral("countrylist/"), {}).json.toArray().size(); };
    QCOMPARE(raw("GET /healthz HTTP/1.1\r\n\r\n", 1500).left(12), QByteArray("HTTP/1.1 200"));
    QString error;
    // A restart between two requests goes unnoticed: the connection the
    // server held is gone, and a read is tried again on a new one.
    QVERIFY2(m_cluster.stopServer(&error), qPrintable(error));
    QVERIFY2(m_cluster.startServer(&error), qPrintable(error));
    QCOMPARE(countries(), 3);

    QVERIFY2(m_cluster.stopServer(&error), qPrintable(error));
    // Down: the balancer hears it, and no list passes for empty.
    const QByteArray health = raw("GET /healthz HTTP/1.1\r\n\r\n", 3000);
    QVERIFY2(health.startsWith("HTTP/1.1 503 "), health.left(200).constData());
    const QByteArray stream = raw("GET /stream/9001 HTTP/1.1\r\n\r\n", 3000);
    QVERIFY2(stream.startsWith("HTTP/1.1 503 "), stream.left(200).constData());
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
    QCOMPARE(countries(), 3);
}

void TestDirectoryScale::badCommandLinesAreRefused_data()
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
    QTest::newRow("local radius not kilometres")
        << QStringList{QStringLiteral("--db"), db, QStringLiteral("--local-radius"), QStringLiteral("far")} << 2
        << QByteArray("--local-radius wants kilometres");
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

void TestDirectoryScale::badCommandLinesAreRefused()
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

void TestDirectoryScale::feedsPointAtIcecastMounts()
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

void TestDirectoryScale::schemaStepsAreRecorded()
{
    if (!usePostgres() && QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 program is needed (tools/install-deps.sh)");
    const QString location = freshStorage(QStringLiteral("steps"), usePostgres());
    QVERIFY(!location.isEmpty());
    QByteArray rows;
    QVERIFY(storageSql(m_cluster, usePostgres(), location, QStringLiteral("SELECT version FROM schema_migrations ORDER BY version"), &rows));
    QCOMPARE(rows, QByteArray("1\n2"));
    // A second start takes no step again, and each import moves the
    // catalogue's generation on by one.
    QByteArray errors;
    QVERIFY2(run(QStringLiteral(TALVEX_DIRECTORY_BIN), {QStringLiteral("--db"), location, QStringLiteral("--import"),
                                                       m_dir.filePath(QStringLiteral("catalogue.json"))},
                 &errors),
             errors.constData());
    QVERIFY(storageSql(m_cluster, usePostgres(), location, QStringLiteral("SELECT version FROM schema_migrations ORDER BY version"), &rows));
    QCOMPARE(rows, QByteArray("1\n2"));
    QVERIFY(storageSql(m_cluster, usePostgres(), location, QStringLiteral("SELECT generation FROM catalogue_state"), &rows));
    QCOMPARE(rows, QByteArray("2"));

    // A database from a newer program is refused, not guessed at.
    QVERIFY(storageSql(m_cluster, usePostgres(), location,
                       QStringLiteral("INSERT INTO schema_migrations(version) VALUES (99)"), &rows));
    QVERIFY(!run(QStringLiteral(TALVEX_DIRECTORY_BIN), {QStringLiteral("--db"), location, QStringLiteral("--import"),
                                                        m_dir.filePath(QStringLiteral("catalogue.json"))},
                 &errors));
    QVERIFY2(errors.contains("schema version 99; this program knows up to 2"), errors.constData());

    if (usePostgres())
        return;
    // An SQLite file from before schema steps were recorded keeps its
    // catalogue and is brought up to the last step.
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
    QVERIFY(storageSql(m_cluster, false, old, QStringLiteral("SELECT version FROM schema_migrations ORDER BY version"), &rows));
    QCOMPARE(rows, QByteArray("1\n2"));
}

// Over SQLite the tests that compare with or restart PostgreSQL do not apply:
// they run in tst_directoryscale_postgresql, and a plain run (as ctest starts
// it) leaves them out instead of reporting them as skipped. Named on the
// command line they still run, and skip.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TestDirectoryScale test;
    QTEST_SET_MAIN_SOURCE_PATH
    QStringList args = QCoreApplication::arguments();
    if (args.size() == 1 && qEnvironmentVariable("TALVEX_TEST_STORAGE") != QLatin1String("postgresql")) {
        const QSet<QByteArray> postgresOnly{"storagesAnswerByteForByte", "coordinatesComeBackBitForBit",
                                            "databaseRestartIsAnsweredAndSurvived"};
        const QSet<QByteArray> fixtures{"initTestCase", "cleanupTestCase", "init", "cleanup"};
        const QMetaObject &meta = TestDirectoryScale::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod m = meta.method(i);
            const QByteArray name = m.name();
            if (m.methodType() == QMetaMethod::Slot && m.access() == QMetaMethod::Private && !name.endsWith("_data")
                && !fixtures.contains(name) && !postgresOnly.contains(name))
                args << QString::fromLatin1(name);
        }
    }
    return QTest::qExec(&test, args);
}

#include "tst_directoryscale.moc"
