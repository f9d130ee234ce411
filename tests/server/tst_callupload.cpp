// Recorders' call uploads into the real talvex-directory process, sent with
// curl as trunk-recorder, SDRTrunk and voxcall send them: both upload forms,
// every audio kind, refused keys and scopes, limits, duplicates, retention,
// the calls list, the feeds and uploaders commands against a running
// server, and a listener on a call-fed stream hearing an uploaded tone.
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
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <cmath>
#include <memory>

namespace {

// One curl answer: status stays 0 when curl did not finish in time, and body is the trimmed
// response text.
struct Upload
{
    int status = 0;
    QByteArray body;
};

// Text fields go as --form-string, so values are sent as they are.
using Fields = QList<QPair<QString, QString>>;

} // namespace

// Qt Test runs the private slots in the order they are declared, and later tests lean on earlier
// ones. Talkgroup 150's two calls from duplicatesAreKeptOnce are read by
// callsListTakesFeedAndSince, importKeepsFeedsMadeFromCalls and streamCapsCountBothKinds, so
// reordering the slots or running one alone changes what they see.
class TestCallUpload : public QObject
{
    Q_OBJECT

private:
    static bool usePostgres() { return qEnvironmentVariable("TALVEX_TEST_STORAGE") == QLatin1String("postgresql"); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Runs talvex-directory with `args` and --db; its output (both streams).
    bool admin(const QStringList &args, QByteArray *output = nullptr);
    // Adds an uploader for county 100 with `extra` options and returns its key. When the command
    // fails, for example for a name already taken, it logs the error and returns an empty string.
    QString addUploader(const QString &name, const QStringList &extra = {});
    Upload upload(const Fields &fields, const QList<QPair<QString, QString>> &files,
                  const QString &endpoint = QStringLiteral("call-upload"), const QStringList &curlExtra = {});
    // The usual field-per-value form for one call.
    Fields callFields(const QString &key, int talkgroup, qint64 startSeconds) const;
    QJsonArray calls(qint64 feedId, const QString &since = QStringLiteral("0"));
    QJsonArray countyFeeds();
    qint64 feedIdFor(const QString &title);
    QByteArray get(const QString &url);

    QTemporaryDir m_dir;
    PostgresCluster m_cluster;
    QString m_db;
    // Started once in initTestCase and shared by every test; cleanupTestCase checks that it is
    // still alive.
    std::unique_ptr<ServerProcess> m_server;
    QNetworkAccessManager m_nam;
    QString m_key; // uploader "scanner", every system
    // Taken once, so call times are offsets from the same moment across all tests and data rows.
    qint64 m_now = QDateTime::currentSecsSinceEpoch();

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void eachAudioKindIsStoredAndListed_data();
    void eachAudioKindIsStoredAndListed();
    void firstCallMakesAFeedFromItsLabels();
    void trunkRecorderFormTakesMeta();
    void badUploadsAreRefusedAndStoreNothing_data();
    void badUploadsAreRefusedAndStoreNothing();
    void sizeLimits();
    void duplicatesAreKeptOnce();
    void uploaderRateIsLimited();
    void retentionDropsOldestFirst();
    void callsListTakesFeedAndSince_data();
    void callsListTakesFeedAndSince();
    void feedsCommandChangesARunningServer();
    void uploadersCommandRevokesAtOnce();
    void importKeepsFeedsMadeFromCalls();
    void everyInstanceServesAnUpload();
    void streamCapsCountBothKinds();
    void listenerHearsAnUploadedTone();
    void slowUploadKeepsItsTimeWhileItMoves();
};

// The output is both streams, standard output first and then standard error. It is handed back
// even when the command fails, so refusal messages can be checked.
bool TestCallUpload::admin(const QStringList &args, QByteArray *output)
{
    QProcess p;
    p.setProgram(QStringLiteral(TALVEX_DIRECTORY_BIN));
    p.setArguments(args + QStringList{QStringLiteral("--db"), m_db});
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    // Success needs a normal exit with code 0 inside 30 s.
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QByteArray all = p.readAllStandardOutput() + p.readAllStandardError();
    if (output)
        *output = all;
    return ok;
}

QString TestCallUpload::addUploader(const QString &name, const QStringList &extra)
{
    QProcess p;
    p.start(QStringLiteral(TALVEX_DIRECTORY_BIN),
            QStringList{QStringLiteral("uploaders"), QStringLiteral("add"), name, QStringLiteral("--db"), m_db,
                        QStringLiteral("--county"), QStringLiteral("100")}
                + extra);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    // The key alone on standard output, so it can be piped into a config.
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

Upload TestCallUpload::upload(const Fields &fields, const QList<QPair<QString, QString>> &files,
                              const QString &endpoint, const QStringList &curlExtra)
{
    // The body goes to answer.txt and only the status code goes to standard output, so the two can
    // be read apart.
    QStringList args{QStringLiteral("-s"), QStringLiteral("-o"), path(QStringLiteral("answer.txt")),
                     QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("--max-time"),
                     QStringLiteral("20")};
    for (const auto &f : fields)
        args << QStringLiteral("--form-string") << f.first + QLatin1Char('=') + f.second;
    for (const auto &f : files)
        args << QStringLiteral("-F") << f.first + QStringLiteral("=@") + f.second;
    // curlExtra comes before the URL, where options such as --data or -G still apply to the
    // request.
    args << curlExtra << QStringLiteral("http://127.0.0.1:%1/api/%2").arg(m_server->port()).arg(endpoint);
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    Upload u;
    // A curl that outlives the 30 s wait gives status 0 and an empty body.
    if (!curl.waitForFinished(30000))
        return u;
    u.status = curl.readAllStandardOutput().toInt();
    QFile answer(path(QStringLiteral("answer.txt")));
    if (answer.open(QIODevice::ReadOnly))
        u.body = answer.readAll().trimmed();
    answer.close();
    // Removed after every upload, so this body can never be read as the answer to a later upload
    // that writes nothing.
    answer.remove();
    return u;
}

Fields TestCallUpload::callFields(const QString &key, int talkgroup, qint64 startSeconds) const
{
    // Field order matters: entry 1 is dateTime, which duplicatesAreKeptOnce replaces by index. The
    // talkgroup number goes into the label, so talkgroup 110's feed is titled "Metro TG 110
    // Dispatch".
    return {{QStringLiteral("key"), key},
            {QStringLiteral("dateTime"), QString::number(startSeconds)},
            {QStringLiteral("frequency"), QStringLiteral("851012500")},
            {QStringLiteral("source"), QStringLiteral("4021")},
            {QStringLiteral("system"), QStringLiteral("7")},
            {QStringLiteral("systemLabel"), QStringLiteral("Metro")},
            {QStringLiteral("talkgroup"), QString::number(talkgroup)},
            {QStringLiteral("talkgroupLabel"), QStringLiteral("TG %1 Dispatch").arg(talkgroup)},
            {QStringLiteral("talkgroupGroup"), QStringLiteral("Fire")},
            {QStringLiteral("talkgroupTag"), QStringLiteral("Fire Dispatch")},
            {QStringLiteral("audioName"), QStringLiteral("call.mp3")},
            {QStringLiteral("audioType"), QStringLiteral("audio/mpeg")},
            {QStringLiteral("frequencies"), QStringLiteral("[]")},
            {QStringLiteral("sources"), QStringLiteral("[{\"pos\":0,\"src\":4021}]")},
            {QStringLiteral("patches"), QStringLiteral("[]")}};
}

QJsonArray TestCallUpload::calls(qint64 feedId, const QString &since)
{
    // A refused request is logged and gives an empty array, since the reply's JSON is then not an
    // array.
    const Reply r = apiRequest(m_nam, m_server->port(), "GET",
                               QStringLiteral("calls?feed=%1&since=%2").arg(feedId).arg(since));
    if (r.status != 200)
        qWarning() << r.status << r.body;
    return r.json.toArray();
}

QJsonArray TestCallUpload::countyFeeds()
{
    return apiRequest(m_nam, m_server->port(), "POST", QStringLiteral("browseCountyFeed"), "countyId=100")
        .json.toArray();
}

qint64 TestCallUpload::feedIdFor(const QString &title)
{
    // feedId comes as text. The first feed with exactly this title wins, and 0 means there is
    // none, which the tests use to show that nothing was made.
    for (const QJsonValue &v : countyFeeds()) {
        if (v[QLatin1String("feedTitle")].toString() == title)
            return v[QLatin1String("feedId")].toString().toLongLong();
    }
    return 0;
}

QByteArray TestCallUpload::get(const QString &url)
{
    QProcess curl;
    // Whatever arrived within curl's 10 s, possibly nothing; no status is checked.
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10"), url});
    curl.waitForFinished(15000);
    return curl.readAllStandardOutput();
}

void TestCallUpload::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // mpg123 is needed to decode the served MP3s; the other tools make the test audio.
    for (const char *tool : {"sox", "lame", "curl", "gst-launch-1.0", "mpg123"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is needed (tools/install-deps.sh)").arg(QLatin1String(tool))));
    }
    QFile cat(path(QStringLiteral("catalogue.json")));
    QVERIFY(cat.open(QIODevice::WriteOnly));
    cat.write(testCatalogue());
    cat.close();

    // The calls: a 1500 Hz tone as MP3, as 8 kHz 16-bit WAV, as AAC in M4A;
    // and four seconds of it for the stream test.
    const QString wav = path(QStringLiteral("tone.wav"));
    // 8 kHz 16-bit mono, 1.5 s long, so the listed callLength falls inside the 1.2 to 2.2 s the
    // listing test accepts.
    QVERIFY(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                        QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
                                        QStringLiteral("1"), wav, QStringLiteral("synth"), QStringLiteral("1.5"),
                                        QStringLiteral("sine"), QStringLiteral("1500")}));
    // Stereo 32-bit integer PCM, which sox writes as WAVE_FORMAT_EXTENSIBLE.
    QVERIFY(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                        QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-c"),
                                        QStringLiteral("2"), path(QStringLiteral("tone32.wav")),
                                        QStringLiteral("synth"), QStringLiteral("1.5"), QStringLiteral("sine"),
                                        QStringLiteral("1500")}));
    // Four seconds of tone, long enough that a listener who joins a little late still catches a
    // second of it.
    const QString longWav = path(QStringLiteral("long.wav"));
    QVERIFY(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                                        QStringLiteral("-c"), QStringLiteral("1"), longWav, QStringLiteral("synth"),
                                        QStringLiteral("4"), QStringLiteral("sine"), QStringLiteral("1500")}));
    QVERIFY(run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("32"), wav,
                                         path(QStringLiteral("tone.mp3"))}));
    QVERIFY(run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("32"),
                                         longWav, path(QStringLiteral("long.mp3"))}));
    // Thirty buffers of audiotestsrc, encoded as AAC and muxed into MP4, make the M4A upload.
    QVERIFY(run(QStringLiteral("gst-launch-1.0"),
                {QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("num-buffers=30"),
                 QStringLiteral("freq=1500"), QStringLiteral("!"), QStringLiteral("audio/x-raw,rate=16000,channels=1"),
                 QStringLiteral("!"), QStringLiteral("avenc_aac"), QStringLiteral("!"), QStringLiteral("mp4mux"),
                 QStringLiteral("!"), QStringLiteral("filesink"),
                 QStringLiteral("location=") + path(QStringLiteral("tone.m4a"))}));
    // 4000 bytes of 'x' that are neither audio nor JSON, used both as a bad audio file and as a
    // bad meta file.
    QFile junk(path(QStringLiteral("junk.bin")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4000, 'x'));
    junk.close();

    m_db = path(QStringLiteral("directory.db"));
    if (usePostgres()) {
        QString error;
        QVERIFY2(m_cluster.start(&error), qPrintable(error));
        m_db = m_cluster.createDatabase(QStringLiteral("calls"), &error);
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
    }
    QByteArray errors;
    QVERIFY2(run(QStringLiteral(TALVEX_DIRECTORY_BIN),
                 {QStringLiteral("--db"), m_db, QStringLiteral("--import"), cat.fileName()}, &errors),
             errors.constData());
    // A rate of 1000 keeps the shared uploader clear of its own limit across all tests.
    m_key = addUploader(QStringLiteral("scanner"), {QStringLiteral("--rate"), QStringLiteral("1000")});
    QCOMPARE(m_key.size(), 48);
    m_server = std::make_unique<ServerProcess>();
    // Request rate limiting is off so the many API calls go through. --max-upload 300000 sits
    // between the 280000-byte slow upload, which must be read whole, and the 400000-byte one,
    // which must be refused.
    QVERIFY2(m_server->start({QStringLiteral("--rate-limit"), QStringLiteral("0"), QStringLiteral("--max-upload"),
                              QStringLiteral("300000")},
                             m_db, path(QStringLiteral("audio"))),
             m_server->output().constData());
}

