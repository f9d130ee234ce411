// Desktop notifications on a real D-Bus session bus, received by a small
// notification server registered there as a desktop's would be: what is
// sent for each event, only while the window is not active, the "Open
// folder" action coming back, and silence when no server exists.
#include "app/backgroundnotices.h"
#include "platform/dbusdesktopnotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace {

// The well-known name and object path of the desktop notification service, which the test server
// claims and the notifier calls.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

bool hasSessionBus()
{
    // Both the address and a live connection are required.
    return qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") && QDBusConnection::sessionBus().isConnected();
}

// A macro, because QSKIP must return from the test function that calls it.
#define REQUIRE_SESSION_BUS()                                                                                          \
    if (!hasSessionBus())                                                                                              \
    QSKIP("needs a D-Bus session bus (DBUS_SESSION_BUS_ADDRESS; run under dbus-run-session)")

} // namespace

// The desktop's side: org.freedesktop.Notifications on its own connection,
// keeping every notification it was asked to show.
class TestNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown
    {
        uint id;
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;

    // The server uses its own named connection, so it holds its own place on the bus, apart from
    // the connection the notifier uses.
    TestNotificationServer()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notification-server")))
    {
    }
    // The name and object are released and the connection closed, so the next case can register
    // again and silentWithoutServer finds no server.
    ~TestNotificationServer() override
    {
        m_bus.unregisterService(service);
        m_bus.unregisterObject(path);
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
    }
    bool start()
    {
        // The object is exported before the name is claimed, so any call sent to the name finds
        // it.
        return m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots) && m_bus.registerService(service);
    }
    // What a desktop sends when the user presses a notification's button.
    void invoke(uint id, const QString &key)
    {
        // The signal comes from the server's own connection, as a desktop's would, carrying the
        // notification id and the action key.
        QDBusMessage signal = QDBusMessage::createSignal(path, service, QStringLiteral("ActionInvoked"));
        signal << id << key;
        m_bus.send(signal);
    }

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replacesId)
        Q_UNUSED(timeout)
        const uint id = uint(shown.size()) + 41;
        shown.append({id, appName, icon, summary, body, actions, hints});
        return id;
    }
    // The server advertises body text and action buttons.
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    void CloseNotification(uint id) { Q_UNUSED(id) }

private:
    QDBusConnection m_bus;
};

class TestBackgroundNotices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eachEventWhileInactive_data();
    void eachEventWhileInactive();
    void openFolderAction();
    void silentWithoutServer();
};

void TestBackgroundNotices::eachEventWhileInactive_data()
{
    // event picks the BackgroundNotices call to make; summary, body and actions are what its
    // notification must carry.
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("windowActive");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("actions");

    // Actions come as pairs of a key and a label.
    const QStringList open{QStringLiteral("default-action"), QStringLiteral("Open folder")};
    QTest::newRow("recording saved") << "recording" << false << "Recording saved"
                                     << "/tmp/rec/2026-12-15 10:00:00-record.mp3" << open;
    QTest::newRow("sleep timer ended") << "sleep" << false << "Sleep timer ended" << "Playback is paused."
                                       << QStringList();
    QTest::newRow("feed lost") << "lost" << false << "Feed lost"
                               << "Metro Fire Dispatch could not be reconnected." << QStringList();
    // With the window active nothing is expected for the event, so its expected fields are empty.
    QTest::newRow("recording saved, window active") << "recording" << true << QString() << QString() << QStringList();
    QTest::newRow("sleep timer ended, window active") << "sleep" << true << QString() << QString() << QStringList();
    QTest::newRow("feed lost, window active") << "lost" << true << QString() << QString() << QStringList();
}

