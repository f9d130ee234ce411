// What the message area says about the directory, from real answers of a
// loopback server and a port where nothing listens.
#include "core/httpclient.h"
#include "core/messagecenter.h"
#include "directory/directorystatus.h"
#include "support/testsupport.h"

#include <QTcpServer>
#include <QTest>

#include <optional>

namespace {

using Cause = MessageCenter::Cause;

// A loopback port that refuses connections.
QUrl deadBase()
{
    // Port 0 lets the system pick a free port; closing the probe at once frees it again, so
    // connections to it are refused while nothing else takes that port.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/API/").arg(port));
}

} // namespace

// Each slot builds its own MessageCenter, so no message or dismissal carries over from one slot to
// the next.
class TestDirectoryStatus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersSetAndClearTheMessages()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        const QUrl base = server.url(QStringLiteral("/API/"));
        MessageCenter messages;
        int retries = 0;
        // The retry callback only counts its calls, checked after the message's action runs; the
        // config path is passed so that a key refusal can name it.
        DirectoryStatus status(messages, base, QStringLiteral("/home/u/.config/talvex/talvex.conf"),
                               [&retries] { ++retries; });
        HttpClient http;
        // Every answer the client gets, whatever its status, reaches status.observe together with
        // its URL, and that is how the status learns about the directory.
        http.setObserver([&status](const QUrl &url, const HttpResponse &r) { status.observe(url, r); });
        // Blocks until the reply callback has run, spinning the event loop for up to 10 s; the
        // response itself is thrown away, since only the observer's effect is checked.
        const auto request = [&http](const QUrl &url) {
            std::optional<HttpResponse> got;
            http.get(url, {{"TX-API-KEY", "k"}}, [&got](const HttpResponse &r) { got = r; });
            QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 10000);
        };

        // A wrong key: said once, with where to set it; never the key itself.
        server.setDefaultResponse({401, R"({"error":"bad key"})"});
        request(base.resolved(QUrl(QStringLiteral("top100feed/"))));
        QVERIFY(messages.isVisible(Cause::KeyRefused));
        // The key refusal is the only visible message here, so the first one is it.
        const QString text = messages.visibleMessages().constFirst().text;
        QVERIFY(text.contains(QStringLiteral("refused the API key")));
        QVERIFY(text.contains(QStringLiteral("/home/u/.config/talvex/talvex.conf")));
        // A refused key is a different cause from an unreachable directory, and only one of them
        // is raised.
        QVERIFY(!messages.isVisible(Cause::DirectoryUnreachable));

        // Answers again (a 404 is still the directory answering): cleared.
        server.setDefaultResponse({404, R"({"error":"not found"})"});
        request(base.resolved(QUrl(QStringLiteral("countrylist/"))));
        // The 404 clears every message, not only the key refusal.
        QVERIFY(messages.visibleMessages().isEmpty());

        // Another host's failure is not the directory's.
        request(deadBase());
        // deadBase() is not under base, so its connection failure leaves the message area empty.
        QVERIFY(messages.visibleMessages().isEmpty());
    }

    void unreachableDirectoryOffersRetry()
    {
        const QUrl base = deadBase();
        MessageCenter messages;
        int retries = 0;
        // An empty config path is accepted; this slot never looks at a key message.
        DirectoryStatus status(messages, base, QString(), [&retries] { ++retries; });
        HttpClient http;
        http.setObserver([&status](const QUrl &url, const HttpResponse &r) { status.observe(url, r); });
        bool done = false;
        // The screen that asked is gone: the message still comes.
        auto *gone = new QObject;
        // gone is the context of the reply callback; deleting it before the reply arrives means
        // the callback never runs, while the observer is still called.
        http.get(base.resolved(QUrl(QStringLiteral("livefeedcount/"))), {}, [&done](const HttpResponse &) { done = true; }, gone);
        delete gone;
        QTRY_VERIFY_WITH_TIMEOUT(messages.isVisible(Cause::DirectoryUnreachable), 10000);
        // Proves the callback was dropped along with its context, although the failure was still
        // observed.
        QVERIFY(!done);
        const MessageCenter::Message message = messages.visibleMessages().constFirst();
        // The unreachable message names the directory's base URL as it is displayed.
        QVERIFY(message.text.contains(base.toDisplayString()));
        QCOMPARE(message.actionTitle, QStringLiteral("Retry"));
        message.action();
        // One call of the message's action means exactly one retry.
        QCOMPARE(retries, 1);
    }

    void dismissedStaysHiddenUntilTheCauseClears()
    {
        MessageCenter messages;
        int changes = 0;
        // Counts each changed signal, so repeated shows that change nothing can be told apart.
        connect(&messages, &MessageCenter::changed, this, [&changes] { ++changes; });
        messages.show({Cause::NoMicrophone, QStringLiteral("no mic"), {}, {}});
        messages.show({Cause::DirectoryUnreachable, QStringLiteral("down"), {}, {}});
        QCOMPARE(messages.visibleMessages().size(), 2);
        // DirectoryUnreachable comes first although it was shown second: the order follows the
        // cause, not the time of arrival.
        QCOMPARE(messages.visibleMessages().constFirst().cause, Cause::DirectoryUnreachable); // fixed order
        messages.show({Cause::NoMicrophone, QStringLiteral("no mic"), {}, {}}); // the same again: no change
        // Two new causes gave two signals; the identical third show gave none.
        QCOMPARE(changes, 2);

        // A dismissed cause stays hidden even when it is shown again with new text.
        messages.dismiss(Cause::DirectoryUnreachable);
        messages.show({Cause::DirectoryUnreachable, QStringLiteral("still down"), {}, {}});
        QVERIFY(!messages.isVisible(Cause::DirectoryUnreachable));
        // Clearing the cause ends the dismissal, so the next show is visible again.
        messages.clear(Cause::DirectoryUnreachable);
        messages.show({Cause::DirectoryUnreachable, QStringLiteral("down again"), {}, {}});
        QVERIFY(messages.isVisible(Cause::DirectoryUnreachable));
    }
};

// Runs under a QCoreApplication without widgets; the HTTP client and message center need only an
// event loop.
QTEST_GUILESS_MAIN(TestDirectoryStatus)
#include "tst_directorystatus.moc"
