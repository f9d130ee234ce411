/*
 * Drives ConnectivityCheck with an injected probe, an alert presenter and a FakeOpener, while
 * ConsoleCapture collects the console lines. run() takes a parent widget, an Actions choice and an
 * optional action, and the tests expect it to call the probe once and print one line. When the
 * probe says connected, run() performs the action and returns true; otherwise it shows one alert
 * and returns false. The alert's Settings button must go through openNetworkSettings, never
 * open(). Repeated offline runs against a real dialog presenter must share a single visible
 * dialog.
 */
#include "core/alertpresenter.h"
#include "core/console.h"
#include "core/urlopener.h"
#include "directory/connectivitycheck.h"
#include "support/recordingalertpresenter.h"
#include "widgets/alertdialog.h"

#include <QDialog>
#include <QTest>
#include <QWidget>

namespace {

// FakeOpener records every URL and settings request instead of acting on them, so the tests can
// count what the alert's buttons did.
class FakeOpener final : public UrlOpener
{
public:
    bool canOpen(const QUrl &) const override { return true; }
    void open(const QUrl &url, std::function<void(bool)> done) override
    {
        opened.append(url);
        // A caller may pass an empty std::function, and calling one would throw, hence the check.
        if (done)
            done(true);
    }
    void openNetworkSettings() override { ++settingsOpened; }

    QList<QUrl> opened;
    int settingsOpened = 0;
};

} // namespace

// Actions has to be registered as a metatype before it can be used as a QTest data column.
Q_DECLARE_METATYPE(ConnectivityCheck::Actions)

// The shared network check: its console lines, its alert and what the
// alert's buttons do.
class TestConnectivityCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void connected_data();
    void connected();
    void notConnected_data();
    void notConnected();
    void realProbeAnswers();
    void oneAlertOnScreenAtATime();
};

void TestConnectivityCheck::connected_data()
{
    QTest::addColumn<ConnectivityCheck::Actions>("actions");
    QTest::newRow("plain") << ConnectivityCheck::Actions::SettingsOnly;
    QTest::newRow("browse level") << ConnectivityCheck::Actions::CancelAndSettings;
}

void TestConnectivityCheck::connected()
{
    QFETCH(ConnectivityCheck::Actions, actions);
    RecordingAlertPresenter alerts;
    FakeOpener opener;
    int probes = 0;
    // The probe counts its calls and always reports a connection, so the test can show it runs
    // exactly once per run().
    ConnectivityCheck check(alerts, opener, [&probes] { ++probes; return true; });
    ConsoleCapture console;
    QStringList order;
    // The action runs inside run() itself, so order already holds its entry when run() returns.
    QVERIFY(check.run(nullptr, actions, [&order] { order.append(QStringLiteral("request")); }));
    QCOMPARE(probes, 1);
    QCOMPARE(console.lines(), QStringList{QStringLiteral("network connection available")});
    QCOMPARE(order, QStringList{QStringLiteral("request")});
    QVERIFY(alerts.isEmpty());
    QCOMPARE(opener.settingsOpened, 0);
}

void TestConnectivityCheck::notConnected_data()
{
    QTest::addColumn<ConnectivityCheck::Actions>("actions");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("plain") << ConnectivityCheck::Actions::SettingsOnly << QStringList{QStringLiteral("Settings")};
    QTest::newRow("browse level") << ConnectivityCheck::Actions::CancelAndSettings
                                  << QStringList{QStringLiteral("Cancel"), QStringLiteral("Settings")};
}

void TestConnectivityCheck::notConnected()
{
    QFETCH(ConnectivityCheck::Actions, actions);
    QFETCH(QStringList, buttons);
    RecordingAlertPresenter alerts;
    FakeOpener opener;
    // A probe that always reports no connection, so every run takes the alert path.
    ConnectivityCheck check(alerts, opener, [] { return false; });
    ConsoleCapture console;
    bool succeeded = false;
    // The action is not run when offline, and run() returns false.
    QVERIFY(!check.run(nullptr, actions, [&succeeded] { succeeded = true; }));
    QVERIFY(!succeeded);
    QCOMPARE(console.lines(), QStringList{QStringLiteral("Internet connection FAILED")});
    QCOMPARE(alerts.alerts().size(), 1);
    const Alert &alert = alerts.last();
    QCOMPARE(alert.title, QStringLiteral("No Internet Connection!!"));
    QCOMPARE(alert.message, QStringLiteral("Make sure your device is connected to the internet."));
    QStringList titles;
    for (const AlertAction &a : alert.actions) {
        titles.append(a.title);
        // Only a button titled Cancel gets the Cancel style; Settings stays Default.
        QCOMPARE(a.style, a.title == QLatin1String("Cancel") ? AlertAction::Style::Cancel : AlertAction::Style::Default);
    }
    QCOMPARE(titles, buttons);

    // In the browse-level case Cancel is pressed first and must open nothing, so the later count
    // of 1 comes from Settings alone.
    if (buttons.contains(QLatin1String("Cancel"))) {
        QVERIFY(alerts.press(QStringLiteral("Cancel")));
        QCOMPARE(opener.settingsOpened, 0);
    }
    QVERIFY(alerts.press(QStringLiteral("Settings")));
    QCOMPARE(opener.settingsOpened, 1);
    // Settings is reached through the dedicated call, not by opening a URL.
    QVERIFY(opener.opened.isEmpty());
    // Nothing is retried on its own.
    QCOMPARE(console.lines().size(), 1);
}

void TestConnectivityCheck::realProbeAnswers()
{
    // The default probe is the machine's own routing test; whatever it says,
    // the check reports exactly one of its two lines.
    RecordingAlertPresenter alerts;
    FakeOpener opener;
    // Without a probe argument the check uses its default one, so the result depends on the
    // machine running the test.
    ConnectivityCheck check(alerts, opener);
    ConsoleCapture console;
    const bool up = check.run(nullptr);
    QCOMPARE(console.lines(), QStringList{up ? QStringLiteral("network connection available") : QStringLiteral("Internet connection FAILED")});
    // An alert appears exactly when the probe reports no connection.
    QCOMPARE(alerts.isEmpty(), up);
}

void TestConnectivityCheck::oneAlertOnScreenAtATime()
{
    // Three screens asking at once while offline: one alert. Once it is
    // closed (here with Escape), the next failure shows it again.
    QWidget window;
    window.show();
    DialogAlertPresenter alerts;
    FakeOpener opener;
    ConnectivityCheck check(alerts, opener, [] { return false; });
    // Counts visible dialogs named "alert" among the window's children, which is how
    // DialogAlertPresenter's dialogs are found here.
    const auto openAlerts = [&window] {
        int n = 0;
        for (QDialog *d : window.findChildren<QDialog *>(QStringLiteral("alert")))
            n += d->isVisible();
        return n;
    };
    // The third run asks for different buttons, yet it must not open a second dialog next to the
    // first.
    for (int i = 0; i < 3; ++i)
        QVERIFY(!check.run(&window, i == 2 ? ConnectivityCheck::Actions::CancelAndSettings
                                           : ConnectivityCheck::Actions::SettingsOnly));
    QCOMPARE(openAlerts(), 1);

    auto *dialog = window.findChild<QDialog *>(QStringLiteral("alert"));
    // Escape closes the dialog, which frees the check to show a new alert.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCOMPARE(openAlerts(), 0);
    // This run uses the default actions and must open the dialog again now that none is showing.
    QVERIFY(!check.run(&window));
    QCOMPARE(openAlerts(), 1);
}

QTEST_MAIN(TestConnectivityCheck)
#include "tst_connectivitycheck.moc"