void TestBackgroundNotices::eachEventWhileInactive()
{
    REQUIRE_SESSION_BUS();
    QFETCH(QString, event);
    QFETCH(bool, windowActive);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(QStringList, actions);

    TestNotificationServer server;
    QVERIFY(server.start());
    DBusDesktopNotifier notifier(QDBusConnection::sessionBus());
    // active is captured by reference so the test can turn it off after the event.
    bool active = windowActive;
    BackgroundNotices notices(notifier, [&active] { return active; }, {});
    QSignalSpy answers(&notifier, &DBusDesktopNotifier::answered);

    if (event == QLatin1String("recording"))
        notices.recordingSaved(QStringLiteral("/tmp/rec/2026-12-15 10:00:00-record.mp3"));
    else if (event == QLatin1String("sleep"))
        notices.sleepTimerEnded();
    else
        notices.feedLost(QStringLiteral("Metro Fire Dispatch"));
    // A marker sent with the window inactive: once it has arrived, anything
    // sent before it has too.
    active = false;
    notices.feedLost(QStringLiteral("marker"));
    // Each notification sent is answered once: only the marker with the window active, the event
    // and the marker without.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), windowActive ? 1 : 2, 5000);

    QCOMPARE(server.shown.size(), windowActive ? 1 : 2);
    // The last one shown is always the marker.
    QCOMPARE(server.shown.constLast().body, QStringLiteral("marker could not be reconnected."));
    if (windowActive)
        return;
    // The first one shown is the event's own notification.
    const TestNotificationServer::Shown &n = server.shown.constFirst();
    QCOMPARE(n.appName, QStringLiteral("Talvex"));
    QCOMPARE(n.icon, QStringLiteral("org.example.Talvex"));
    QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.example.Talvex"));
    QCOMPARE(n.summary, summary);
    QCOMPARE(n.body, body);
    QCOMPARE(n.actions, actions);
}

void TestBackgroundNotices::openFolderAction()
{
    REQUIRE_SESSION_BUS();
    TestNotificationServer server;
    QVERIFY(server.start());
    DBusDesktopNotifier notifier(QDBusConnection::sessionBus());
    QList<QUrl> opened;
    BackgroundNotices notices(notifier, [] { return false; }, [&opened](const QUrl &folder) { opened.append(folder); });
    QSignalSpy answers(&notifier, &DBusDesktopNotifier::answered);
    notices.recordingSaved(QStringLiteral("/tmp/rec/a-record.mp3"));
    notices.sleepTimerEnded();
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 5000);
    // The first argument of answered is true when a server took the notification.
    QCOMPARE(answers.at(0).at(0).toBool(), true);

    // A button of another notification, another action key, then ours.
    server.invoke(server.shown.at(1).id, QStringLiteral("default-action"));
    server.invoke(server.shown.at(0).id, QStringLiteral("other"));
    server.invoke(server.shown.at(0).id, QStringLiteral("default-action"));
    // Only the third press opens anything: the folder holding the recording, /tmp/rec.
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 5000);
    QCOMPARE(opened.constFirst(), QUrl::fromLocalFile(QStringLiteral("/tmp/rec")));
}

void TestBackgroundNotices::silentWithoutServer()
{
    REQUIRE_SESSION_BUS();
    // The case needs a bus with no notification server, so a running one fails it here.
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(service));
    DBusDesktopNotifier notifier(QDBusConnection::sessionBus());
    BackgroundNotices notices(notifier, [] { return false; }, {});
    QSignalSpy answers(&notifier, &DBusDesktopNotifier::answered);
    notices.sleepTimerEnded();
    // Without a server the notice is still answered once, with false.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 5000);
    QCOMPARE(answers.constFirst().constFirst().toBool(), false);

    // Not on any bus at all: answered at once, nothing sent.
    DBusDesktopNotifier offline(QDBusConnection(QStringLiteral("no-such-connection")));
    QSignalSpy offlineAnswers(&offline, &DBusDesktopNotifier::answered);
    offline.notify({QStringLiteral("x"), {}, {}, {}});
    // A plain QCOMPARE: the offline notifier answers before notify returns.
    QCOMPARE(offlineAnswers.size(), 1);
}

// The GUI-less main is enough, since no widget is used.
QTEST_GUILESS_MAIN(TestBackgroundNotices)
#include "tst_backgroundnotices.moc"
