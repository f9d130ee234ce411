// talvex-feeder as its owner runs it: the program capturing a PulseAudio
// source (a source "scanner" remapped from the private sound server's null
// sink monitor, where the test plays scripted tone bursts in noise: Qt
// lists no monitor sources as inputs) and uploading to a loopback
// call-upload form that can be up, failing, hanging or down. Needs
// PULSE_SERVER (tools/pulse-env.sh), paplay and mpg123.
#include "calluploadserver.h"
#include "../recording/mp3check.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <random>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 48 kHz, mono and 16 bits per sample is the format written into the WAV header below; for
// example, 800 ms is 38400 samples.
constexpr int kRate = 48000;
// Written to the key file the feeder reads; cleanup() checks that it never shows up in the
// feeder's log.
const QByteArray kKey = "feeder-test-key-91c2";

// One stretch of the scripted line out: its length in milliseconds and, if nonzero, the tone
// frequency added to the noise.
struct Piece
{
    int ms;
    double hz = 0; // 0: only the noise
};

// The scanner's line out: white noise at -62 dBFS (an idle channel's hiss,
// under the squelch's lowest threshold) with tone bursts at about -15 dBFS.
QByteArray wav(const QList<Piece> &script)
{
    // A fixed seed makes every run play the same noise.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    // Uniform noise in [-1, 1] has RMS 1/sqrt(3), so scaling by sqrt(3) gives noise whose RMS is
    // the -62 dBFS level, about 0.00079.
    const double noiseAmplitude = std::pow(10.0, -62.0 / 20.0) * std::sqrt(3.0);
    QByteArray pcm;
    // n counts samples across all pieces, so each tone's phase runs on from the start of the
    // script.
    qint64 n = 0;
    for (const Piece &p : script) {
        for (qint64 i = 0; i < qint64(p.ms) * kRate / 1000; ++i, ++n) {
            double v = noiseAmplitude * noise(random);
            // A sine of amplitude 0.25 has RMS 0.25/sqrt(2) ≈ 0.177, which is about -15 dBFS, the
            // burst level.
            if (p.hz > 0)
                v += 0.25 * std::sin(2 * M_PI * p.hz * double(n) / kRate);
            // Noise plus tone peaks near 0.251, so scaling to 16 bits never leaves the qint16
            // range.
            const qint16 s = qint16(std::lround(v * 32767.0));
            pcm.append(reinterpret_cast<const char *>(&s), 2);
        }
    }
    // These helpers append the bytes of a value in the host's byte order.
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    // A 44-byte header. The RIFF size is 36 plus the data size. A 16-byte fmt chunk follows:
    // format 1 (PCM), one channel, kRate samples per second, 2·kRate bytes per second, 2-byte
    // frames and 16 bits per sample. The data chunk holding the samples comes last.
    return "RIFF" + u32(quint32(36 + pcm.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(kRate)
        + u32(kRate * 2) + u16(2) + u16(16) + "data" + u32(quint32(pcm.size())) + pcm;
}

// What toneIn found. An onset or offset of -1 means no window was loud, and hz stays 0 when the
// loud stretch is too short to measure.
struct Tone
{
    double onset = -1;  // s from the call's start
    double offset = -1; // s from the call's start
    double length = 0;  // of the whole call
    double hz = 0;
};

// Where the tone starts and ends in a call's audio, by a real decoder.
Tone toneIn(const QByteArray &mp3)
{
    QString error;
    const QList<qint16> samples = Mp3Check::decodeBytes(mp3, &error);
    Tone t;
    t.length = Mp3Check::seconds(samples);
    // Steps through 10 ms windows. Each window whose level exceeds 2000 counts as tone; the first
    // such window sets the onset, and the last one sets the offset to its end.
    constexpr double kWindow = 0.01;
    for (double at = 0; at + kWindow <= t.length; at += kWindow) {
        if (Mp3Check::level(samples, at, at + kWindow) > 2000) {
            if (t.onset < 0)
                t.onset = at;
            t.offset = at + kWindow;
        }
    }
    // The frequency is measured only when the loud stretch lasts over 0.3 s, with 0.1 s trimmed at
    // each end to skip the tone's edges. For example, onset 0.2 s and offset 1.0 s are measured
    // over 0.3 to 0.9 s.
    if (t.onset >= 0 && t.offset - t.onset > 0.3)
        t.hz = Mp3Check::zeroCrossingFrequency(samples, t.onset + 0.1, t.offset - 0.1);
    return t;
}

} // namespace

class TestFeeder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void uploadsOneCallPerBurst();
    void keepsCallsWhileTheDirectoryIsAwayAndThroughKills();
    void keepsTheCallItWasKilledIn();
    void calibrateShowsLevelAndThreshold();
    void streamsToAnIcecastMount();

private:
    void startFeeder();
    void killFeeder();
    void play(const QList<Piece> &script);
    int queued() const;

    QString m_module; // the remap source's module, unloaded at the end
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CallUploadServer> m_server;
    // The feeder currently under test; m_log gathers its stderr across every start within one
    // test.
    std::unique_ptr<QProcess> m_feeder;
    QByteArray m_log;
};

