#include "core/console.h"
#include "core/httpclient.h"
#include "core/preferencestore.h"
#include "core/reviewrequester.h"
#include "library/appsettings.h"
#include "library/librarystore.h"
#include "library/preferencekeys.h"
#include "support/testsupport.h"

#include <QTest>

#include <memory>

namespace {

// The real preference file, with a count of the synchronize requests.
class CountingPreferenceStore final : public PreferenceStore
{
public:
    explicit CountingPreferenceStore(const QString &path)
        : m_real(path)
    {}
    int synchronizeCalls = 0;

    bool exists(const QString &key) const override { return m_real.exists(key); }
    std::optional<QByteArray> data(const QString &key) const override { return m_real.data(key); }
    bool boolValue(const QString &key) const override { return m_real.boolValue(key); }
    bool setData(const QString &key, const QByteArray &value) override { return m_real.setData(key, value); }
    bool setBool(const QString &key, bool value) override { return m_real.setBool(key, value); }
    bool synchronize() override
    {
        ++synchronizeCalls;
        return m_real.synchronize();
    }
    QList<QPair<QString, QString>> allEntries() const override { return m_real.allEntries(); }

private:
    SettingsPreferenceStore m_real;
};

class CountingReviewRequester final : public ReviewRequester
{
public:
    int requests = 0;
    void requestReview() override { ++requests; }
};

struct App
{
    TempDataDir dataDir;
    std::unique_ptr<CountingPreferenceStore> prefs;
    std::unique_ptr<LibraryStore> library;

    App() { relaunch(); }
    void relaunch()
    {
        library.reset();
        prefs.reset();
        prefs = std::make_unique<CountingPreferenceStore>(SettingsPreferenceStore::defaultFilePath());
        library = std::make_unique<LibraryStore>(*prefs);
    }
};

const QString kResponsePrefix = QStringLiteral("get_app_settings response: ");

} // namespace

class TestAppSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("dropConnection");
        QTest::addColumn<bool>("showAfterBefore");
        QTest::addColumn<bool>("reviewOnBefore");
        QTest::addColumn<bool>("showAfter");
        QTest::addColumn<bool>("reviewOn");
        QTest::addColumn<QStringList>("lines"); // after the response line; "error connection: *" matches any error
        QTest::addColumn<bool>("synchronized");

        const QStringList none;
        const QStringList connectionError{QStringLiteral("error connection: *")};

        QTest::newRow("text 0 is off, text 1 is on")
            << 200 << QByteArray(R"({"info":[{"show_after":"0","review_on":"1"}]})") << false
            << true << false << false << true
            << QStringList{QStringLiteral("showAfter 0"), QStringLiteral("review_on 1")} << true;
        QTest::newRow("any other text is on")
            << 200 << QByteArray(R"({"info":[{"show_after":"00","review_on":"false"}]})") << false
            << false << false << true << true
            << QStringList{QStringLiteral("showAfter 00"), QStringLiteral("review_on false")} << true;
        QTest::newRow("empty text is on")
            << 200 << QByteArray(R"({"info":[{"show_after":"","review_on":" 0"}]})") << false
            << false << false << true << true
            << QStringList{QStringLiteral("showAfter "), QStringLiteral("review_on  0")} << true;
        QTest::newRow("a JSON number is not text")
            << 200 << QByteArray(R"({"info":[{"show_after":1,"review_on":"0"}]})") << false
            << false << true << false << false << QStringList{QStringLiteral("review_on 0")} << true;
        QTest::newRow("null, booleans and absent members change nothing")
            << 200 << QByteArray(R"({"info":[{"show_after":null,"review_on":false,"other":"0"}]})") << false
            << true << true << true << true << none << true;
        QTest::newRow("later elements ignored")
            << 200 << QByteArray(R"({"info":[{"show_after":"0"},{"show_after":"1","review_on":"1"}]})") << false
            << true << false << false << false << QStringList{QStringLiteral("showAfter 0")} << true;
        QTest::newRow("no info member")
            << 200 << QByteArray(R"({"settings":[{"show_after":"0"}]})") << false
            << true << true << true << true << none << false;
        QTest::newRow("info is an object")
            << 200 << QByteArray(R"({"info":{"show_after":"0","review_on":"0"}})") << false
            << true << true << true << true << none << false;
        QTest::newRow("info is an empty array")
            << 200 << QByteArray(R"({"info":[]})") << false
            << true << true << true << true << none << false;
        QTest::newRow("first element is not an object")
            << 200 << QByteArray(R"({"info":["0",{"show_after":"0"}]})") << false
            << true << true << true << true << none << false;
        QTest::newRow("top-level array")
            << 200 << QByteArray(R"([{"info":[{"show_after":"0"}]}])") << false
            << true << true << true << true << none << false;
        QTest::newRow("error status with a JSON body is read like success")
            << 500 << QByteArray(R"({"info":[{"show_after":"1","review_on":"1"}]})") << false
            << false << false << true << true
            << QStringList{QStringLiteral("showAfter 1"), QStringLiteral("review_on 1")} << true;
        QTest::newRow("error status with a non-JSON body")
            << 500 << QByteArray("Internal error") << false
            << true << false << true << false << connectionError << false;
        QTest::newRow("empty body")
            << 200 << QByteArray() << false << false << true << false << true << connectionError << false;
        QTest::newRow("connection dropped")
            << 200 << QByteArray() << true << true << true << true << true << connectionError << false;
    }

    void answer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, dropConnection);
        QFETCH(bool, showAfterBefore);
        QFETCH(bool, reviewOnBefore);
        QFETCH(bool, showAfter);
        QFETCH(bool, reviewOn);
        QFETCH(QStringList, lines);
        QFETCH(bool, synchronized);

        App app;
        app.library->setShowAfter(showAfterBefore);
        app.library->setReviewOn(reviewOnBefore);

        TestHttpServer server;
        QVERIFY(server.listen());
        ScriptedResponse response;
        response.status = status;
        response.body = body;
        response.dropConnection = dropConnection;
        server.setResponse("/API/setting", response);

        HttpClient client;
        const AppSettings::Endpoint endpoint{
            server.url(QStringLiteral("/API/setting")),
            {{QByteArrayLiteral("TX-API-KEY"), QByteArrayLiteral("0123456789abcdefghijklmn")}}};
        ConsoleCapture console;
        AppSettings::requestAppSettings(client, endpoint, *app.library);
        QTRY_VERIFY(!console.lines().isEmpty());

        // The network layer resends an idempotent request once when the
        // connection closes without an answer; the completion still runs once.
        QVERIFY(server.requests().size() == 1 || (dropConnection && server.requests().size() == 2));
        const RecordedRequest &request = server.requests().at(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QByteArray("/API/setting"));
        QVERIFY(!request.hadQuery);
        QVERIFY(request.body.isEmpty());
        QCOMPARE(request.header("TX-API-KEY"), QByteArray("0123456789abcdefghijklmn"));
        QCOMPARE(request.headerCount("TX-API-KEY"), 1);

        QStringList got = console.lines();
        QVERIFY2(got.value(0).startsWith(kResponsePrefix), qPrintable(got.value(0)));
        got.removeFirst();
        if (lines == QStringList{QStringLiteral("error connection: *")}) {
            QCOMPARE(got.size(), 1);
            QVERIFY2(got.at(0).startsWith(QStringLiteral("error connection: ")), qPrintable(got.at(0)));
            QVERIFY(got.at(0).size() > QStringLiteral("error connection: ").size());
        } else {
            QCOMPARE(got, lines);
        }
        QCOMPARE(app.prefs->synchronizeCalls, synchronized ? 1 : 0);

        // What the next launch sees.
        app.relaunch();
        QCOMPARE(app.library->showAfter(), showAfter);
        QCOMPARE(app.library->reviewOn(), reviewOn);
    }

    void responseLineShowsTheAnswer()
    {
        App app;
        ConsoleCapture console;
        HttpResponse failed;
        failed.error = QStringLiteral("Connection refused");
        AppSettings::handleAppSettingsResponse(failed, *app.library);
        QCOMPARE(console.lines(), (QStringList{kResponsePrefix + failed.describe(),
                                               QStringLiteral("error connection: Connection refused")}));

        console.clear();
        HttpResponse ok;
        ok.statusCode = 200;
        ok.body = QByteArrayLiteral(R"({"info":[{"show_after":"1"}]})");
        QVERIFY(HttpClient::parseJson(ok.body, &ok.value, nullptr));
        AppSettings::handleAppSettingsResponse(ok, *app.library);
        QCOMPARE(console.lines(),
                 (QStringList{kResponsePrefix + ok.describe(), QStringLiteral("showAfter 1")}));
        QVERIFY(console.lines().at(0).contains(QStringLiteral("show_after")));
        QVERIFY(app.library->showAfter());
        QVERIFY(!app.library->reviewOn());
    }

    void answerDroppedWithItsContext()
    {
        App app;
        TestHttpServer server;
        QVERIFY(server.listen());
        ScriptedResponse response;
        response.body = QByteArrayLiteral(R"({"info":[{"show_after":"1"}]})");
        server.setDefaultResponse(response);
        HttpClient client;
        auto context = std::make_unique<QObject>();
        ConsoleCapture console;
        AppSettings::requestAppSettings(client, {server.url(QStringLiteral("/API/setting")), {}}, *app.library,
                                        context.get());
        // The screen that asked goes away before the answer can arrive.
        context.reset();
        QVERIFY(server.waitForRequests(1));
        QTest::qWait(200);
        QVERIFY(console.lines().isEmpty());
        QVERIFY(!app.library->showAfter());
    }

    void reviewRule_data()
    {
        QTest::addColumn<bool>("reviewOn");
        QTest::addColumn<bool>("rateUsShown");
        QTest::addColumn<int>("requests");
        QTest::newRow("fresh install: never reached the server") << false << false << 0;
        QTest::newRow("allowed and never asked") << true << false << 1;
        QTest::newRow("allowed but asked before") << true << true << 0;
        QTest::newRow("not allowed") << false << true << 0;
    }

    void reviewRule()
    {
        QFETCH(bool, reviewOn);
        QFETCH(bool, rateUsShown);
        QFETCH(int, requests);

        App app;
        if (reviewOn)
            app.library->setReviewOn(true);
        if (rateUsShown)
            app.library->setRateUsShown(true);
        CountingReviewRequester reviews;
        ConsoleCapture console;
        AppSettings::requestReviewIfAllowed(*app.library, reviews);
        QCOMPARE(reviews.requests, requests);
        QCOMPARE(console.lines(), requests ? QStringList{QStringLiteral("review controler show")} : QStringList{});
        app.relaunch();
        QCOMPARE(app.library->rateUsShown(), rateUsShown || requests > 0);
    }

    void reviewRequestedOncePerInstallation()
    {
        App app;
        CountingReviewRequester reviews;
        ConsoleCapture console;
        app.library->setReviewOn(true);
        for (int i = 0; i < 3; ++i)
            AppSettings::requestReviewIfAllowed(*app.library, reviews);
        QCOMPARE(reviews.requests, 1);

        // The server switches the prompt off and on again; a later launch
        // still does not ask.
        app.library->setReviewOn(false);
        AppSettings::requestReviewIfAllowed(*app.library, reviews);
        app.library->setReviewOn(true);
        app.relaunch();
        AppSettings::requestReviewIfAllowed(*app.library, reviews);
        QCOMPARE(reviews.requests, 1);
        QCOMPARE(console.lines(), QStringList{QStringLiteral("review controler show")});
    }

    void loggingRequesterIsSilentOnTheConsole()
    {
        LoggingReviewRequester requester;
        ConsoleCapture console;
        requester.requestReview();
        QVERIFY(console.lines().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
