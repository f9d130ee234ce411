// Feeds made of uploaded calls on a real Icecast 2 server (started here on
// 127.0.0.1 with a generated config): the directory publishes a new call
// feed as its mount and names the mount as the feed's URL; a listener on
// the mount hears a call uploaded after it joined; with two instances only
// one holds the mount, and the other takes it over when the first stops; a
// removed feed goes off the air.
//
// Runs over SQLite, and over PostgreSQL when TALVEX_TEST_STORAGE is
// "postgresql".
#include "directoryharness.h"
#include "postgrescluster.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace {

// Sample rate of the PCM that the listener's pipeline produces and that toneBlocks() analyses.
constexpr int kRate = 16000;

// Blocks of 100 ms whose power lies nearly all at `hz`.
int toneBlocks(const QByteArray &pcm, double hz)
{
    const int n = kRate / 10;
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    // Samples are pairs of bytes; a trailing partial block is never counted.
    const qsizetype count = pcm.size() / 2;
    const double c = 2 * std::cos(2 * M_PI * hz / kRate);
    int blocks = 0;
    for (qsizetype at = 0; at + n <= count; at += n) {
        double q1 = 0, q2 = 0, energy = 0;
        for (int i = 0; i < n; ++i) {
            const double x = s[at + i] / 32768.0;
            energy += x * x;
            const double q0 = c * q1 - q2 + x;
            q2 = q1;
            q1 = q0;
        }
        const double power = (q1 * q1 + q2 * q2 - c * q1 * q2) * 2 / n;
        // The energy bar (mean square above 1e-4, an RMS of 0.01) skips silent blocks. More than
        // half of the energy at `hz` marks the block as tone. Blocks count anywhere in the buffer,
        // not only in a row.
        if (energy > n * 1e-4 && power > 0.5 * energy)
            ++blocks;
    }
    return blocks;
}

// A player of an Icecast mount that decodes to 16 kHz mono PCM.
class MountListener
{
public:
    explicit MountListener(const QString &url)
    {
        // gst-launch writes raw 16 kHz mono S16LE to its standard output (fd 1), which the methods
        // below read; decodebin picks the decoder for whatever the mount serves.
        m_player.start(QStringLiteral("gst-launch-1.0"),
                       {QStringLiteral("-q"), QStringLiteral("souphttpsrc"), QStringLiteral("location=") + url,
                        QStringLiteral("!"), QStringLiteral("decodebin"), QStringLiteral("!"),
                        QStringLiteral("audioconvert"), QStringLiteral("!"), QStringLiteral("audioresample"),
                        QStringLiteral("!"),
                        QStringLiteral("audio/x-raw,format=S16LE,rate=%1,channels=1").arg(kRate),
                        QStringLiteral("!"), QStringLiteral("fdsink"), QStringLiteral("fd=1")});
    }
    ~MountListener()
    {
        // Killed rather than asked to stop, since the stream never ends on its own.
        m_player.kill();
        m_player.waitForFinished(3000);
    }
    // Decoded audio has arrived: the listener is on the mount.
    bool waitForSound(int ms)
    {
        QElapsedTimer t;
        t.start();
        // kRate bytes is 8000 samples of 16-bit audio, hence half a second; reads come in 100 ms
        // waits, so the deadline may be overrun by up to one wait.
        while (t.elapsed() < ms && m_pcm.size() < kRate) { // half a second
            m_player.waitForReadyRead(100);
            m_pcm += m_player.readAllStandardOutput();
        }
        return m_pcm.size() >= kRate;
    }
    // Listens until a second of the tone was heard or `ms` pass.
    int listenFor(double hz, int ms)
    {
        // Audio heard so far is thrown away, both the kept buffer and whatever waits in the pipe,
        // so only sound after this call, which means the upload just made, is judged.
        m_pcm.clear();
        m_player.readAllStandardOutput();
        QElapsedTimer t;
        t.start();
        int blocks = 0;
        // Ten blocks of 100 ms are one second of tone; the whole buffer is re-scanned after each
        // read.
        while (t.elapsed() < ms && blocks < 10) {
            m_player.waitForReadyRead(100);
            m_pcm += m_player.readAllStandardOutput();
            blocks = toneBlocks(m_pcm, hz);
        }
        return blocks;
    }
    // Only the first 300 bytes, to keep failure messages short.
    QByteArray errors() { return m_player.readAllStandardError().left(300); }

private:
    QProcess m_player;
    QByteArray m_pcm;
};

} // namespace

