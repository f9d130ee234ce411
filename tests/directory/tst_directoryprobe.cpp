// The live check of a directory's address and key: each way it can fail
// comes back as its own plain cause, and a good pair passes, against a real
// HTTP server on loopback.
#include "directory/directoryprobe.h"
#include "support/testsupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

DirectoryProbe::Result probe(const QUrl &base, const QString &key)
{
    DirectoryProbe p;
    DirectoryProbe::Result result;
    bool done = false;
    p.check(base, key, [&](const DirectoryProbe::Result &r) {
        result = r;
        done = true;
    });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(done, DirectoryProbe::kTimeoutMs + 5000); }();
    return result;
}

ScriptedResponse answer(int status, const QByteArray &body = "[]")
{
    ScriptedResponse r;
    r.status = status;
    r.body = body;
    return r;
}

} // namespace

class TestDirectoryProbe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersOfTheServer_data()
    {
        QTest::addColumn<int>("health");
        QTest::addColumn<int>("keyed");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("cause"); // a part of it; empty: passes
        QTest::newRow("a directory that takes the key") << 200 << 200 << QByteArray("[]") << QString();
        QTest::newRow("key refused") << 200 << 401 << QByteArray("{}") << QStringLiteral("refuses this API key");
        QTest::newRow("no API at that path") << 200 << 404 << QByteArray("{}") << QStringLiteral("no API at this address");
        QTest::newRow("not JSON") << 200 << 200 << QByteArray("<html>") << QStringLiteral("not JSON");
        QTest::newRow("busy") << 200 << 429 << QByteArray("{}") << QStringLiteral("busy");
        QTest::newRow("no health check") << 404 << 200 << QByteArray("[]") << QStringLiteral("not as a Talvex directory");
    }

    void answersOfTheServer()
    {
        QFETCH(int, health);
        QFETCH(int, keyed);
        QFETCH(QByteArray, body);
        QFETCH(QString, cause);
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setResponse("/healthz", answer(health, "ok"));
        server.setResponse("/API/countrylist/", answer(keyed, body));
        const DirectoryProbe::Result r = probe(server.url(QStringLiteral("/API/")), QStringLiteral("secret"));
        QCOMPARE(r.ok, cause.isEmpty());
        QVERIFY2(r.cause.contains(cause), qPrintable(r.cause));
        if (health == 200) {
            // The key went with the keyed request only.
            QCOMPARE(server.requests().size(), 2);
            QVERIFY(server.requests().at(0).header("TX-API-KEY").isEmpty());
            QCOMPARE(server.requests().at(1).header("TX-API-KEY"), QByteArray("secret"));
        }
    }

    void causesBeforeAnyAnswer()
    {
        // A port nothing listens on any more.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        DirectoryProbe::Result r = probe(QUrl(QStringLiteral("http://127.0.0.1:%1/API/").arg(port)), QStringLiteral("k"));
        QVERIFY(!r.ok);
        QVERIFY2(r.cause.contains(QStringLiteral("Nothing answers at 127.0.0.1:%1").arg(port)), qPrintable(r.cause));

        // A server that hangs up without a word.
        TestHttpServer server;
        QVERIFY(server.listen());
        ScriptedResponse drop;
        drop.dropConnection = true;
        server.setResponse("/healthz", drop);
        r = probe(server.url(QStringLiteral("/API/")), QStringLiteral("k"));
        QVERIFY(!r.ok);
        QVERIFY2(r.cause.contains(QStringLiteral("closed the connection")), qPrintable(r.cause));

        // The key never travels in clear text beyond this machine; nothing is sent.
        r = probe(QUrl(QStringLiteral("http://directory.example.net/API/")), QStringLiteral("k"));
        QVERIFY(!r.ok);
        QVERIFY2(r.cause.contains(QStringLiteral("https")), qPrintable(r.cause));

        r = probe(server.url(QStringLiteral("/API/")), QString());
        QVERIFY(!r.ok);
        QVERIFY2(r.cause.contains(QStringLiteral("API key")), qPrintable(r.cause));
    }
};

QTEST_GUILESS_MAIN(TestDirectoryProbe)
#include "tst_directoryprobe.moc"
