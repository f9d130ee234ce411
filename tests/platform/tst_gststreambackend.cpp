// Our GStreamer backend against a real HTTP server on loopback serving an
// MP3 made at test time: the item's status as the session sees it, the
// reconnect of a stream that drops after it played, the tap and the levels.
#include "platform/gststreambackend.h"
#include "platform/streamplayer.h"
#include "platform/streamplayeritem.h"
#include "support/livestreamserver.h"
#include "support/testsupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct StatusLog final : KeyValueObserver
{
    QList<int> statuses;
    void observeValue(const QString &, StreamPlayerItem *, const KeyValueChange &change,
                      void *) override
    {
        statuses.append(change.newValue.toInt());
    }
};

// A second of 440 Hz as MP3, through sox and lame.
QByteArray makeMp3(const QString &dir)
{
    const QString wav = dir + QStringLiteral("/tone.wav");
    const QString mp3 = dir + QStringLiteral("/tone.mp3");
    if (QProcess::execute(QStringLiteral("sox"),
                          {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                           QStringLiteral("-c"), QStringLiteral("1"), wav, QStringLiteral("synth"),
                           QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("440")})
        != 0)
        return {};
    if (QProcess::execute(QStringLiteral("lame"), {QStringLiteral("--quiet"), wav, mp3}) != 0)
        return {};
    QFile file(mp3);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The clip at /live.mp3 of a loopback server, played by a player of the
// given backend once it is ready; then the feed can go away for good.
struct PlayedStream
{
    TestHttpServer server;
    StatusLog log;
    int token = 0;
    std::shared_ptr<StreamPlayerItem> item;
    std::unique_ptr<StreamPlayer> player;
    int requestsBefore = 0;

    // False when the server or the stream did not come up in 10 s.
    bool start(GstStreamBackend &backend, const QByteArray &mp3)
    {
        if (!server.listen())
            return false;
        server.setResponse("/live.mp3", {200, mp3, "audio/mpeg", false});
        item = std::make_shared<StreamPlayerItem>(server.url(QStringLiteral("/live.mp3")), QStringList());
        item->addObserver(&log, QStringLiteral("status"), &token);
        player = backend.createPlayer(item);
        QDeadlineTimer deadline(10000);
        while (item->status() != StreamPlayerItem::ReadyToPlay && !deadline.hasExpired())
            QTest::qWait(20);
        if (item->status() != StreamPlayerItem::ReadyToPlay)
            return false;
        player->play();
        return true;
    }
    // Every later request gets a 404.
    void goAway()
    {
        server.setResponse("/live.mp3", {404, "Not Found", "text/plain", false});
        requestsBefore = int(server.requests().size());
    }
    int requestsSinceGone() const { return int(server.requests().size()) - requestsBefore; }
};

} // namespace

class TestGstStreamBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readyThenPlays();
    void tapAndLevelsFollowTheStream();
    void parserFollowsTheDeclaredType_data();
    void parserFollowsTheDeclaredType();
    void missingStreamFailsOnce();
    void droppedStreamReconnectsThenGivesUp();
    void slowlyFailingTriesStillEnd();
    void pausedWhileDroppedTriesAgainOnPlay();
    void noOutputFailsAtOnce();
    void noSoundServerMeansNoOutput();

private:
    QTemporaryDir m_dir;
    QByteArray m_mp3;
    QByteArray m_aac; // ADTS
    QByteArray m_ogg; // Vorbis
};

void TestGstStreamBackend::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("lame")).isEmpty())
        QSKIP("needs sox and lame");
    m_mp3 = makeMp3(m_dir.path());
    QVERIFY(!m_mp3.isEmpty());
    // A second of 440 Hz as ADTS AAC and as Ogg Vorbis.
    const QString aac = m_dir.filePath(QStringLiteral("tone.aac"));
    const QString ogg = m_dir.filePath(QStringLiteral("tone.ogg"));
    QProcess::execute(QStringLiteral("gst-launch-1.0"),
                      {QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("num-buffers=44"),
                       QStringLiteral("samplesperbuffer=1024"), QStringLiteral("!"),
                       QStringLiteral("audio/x-raw,rate=44100,channels=1"), QStringLiteral("!"),
                       QStringLiteral("avenc_aac"), QStringLiteral("!"), QStringLiteral("aacparse"),
                       QStringLiteral("!"), QStringLiteral("audio/mpeg,stream-format=adts"), QStringLiteral("!"),
                       QStringLiteral("filesink"), QStringLiteral("location=") + aac});
    QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                              QStringLiteral("-c"), QStringLiteral("1"), ogg,
                                              QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"),
                                              QStringLiteral("440")});
    for (auto [path, bytes] : {std::pair{aac, &m_aac}, std::pair{ogg, &m_ogg}}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            *bytes = file.readAll();
    }
}