class TestCallIcecast : public QObject
{
    Q_OBJECT

private:
    static bool usePostgres() { return qEnvironmentVariable("TALVEX_TEST_STORAGE") == QLatin1String("postgresql"); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    bool startIcecast(QString *error);
    int upload(int talkgroup, qint64 startSeconds, const QString &audio, quint16 port);
    std::unique_ptr<ServerProcess> startInstance();
    // Waits up to `ms` for the instance to say `text`.
    static bool said(ServerProcess &s, const QByteArray &text, int ms);
    // Meaningful only once m_feed has been set from the directory's feed list; the path carries
    // that feed id.
    QString mountUrl() const { return QStringLiteral("http://127.0.0.1:%1/feed-%2.mp3").arg(m_icecastPort).arg(m_feed); }

    QTemporaryDir m_dir;
    PostgresCluster m_cluster;
    QString m_db;
    QString m_key;
    QProcess m_icecast;
    quint16 m_icecastPort = 0;
    qint64 m_feed = 0;
    // Taken once, so every call time in the test is an offset from the same moment and the three
    // uploads stay distinct.
    qint64 m_now = QDateTime::currentSecsSinceEpoch();

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void newCallFeedPlaysOnItsMount();
};

bool TestCallIcecast::startIcecast(QString *error)
{
    // Icecast refuses to run as root: then it runs as nobody, who may pass
    // through the temporary directory and owns its config and log folder.
    const QString logDir = path(QStringLiteral("icecast-log"));
    QDir().mkpath(logDir);
    // Port 0 makes the system pick a free port; the probe closes it again so Icecast can bind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    m_icecastPort = probe.serverPort();
    probe.close();
    // The source password is built from the current time and the process id, so each run gets its
    // own. It is written to a file that only the owner may read and that the instances are pointed
    // at, and it is also written into the config.
    const QByteArray password = QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36) + "x"
        + QByteArray::number(quint64(::getpid()) * 7919, 36);
    QFile passwordFile(path(QStringLiteral("icecast-source")));
    if (!passwordFile.open(QIODevice::WriteOnly) || passwordFile.write(password + "\n") < 0)
        return false;
    passwordFile.close();
    passwordFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // A burst of a quarter of a second at 32 kbps: a listener who joins
    // hears no older call.
    const QByteArray config = "<icecast><location>Talvex test</location><admin>root@localhost</admin>"
                              "<hostname>127.0.0.1</hostname><limits><clients>8</clients><sources>4</sources>"
                              "<queue-size>524288</queue-size><client-timeout>30</client-timeout>"
                              "<header-timeout>10</header-timeout><source-timeout>10</source-timeout>"
                              "<burst-size>1024</burst-size></limits><authentication><source-password>"
        + password + "</source-password><admin-user>admin</admin-user><admin-password>" + password
        + "a</admin-password></authentication><listen-socket><port>" + QByteArray::number(m_icecastPort)
        + "</port><bind-address>127.0.0.1</bind-address></listen-socket><fileserve>0</fileserve><paths>"
          "<basedir>/usr/share/icecast2</basedir><logdir>"
        + QFile::encodeName(logDir)
        + "</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
          "</paths><logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel>"
          "</logging></icecast>\n";
    // The config holds the source and admin passwords, so it gets owner-only permissions like the
    // password file. At 32 kbps the calls arrive at 4000 bytes a second, so the 1024-byte burst is
    // about 0.26 s.
    const QString configPath = path(QStringLiteral("icecast.xml"));
    QFile configFile(configPath);
    if (!configFile.open(QIODevice::WriteOnly) || configFile.write(config) < 0)
        return false;
    configFile.close();
    configFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QStringList command{QStringLiteral("icecast2"), QStringLiteral("-c"), configPath};
    // Under root the temporary directory is opened for passing through (mode 0711). The log folder
    // and the config go to nobody, so Icecast can write one and read the other after setpriv drops
    // to nobody's user and group with no extra groups.
    if (::geteuid() == 0) {
        const passwd *pw = ::getpwnam("nobody");
        if (!pw) {
            *error = QStringLiteral("no user nobody to run Icecast as");
            return false;
        }
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                                               | QFile::ExeOther);
        for (const QString &p : {logDir, configPath}) {
            if (::chown(QFile::encodeName(p).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                *error = QStringLiteral("cannot hand %1 to nobody").arg(p);
                return false;
            }
        }
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(pw->pw_uid),
                              QStringLiteral("--regid=%1").arg(pw->pw_gid), QStringLiteral("--clear-groups"),
                              QStringLiteral("--")}
            + command;
    }
    m_icecast.setProcessChannelMode(QProcess::MergedChannels);
    // takeFirst() splits the program off, so the same list serves both the direct form and the
    // setpriv form.
    m_icecast.start(command.takeFirst(), command);
    if (!m_icecast.waitForStarted(5000)) {
        *error = QStringLiteral("icecast2 did not start");
        return false;
    }
    // Up when its status page answers.
    QElapsedTimer t;
    t.start();
    // Polls for up to 10 s. A process that has exited fails at once, with what it printed, and an
    // answer holding "icestats" from the JSON status page counts as up.
    while (t.elapsed() < 10000) {
        if (m_icecast.state() != QProcess::Running) {
            *error = QStringLiteral("icecast2 exited: ") + QString::fromUtf8(m_icecast.readAll());
            return false;
        }
        if (rawRequest(m_icecastPort, "GET /status-json.xsl HTTP/1.0\r\n\r\n", 1000).contains("icestats"))
            return true;
        QTest::qWait(100);
    }
    *error = QStringLiteral("icecast2 did not answer in 10 s");
    return false;
}