void TestCallUpload::cleanupTestCase()
{
    if (m_server) {
        // Checked here, since a crash during the run would otherwise show only as later, unrelated
        // failures.
        QVERIFY2(m_server->isRunning(), "the server died during the tests");
        // The uploaders' keys never reach the log.
        QVERIFY(!m_server->output().contains(m_key.toLatin1()));
    }
    m_server.reset();
    m_cluster.stop();
}

void TestCallUpload::eachAudioKindIsStoredAndListed_data()
{
    // Each row uses its own talkgroup and so makes its own feed, which leaves exactly one call in
    // its listing. Both WAV forms come back as MP3, while the M4A keeps its type.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("talkgroup");
    QTest::addColumn<QString>("audioType");
    QTest::addColumn<QString>("extension");
    QTest::newRow("mp3") << QStringLiteral("tone.mp3") << 101 << QStringLiteral("audio/mpeg") << QStringLiteral("mp3");
    QTest::newRow("wav becomes mp3") << QStringLiteral("tone.wav") << 102 << QStringLiteral("audio/mpeg")
                                     << QStringLiteral("mp3");
    QTest::newRow("32-bit stereo wav") << QStringLiteral("tone32.wav") << 104 << QStringLiteral("audio/mpeg")
                                       << QStringLiteral("mp3");
    QTest::newRow("m4a") << QStringLiteral("tone.m4a") << 103 << QStringLiteral("audio/mp4") << QStringLiteral("m4a");
}