void TestGstStreamBackend::readyThenPlays()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse("/feed.mp3", {200, m_mp3, "audio/mpeg", false});
    GstStreamBackend backend;
    auto item = std::make_shared<StreamPlayerItem>(server.url(QStringLiteral("/feed.mp3")), QStringList());
    StatusLog log;
    int token = 0;
    item->addObserver(&log, QStringLiteral("status"), &token);

    std::unique_ptr<StreamPlayer> player = backend.createPlayer(item);
    QCOMPARE(player->rate(), 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(item->status(), int(StreamPlayerItem::ReadyToPlay), 10000);
    QCOMPARE(log.statuses, QList<int>{1});
    QVERIFY(!player->error());

    player->setAutomaticallyWaitsToMinimizeStalling(false);
    player->play();
    QCOMPARE(player->rate(), 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(item->currentTimeSeconds() > 0.1, 10000);
    player->pause();
    QCOMPARE(player->rate(), 0.0);
    QCOMPARE(log.statuses, QList<int>{1});
}

void TestGstStreamBackend::tapAndLevelsFollowTheStream()
{
    // The tap sees the stream's MP3 frames as the server sent them; the
    // levels are those of the decoded tone (a full-scale sine: about -3 dBFS),
    // paused or not.
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse("/feed.mp3", {200, m_mp3, "audio/mpeg", false});
    GstStreamBackend backend;
    auto item = std::make_shared<StreamPlayerItem>(server.url(QStringLiteral("/feed.mp3")), QStringList());
    std::unique_ptr<StreamPlayer> player = backend.createPlayer(item);
    QList<double> levels;
    player->setLevelCallback([&levels](double db) { levels.append(db); });
    QTRY_COMPARE_WITH_TIMEOUT(item->status(), int(StreamPlayerItem::ReadyToPlay), 10000);
    // Levels gather while the main thread is busy elsewhere and come all at
    // once when asked for (the whole second arrives at once, so it is
    // measured at once).
    QThread::msleep(800);
    const qsizetype before = levels.size();
    player->deliverLevels();
    QVERIFY2(levels.size() - before >= 10, qPrintable(QString::number(levels.size() - before)));
    QTRY_VERIFY_WITH_TIMEOUT(levels.size() >= 10, 10000);
    QVERIFY2(*std::max_element(levels.cbegin(), levels.cend()) > -10.0, qPrintable(QString::number(levels.last())));
    for (double db : std::as_const(levels))
        QVERIFY(db >= -100.0 && db <= 0.5);

    // One second at 44.1 kHz is 38 or 39 frames of 1152 samples, plus the
    // encoder's header frame; every byte of them but an ID3 tag passes.
    QTRY_VERIFY_WITH_TIMEOUT(player->tapCounts().frames >= 38, 10000);
    const StreamPlayer::TapCounts tapped = player->tapCounts();
    QVERIFY2(tapped.frames <= 41, qPrintable(QString::number(tapped.frames)));
    QVERIFY2(tapped.bytes > m_mp3.size() * 9 / 10 && tapped.bytes <= m_mp3.size(),
             qPrintable(QStringLiteral("%1 of %2").arg(tapped.bytes).arg(m_mp3.size())));
}

void TestGstStreamBackend::parserFollowsTheDeclaredType_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("parsedAs");
    // MP3 joined where its first bytes look like another format (here an
    // Ogg page's start, which type finding would believe): the declared
    // type decides, and the MP3 parser finds the frames after them.
    const QByteArray misleading = QByteArray("OggS") + QByteArray(200, '\0') + m_mp3;
    QTest::newRow("audio/mpeg") << QByteArray("audio/mpeg") << misleading << QStringLiteral("mpegversion=(int)1");
    QTest::newRow("with parameters") << QByteArray("Audio/MPEG; charset=binary") << misleading
                                     << QStringLiteral("mpegversion=(int)1");
    QTest::newRow("audio/aac") << QByteArray("audio/aac") << m_aac << QStringLiteral("mpegversion=(int)4");
    QTest::newRow("audio/aacp") << QByteArray("audio/aacp") << m_aac << QStringLiteral("mpegversion=(int)4");
    QTest::newRow("application/ogg") << QByteArray("application/ogg") << m_ogg << QStringLiteral("audio/x-vorbis");
    QTest::newRow("audio/ogg") << QByteArray("audio/ogg") << m_ogg << QStringLiteral("audio/x-vorbis");
    // No type, or one that says nothing: the bytes decide.
    QTest::newRow("no type") << QByteArray() << m_mp3 << QStringLiteral("mpegversion=(int)1");
    QTest::newRow("octet-stream") << QByteArray("application/octet-stream") << m_ogg
                                  << QStringLiteral("audio/x-vorbis");
}