// Each instance gets no request rate limit, the Icecast base URL and the password file, on the
// shared storage and audio folder. On failure its output is printed and null is returned, which
// the caller's QVERIFY catches.
std::unique_ptr<ServerProcess> TestCallIcecast::startInstance()
{
    auto s = std::make_unique<ServerProcess>();
    if (!s->start({QStringLiteral("--rate-limit"), QStringLiteral("0"), QStringLiteral("--icecast"),
                   QStringLiteral("http://127.0.0.1:%1").arg(m_icecastPort),
                   QStringLiteral("--icecast-source-password-file"), path(QStringLiteral("icecast-source"))},
                  m_db, path(QStringLiteral("audio")))) {
        qWarning() << s->output();
        return nullptr;
    }
    return s;
}

bool TestCallIcecast::said(ServerProcess &s, const QByteArray &text, int ms)
{
    QElapsedTimer t;
    t.start();
    // Checks every 100 ms, letting the event loop run in between, until the text shows or `ms`
    // pass.
    while (t.elapsed() < ms) {
        if (s.output().contains(text))
            return true;
        QTest::qWait(100);
    }
    return false;
}

int TestCallIcecast::upload(int talkgroup, qint64 startSeconds, const QString &audio, quint16 port)
{
    // -o /dev/null and -w %{http_code} leave only the HTTP status on standard output; --max-time
    // 20 keeps curl inside the 30 s wait below.
    QStringList args{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                     QStringLiteral("%{http_code}"), QStringLiteral("--max-time"), QStringLiteral("20")};
    const QList<QPair<QString, QString>> fields{{QStringLiteral("key"), m_key},
                                                {QStringLiteral("dateTime"), QString::number(startSeconds)},
                                                {QStringLiteral("system"), QStringLiteral("7")},
                                                {QStringLiteral("systemLabel"), QStringLiteral("Metro")},
                                                {QStringLiteral("talkgroup"), QString::number(talkgroup)},
                                                {QStringLiteral("talkgroupLabel"), QStringLiteral("Fire Dispatch")}};
    // --form-string sends each value literally, so a value starting with @ or < is not read as a
    // file.
    for (const auto &f : fields)
        args << QStringLiteral("--form-string") << f.first + QLatin1Char('=') + f.second;
    args << QStringLiteral("-F") << QStringLiteral("audio=@") + audio
         << QStringLiteral("http://127.0.0.1:%1/api/call-upload").arg(port);
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForFinished(30000))
        return 0;
    // 0 when curl ran out of time or printed no number.
    return curl.readAllStandardOutput().toInt();
}