void TestFeeder::initTestCase()
{
    // Without the private sound server there is nothing to capture, so the whole test case is
    // skipped rather than failed.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("PULSE_SERVER is not set: run under tools/pulse-env.sh (pulse_start) to capture from its null sink");
    for (const char *tool : {"paplay", "mpg123"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty(), tool);
    QVERIFY(QFile::exists(QStringLiteral(TALVEX_FEEDER_BIN)));
    // Creates the source named scanner on the null sink's monitor, which is where paplay plays.
    // pactl prints the new module's index, which is kept so that cleanupTestCase can unload it.
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                          QStringLiteral("master=null.monitor"), QStringLiteral("source_name=scanner"),
                                          QStringLiteral("source_properties=device.description=Scanner")});
    QVERIFY(pactl.waitForFinished(10000));
    QCOMPARE(pactl.exitCode(), 0);
    m_module = QString::fromUtf8(pactl.readAllStandardOutput().trimmed());
}

void TestFeeder::cleanupTestCase()
{
    // Nothing to unload when initTestCase skipped or failed before the module was loaded.
    if (m_module.isEmpty())
        return;
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m_module});
    pactl.waitForFinished(10000);
}

// Each test gets a fresh folder holding the key file and the feeder's queue, and a fresh upload
// server on a new port.
void TestFeeder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QFile key(m_dir->filePath(QStringLiteral("key")));
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write(kKey + '\n');
    key.close();
    m_server = std::make_unique<CallUploadServer>();
    QVERIFY(m_server->up());
    m_log.clear();
}

void TestFeeder::cleanup()
{
    // A feeder still running after the test is killed so it cannot upload into the next test's
    // server.
    if (m_feeder && m_feeder->state() != QProcess::NotRunning) {
        m_feeder->kill();
        m_feeder->waitForFinished(5000);
    }
    m_feeder.reset();
    // Checked after every test, failed ones included: the key read from the key file must never
    // reach the feeder's stderr.
    QVERIFY2(!m_log.contains(kKey), "the key reached the log");
    if (QTest::currentTestFailed())
        qWarning().noquote() << "feeder log:\n" << QString::fromLocal8Bit(m_log);
}

