// The real talvex binary started as a desktop menu would start it: no
// terminal on stderr. A configuration it cannot use must be said in a
// window, not only on the stderr nobody reads.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestLaunch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void configurationErrorShownInAWindow_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("a display") << QStringLiteral("offscreen") << true;
        QTest::newRow("no display at all") << QString() << false;
    }

    void configurationErrorShownInAWindow()
    {
        QFETCH(QString, platform);
        QFETCH(bool, dialog);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // The key must not travel in clear text to another machine.
        env.insert(QStringLiteral("TALVEX_API_BASE_URL"), QStringLiteral("http://directory.example.net/API/"));
        env.insert(QStringLiteral("TALVEX_API_KEY"), QStringLiteral("k"));
        env.insert(QStringLiteral("TALVEX_CONFIG"), home.filePath(QStringLiteral("talvex.conf")));
        env.insert(QStringLiteral("TALVEX_DATA_DIR"), home.path());
        env.insert(QStringLiteral("TALVEX_DIALOG_AUTOCLOSE_MS"), QStringLiteral("300"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(TALVEX_APP_BIN), {});
        QVERIFY(app.waitForFinished(20000));
        const QString err = QString::fromUtf8(app.readAllStandardError());
        QCOMPARE(app.exitCode(), 2);
        QVERIFY2(err.contains(QStringLiteral("talvex: configuration error:")), qPrintable(err));
        QCOMPARE(err.contains(QStringLiteral("talvex: shown: The configuration is not usable:")), dialog);
    }
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