void TestCallUpload::eachAudioKindIsStoredAndListed()
{
    QFETCH(QString, file);
    QFETCH(int, talkgroup);
    QFETCH(QString, audioType);
    QFETCH(QString, extension);
    // Sent as if from 60 s before the run began, with the usual fields.
    const Upload u = upload(callFields(m_key, talkgroup, m_now - 60), {{QStringLiteral("audio"), path(file)}});
    QCOMPARE(u.status, 200);
    QCOMPARE(u.body, QByteArray("Call imported successfully."));

    const qint64 feed = feedIdFor(QStringLiteral("Metro TG %1 Dispatch").arg(talkgroup));
    QVERIFY(feed > 0);
    const QJsonArray list = calls(feed);
    QCOMPARE(list.size(), 1);
    const QJsonObject c = list.first().toObject();
    for (auto it = c.begin(); it != c.end(); ++it)
        QVERIFY2(it.value().isString(), qPrintable(it.key())); // all text, like the rest of the API
    QCOMPARE(c[QLatin1String("feedId")].toString(), QString::number(feed));
    // callStart is UTC ISO 8601 with milliseconds, so a whole-second dateTime shows as .000.
    QCOMPARE(c[QLatin1String("callStart")].toString(),
             QDateTime::fromSecsSinceEpoch(m_now - 60, Qt::UTC).toString(Qt::ISODateWithMs));
    QCOMPARE(c[QLatin1String("audioType")].toString(), audioType);
    QCOMPARE(c[QLatin1String("system")].toString(), QStringLiteral("7"));
    QCOMPARE(c[QLatin1String("talkgroup")].toString(), QString::number(talkgroup));
    QCOMPARE(c[QLatin1String("frequency")].toString(), QStringLiteral("851012500"));
    QCOMPARE(c[QLatin1String("source")].toString(), QStringLiteral("4021"));
    QCOMPARE(c[QLatin1String("talkgroupTag")].toString(), QStringLiteral("Fire Dispatch"));
    const double length = c[QLatin1String("callLength")].toString().toDouble();
    // Accepts lengths near the 1.5 s tones rather than one exact value.
    QVERIFY2(length > 1.2 && length < 2.2, qPrintable(c[QLatin1String("callLength")].toString()));
    const QString url = c[QLatin1String("audioUrl")].toString();
    QVERIFY2(url.endsWith(QLatin1Char('.') + extension), qPrintable(url));

    // The audio as served decodes: MP3 (also what LAME made of the WAV)
    // with mpg123, AAC with GStreamer.
    const QByteArray audio = get(url);
    QVERIFY(audio.size() > 500);
    QFile f(path(QStringLiteral("served.") + extension));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(audio);
    f.close();
    QByteArray errors;
    // mpg123 -t decodes without playing; a decode error fails the row, and its output becomes the
    // message.
    if (extension == QLatin1String("mp3"))
        QVERIFY2(run(QStringLiteral("mpg123"), {QStringLiteral("-q"), QStringLiteral("-t"), f.fileName()}, &errors),
                 errors.constData());
    else
        QVERIFY2(run(QStringLiteral("gst-launch-1.0"),
                     {QStringLiteral("-q"), QStringLiteral("filesrc"), QStringLiteral("location=") + f.fileName(),
                      QStringLiteral("!"), QStringLiteral("decodebin"), QStringLiteral("!"),
                      QStringLiteral("fakesink")},
                     &errors),
                 errors.constData());
}

void TestCallUpload::firstCallMakesAFeedFromItsLabels()
{
    // Talkgroup 110 has no feed yet, so this call must make one.
    QVERIFY(upload(callFields(m_key, 110, m_now - 50), {{QStringLiteral("audio"), path(QStringLiteral("tone.mp3"))}})
                .status
            == 200);
    QJsonObject feed;
    for (const QJsonValue &v : countyFeeds()) {
        if (v[QLatin1String("feedTitle")].toString() == QLatin1String("Metro TG 110 Dispatch"))
            feed = v.toObject();
    }
    QVERIFY(!feed.isEmpty());
    // The type comes from the talkgroupGroup field and the locations from county 100 in the
    // imported catalogue; the URL is this server's stream of the new feed.
    QCOMPARE(feed[QLatin1String("feedType")].toString(), QStringLiteral("Fire"));
    QCOMPARE(feed[QLatin1String("feedLocation")].toString(), QStringLiteral("Alpha, North"));
    QCOMPARE(feed[QLatin1String("feedBackLocation")].toString(), QStringLiteral("Alpha, North, Testland"));
    QCOMPARE(feed[QLatin1String("feedUrl")].toString(),
             QStringLiteral("http://127.0.0.1:%1/stream/%2").arg(m_server->port()).arg(feed[QLatin1String("feedId")].toString()));
    // A second call of the talkgroup joins the same feed.
    const int before = countyFeeds().size();
    QCOMPARE(upload(callFields(m_key, 110, m_now - 40), {{QStringLiteral("audio"), path(QStringLiteral("tone.mp3"))}})
                 .status,
             200);
    QCOMPARE(countyFeeds().size(), before);
    QCOMPARE(calls(feed[QLatin1String("feedId")].toString().toLongLong()).size(), 2);
}