void TestGstStreamBackend::parserFollowsTheDeclaredType()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, parsedAs);
    QVERIFY2(body.size() > 1000, "the fixture was not made (gst-launch-1.0 with avenc_aac, sox with Vorbis)");
    // A live mount (no length: nothing to seek in, as from Icecast).
    LiveStreamServer server;
    QVERIFY(server.listen());
    LiveStreamServer::Mount mount;
    mount.mp3 = body;
    mount.bytesPerSecond = int(body.size());
    mount.contentType = contentType;
    mount.sendContentType = !contentType.isEmpty();
    server.addMount("/feed", mount);
    GstStreamBackend backend;
    auto item = std::make_shared<StreamPlayerItem>(server.url(QStringLiteral("/feed")), QStringList());
    std::unique_ptr<StreamPlayer> player = backend.createPlayer(item);
    QTRY_COMPARE_WITH_TIMEOUT(item->status(), int(StreamPlayerItem::ReadyToPlay), 10000);
    QVERIFY(!player->error());
    const std::shared_ptr<const Tape> tape = player->tape();
    QTRY_VERIFY_WITH_TIMEOUT(!tape->isEmpty(), 5000);
    const QByteArray format = tape->format(tape->frame(tape->firstNumber())->format);
    QVERIFY2(format.contains(parsedAs.toUtf8()), format.constData());
}

void TestGstStreamBackend::missingStreamFailsOnce()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse("/gone.mp3", {404, "Not Found", "text/plain", false});
    GstStreamBackend backend;
    auto item = std::make_shared<StreamPlayerItem>(server.url(QStringLiteral("/gone.mp3")), QStringList());
    StatusLog log;
    int token = 0;
    item->addObserver(&log, QStringLiteral("status"), &token);

    std::unique_ptr<StreamPlayer> player = backend.createPlayer(item);
    player->play();
    QTRY_COMPARE_WITH_TIMEOUT(item->status(), int(StreamPlayerItem::Failed), 10000);
    QTest::qWait(300); // later repeats of the error must not be reported again
    QCOMPARE(log.statuses, QList<int>{2});
    QVERIFY(player->error().has_value());
    QCOMPARE(player->rate(), 0.0);
}

void TestGstStreamBackend::droppedStreamReconnectsThenGivesUp()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse("/live.mp3", {200, m_mp3, "audio/mpeg", false});
    GstStreamBackend::ReconnectPolicy policy;
    policy.delaysMs = {100, 200};
    GstStreamBackend backend(policy);
    auto item = std::make_shared<StreamPlayerItem>(server.url(QStringLiteral("/live.mp3")), QStringList());
    StatusLog log;
    int token = 0;
    item->addObserver(&log, QStringLiteral("status"), &token);

    std::unique_ptr<StreamPlayer> player = backend.createPlayer(item);
    QTRY_COMPARE_WITH_TIMEOUT(item->status(), int(StreamPlayerItem::ReadyToPlay), 10000);
    player->play();
    const int firstRequests = int(server.requests().size());

    // The one-second "live" stream ends: the player connects again by
    // itself and still reports playing.
    QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() > firstRequests, 10000);
    QCOMPARE(player->rate(), 1.0);
    QVERIFY(!player->error());

    // Now the server is gone for good: after the tries, the failure shows.
    server.setResponse("/live.mp3", {404, "Not Found", "text/plain", false});
    QTRY_VERIFY_WITH_TIMEOUT(player->error().has_value(), 15000);
    QCOMPARE(player->rate(), 0.0);
    QCOMPARE(item->status(), int(StreamPlayerItem::Failed));
    // What the last try met, the server's 404, is what the failure was.
    QCOMPARE(player->failure(), StreamPlayer::Failure::NotFound);
    QCOMPARE(log.statuses, (QList<int>{1, 2}));
}