void TestCallIcecast::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A missing tool skips the whole test case instead of failing it.
    for (const char *tool : {"icecast2", "sox", "lame", "curl", "gst-launch-1.0"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is needed (tools/install-deps.sh)").arg(QLatin1String(tool))));
    }
    // Calls: half a second of 700 Hz, four seconds of 1500 Hz and of 1100 Hz.
    for (const auto &[name, seconds, hz] : {std::tuple{"first", "0.5", "700"}, std::tuple{"tone", "4", "1500"},
                                            std::tuple{"later", "4", "1100"}}) {
        // sox makes a 22050 Hz sine and lame encodes it at 32 kbps, the rate the burst size was
        // chosen for. The three pitches differ, so each check can tell which call it hears.
        const QString wav = path(QLatin1String(name) + QStringLiteral(".wav"));
        QVERIFY(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                                            QStringLiteral("-c"), QStringLiteral("1"), wav, QStringLiteral("synth"),
                                            QLatin1String(seconds), QStringLiteral("sine"), QLatin1String(hz)}));
        QVERIFY(run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("32"), wav,
                                             path(QLatin1String(name) + QStringLiteral(".mp3"))}));
    }
    QFile cat(path(QStringLiteral("catalogue.json")));
    QVERIFY(cat.open(QIODevice::WriteOnly));
    cat.write(testCatalogue());
    cat.close();
    m_db = path(QStringLiteral("directory.db"));
    if (usePostgres()) {
        QString error;
        QVERIFY2(m_cluster.start(&error), qPrintable(error));
        m_db = m_cluster.createDatabase(QStringLiteral("calls"), &error);
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
    }
    QByteArray errors;
    // The catalogue is imported before anything else, so county 100 exists for the uploader and
    // for the feeds.
    QVERIFY2(run(QStringLiteral(TALVEX_DIRECTORY_BIN),
                 {QStringLiteral("--db"), m_db, QStringLiteral("--import"), cat.fileName()}, &errors),
             errors.constData());
    QProcess add;
    add.start(QStringLiteral(TALVEX_DIRECTORY_BIN),
              {QStringLiteral("uploaders"), QStringLiteral("add"), QStringLiteral("scanner"), QStringLiteral("--db"), m_db,
               QStringLiteral("--county"), QStringLiteral("100")});
    QVERIFY(add.waitForFinished(30000) && add.exitCode() == 0);
    // The key is all of standard output; the test expects it to be 48 characters.
    m_key = QString::fromLatin1(add.readAllStandardOutput()).trimmed();
    QCOMPARE(m_key.size(), 48);
    QString error;
    QVERIFY2(startIcecast(&error), qPrintable(error));
}

void TestCallIcecast::cleanupTestCase()
{
    // terminate() first and kill() after 5 s, so Icecast is gone before the cluster and the
    // temporary directory go.
    if (m_icecast.state() == QProcess::Running) {
        m_icecast.terminate();
        if (!m_icecast.waitForFinished(5000))
            m_icecast.kill();
        m_icecast.waitForFinished(1000);
    }
    m_cluster.stop();
}