void TestCallUpload::trunkRecorderFormTakesMeta()
{
    QFile meta(path(QStringLiteral("meta.json")));
    QVERIFY(meta.open(QIODevice::WriteOnly));
    // A meta file in JSON with the call's details; %1 appears twice, as start_time and as the
    // source's time.
    meta.write(QStringLiteral(R"({"freq": 852387500, "start_time": %1, "stop_time": %2, "emergency": 0,
        "talkgroup": 120, "talkgroup_tag": "PD Main", "talkgroup_description": "Police Dispatch Main",
        "talkgroup_group": "Police", "talkgroup_group_tag": "Law Dispatch", "audio_type": "digital",
        "short_name": "county", "freqList": [], "srcList": [{"src": 1234, "time": %1, "pos": 0.0}],
        "call_length": 2})")
                   .arg(m_now - 30)
                   .arg(m_now - 28)
                   .toUtf8());
    meta.close();
    // Only the key and the system go as form fields; everything else must come from the meta file.
    const Fields fields{{QStringLiteral("key"), m_key}, {QStringLiteral("system"), QStringLiteral("8")}};
    const Upload u = upload(fields,
                            {{QStringLiteral("audio"), path(QStringLiteral("tone.m4a"))},
                             {QStringLiteral("meta"), meta.fileName()}},
                            QStringLiteral("trunk-recorder-call-upload"));
    QCOMPARE(u.status, 200);
    QCOMPARE(u.body, QByteArray("Call imported successfully."));
    // The title joins short_name and talkgroup_description. The checks below show that
    // talkgroupGroup and talkgroupTag come from talkgroup_group and talkgroup_group_tag.
    const qint64 feed = feedIdFor(QStringLiteral("county Police Dispatch Main"));
    QVERIFY(feed > 0);
    const QJsonObject c = calls(feed).first().toObject();
    QCOMPARE(c[QLatin1String("frequency")].toString(), QStringLiteral("852387500"));
    QCOMPARE(c[QLatin1String("source")].toString(), QStringLiteral("1234"));
    QCOMPARE(c[QLatin1String("talkgroupGroup")].toString(), QStringLiteral("Police"));
    QCOMPARE(c[QLatin1String("talkgroupTag")].toString(), QStringLiteral("Law Dispatch"));

    // Without its meta file, or with one that is not JSON: refused.
    QCOMPARE(upload(fields, {{QStringLiteral("audio"), path(QStringLiteral("tone.m4a"))}},
                    QStringLiteral("trunk-recorder-call-upload"))
                 .status,
             400);
    QCOMPARE(upload(fields,
                    {{QStringLiteral("audio"), path(QStringLiteral("tone.m4a"))},
                     {QStringLiteral("meta"), path(QStringLiteral("junk.bin"))}},
                    QStringLiteral("trunk-recorder-call-upload"))
                 .status,
             400);
}

void TestCallUpload::badUploadsAreRefusedAndStoreNothing_data()
{
    QTest::addColumn<QString>("change"); // field=value, field= (drop it), or a special case
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    // An empty value drops the field, so "key=" sends no key at all.
    QTest::newRow("no key") << QStringLiteral("key=") << 401 << QByteArray("no key");
    QTest::newRow("wrong key") << QStringLiteral("key=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA") << 403
                               << QByteArray("Invalid API key");
    QTest::newRow("short key") << QStringLiteral("key=abc") << 403 << QByteArray("Invalid API key");
    // Rows without an '=' are special cases, handled by name in the test function.
    QTest::newRow("right id, wrong secret") << QStringLiteral("wrong-secret") << 403 << QByteArray("Invalid API key");
    QTest::newRow("out of scope") << QStringLiteral("narrow") << 403 << QByteArray("not allowed for system 7");
    QTest::newRow("no audio") << QStringLiteral("no-audio") << 400 << QByteArray("no audio");
    QTest::newRow("audio not audio") << QStringLiteral("junk-audio") << 415 << QByteArray("not MP3, AAC/M4A or WAV");
    QTest::newRow("no system") << QStringLiteral("system=") << 400 << QByteArray("no system");
    QTest::newRow("system not a number") << QStringLiteral("system=seven") << 400 << QByteArray("system");
    QTest::newRow("no talkgroup") << QStringLiteral("talkgroup=") << 400 << QByteArray("no talkgroup");
    QTest::newRow("talkgroup negative") << QStringLiteral("talkgroup=-4") << 400 << QByteArray("talkgroup");
    QTest::newRow("no time") << QStringLiteral("dateTime=") << 400 << QByteArray("no dateTime");
    QTest::newRow("bad time") << QStringLiteral("dateTime=yesterday") << 400 << QByteArray("dateTime");
    QTest::newRow("bad frequency") << QStringLiteral("frequency=high") << 400 << QByteArray("frequency");
    QTest::newRow("patches not JSON") << QStringLiteral("patches=[1,") << 400 << QByteArray("patches");
    QTest::newRow("not multipart") << QStringLiteral("urlencoded") << 415 << QByteArray("multipart/form-data");
    QTest::newRow("GET") << QStringLiteral("get") << 405 << QByteArray("POST");
}

void TestCallUpload::badUploadsAreRefusedAndStoreNothing()
{
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    // Static, so the "narrow" uploader is made once across all rows, since adding the same name
    // again fails. Its scope does not cover talkgroup 130 of system 7, which the call uses.
    static QString narrowKey;
    if (narrowKey.isEmpty())
        narrowKey = addUploader(QStringLiteral("narrow"), {QStringLiteral("--scope"), QStringLiteral("7:500-599,9")});
    QVERIFY(!narrowKey.isEmpty());

    // Counted first, so the check afterwards shows that the refused upload made no feed.
    const int feedsBefore = countyFeeds().size();
    Fields fields = callFields(m_key, 130, m_now - 20);
    QList<QPair<QString, QString>> files{{QStringLiteral("audio"), path(QStringLiteral("tone.mp3"))}};
    QStringList curlExtra;
    // Replaces the named field, or removes it when `value` is null; a name not in the list is left
    // alone.
    auto set = [&fields](const QString &name, const QString &value) {
        for (int i = 0; i < fields.size(); ++i) {
            if (fields.at(i).first == name) {
                if (value.isNull())
                    fields.removeAt(i);
                else
                    fields[i].second = value;
                return;
            }
        }
    };
    // Keeps the key's first 12 characters and swaps the other 36 for A's, so the length stays 48.
    if (change == QLatin1String("wrong-secret"))
        set(QStringLiteral("key"), m_key.left(12) + QString(36, QLatin1Char('A')));
    else if (change == QLatin1String("narrow"))
        set(QStringLiteral("key"), narrowKey);
    else if (change == QLatin1String("no-audio"))
        files.clear();
    else if (change == QLatin1String("junk-audio"))
        files = {{QStringLiteral("audio"), path(QStringLiteral("junk.bin"))}};
    else if (change == QLatin1String("urlencoded"))
        files.clear(), fields = {}, curlExtra = {QStringLiteral("--data"), QStringLiteral("key=") + m_key};
    else if (change == QLatin1String("get"))
        files.clear(), fields = {}, curlExtra = {QStringLiteral("-G")};
    else {
        // Splits at the first '=': "patches=[1," gives the name patches and the value "[1,".
        // "system=" gives an empty value, which becomes a null string so the field is removed.
        const QString name = change.section(QLatin1Char('='), 0, 0);
        const QString value = change.section(QLatin1Char('='), 1);
        set(name, value.isEmpty() ? QString() : value);
    }
    const Upload u = upload(fields, files, QStringLiteral("call-upload"), curlExtra);
    QCOMPARE(u.status, status);
    // The reason only has to appear somewhere in the body.
    QVERIFY2(u.body.contains(reason), u.body.constData());
    // Nothing stored: talkgroup 130 has no feed.
    QCOMPARE(countyFeeds().size(), feedsBefore);
    // Talkgroup 130 is used only by this test, so any feed for it would have come from a refused
    // upload.
    QCOMPARE(feedIdFor(QStringLiteral("Metro TG 130 Dispatch")), 0);
}