void TestFeeder::startFeeder()
{
    m_feeder = std::make_unique<QProcess>();
    QProcess *feeder = m_feeder.get();
    // Stderr is appended as it arrives, so m_log grows while the test waits on the event loop.
    connect(feeder, &QProcess::readyReadStandardError, this, [this, feeder] { m_log += feeder->readAllStandardError(); });
    // --frequency is given in MHz: uploadsOneCallPerBurst expects 154.430 to arrive in the form as
    // 154430000.
    feeder->start(QStringLiteral(TALVEX_FEEDER_BIN),
                  {QStringLiteral("--url"), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()),
                   QStringLiteral("--device"), QStringLiteral("scanner"),
                   QStringLiteral("--queue-dir"), m_dir->path(),
                   QStringLiteral("--key-file"), m_dir->filePath(QStringLiteral("key")),
                   QStringLiteral("--system"), QStringLiteral("7"),
                   QStringLiteral("--system-label"), QStringLiteral("Lake County"),
                   QStringLiteral("--talkgroup"), QStringLiteral("42"),
                   QStringLiteral("--talkgroup-label"), QStringLiteral("Lake Fire Dispatch"),
                   QStringLiteral("--talkgroup-group"), QStringLiteral("Fire"),
                   QStringLiteral("--talkgroup-tag"), QStringLiteral("Fire Dispatch"),
                   QStringLiteral("--frequency"), QStringLiteral("154.430"),
                   QStringLiteral("--unit"), QStringLiteral("1234"),
                   // A minimum length over the 0.3 s allowed at the start: a
                   // call that lost the audio before the squelch was sure fails.
                   QStringLiteral("--min-length"), QStringLiteral("0.5"),
                   QStringLiteral("--hang"), QStringLiteral("0.7")});
    QVERIFY(feeder->waitForStarted(5000));
    // Waits until the feeder either reports that it is listening or exits; only a running process
    // passes, and otherwise the log is shown.
    QTRY_VERIFY_WITH_TIMEOUT(m_log.contains("listening to") || feeder->state() == QProcess::NotRunning, 10000);
    QVERIFY2(feeder->state() == QProcess::Running, m_log.constData());
    // The capture stream connects in the background.
    QTest::qWait(500);
}

void TestFeeder::killFeeder()
{
    m_feeder->kill(); // SIGKILL: no chance to tidy up
    QVERIFY(m_feeder->waitForFinished(5000));
    // Takes the stderr still unread, since the process may be gone before the readyRead handler
    // runs again.
    m_log += m_feeder->readAllStandardError();
}

