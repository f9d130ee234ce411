#include "feeder/feederoptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestFeederOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refusals_data();
    void refusals();
    void configFileUnderCommandLine();
    void keySources_data();
    void keySources();

private:
    QString write(const QString &name, const QByteArray &content);
    QStringList upload(const QStringList &more = {}) const;
    // No config or key file of the user's own is found.
    QProcessEnvironment isolated() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("nothing")));
        return env;
    }

    QTemporaryDir m_dir;
    QString m_keyFile;
};

void TestFeederOptions::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_keyFile = write(QStringLiteral("key"), "  secret-key-1\n");
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("config/talvex-feeder")));
    write(QStringLiteral("config/talvex-feeder/key"), "default-key\n");
}

QString TestFeederOptions::write(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

QStringList TestFeederOptions::upload(const QStringList &more) const
{
    return QStringList{QStringLiteral("talvex-feeder"), QStringLiteral("--url"), QStringLiteral("https://dir.example.org"),
                       QStringLiteral("--key-file"), m_keyFile, QStringLiteral("--system"), QStringLiteral("7"),
                       QStringLiteral("--talkgroup"), QStringLiteral("42"), QStringLiteral("--queue-dir"), m_dir.path()}
        + more;
}

void TestFeederOptions::refusals_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("error"); // a part of the message; empty: accepted

    QTest::newRow("fine") << QStringList{} << QString();
    QTest::newRow("plain http elsewhere") << QStringList{QStringLiteral("--url"), QStringLiteral("http://dir.example.org")}
                                          << QStringLiteral("must be https");
    QTest::newRow("plain http on loopback") << QStringList{QStringLiteral("--url"), QStringLiteral("http://127.0.0.1:8470")}
                                            << QString();
    QTest::newRow("a key on the command line") << QStringList{QStringLiteral("secret-key-1")} << QStringLiteral("key file");
    QTest::newRow("talkgroup not a number") << QStringList{QStringLiteral("--talkgroup"), QStringLiteral("fire")}
                                            << QStringLiteral("--talkgroup wants a whole number");
    QTest::newRow("hang out of range") << QStringList{QStringLiteral("--hang"), QStringLiteral("0")}
                                       << QStringLiteral("--hang wants a number");
    QTest::newRow("threshold not a number") << QStringList{QStringLiteral("--threshold"), QStringLiteral("loud")}
                                            << QStringLiteral("--threshold wants a number");
    QTest::newRow("missing key file") << QStringList{QStringLiteral("--key-file"), QStringLiteral("/nonexistent/key")}
                                      << QStringLiteral("cannot read the key file");
    QTest::newRow("password in the Icecast address")
        << QStringList{QStringLiteral("--icecast"), QStringLiteral("http://source:hackme@127.0.0.1:8000/scanner")}
        << QStringLiteral("not in the address");
}

void TestFeederOptions::refusals()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, error);
    const FeederOptionsResult r = parseFeederOptions(upload(extra), isolated());
    if (error.isEmpty()) {
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    } else {
        QVERIFY2(r.error.contains(error), qPrintable(r.error));
        QVERIFY(!r.error.contains(QStringLiteral("secret-key-1")));
    }
}

void TestFeederOptions::configFileUnderCommandLine()
{
    const QString config = write(QStringLiteral("feeder.conf"),
                                 "# a scanner on the desk\n"
                                 "url = https://dir.example.org\n"
                                 "system = 7\n"
                                 "talkgroup = 3\n"
                                 "talkgroup-label = \"Lake Fire, Dispatch\"\n"
                                 "talkgroup-group = Fire\n"
                                 "frequency = 154.430\n"
                                 "hang = 2.5\n"
                                 "threshold = -42\n");
    const FeederOptionsResult r = parseFeederOptions(
        {QStringLiteral("talvex-feeder"), QStringLiteral("--config"), config, QStringLiteral("--talkgroup"), QStringLiteral("42"),
         QStringLiteral("--key-file"), m_keyFile},
        isolated());
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    const FeederOptions &o = r.options;
    QCOMPARE(o.uploadUrl, QUrl(QStringLiteral("https://dir.example.org/api/call-upload")));
    QCOMPARE(o.key, QByteArray("secret-key-1"));
    QCOMPARE(o.callFields.value(QStringLiteral("talkgroup")), QStringLiteral("42"));
    QCOMPARE(o.callFields.value(QStringLiteral("talkgroupLabel")), QStringLiteral("Lake Fire, Dispatch"));
    QCOMPARE(o.callFields.value(QStringLiteral("talkgroupGroup")), QStringLiteral("Fire"));
    QCOMPARE(o.callFields.value(QStringLiteral("frequency")), QStringLiteral("154430000"));
    QCOMPARE(o.cutter.squelch.releaseNs, 2'500'000'000);
    QCOMPARE(o.cutter.squelch.minThresholdDb, -42.0);
    QCOMPARE(o.cutter.squelch.maxThresholdDb, -42.0);

    const QString wrong = write(QStringLiteral("wrong.conf"), "key = secret-key-1\n");
    const FeederOptionsResult bad = parseFeederOptions({QStringLiteral("talvex-feeder"), QStringLiteral("--config"), wrong},
                                                       isolated());
    QVERIFY2(bad.error.contains(QStringLiteral("unknown setting \"key\"")), qPrintable(bad.error));
    QVERIFY(!bad.error.contains(QStringLiteral("secret-key-1")));
}

void TestFeederOptions::keySources_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QByteArray>("key"); // empty: refused

    QTest::newRow("key file variable") << QStringList{QStringLiteral("TALVEX_FEEDER_KEY_FILE=") + m_dir.filePath(QStringLiteral("key"))}
                                       << QByteArray("secret-key-1");
    QTest::newRow("key variable") << QStringList{QStringLiteral("TALVEX_FEEDER_KEY=env-key")} << QByteArray("env-key");
    QTest::newRow("systemd credential") << QStringList{QStringLiteral("CREDENTIALS_DIRECTORY=") + m_dir.path()}
                                        << QByteArray("secret-key-1");
    QTest::newRow("the default key file") << QStringList{QStringLiteral("XDG_CONFIG_HOME=") + m_dir.filePath(QStringLiteral("config"))}
                                          << QByteArray("default-key");
    QTest::newRow("none") << QStringList{} << QByteArray();
}

void TestFeederOptions::keySources()
{
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, key);
    QProcessEnvironment env = isolated();
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    QStringList args = upload();
    args.removeAt(args.indexOf(QStringLiteral("--key-file")) + 1);
    args.removeOne(QStringLiteral("--key-file"));
    const FeederOptionsResult r = parseFeederOptions(args, env);
    if (key.isEmpty()) {
        QVERIFY2(r.error.contains(QStringLiteral("no uploader key")), qPrintable(r.error));
    } else {
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.options.key, key);
    }
}

QTEST_GUILESS_MAIN(TestFeederOptions)
#include "tst_feederoptions.moc"