void TestCallUpload::sizeLimits()
{
    // Past the server's --max-upload the body is refused from its head.
    QFile big(path(QStringLiteral("big.mp3")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QFile tone(path(QStringLiteral("tone.mp3")));
    QVERIFY(tone.open(QIODevice::ReadOnly));
    const QByteArray one = tone.readAll();
    // Whole copies of tone.mp3 are added until the file holds at least 400000 bytes, past the
    // 300000 the server was started with.
    while (big.size() < 400000)
        big.write(one);
    big.close();
    Upload u = upload(callFields(m_key, 140, m_now - 10), {{QStringLiteral("audio"), big.fileName()}});
    QCOMPARE(u.status, 413);
    QCOMPARE(feedIdFor(QStringLiteral("Metro TG 140 Dispatch")), 0);

    // An uploader's own limit on one call's audio.
    const QString small = addUploader(QStringLiteral("small"), {QStringLiteral("--max-bytes"), QStringLiteral("2000")});
    // tone.mp3 is 1.5 s at 32 kbps, about 6000 bytes, well over this uploader's 2000-byte limit.
    u = upload(callFields(small, 140, m_now - 10), {{QStringLiteral("audio"), path(QStringLiteral("tone.mp3"))}});
    QCOMPARE(u.status, 413);
    QVERIFY2(u.body.contains("2000 bytes"), u.body.constData());
    // Neither refusal stored the call, so talkgroup 140 still has no feed.
    QCOMPARE(feedIdFor(QStringLiteral("Metro TG 140 Dispatch")), 0);
}

void TestCallUpload::duplicatesAreKeptOnce()
{
    const QString audio = path(QStringLiteral("tone.mp3"));
    // Two recorders hear the same transmission: starts 0.6 s apart.
    Fields first = callFields(m_key, 150, 0);
    // With T = m_now - 100, first starts at T+0.2, given as fractional seconds. second starts at
    // T+0.8, given in milliseconds in a timestamp field. later starts at T+1.3, given as an ISO
    // string. So 0.6 s apart counts as the same call and 1.1 s apart does not.
    first[1] = {QStringLiteral("dateTime"), QString::number(m_now - 100) + QStringLiteral(".2")};
    Fields second = callFields(m_key, 150, 0);
    second[1] = {QStringLiteral("timestamp"), QString::number((m_now - 100) * 1000 + 800)};
    Fields later = callFields(m_key, 150, 0);
    later[1] = {QStringLiteral("dateTime"),
                QDateTime::fromMSecsSinceEpoch((m_now - 100) * 1000 + 1300, Qt::UTC).toString(Qt::ISODateWithMs)};
    QCOMPARE(upload(first, {{QStringLiteral("audio"), audio}}).body, QByteArray("Call imported successfully."));
    const Upload dup = upload(second, {{QStringLiteral("audio"), audio}});
    QCOMPARE(dup.status, 200); // so the recorder does not send it again
    QCOMPARE(dup.body, QByteArray("Duplicate call rejected."));
    QCOMPARE(upload(later, {{QStringLiteral("audio"), audio}}).body, QByteArray("Call imported successfully."));
    const QJsonArray list = calls(feedIdFor(QStringLiteral("Metro TG 150 Dispatch")));
    QCOMPARE(list.size(), 2);
    // The copy kept is the first one, starting at T+0.2; the list runs oldest first.
    QCOMPARE(list.at(0)[QLatin1String("callStart")].toString(),
             QDateTime::fromMSecsSinceEpoch((m_now - 100) * 1000 + 200, Qt::UTC).toString(Qt::ISODateWithMs));
}

void TestCallUpload::uploaderRateIsLimited()
{
    // Rate 0.5 per second, and the three uploads go back to back, well inside the 2 s one token
    // takes to come back. Starts 5 s apart keep them from counting as duplicates. Only the first
    // and last results are checked.
    const QString key = addUploader(QStringLiteral("slow"), {QStringLiteral("--rate"), QStringLiteral("0.5")});
    QList<int> statuses;
    for (int i = 0; i < 3; ++i)
        statuses.append(upload(callFields(key, 160, m_now - 200 + 5 * i),
                               {{QStringLiteral("audio"), path(QStringLiteral("tone.mp3"))}})
                            .status);
    // A burst of one (rate 0.5/s, at least one token), then 429.
    QCOMPARE(statuses.first(), 200);
    QCOMPARE(statuses.last(), 429);
}

void TestCallUpload::retentionDropsOldestFirst()
{
    const QString audio = path(QStringLiteral("tone.mp3"));
    QCOMPARE(upload(callFields(m_key, 170, m_now - 300), {{QStringLiteral("audio"), audio}}).status, 200);
    const qint64 feed = feedIdFor(QStringLiteral("Metro TG 170 Dispatch"));
    QVERIFY(feed > 0);
    // keep-bytes is two and a half calls' worth: with calls of about 6000 bytes that is 15000, so
    // the third call pushes the oldest out.
    const qint64 size = QFileInfo(audio).size();
    // Room for two calls.
    QVERIFY(admin({QStringLiteral("feeds"), QStringLiteral("set"), QString::number(feed), QStringLiteral("--keep-bytes"),
                   QString::number(2 * size + size / 2), QStringLiteral("--keep-days"), QStringLiteral("2")}));
    QCOMPARE(upload(callFields(m_key, 170, m_now - 280), {{QStringLiteral("audio"), audio}}).status, 200);
    QCOMPARE(upload(callFields(m_key, 170, m_now - 260), {{QStringLiteral("audio"), audio}}).status, 200);
    QJsonArray list = calls(feed);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0)[QLatin1String("callStart")].toString(),
             QDateTime::fromSecsSinceEpoch(m_now - 280, Qt::UTC).toString(Qt::ISODateWithMs));
    // A call older than the feed's two days is not kept.
    QCOMPARE(upload(callFields(m_key, 170, m_now - 3 * 86400), {{QStringLiteral("audio"), audio}}).status, 200);
    // The three-day-old call was answered 200 yet not kept, so the list still holds the same two
    // calls.
    list = calls(feed);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(1)[QLatin1String("callStart")].toString(),
             QDateTime::fromSecsSinceEpoch(m_now - 260, Qt::UTC).toString(Qt::ISODateWithMs));

    // A feed that gets no more calls ages too: an instance sweeps every
    // feed when it starts (and every few minutes).
    QCOMPARE(upload(callFields(m_key, 171, m_now - 36 * 3600), {{QStringLiteral("audio"), audio}}).status, 200);
    const qint64 idle = feedIdFor(QStringLiteral("Metro TG 171 Dispatch"));
    QCOMPARE(calls(idle).size(), 1);
    QVERIFY(admin({QStringLiteral("feeds"), QStringLiteral("set"), QString::number(idle), QStringLiteral("--keep-days"),
                   QStringLiteral("1")}));
    // A new instance on the same storage. Its startup sweep must empty the idle feed, whose only
    // call is 36 h old against a one-day limit, and the listing on m_server shows this within 5 s.
    ServerProcess sweeper;
    QVERIFY2(sweeper.start({}, m_db, path(QStringLiteral("audio"))), sweeper.output().constData());
    QTRY_COMPARE_WITH_TIMEOUT(calls(idle).size(), 0, 5000);
}

