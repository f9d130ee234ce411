// The real talvex binary started as a desktop menu would start it: no
// terminal on stderr. A configuration it cannot use must be said in a
// window, not only on the stderr nobody reads; started a second time, it
// brings the first one forward instead of opening a second player.
#include "platform/singleinstance.h"
#include "support/testsupport.h"
#include "x11windows.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The binary with no display at all and its data in `dataDir`.
Run runWithoutDisplay(const QString &dataDir, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TALVEX_API_BASE_URL", "TALVEX_API_KEY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("TALVEX_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("TALVEX_CONFIG"), dataDir + QStringLiteral("/none.conf"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TALVEX_APP_BIN), arguments);
    Run run;
    if (!app.waitForFinished(20000))
        return run;
    run.exitCode = app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1;
    run.out = QString::fromUtf8(app.readAllStandardOutput());
    run.err = QString::fromUtf8(app.readAllStandardError());
    return run;
}

// Xvfb on a free display number, for as long as this lives.
struct PrivateX
{
    QProcess xvfb;
    QByteArray display; // ":N"
    QString error;

    bool start()
    {
        // Xvfb writes its display number to the given descriptor once it
        // takes clients.
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("800x600x24")});
        QByteArray out;
        QDeadlineTimer deadline(10000);
        while (!out.contains('\n') && !deadline.hasExpired() && xvfb.state() != QProcess::NotRunning) {
            xvfb.waitForReadyRead(100);
            out += xvfb.readAllStandardOutput();
        }
        if (!out.contains('\n')) {
            error = QStringLiteral("Xvfb did not start: ") + QString::fromUtf8(xvfb.readAllStandardError());
            return false;
        }
        display = ':' + out.trimmed();
        return true;
    }
    ~PrivateX()
    {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(3000))
                xvfb.kill();
            xvfb.waitForFinished(3000);
        }
    }
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLaunch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // With a display the configuration error waits in a window until it is
    // closed (the test closes it as a person would); with none at all the
    // program says it on stderr only and ends at once.
    void configurationErrorShownInAWindow_data()
    {
        QTest::addColumn<bool>("display");
        QTest::newRow("an X display") << true;
        QTest::newRow("no display at all") << false;
    }

    void configurationErrorShownInAWindow()
    {
        QFETCH(bool, display);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        PrivateX x;
        if (display) {
            if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
                QSKIP("needs Xvfb (tools/install-deps.sh)");
            QVERIFY2(x.start(), qPrintable(x.error));
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        // The key must not travel in clear text to another machine.
        env.insert(QStringLiteral("TALVEX_API_BASE_URL"), QStringLiteral("http://directory.example.net/API/"));
        env.insert(QStringLiteral("TALVEX_API_KEY"), QStringLiteral("k"));
        env.insert(QStringLiteral("TALVEX_CONFIG"), home.filePath(QStringLiteral("talvex.conf")));
        env.insert(QStringLiteral("TALVEX_DATA_DIR"), home.path());
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(TALVEX_APP_BIN), {});
        QVERIFY(app.waitForStarted(5000));
        if (display) {
            QString error;
            const bool closed = X11Windows::closeWindowTitled(x.display, QStringLiteral("Talvex cannot start"), 15000, &error);
            if (!closed)
                app.kill();
            QVERIFY2(closed, qPrintable(error + QStringLiteral("; stderr: ") + QString::fromUtf8(app.readAllStandardError())));
        }
        QVERIFY2(app.waitForFinished(display ? 10000 : 20000), "the program did not end");
        const QString err = QString::fromUtf8(app.readAllStandardError());
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 2);
        QVERIFY2(err.contains(QStringLiteral("talvex: configuration error:")), qPrintable(err));
    }

    // A fresh install (no key anywhere) with a display opens on the
    // first-run page instead of stopping; without a display it still says
    // what is missing and stops.
    void freshInstallOpensOnTheFirstRunPage()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("needs Xvfb (tools/install-deps.sh)");
        QTemporaryDir home;
        PrivateX x;
        QVERIFY2(x.start(), qPrintable(x.error));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"WAYLAND_DISPLAY", "TALVEX_API_BASE_URL", "TALVEX_API_KEY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("TALVEX_CONFIG"), home.filePath(QStringLiteral("talvex.conf")));
        env.insert(QStringLiteral("TALVEX_DATA_DIR"), home.path());
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(TALVEX_APP_BIN), {});
        QVERIFY(app.waitForStarted(5000));
        // The first-run page is a window a person can close, as the test does.
        QString error;
        const bool closed = X11Windows::closeWindowTitled(x.display, QStringLiteral("Welcome to Talvex"), 15000, &error);
        if (!closed)
            app.kill();
        QVERIFY2(closed, qPrintable(error + QStringLiteral("; stderr: ") + QString::fromUtf8(app.readAllStandardError())));
        QVERIFY2(app.waitForFinished(10000), "the program did not end");
        const QString err = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(!err.contains(QStringLiteral("configuration error")), qPrintable(err));
        // Closed without a choice: nothing saved, and not an error.
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(!QFile::exists(home.filePath(QStringLiteral("talvex.conf"))));

        const Run run = runWithoutDisplay(home.path(), {});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("apiKey is not set")), qPrintable(run.err));
    }

    // The favourites moved by command, with no display and no directory
    // configured: import, export both ways, and a broken file refused.
    void favouritesFromTheCommandLine()
    {
        QTemporaryDir data;
        QTemporaryDir out;
        const QString fixtures = sourcePath(QStringLiteral("tests/fixtures/favourites/"));

        Run run = runWithoutDisplay(data.path(), {QStringLiteral("--import-favourites"), fixtures + QStringLiteral("two-feeds.json")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("Imported 2 favourites from %1.").arg(fixtures + QStringLiteral("two-feeds.json")));

        const QString playlist = out.filePath(QStringLiteral("favs.m3u"));
        run = runWithoutDisplay(data.path(), {QStringLiteral("--export-favourites"), playlist});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("Exported 2 favourites to %1.").arg(playlist));
        QCOMPARE(contents(playlist), QByteArrayLiteral("#EXTM3U\n#EXTINF:-1,Metro Fire Dispatch\nhttp://127.0.0.1:9/metro-fire\n"
                                                       "#EXTINF:-1,County Sheriff\nhttps://streams.example.net/sheriff\n"));

        const QString preferences = data.filePath(QStringLiteral("preferences.ini"));
        const QByteArray before = contents(preferences);
        run = runWithoutDisplay(data.path(), {QStringLiteral("--import-favourites"), fixtures + QStringLiteral("truncated.json")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith(QStringLiteral("Nothing imported: ")), qPrintable(run.err));
        QCOMPARE(contents(preferences), before);

        const QString json = out.filePath(QStringLiteral("favs.json"));
        run = runWithoutDisplay(data.path(), {QStringLiteral("--export-favourites"), json});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(contents(json).startsWith("[{\"liveFeed"));
    }

    // Two starts on one session bus: the second asks the first to show its
    // window, says so and ends with 0; the first keeps running and keeps
    // the name.
    void secondStartBringsTheFirstForward()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("needs a D-Bus session bus (run the tests under dbus-run-session)");
        const QString name = QString::fromLatin1(SingleInstance::serviceName);
        const auto owned = [&bus, &name] { return bus.interface()->isServiceRegistered(name).value(); };
        QVERIFY2(!owned(), "a Talvex already runs on this session bus");

        QTemporaryDir data;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TALVEX_DATA_DIR"), data.path());
        env.insert(QStringLiteral("TALVEX_CONFIG"), data.filePath(QStringLiteral("none.conf")));
        // Nobody answers there: the app says so and goes on running.
        env.insert(QStringLiteral("TALVEX_API_BASE_URL"), QStringLiteral("http://127.0.0.1:9/API/"));
        env.insert(QStringLiteral("TALVEX_API_KEY"), QStringLiteral("launch-test-key"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("talvex.app.info=true"));

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(TALVEX_APP_BIN), {});
        QDeadlineTimer deadline(30000);
        while (!owned()) {
            QVERIFY2(first.state() != QProcess::NotRunning, first.readAllStandardError().constData());
            QVERIFY2(!deadline.hasExpired(), "the first Talvex never took its name on the bus");
            QTest::qWait(50);
        }

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(TALVEX_APP_BIN), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()),
                 QStringLiteral("talvex: already running; its window was brought to the front\n"));

        QByteArray firstLog;
        QTRY_VERIFY_WITH_TIMEOUT((firstLog += first.readAllStandardError()).contains("started again"), 10000);
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(owned());
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