void TestGstStreamBackend::slowlyFailingTriesStillEnd()
{
    // Every try takes longer than the whole window (as network time-outs
    // do): the count must still run out and the failure show once.
    GstStreamBackend::ReconnectPolicy policy;
    policy.delaysMs = {250, 250, 250};
    policy.windowMs = 100;
    GstStreamBackend backend(policy);
    PlayedStream feed;
    QVERIFY(feed.start(backend, m_mp3));
    feed.goAway();

    QTRY_VERIFY_WITH_TIMEOUT(feed.player->error().has_value(), 15000);
    QTest::qWait(800);
    QCOMPARE(feed.requestsSinceGone(), 3);
    QCOMPARE(feed.log.statuses, (QList<int>{1, 2}));
    QCOMPARE(feed.player->rate(), 0.0);
}

void TestGstStreamBackend::pausedWhileDroppedTriesAgainOnPlay()
{
    GstStreamBackend::ReconnectPolicy policy;
    policy.delaysMs = {300, 1500};
    GstStreamBackend backend(policy);
    PlayedStream feed;
    QVERIFY(feed.start(backend, m_mp3));
    feed.goAway();

    // The one-second stream ends, the first try fails; paused while the
    // second one waits: nothing is requested and nothing fails.
    QTRY_COMPARE_WITH_TIMEOUT(feed.requestsSinceGone(), 1, 10000);
    QTest::qWait(200);
    feed.player->pause();
    QTest::qWait(2000);
    QCOMPARE(feed.requestsSinceGone(), 1);
    QVERIFY(!feed.player->error());
    QCOMPARE(feed.player->rate(), 0.0);

    // Played again: at once, then a fresh set of tries, then the failure,
    // reported once.
    feed.player->play();
    QTRY_VERIFY_WITH_TIMEOUT(feed.player->error().has_value(), 15000);
    QTest::qWait(500);
    QCOMPARE(feed.requestsSinceGone(), 1 + 1 + 2);
    QCOMPARE(feed.log.statuses, (QList<int>{1, 2}));
}

void TestGstStreamBackend::noOutputFailsAtOnce()
{
    // No sound server and no device: nothing is requested, nothing claims to
    // play, and the item says failed once its observer is listening.
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse("/live.mp3", {200, m_mp3, "audio/mpeg", false});
    bool output = false;
    QList<bool> told;
    GstStreamBackend backend;
    backend.setOutputProbe([&output] { return output; });
    backend.setOutputChangedCallback([&told](bool available) { told.append(available); });
    auto item = std::make_shared<StreamPlayerItem>(server.url(QStringLiteral("/live.mp3")), QStringList());
    StatusLog log;
    int token = 0;
    std::unique_ptr<StreamPlayer> player = backend.createPlayer(item);
    item->addObserver(&log, QStringLiteral("status"), &token);
    player->play();
    QCOMPARE(player->rate(), 0.0);
    QTRY_COMPARE(log.statuses, QList<int>{2});
    QCOMPARE(player->error(), std::optional<QString>(GstStreamBackend::noOutputError()));
    QCOMPARE(player->failure(), StreamPlayer::Failure::NoSoundOutput);
    QTest::qWait(200);
    QCOMPARE(server.requests().size(), 0);

    output = true;
    player = backend.createPlayer(std::make_shared<StreamPlayerItem>(server.url(QStringLiteral("/live.mp3")), QStringList()));
    QCOMPARE(told, (QList<bool>{false, true}));
    // The real probe finds the test's sound server.
    QVERIFY(GstStreamBackend::hasAudioOutput());
}

void TestGstStreamBackend::noSoundServerMeansNoOutput()
{
    // The real probe in a process whose sound server is gone (the shared
    // one of the other tests stays up): it must find no output.
    if (qEnvironmentVariableIsSet("TALVEX_PROBE_ONLY")) {
        std::printf("output=%d\n", GstStreamBackend::hasAudioOutput() ? 1 : 0);
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/talvex/native"));
    env.insert(QStringLiteral("TALVEX_PROBE_ONLY"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("noSoundServerMeansNoOutput")});
    QVERIFY(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput();
    QVERIFY2(out.contains("output=0"), out.constData());
}

QTEST_MAIN(TestGstStreamBackend)
#include "tst_gststreambackend.moc"