void TestCallUpload::callsListTakesFeedAndSince_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("count"); // of talkgroup 150's two calls
    QTest::newRow("since 0") << QStringLiteral("since=0") << 200 << 2;
    // T+0.2 is the first call's start and since is exclusive, so only the call at T+1.3 remains.
    QTest::newRow("since the first, exclusive") << QStringLiteral("since=%1.2").arg(m_now - 100) << 200 << 1;
    // One second before the first call, percent-encoded because the ISO form holds colons.
    QTest::newRow("since ISO") << QStringLiteral("since=")
            + QString::fromLatin1(QUrl::toPercentEncoding(
                QDateTime::fromSecsSinceEpoch(m_now - 101, Qt::UTC).toString(Qt::ISODate)))
                               << 200 << 2;
    // Both calls are about 100 s old, inside the default hour.
    QTest::newRow("default: the last hour") << QString() << 200 << 2;
    QTest::newRow("bad since") << QStringLiteral("since=soon") << 400 << 0;
}

void TestCallUpload::callsListTakesFeedAndSince()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(int, count);
    const qint64 feed = feedIdFor(QStringLiteral("Metro TG 150 Dispatch"));
    QVERIFY(feed > 0);
    // The query is appended only when the row has one.
    const QString endpoint = QStringLiteral("calls?feed=%1").arg(feed) + (query.isEmpty() ? QString() : QLatin1Char('&') + query);
    const Reply r = apiRequest(m_nam, m_server->port(), "GET", endpoint);
    QCOMPARE(r.status, status);
    if (status == 200)
        QCOMPARE(r.json.toArray().size(), count);
    // Keyed like the other endpoints; the feed is required.
    QCOMPARE(apiRequest(m_nam, m_server->port(), "GET", endpoint, {}, "wrong").status, 401);
    // A request with no feed is refused; an unknown feed is not an error but lists nothing.
    QCOMPARE(apiRequest(m_nam, m_server->port(), "GET", QStringLiteral("calls?since=0")).status, 400);
    QCOMPARE(apiRequest(m_nam, m_server->port(), "GET", QStringLiteral("calls?feed=999999")).json.toArray().size(), 0);
}

void TestCallUpload::feedsCommandChangesARunningServer()
{
    QByteArray out;
    QVERIFY(admin({QStringLiteral("feeds"), QStringLiteral("add"), QStringLiteral("--county"), QStringLiteral("100"),
                   QStringLiteral("--title"), QStringLiteral("Hand Fed"), QStringLiteral("--type"),
                   QStringLiteral("EMS"), QStringLiteral("--url"), QStringLiteral("http://radio.example/ems.mp3"),
                   QStringLiteral("--latitude"), QStringLiteral("-5.3"), QStringLiteral("--longitude"),
                   QStringLiteral("-5")},
                  &out));
    // The add command prints the new feed's id as the first tab-separated field.
    const qint64 id = out.split('\t').first().toLongLong();
    QVERIFY2(id > 0, out.constData());
    // The running server lists it at once, and near its position.
    QCOMPARE(feedIdFor(QStringLiteral("Hand Fed")), id);
    // The point given with --latitude and --longitude, so the hand-made feed should be listed
    // first.
    const QJsonArray near = apiRequest(m_nam, m_server->port(), "POST", QStringLiteral("livelocalfeed/"),
                                       "latitudes=-5.3&longitudes=-5.0")
                                .json.toArray();
    QVERIFY(!near.isEmpty());
    QCOMPARE(near.first()[QLatin1String("feedId")].toString(), QString::number(id));

    // A talkgroup mapped to a feed by hand sends its calls there.
    QVERIFY(admin({QStringLiteral("feeds"), QStringLiteral("set"), QString::number(id), QStringLiteral("--title"),
                   QStringLiteral("Hand Fed Calls"), QStringLiteral("--calls"), QStringLiteral("--talkgroup"),
                   QStringLiteral("7:180")}));
    // The set command mapped talkgroup 180 of system 7 to this feed, so the call lands there
    // instead of making a new feed.
    QCOMPARE(upload(callFields(m_key, 180, m_now - 5), {{QStringLiteral("audio"), path(QStringLiteral("tone.mp3"))}})
                 .status,
             200);
    QCOMPARE(calls(id).size(), 1);
    QCOMPARE(feedIdFor(QStringLiteral("Hand Fed Calls")), id);

    QVERIFY(admin({QStringLiteral("feeds"), QStringLiteral("list")}, &out));
    QVERIFY(out.contains("Hand Fed Calls"));
    // Removing the feed also takes its calls out of the listing.
    QVERIFY(admin({QStringLiteral("feeds"), QStringLiteral("remove"), QString::number(id)}));
    QCOMPARE(feedIdFor(QStringLiteral("Hand Fed Calls")), 0);
    QCOMPARE(calls(id).size(), 0);
    // Refused command lines change nothing.
    QVERIFY(!admin({QStringLiteral("feeds"), QStringLiteral("add"), QStringLiteral("--county"), QStringLiteral("999"),
                    QStringLiteral("--title"), QStringLiteral("Nowhere"), QStringLiteral("--calls")},
                   &out));
    QVERIFY2(out.contains("no county 999"), out.constData());
    // The feed is already gone, so a second remove fails.
    QVERIFY(!admin({QStringLiteral("feeds"), QStringLiteral("remove"), QString::number(id)}));
}