// Writes the script as a WAV file and plays it into the null sink, whose monitor feeds the scanner
// source; it returns only after playback has ended.
void TestFeeder::play(const QList<Piece> &script)
{
    const QString path = m_dir->filePath(QStringLiteral("script.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(wav(script));
    file.close();
    QProcess paplay;
    paplay.start(QStringLiteral("paplay"), {QStringLiteral("--device=null"), path});
    QVERIFY(paplay.waitForStarted(5000));
    // Waited for on the event loop: the feeder's directory lives here too.
    QTRY_VERIFY_WITH_TIMEOUT(paplay.state() == QProcess::NotRunning, 30000);
    QCOMPARE(paplay.exitCode(), 0);
}

int TestFeeder::queued() const
{
    // Counts finished calls waiting in queue/. Open calls have names starting with a dot, and
    // without QDir::Hidden the listing leaves them out.
    return int(QDir(m_dir->filePath(QStringLiteral("queue"))).entryList({QStringLiteral("*.call")}, QDir::Files).size());
}

// One upload per burst, the form filled in as recorders fill it, each call
// holding its burst with no more than 0.3 s of anything else at either end,
// and dated so that the calls lie as far apart as the bursts did.
void TestFeeder::uploadsOneCallPerBurst()
{
    startFeeder();
    // Noise 1 s, 600 Hz for 0.8 s, noise 1.3 s, 900 Hz for 1.5 s, noise 1.3 s, 1300 Hz for 0.6 s,
    // noise 1.2 s. The bursts start at 1.0, 3.1 and 5.9 s, the values in starts below.
    const QList<Piece> script = {{1000}, {800, 600}, {1300}, {1500, 900}, {1300}, {600, 1300}, {1200}};
    play(script);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->accepted().size(), 3, 15000);
    // An extra 1.5 s after three acceptances, so that a fourth or repeated upload would show in
    // the counts below.
    QTest::qWait(1500);
    const QList<CallUploadServer::Upload> calls = m_server->accepted();
    QCOMPARE(calls.size(), 3);
    QCOMPARE(m_server->uploads().size(), 3);

    const QList<double> lengths = {0.8, 1.5, 0.6};
    const QList<double> starts = {1.0, 3.1, 5.9};
    const QList<double> tones = {600, 900, 1300};
    QDateTime first;
    for (int i = 0; i < calls.size(); ++i) {
        const CallUploadServer::Upload &u = calls[i];
        QCOMPARE(u.path, QStringLiteral("/api/call-upload"));
        QCOMPARE(u.fields.value(QStringLiteral("key")), kKey);
        QCOMPARE(u.fields.value(QStringLiteral("system")), QByteArray("7"));
        QCOMPARE(u.fields.value(QStringLiteral("systemLabel")), QByteArray("Lake County"));
        QCOMPARE(u.fields.value(QStringLiteral("talkgroup")), QByteArray("42"));
        QCOMPARE(u.fields.value(QStringLiteral("talkgroupLabel")), QByteArray("Lake Fire Dispatch"));
        QCOMPARE(u.fields.value(QStringLiteral("talkgroupGroup")), QByteArray("Fire"));
        QCOMPARE(u.fields.value(QStringLiteral("talkgroupTag")), QByteArray("Fire Dispatch"));
        // The frequency given in MHz on the command line arrives in Hz.
        QCOMPARE(u.fields.value(QStringLiteral("frequency")), QByteArray("154430000"));
        QCOMPARE(u.fields.value(QStringLiteral("source")), QByteArray("1234"));
        QCOMPARE(u.fields.value(QStringLiteral("audioType")), QByteArray("audio/mpeg"));
        QCOMPARE(u.audioContentType, QStringLiteral("audio/mpeg"));
        // The file name sent with the audio part must match the audioName field.
        QCOMPARE(u.audioFileName.toUtf8(), u.fields.value(QStringLiteral("audioName")));
        const QDateTime start = QDateTime::fromString(QString::fromUtf8(u.fields.value(QStringLiteral("dateTime"))), Qt::ISODateWithMs);
        // The date must parse with milliseconds and be in UTC.
        QVERIFY2(start.isValid() && start.timeSpec() == Qt::UTC, u.fields.value(QStringLiteral("dateTime")).constData());
        QVERIFY(std::abs(start.secsTo(QDateTime::currentDateTimeUtc())) < 60);

        const Tone t = toneIn(u.audio);
        const QString what = QStringLiteral("call %1: tone %2-%3 s of %4 s at %5 Hz")
                                 .arg(i).arg(t.onset).arg(t.offset).arg(t.length).arg(t.hz);
        // At most 0.3 s of noise before the tone starts, and at most 0.3 s after it ends.
        QVERIFY2(t.onset >= 0 && t.onset <= 0.3, qPrintable(what));
        QVERIFY2(t.length - t.offset <= 0.3, qPrintable(what));
        QVERIFY2(std::abs(t.length - lengths[i]) <= 0.3, qPrintable(what));
        QVERIFY2(std::abs(t.hz - tones[i]) < tones[i] * 0.05, qPrintable(what));
        if (i == 0) {
            first = start;
        } else {
            // Calls must be dated as far apart as their bursts. For example, the third is expected
            // 5.9 − 1.0 = 4.9 s after the first, within 0.3 s.
            const double apart = double(first.msecsTo(start)) / 1000.0;
            QVERIFY2(std::abs(apart - (starts[i] - starts[0])) <= 0.3,
                     qPrintable(QStringLiteral("call %1 dated %2 s after the first, burst %3 s").arg(i).arg(apart).arg(starts[i] - starts[0])));
        }
    }
    // Every uploaded call has left the queue.
    QCOMPARE(queued(), 0);
}

// Down, failing, hanging, killed twice: every call arrives once, in order.
void TestFeeder::keepsCallsWhileTheDirectoryIsAwayAndThroughKills()
{
    // The server is down before the feeder starts, so the two calls can only be queued.
    m_server->down();
    startFeeder();
    // Two bursts, 700 Hz and then 1100 Hz, which must later arrive in that order.
    play({{800}, {600, 700}, {1200}, {600, 1100}, {1000}});
    QTRY_COMPARE_WITH_TIMEOUT(queued(), 2, 15000);
    QVERIFY(m_log.contains("cannot be reached"));

    // Up, but failing: the calls stay.
    QVERIFY(m_server->up());
    // Every upload is refused with 503 and a Retry-After of 1 s until accept(), since no count is
    // given.
    m_server->refuse(503, "Service Unavailable", 1);
    // Two attempts reaching the server show that the feeder retries while the calls stay queued.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->uploads().size() >= 2, 10000);
    QCOMPARE(m_server->accepted().size(), 0);
    QCOMPARE(queued(), 2);
    killFeeder();
    // A SIGKILL loses nothing: both calls are still on disk.
    QCOMPARE(queued(), 2);

    // Hanging: the first call is read but never acknowledged, then the
    // feeder is killed while it waits.
    m_server->stall();
    const qsizetype before = m_server->uploads().size();
    startFeeder();
    // The first attempt after the restart reaches the stalled server, which records it without
    // answering.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->uploads().size() > before, 10000);
    killFeeder();
    // An upload that was never acknowledged stays in the queue.
    QCOMPARE(queued(), 2);

    // Back for good, and a third call on top.
    m_server->accept();
    startFeeder();
    // On the third start, both queued calls go through before any new audio is played.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->accepted().size(), 2, 10000);
    play({{500}, {600, 1500}, {1000}});
    QTRY_COMPARE_WITH_TIMEOUT(m_server->accepted().size(), 3, 15000);
    // Waits a further second so that a repeated upload would show in the count.
    QTest::qWait(1000);
    const QList<CallUploadServer::Upload> calls = m_server->accepted();
    QCOMPARE(calls.size(), 3);
    const QList<double> tones = {700, 1100, 1500};
    // Tones in the order 700, 1100 and 1500 Hz show that each call arrived once and in queue order
    // through both kills. accepted() keeps only the 2xx answers, so the stalled and refused
    // attempts are not among them.
    for (int i = 0; i < calls.size(); ++i) {
        const Tone t = toneIn(calls[i].audio);
        QVERIFY2(std::abs(t.hz - tones[i]) < tones[i] * 0.05,
                 qPrintable(QStringLiteral("call %1 holds %2 Hz, wanted %3 Hz").arg(i).arg(t.hz).arg(tones[i])));
    }
    QCOMPARE(queued(), 0);
    // Nothing was set aside: neither the refusals nor the lost connections led to a rejection.
    QCOMPARE(QDir(m_dir->filePath(QStringLiteral("rejected"))).entryList(QDir::Files), QStringList());
}

// Killed in the middle of a call: what was heard of it is uploaded after
// the restart, once, before the calls that came later.
void TestFeeder::keepsTheCallItWasKilledIn()
{
    startFeeder();
    const QString path = m_dir->filePath(QStringLiteral("long.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Noise for 0.6 s, then a 3 s tone at 700 Hz, long enough to kill the feeder in the middle of
    // it.
    file.write(wav({{600}, {3000, 700}, {1000}}));
    file.close();
    QProcess paplay;
    paplay.start(QStringLiteral("paplay"), {QStringLiteral("--device=null"), path});
    QVERIFY(paplay.waitForStarted(5000));
    // The call is open and on disk (its file grows) when the kill comes.
    QTRY_VERIFY_WITH_TIMEOUT(
        QDir(m_dir->filePath(QStringLiteral("queue"))).entryInfoList({QStringLiteral(".open-*")}, QDir::Files | QDir::Hidden).value(0).size() > 8000,
        10000);
    // Killed while the call's open file already holds over 8000 bytes.
    killFeeder();
    // Playback continues to the end, but no feeder is running to hear the rest of the tone.
    QTRY_VERIFY_WITH_TIMEOUT(paplay.state() == QProcess::NotRunning, 30000);
    // Nothing was uploaded before the kill, because the call never ended.
    QCOMPARE(m_server->uploads().size(), 0);

    // After the restart, the cut-short call must be uploaded before the 1100 Hz call captured
    // later.
    startFeeder();
    play({{500}, {600, 1100}, {1000}});
    QTRY_COMPARE_WITH_TIMEOUT(m_server->accepted().size(), 2, 15000);
    QTest::qWait(1000);
    const QList<CallUploadServer::Upload> calls = m_server->accepted();
    QCOMPARE(calls.size(), 2);
    const Tone cut = toneIn(calls[0].audio);
    // The cut-short call must hold at least 0.5 s of tone within 35 Hz of 700 Hz (5 %), and the
    // later call within 55 Hz of 1100 Hz.
    QVERIFY2(std::abs(cut.hz - 700) < 35 && cut.offset - cut.onset >= 0.5,
             qPrintable(QStringLiteral("the call cut short holds %1 s at %2 Hz").arg(cut.offset - cut.onset).arg(cut.hz)));
    QVERIFY(std::abs(toneIn(calls[1].audio).hz - 1100) < 55);
    QCOMPARE(queued(), 0);
}

void TestFeeder::calibrateShowsLevelAndThreshold()
{
    QProcess feeder;
    // Calibrate mode on the sine source prints meter lines to stdout and uploads nothing.
    feeder.start(QStringLiteral(TALVEX_FEEDER_BIN), {QStringLiteral("--calibrate"), QStringLiteral("--device"), QStringLiteral("sine")});
    QVERIFY(feeder.waitForStarted(5000));
    QByteArray out;
    // The sine source is loud and steady: a level near its own, over the
    // threshold, and a call open.
    QTRY_VERIFY_WITH_TIMEOUT((out += feeder.readAllStandardOutput()).contains("CALL"), 10000);
    // After SIGTERM the feeder must exit normally with code 0.
    feeder.terminate();
    QVERIFY(feeder.waitForFinished(5000));
    QCOMPARE(feeder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(feeder.exitCode(), 0);
    out += feeder.readAllStandardOutput();
    const QList<QByteArray> lines = out.split('\n');
    const QByteArray *shown = nullptr;
    // Keeps the last line that mentions CALL; shown points into lines, which stays alive until the
    // end of the function.
    for (const QByteArray &line : lines) {
        if (line.contains("CALL"))
            shown = &line;
    }
    QVERIFY2(shown, out.constData());
    const QList<QByteArray> words = shown->simplified().split(' ');
    // "level -8.9 dBFS floor -8.9 threshold -20.0 [####...] CALL"
    QCOMPARE(words.value(0), QByteArray("level"));
    // Per the sample line above, word 1 is the level and word 6 the threshold.
    const double level = words.value(1).toDouble();
    const double threshold = words.value(6).toDouble();
    QVERIFY2(level > -30 && level > threshold, shown->constData());
    // The meter bar must contain both '#' fill and a '|' mark.
    QVERIFY2(shown->contains('|') && shown->contains('#'), shown->constData());
}

// The capture, live, on a real Icecast 2 mount: a listener of the mount
// hears the tone played into the source.
void TestFeeder::streamsToAnIcecastMount()
{
    const QString icecast = QStandardPaths::findExecutable(QStringLiteral("icecast2"));
    QVERIFY2(!icecast.isEmpty(), "icecast2 is missing (tools/install-deps.sh)");
    quint16 port = 0;
    {
        // A temporary listener takes a free port from the system and releases it at the end of the
        // block, so the streaming server can bind it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    // A random password for each run. It reaches the feeder only through a file and is checked
    // never to appear in the feeder's log.
    const QByteArray password = QByteArray::number(quint64(std::random_device{}()), 16) + "x7";
    QFile fixture(QStringLiteral(TALVEX_SOURCE_DIR "/tests/fixtures/e2e/icecast.xml.in"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QByteArray config = fixture.readAll();
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("log")));
    // Fills the fixture's placeholders: the port, the log folder, the source password and an admin
    // password derived from it.
    config.replace("@PORT@", QByteArray::number(port))
        .replace("@LOGDIR@", QFile::encodeName(m_dir->filePath(QStringLiteral("log"))))
        .replace("@SOURCE_PASSWORD@", password)
        .replace("@ADMIN_PASSWORD@", password + "a");
    const QString configPath = m_dir->filePath(QStringLiteral("icecast.xml"));
    QFile configFile(configPath);
    QVERIFY(configFile.open(QIODevice::WriteOnly));
    configFile.write(config);
    configFile.close();
    const QString passwordPath = m_dir->filePath(QStringLiteral("icecast-password"));
    QFile passwordFile(passwordPath);
    QVERIFY(passwordFile.open(QIODevice::WriteOnly));
    passwordFile.write(password + '\n');
    passwordFile.close();

    // Icecast refuses to run as root: then it runs as nobody, who must
    // reach its config and log folder.
    QString program = icecast;
    QStringList arguments{QStringLiteral("-c"), configPath};
    // As root, setpriv runs the server with nobody's user and group ids and no supplementary
    // groups. The temporary folder gets mode 0711 so that nobody can pass through it to the config
    // and log folder it now owns.
    if (::getuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711) == 0);
        QVERIFY(::chown(QFile::encodeName(configPath).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        QVERIFY(::chown(QFile::encodeName(m_dir->filePath(QStringLiteral("log"))).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        arguments = QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                                QStringLiteral("--clear-groups"), QStringLiteral("--"), icecast} + arguments;
        program = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(program, arguments);
    QVERIFY(server.waitForStarted(5000));
    // Stops the server on every way out of the test, failed checks included: terminate first, then
    // kill if it has not exited within 5 s.
    const auto stopServer = qScopeGuard([&server] {
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished(5000);
    });
    // Polls until a TCP connection succeeds, that is, until the server accepts on its port.
    QTRY_VERIFY_WITH_TIMEOUT(([port] {
                                 QTcpSocket probe;
                                 probe.connectToHost(QHostAddress::LocalHost, port);
                                 return probe.waitForConnected(200);
                             }()),
                             10000);

    m_feeder = std::make_unique<QProcess>();
    QProcess *feeder = m_feeder.get();
    connect(feeder, &QProcess::readyReadStandardError, this, [this, feeder] { m_log += feeder->readAllStandardError(); });
    // The source user and port are in the URL, while the password is read from the file.
    feeder->start(QStringLiteral(TALVEX_FEEDER_BIN),
                  {QStringLiteral("--icecast"), QStringLiteral("http://source@127.0.0.1:%1/scanner.mp3").arg(port),
                   QStringLiteral("--icecast-password-file"), passwordPath, QStringLiteral("--device"), QStringLiteral("scanner"),
                   QStringLiteral("--talkgroup-label"), QStringLiteral("Lake Fire Dispatch")});
    // Waits until the feeder reports that it is streaming live.
    QTRY_VERIFY_WITH_TIMEOUT(m_log.contains("streaming live"), 10000);

    QNetworkAccessManager network;
    QNetworkReply *listener = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/scanner.mp3").arg(port))));
    QByteArray heard;
    connect(listener, &QNetworkReply::readyRead, this, [&heard, listener] { heard += listener->readAll(); });
    // The listener counts as connected once the mount answers 200; the stream's icy-name must
    // carry the talkgroup label given to the feeder.
    QTRY_VERIFY_WITH_TIMEOUT(listener->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200, 5000);
    QCOMPARE(listener->rawHeader("icy-name"), QByteArray("Lake Fire Dispatch"));
    // 2 s of 800 Hz between 0.3 s and 0.5 s of noise.
    play({{300}, {2000, 800}, {500}});
    // An extra second lets the stream carry the end of the tone to the listener.
    QTest::qWait(1000);
    listener->abort();
    delete listener;
    // The source password must not have reached the feeder's log.
    QVERIFY(!m_log.contains(password));

    QString error;
    const QList<qint16> samples = Mp3Check::decodeBytes(heard, &error);
    QVERIFY2(!samples.isEmpty(), qPrintable(error));
    // Somewhere in what the listener got, a full second of the tone: the
    // loudest second holds it.
    double loudest = 0;
    double at = 0;
    // Slides a 1 s window in 0.1 s steps to find the loudest second, then measures its frequency,
    // which must be loud and within 40 Hz (5 %) of 800 Hz.
    for (double from = 0; from + 1.0 <= Mp3Check::seconds(samples); from += 0.1) {
        const double level = Mp3Check::level(samples, from, from + 1.0);
        if (level > loudest) {
            loudest = level;
            at = from;
        }
    }
    const double hz = Mp3Check::zeroCrossingFrequency(samples, at, at + 1.0);
    QVERIFY2(loudest > 2000 && std::abs(hz - 800) < 40,
             qPrintable(QStringLiteral("heard %1 Hz at level %2 in %3 s").arg(hz).arg(loudest).arg(Mp3Check::seconds(samples))));
}

QTEST_GUILESS_MAIN(TestFeeder)
#include "tst_feeder.moc"