void TestCallIcecast::newCallFeedPlaysOnItsMount()
{
    auto first = startInstance();
    QVERIFY(first);
    // The first call makes the feed, which goes on air at once.
    QCOMPARE(upload(300, m_now - 60, path(QStringLiteral("first.mp3")), first->port()), 200);
    QNetworkAccessManager nam;
    const Reply feeds = apiRequest(nam, first->port(), "POST", QStringLiteral("browseCountyFeed"), "countyId=100");
    // The feed's title joins the first call's system and talkgroup labels; its id comes as text
    // and is kept in m_feed for mountUrl().
    for (const QJsonValue &v : feeds.json.toArray()) {
        if (v[QLatin1String("feedTitle")].toString() == QLatin1String("Metro Fire Dispatch")) {
            m_feed = v[QLatin1String("feedId")].toString().toLongLong();
            // The catalogue names the mount.
            QCOMPARE(v[QLatin1String("feedUrl")].toString(), mountUrl());
        }
    }
    QVERIFY2(m_feed > 0, feeds.body.constData());
    // The instance's log line for the mount going on air; the second instance is checked against
    // it before and after the takeover.
    const QByteArray live = "Icecast mount /feed-" + QByteArray::number(m_feed) + ".mp3 is live";
    QVERIFY2(said(*first, live, 10000), first->output().constData());

    // A listener who joined hears the next call.
    {
        // The enclosing block ends this listener before the second instance starts, so the later
        // listener joins fresh.
        MountListener listener(mountUrl());
        // Decoded sound, the silence between calls, shows that the listener joined before the call
        // is uploaded.
        QVERIFY2(listener.waitForSound(15000), listener.errors().constData());
        QCOMPARE(upload(300, m_now - 30, path(QStringLiteral("tone.mp3")), first->port()), 200);
        const int blocks = listener.listenFor(1500, 10000);
        QVERIFY2(blocks >= 10, qPrintable(QStringLiteral("%1 blocks of the tone; %2")
                                              .arg(blocks)
                                              .arg(QString::fromUtf8(listener.errors()))));
    }

    // A second instance is refused the mount and stands by; when the first
    // stops, it takes the mount over and plays a call that it took itself.
    auto second = startInstance();
    QVERIFY(second);
    QVERIFY2(said(*second, "Icecast refused", 10000), second->output().constData());
    QVERIFY(!second->output().contains(live));
    // Dropping `first` is what stops the first instance here, freeing the mount for the second one
    // that stands by.
    first.reset();
    QVERIFY2(said(*second, live, 10000), second->output().constData());
    MountListener listener(mountUrl());
    QVERIFY2(listener.waitForSound(15000), listener.errors().constData());
    // Uploaded to the second instance's own port, so the call it plays is one it took itself; 1100
    // Hz cannot be mistaken for the earlier 1500 Hz call.
    QCOMPARE(upload(300, m_now - 10, path(QStringLiteral("later.mp3")), second->port()), 200);
    const int blocks = listener.listenFor(1100, 10000);
    QVERIFY2(blocks >= 10, qPrintable(QStringLiteral("%1 blocks of the tone after the takeover; %2")
                                          .arg(blocks)
                                          .arg(QString::fromUtf8(listener.errors()))));

    // A removed feed goes off the air.
    QVERIFY(run(QStringLiteral(TALVEX_DIRECTORY_BIN),
                {QStringLiteral("feeds"), QStringLiteral("remove"), QString::number(m_feed), QStringLiteral("--db"), m_db}));
    QVERIFY2(said(*second, "Icecast mount /feed-" + QByteArray::number(m_feed) + ".mp3 ends (feed removed)", 10000),
             second->output().constData());
    // Icecast's own status page must stop listing the mount within 10 s, not only the instance's
    // log.
    QTRY_VERIFY_WITH_TIMEOUT(!rawRequest(m_icecastPort, "GET /status-json.xsl HTTP/1.0\r\n\r\n", 1000)
                                  .contains("/feed-" + QByteArray::number(m_feed) + ".mp3"),
                             10000);
    // The source password never reaches the log.
    QFile passwordFile(path(QStringLiteral("icecast-source")));
    QVERIFY(passwordFile.open(QIODevice::ReadOnly));
    // The file holds the password and a newline, hence the trim.
    QVERIFY(!second->output().contains(passwordFile.readAll().trimmed()));
}

QTEST_GUILESS_MAIN(TestCallIcecast)
#include "tst_callicecast.moc"