void TestCallUpload::uploadersCommandRevokesAtOnce()
{
    // A scope of system 7 covers the calls that callFields makes.
    const QString key = addUploader(QStringLiteral("temporary"), {QStringLiteral("--scope"), QStringLiteral("7")});
    QByteArray out;
    QVERIFY(admin({QStringLiteral("uploaders"), QStringLiteral("list")}, &out));
    QVERIFY(out.contains("temporary"));
    QVERIFY(!out.contains(key.toLatin1())); // only the key's public start
    // A second add with the same name is refused with "exists already".
    QVERIFY(!admin({QStringLiteral("uploaders"), QStringLiteral("add"), QStringLiteral("temporary"),
                    QStringLiteral("--county"), QStringLiteral("100")},
                   &out));
    QVERIFY2(out.contains("exists already"), out.constData());

    const QString audio = path(QStringLiteral("tone.mp3"));
    QCOMPARE(upload(callFields(key, 190, m_now - 3), {{QStringLiteral("audio"), audio}}).status, 200);
    // Revoked in storage by a separate command while the server runs; the very next upload must
    // get 403.
    QVERIFY(admin({QStringLiteral("uploaders"), QStringLiteral("revoke"), QStringLiteral("temporary")}));
    const Upload u = upload(callFields(key, 190, m_now - 1), {{QStringLiteral("audio"), audio}});
    QCOMPARE(u.status, 403);
    // The call sent before the revoke stays.
    QCOMPARE(calls(feedIdFor(QStringLiteral("Metro TG 190 Dispatch"))).size(), 1);
}

void TestCallUpload::importKeepsFeedsMadeFromCalls()
{
    const qint64 feed = feedIdFor(QStringLiteral("Metro TG 150 Dispatch"));
    QVERIFY(feed > 0);
    // The same catalogue again: the feeds made from calls stay, with their calls.
    QByteArray out;
    // The catalogue written in initTestCase, imported again over storage that now holds feeds made
    // from calls.
    QVERIFY2(admin({QStringLiteral("--import"), path(QStringLiteral("catalogue.json"))}, &out), out.constData());
    QCOMPARE(feedIdFor(QStringLiteral("Metro TG 150 Dispatch")), feed);
    QCOMPARE(calls(feed).size(), 2);
    // A catalogue without their county is refused, and nothing changes.
    QFile other(path(QStringLiteral("other.json")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    // One country with no states, so county 100 is missing.
    other.write(R"({"countries":[{"id":5,"name":"Elsewhere","states":[]}]})");
    other.close();
    QVERIFY(!admin({QStringLiteral("--import"), other.fileName()}, &out));
    QVERIFY2(out.contains("leaves out"), out.constData());
    QCOMPARE(feedIdFor(QStringLiteral("Metro TG 150 Dispatch")), feed);
}

void TestCallUpload::everyInstanceServesAnUpload()
{
    // A second instance on the same storage (with PostgreSQL, as behind the
    // balancer) lists and serves a call the first one took.
    ServerProcess second;
    // The second instance shares storage and the audio folder with m_server.
    QVERIFY2(second.start({QStringLiteral("--rate-limit"), QStringLiteral("0")}, m_db, path(QStringLiteral("audio"))),
             second.output().constData());
    // Uploaded to m_server, not to `second`.
    QCOMPARE(upload(callFields(m_key, 210, m_now - 7), {{QStringLiteral("audio"), path(QStringLiteral("tone.wav"))}})
                 .status,
             200);
    const QJsonArray feeds = apiRequest(m_nam, second.port(), "POST", QStringLiteral("browseCountyFeed"),
                                        "countyId=100")
                                 .json.toArray();
    qint64 feed = 0;
    for (const QJsonValue &v : feeds) {
        if (v[QLatin1String("feedTitle")].toString() == QLatin1String("Metro TG 210 Dispatch"))
            feed = v[QLatin1String("feedId")].toString().toLongLong();
    }
    QVERIFY(feed > 0);
    const QJsonArray list = apiRequest(m_nam, second.port(), "GET", QStringLiteral("calls?feed=%1&since=0").arg(feed))
                                .json.toArray();
    QCOMPARE(list.size(), 1);
    const QString url = list.first()[QLatin1String("audioUrl")].toString();
    // The second instance names itself in the audio URL.
    QVERIFY2(url.startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(second.port())), qPrintable(url));
    const QByteArray fromSecond = get(url);
    QVERIFY(fromSecond.size() > 500);
    // The same path fetched from m_server must give identical bytes.
    QCOMPARE(get(QString(url).replace(QString::number(second.port()), QString::number(m_server->port()))), fromSecond);
}

void TestCallUpload::streamCapsCountBothKinds()
{
    // A looping clip (feed 9001) and a feed of calls share the per-address cap.
    QDir().mkpath(path(QStringLiteral("clips")));
    // A copy of tone.mp3 named for feed 9001 in this instance's audio folder.
    QVERIFY(QFile::copy(path(QStringLiteral("tone.mp3")), path(QStringLiteral("clips/feed-9001.mp3"))));
    ServerProcess s;
    // A cap of one stream per client address on this instance.
    QVERIFY2(s.start({QStringLiteral("--max-streams-per-client"), QStringLiteral("1")}, m_db,
                     path(QStringLiteral("clips"))),
             s.output().constData());
    const qint64 calls = feedIdFor(QStringLiteral("Metro TG 150 Dispatch"));
    QVERIFY(calls > 0);
    // The socket stays open until abort(), so its stream counts against the cap while the second
    // request is made.
    QTcpSocket clip;
    clip.connectToHost(QStringLiteral("127.0.0.1"), s.port());
    QVERIFY(clip.waitForConnected(3000));
    clip.write("GET /stream/9001 HTTP/1.1\r\n\r\n");
    QVERIFY(clip.waitForReadyRead(3000));
    QVERIFY(clip.readAll().startsWith("HTTP/1.1 200"));
    // A stream of talkgroup 150's feed from the same address must be refused with 429.
    const QByteArray second = rawRequest(s.port(), "GET /stream/" + QByteArray::number(calls) + " HTTP/1.1\r\n\r\n", 1500);
    QVERIFY2(second.startsWith("HTTP/1.1 429"), second.left(100).constData());
    clip.abort();
}

void TestCallUpload::listenerHearsAnUploadedTone()
{
    // Needs a sound server with a null sink; without one the test is skipped.
    if (qEnvironmentVariable("PULSE_SERVER").isEmpty())
        QSKIP("needs the private sound server (tools/pulse-env.sh)");
    // The feed exists from its first call; a listener then joins and hears
    // the next call, a 1500 Hz tone, at the null sink.
    QCOMPARE(upload(callFields(m_key, 200, m_now - 30), {{QStringLiteral("audio"), path(QStringLiteral("tone.mp3"))}})
                 .status,
             200);
    const qint64 feed = feedIdFor(QStringLiteral("Metro TG 200 Dispatch"));
    QVERIFY(feed > 0);

    QProcess capture;
    // parec records what reaches the null sink as 16 kHz mono 16-bit audio, the format toneIn()
    // reads.
    capture.start(QStringLiteral("parec"), {QStringLiteral("--device=null.monitor"), QStringLiteral("--format=s16le"),
                                            QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                                            QStringLiteral("--latency-msec=50")});
    QVERIFY(capture.waitForStarted(5000));
    QProcess player;
    player.start(QStringLiteral("gst-launch-1.0"),
                 {QStringLiteral("-v"), QStringLiteral("souphttpsrc"),
                  QStringLiteral("location=http://127.0.0.1:%1/stream/%2").arg(m_server->port()).arg(feed),
                  QStringLiteral("!"), QStringLiteral("decodebin"), QStringLiteral("!"), QStringLiteral("audioconvert"),
                  QStringLiteral("!"), QStringLiteral("audioresample"), QStringLiteral("!"),
                  QStringLiteral("pulsesink"), QStringLiteral("device=null")});
    QVERIFY(player.waitForStarted(5000));
    // The listener has joined once decoded audio (the silence between
    // calls) reaches its sink, which gst-launch -v reports as the sink's
    // caps; and the capture runs once it gives sound. Both can take a while
    // on a loaded machine.
    QByteArray said;
    QByteArray captured;
    QElapsedTimer joining;
    joining.start();
    auto playing = [&said] { return said.contains("GstPulseSink") && said.contains("caps = audio/x-raw"); };
    // Waits up to 20 s for both signs: the player's -v output naming the pulse sink with audio
    // caps, and 16000 bytes (half a second) of captured sound.
    while (joining.elapsed() < 20000 && (!playing() || captured.size() < 16000)) {
        player.waitForReadyRead(50);
        said += player.readAllStandardOutput();
        capture.waitForReadyRead(50);
        captured += capture.readAllStandardOutput();
    }
    QVERIFY2(playing(), said.right(300).constData());
    QVERIFY2(captured.size() >= 16000, qPrintable(QStringLiteral("no sound from the null sink's monitor: ")
                                                  + QString::fromUtf8(capture.readAllStandardError())));
    // Sound captured before the upload is dropped, so only what follows is judged.
    capture.readAllStandardOutput();
    // long.mp3 holds four seconds of 1500 Hz.
    QCOMPARE(upload(callFields(m_key, 200, m_now - 10), {{QStringLiteral("audio"), path(QStringLiteral("long.mp3"))}})
                 .status,
             200);

    // Goertzel power at 1500 Hz against all power, in 100 ms blocks: the
    // tone shows as blocks whose power is nearly all at 1500 Hz.
    auto toneIn = [](const QByteArray &pcm) {
        // 1600 samples at 16 kHz is 100 ms. The energy bar of 1e-4 mean square skips silence, and
        // more than half of the energy at 1500 Hz marks a tone block.
        const int n = 1600;
        const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
        const qsizetype count = pcm.size() / 2;
        int toneBlocks = 0;
        for (qsizetype at = 0; at + n <= count; at += n) {
            const double w = 2 * M_PI * 1500.0 / 16000.0;
            double q1 = 0, q2 = 0, energy = 0;
            for (int i = 0; i < n; ++i) {
                const double x = s[at + i] / 32768.0;
                energy += x * x;
                const double q0 = 2 * std::cos(w) * q1 - q2 + x;
                q2 = q1;
                q1 = q0;
            }
            // Scaled by 2/n so that a pure sine's power equals its energy, a ratio near 1.
            const double power = (q1 * q1 + q2 * q2 - 2 * std::cos(w) * q1 * q2) * 2 / n;
            if (energy > n * 1e-4 && power > 0.5 * energy)
                ++toneBlocks;
        }
        return toneBlocks;
    };
    QByteArray pcm;
    int blocks = 0;
    QElapsedTimer listening;
    listening.start();
    // Stops at ten blocks, one second of tone, or after 10 s.
    while (listening.elapsed() < 10000 && blocks < 10) {
        capture.waitForReadyRead(100);
        pcm += capture.readAllStandardOutput();
        blocks = toneIn(pcm);
    }
    // Both are killed before the check; pcm.size() / 32000 below turns bytes into seconds at 16000
    // two-byte samples a second.
    player.kill();
    player.waitForFinished(3000);
    capture.kill();
    capture.waitForFinished(3000);
    // At least one second of the four-second tone reached the sink.
    QVERIFY2(blocks >= 10, qPrintable(QStringLiteral("%1 blocks of tone in %2 s of sound; player: %3")
                                          .arg(blocks)
                                          .arg(pcm.size() / 32000.0)
                                          .arg(QString::fromUtf8(player.readAllStandardError().left(300)))));
}

void TestCallUpload::slowUploadKeepsItsTimeWhileItMoves()
{
    // Two uploads start together: one sends its 280 kB body in 20 kB steps
    // every 0.8 s (11 s in all, past the 10 s a request has), the other
    // sends 20 kB of it and stalls.
    constexpr int kStep = 20000;
    // 14 steps of 20000 bytes give a declared Content-Length of 280000, under the server's 300000
    // limit.
    constexpr int kSteps = 14;
    const QByteArray head = "POST /api/call-upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: "
        + QByteArray::number(kStep * kSteps) + "\r\n\r\n";
    QTcpSocket moving;
    QTcpSocket stalled;
    for (QTcpSocket *s : {&moving, &stalled}) {
        s->connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(s->waitForConnected(3000));
        // Both connections send the head and the first step at once; `sent` starts at 1 for that
        // step.
        s->write(head + QByteArray(kStep, 'x'));
    }
    QByteArray movingAnswer;
    QByteArray stalledAnswer;
    QElapsedTimer clock;
    clock.start();
    int sent = 1;
    qint64 lastSentMs = 0;
    while (clock.elapsed() < 25000 && (movingAnswer.isEmpty() || stalledAnswer.isEmpty())) {
        // Step k goes out at k × 800 ms, so the 14th and last leaves at 13 × 800 = 10400 ms, after
        // the 10 s mark.
        if (sent < kSteps && clock.elapsed() >= sent * 800) {
            moving.write(QByteArray(kStep, 'x'));
            ++sent;
            lastSentMs = clock.elapsed();
        }
        // qWait lets the event loop push writes out and collect answers.
        QTest::qWait(50);
        movingAnswer += moving.readAll();
        stalledAnswer += stalled.readAll();
    }
    // The stalled upload sends nothing after its first 20000 bytes and is timed out with 408.
    QVERIFY2(stalledAnswer.startsWith("HTTP/1.1 408"), stalledAnswer.left(100).constData());
    // The whole body arrived and the upload was answered for what it holds.
    QVERIFY2(movingAnswer.startsWith("HTTP/1.1 400"), movingAnswer.left(200).constData());
    // Every step was sent, the last after 10 s, so the 400 for a body of only 'x' under boundary b
    // came once the whole request had arrived, not at the deadline.
    QCOMPARE(sent, kSteps);
    QVERIFY(lastSentMs > 10000);
}

QTEST_GUILESS_MAIN(TestCallUpload)
#include "tst_callupload.moc"
