// Replay on a live feed through the real engine, from a scripted loopback
// feed to the PulseAudio null sink: moving back, replaying the last
// transmission, pausing behind live, catching up, clips and recording the
// feed, and a new feed starting a new tape.
#include "platform/gststreambackend.h"
#include "platform/streamplayer.h"
#include "platform/streamplayeritem.h"
#include "playback/replaydeck.h"
#include "playback/sharedplayer.h"
#include "replay/tape.h"
#include "support/livestreamserver.h"
#include "support/recordingnowplaying.h"
#include "support/sinkrecorder.h"
#include "support/sinktone.h"
#include "support/toneanalysis.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr qint64 kS = 1'000'000'000;
constexpr qint64 kMs = 1'000'000;
constexpr int rate = SinkRecorder::sampleRate;

// The feed's script, looped: dispatch traffic between stretches of hiss.
//   0 s hiss, 2 s 440 Hz for 2 s, 4 s hiss, 7 s 880 Hz for 1.5 s, 8.5 s hiss, 11.5 s again.
const QList<LiveStreamServer::ScriptPart> kScript{
    {2.0, 0, 0.01}, {2.0, 440, 0.35}, {3.0, 0, 0.01}, {1.5, 880, 0.35}, {3.0, 0, 0.01}};
constexpr qint64 k440Start = 2 * kS;
constexpr qint64 k880Start = 7 * kS;
constexpr qint64 kLoop = 11'500 * kMs;

struct Rig
{
    GstStreamBackend backend;
    RecordingNowPlaying nowPlaying;
    SharedPlayer shared{backend, nowPlaying};
    ReplayDeck &deck = shared.replay();

    bool start(const QUrl &url)
    {
        auto item = std::make_shared<StreamPlayerItem>(url, QStringList());
        if (!shared.replace(item))
            return false;
        QDeadlineTimer deadline(10000);
        while (item->status() != StreamPlayerItem::ReadyToPlay && !deadline.hasExpired())
            QTest::qWait(20);
        shared.publishNowPlaying(QStringLiteral("County Fire Dispatch"), *item);
        shared.play();
        return item->status() == StreamPlayerItem::ReadyToPlay;
    }
    ReplayDeck::Status status() const { return deck.status(); }
    // Waits, bounded, until the tape's head passes `ns`.
    bool waitForHead(qint64 ns, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (status().headNs < ns && !deadline.hasExpired())
            QTest::qWait(50);
        return status().headNs >= ns;
    }
    bool waitForPlayhead(qint64 ns, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (status().playheadNs < ns && !deadline.hasExpired())
            QTest::qWait(20);
        return status().playheadNs >= ns;
    }
};

QString describe(const QList<TransmissionDetector::Transmission> &ts)
{
    QStringList parts;
    for (const auto &t : ts)
        parts << QStringLiteral("%1-%2%3").arg(double(t.startNs) / kS).arg(double(t.endNs) / kS).arg(t.open ? QStringLiteral("…") : QString());
    return parts.join(QStringLiteral(", "));
}

// The transmission that starts near `ns`, if any.
std::optional<TransmissionDetector::Transmission> near(const QList<TransmissionDetector::Transmission> &ts, qint64 ns)
{
    for (const auto &t : ts) {
        if (qAbs(t.startNs - ns) <= 100 * kMs)
            return t;
    }
    return std::nullopt;
}

struct Decoded
{
    QString listing; // mpg123's verbose output (tags)
    QVector<qint16> samples;
};

Decoded decode(const QString &path, const QString &scratch)
{
    QProcess mpg123;
    const QString raw = scratch + QStringLiteral("/decoded.raw");
    mpg123.start(QStringLiteral("mpg123"), {QStringLiteral("-v"), QStringLiteral("-m"), QStringLiteral("-r"),
                                            QStringLiteral("44100"), QStringLiteral("-s"), path});
    mpg123.waitForFinished(20000);
    const QByteArray pcm = mpg123.readAllStandardOutput();
    Decoded d;
    d.listing = QString::fromUtf8(mpg123.readAllStandardError());
    d.samples.resize(pcm.size() / 2);
    memcpy(d.samples.data(), pcm.constData(), size_t(d.samples.size()) * 2);
    return d;
}

// Whether a quarter second of `hz` lies anywhere in `samples`.
bool holdsTone(const QVector<qint16> &samples, double hz)
{
    const qsizetype window = rate / 4;
    for (qsizetype at = 0; at + window <= samples.size(); at += window / 2) {
        if (ToneAnalysis::dominantFrequency(samples.constData() + at, window, rate) == hz
            && ToneAnalysis::energyShare(samples.constData() + at, window, rate, hz) > 0.8)
            return true;
    }
    return false;
}

// Decodes any audio file with gst-launch to 44.1 kHz mono samples; the
// tags it printed go to `listing`.
QVector<qint16> decodeWithGStreamer(const QString &path, const QString &raw, QString *listing)
{
    QProcess gst;
    gst.start(QStringLiteral("gst-launch-1.0"),
              {QStringLiteral("-t"), QStringLiteral("filesrc"), QStringLiteral("location=") + path, QStringLiteral("!"),
               QStringLiteral("decodebin"), QStringLiteral("!"), QStringLiteral("audioconvert"), QStringLiteral("!"),
               QStringLiteral("audioresample"), QStringLiteral("!"),
               QStringLiteral("audio/x-raw,format=S16LE,channels=1,rate=44100"), QStringLiteral("!"),
               QStringLiteral("filesink"), QStringLiteral("location=") + raw});
    gst.waitForFinished(20000);
    if (listing)
        *listing = QString::fromUtf8(gst.readAllStandardOutput());
    QFile pcm(raw);
    QVector<qint16> samples;
    if (pcm.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = pcm.readAll();
        samples.resize(bytes.size() / 2);
        memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * 2);
    }
    return samples;
}

} // namespace

class TestReplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void lastTransmissionAndTenSecondsBack();
    void pauseGoesOnWhereItStopped();
    void catchUpSkipsTheSilences();
    void clipsAndFeedRecordingDecode();
    void newFeedStartsANewTape();
    void oggFeedKeepsTimeAndSavesClips();

private:
    SinkRecorder m_sink;
    LiveStreamServer m_server;
    QTemporaryDir m_scratch;
};

void TestReplay::initTestCase()
{
    if (!SinkRecorder::available())
        QSKIP("needs PulseAudio with a null sink: PULSE_SERVER is not set (source tools/pulse-env.sh; pulse_start)");
    if (QStandardPaths::findExecutable(QStringLiteral("mpg123")).isEmpty())
        QSKIP("needs mpg123");
    QVERIFY(m_server.listen());
    LiveStreamServer::Mount mount;
    mount.mp3 = LiveStreamServer::encodeScript(kScript, 128);
    QVERIFY(!mount.mp3.isEmpty());
    mount.bytesPerSecond = 128000 / 8;
    m_server.addMount("/dispatch", mount);
    m_server.addTone("/other", 660);
    QVERIFY2(m_sink.start(), "parec did not deliver audio from null.monitor");
}

void TestReplay::cleanupTestCase()
{
    m_sink.stop();
}

void TestReplay::init()
{
    QVERIFY(SinkTone::waitForSilence(m_sink, 0, 5000));
}

void TestReplay::lastTransmissionAndTenSecondsBack()
{
    Rig rig;
    QVERIFY(rig.start(m_server.url(QStringLiteral("/dispatch"))));
    QVERIFY(rig.status().live);

    // Both bursts heard live are found where the script put them.
    QVERIFY(rig.waitForPlayhead(10 * kS));
    const auto marks = rig.status().transmissions;
    const auto first = near(marks, k440Start);
    const auto second = near(marks, k880Start);
    QVERIFY2(first && second, qPrintable(describe(marks)));
    QVERIFY2(qAbs(first->endNs - 4 * kS) <= 150 * kMs, qPrintable(describe(marks)));
    QVERIFY2(qAbs(second->endNs - 8'500 * kMs) <= 150 * kMs, qPrintable(describe(marks)));

    // Replay the last transmission: playback jumps to the 880 Hz burst's
    // start and it is heard.
    const qint64 pressed = m_sink.sampleCount();
    QVERIFY(rig.deck.replayLastTransmission());
    QTRY_VERIFY_WITH_TIMEOUT(!rig.status().live, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.status().playheadNs < 8 * kS, 2000);
    const qint64 landed = rig.status().playheadNs;
    QVERIFY2(landed >= second->startNs - 150 * kMs && landed <= second->startNs + 100 * kMs,
             qPrintable(QString::number(double(landed) / kS)));
    QVERIFY2(SinkTone::waitForTone(m_sink, 880, pressed, 3000) >= 0, "the replayed 880 Hz burst was not heard");

    // Ten seconds back from inside it lands before the 440 Hz burst, which
    // is heard again.
    const qint64 back = m_sink.sampleCount();
    const qint64 from = rig.status().playheadNs;
    rig.deck.rewind();
    QTRY_VERIFY_WITH_TIMEOUT(rig.status().playheadNs < from - 5 * kS, 2000);
    QVERIFY2(SinkTone::waitForTone(m_sink, 440, back, 6000) >= 0, "-10 s did not replay the 440 Hz burst");
    QCOMPARE(ReplayDeck::behindText(rig.status()).endsWith(QStringLiteral("behind live")), true);

    // LIVE: back to the newest audio.
    rig.deck.goLive();
    QTRY_VERIFY_WITH_TIMEOUT(rig.status().live, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.status().headNs - rig.status().playheadNs < 1000 * kMs, 2000);
}

void TestReplay::pauseGoesOnWhereItStopped()
{
    Rig rig;
    QVERIFY(rig.start(m_server.url(QStringLiteral("/dispatch"))));
    // Paused inside the 440 Hz burst, for five seconds.
    QVERIFY(rig.waitForPlayhead(2'600 * kMs));
    rig.shared.pause();
    QTest::qWait(300);
    const qint64 pausedAt = rig.status().playheadNs;
    QVERIFY2(pausedAt < 3'600 * kMs, qPrintable(QString::number(double(pausedAt) / kS)));
    QTest::qWait(5000);
    const ReplayDeck::Status paused = rig.status();
    QVERIFY(!paused.live);
    QVERIFY2(qAbs(paused.playheadNs - pausedAt) <= 50 * kMs, qPrintable(QString::number(double(paused.playheadNs) / kS)));
    QVERIFY2(paused.behindNs >= 5 * kS, qPrintable(QString::number(double(paused.behindNs) / kS)));

    // Play goes on from there: the rest of the 440 Hz burst, not live.
    const qint64 resumed = m_sink.sampleCount();
    rig.shared.play();
    QVERIFY2(SinkTone::waitForTone(m_sink, 440, resumed, 1500) >= 0, "play did not go on inside the 440 Hz burst");
    // (The sink reports its place to within its buffer.)
    QVERIFY2(rig.status().playheadNs >= pausedAt - 150 * kMs,
             qPrintable(QStringLiteral("%1 after pausing at %2").arg(double(rig.status().playheadNs) / kS).arg(double(pausedAt) / kS)));
    QVERIFY(rig.status().behindNs >= 4 * kS);
}

void TestReplay::catchUpSkipsTheSilences()
{
    Rig rig;
    QVERIFY(rig.start(m_server.url(QStringLiteral("/dispatch"))));
    QVERIFY(rig.waitForPlayhead(800 * kMs));
    rig.shared.pause();
    // While paused the bursts are still found, from the stream received.
    QVERIFY(rig.waitForHead(10 * kS));
    QTRY_VERIFY2_WITH_TIMEOUT(near(rig.status().transmissions, k880Start).has_value(),
                              qPrintable(describe(rig.status().transmissions)), 3000);
    QVERIFY2(near(rig.status().transmissions, k440Start).has_value(), qPrintable(describe(rig.status().transmissions)));

    // Catching up plays both bursts and skips what lies between them: live
    // is reached sooner than playing on would.
    const qint64 behind = rig.status().behindNs;
    const qint64 from = m_sink.sampleCount();
    QElapsedTimer clock;
    clock.start();
    rig.shared.play();
    rig.deck.setCatchUp(true);
    const qint64 heard440 = SinkTone::waitForTone(m_sink, 440, from, 4000);
    QVERIFY2(heard440 >= 0, "catching up skipped the 440 Hz burst");
    const qint64 heard880 = SinkTone::waitForTone(m_sink, 880, heard440, 6000);
    QVERIFY2(heard880 >= 0, "catching up skipped the 880 Hz burst");
    QTRY_VERIFY_WITH_TIMEOUT(rig.status().live, 10000);
    QVERIFY(!rig.deck.isCatchingUp());
    QVERIFY2(clock.elapsed() * kMs < behind - 2 * kS,
             qPrintable(QStringLiteral("%1 ms to catch up %2 s").arg(clock.elapsed()).arg(double(behind) / kS)));
    // The gap between the bursts (3 s of hiss) was not played whole.
    QVERIFY2(double(heard880 - heard440) / rate < 2.0 + 2.5, qPrintable(QString::number(double(heard880 - heard440) / rate)));
}

void TestReplay::clipsAndFeedRecordingDecode()
{
    QTemporaryDir dir;
    Rig rig;
    rig.deck.setDirectory(dir.path());
    QVERIFY(rig.start(m_server.url(QStringLiteral("/dispatch"))));
    QVERIFY(rig.deck.startFeedRecording());
    const qint64 recordedFrom = rig.status().headNs;
    QVERIFY(rig.waitForHead(6 * kS));

    // The last five seconds: the 440 Hz burst, frames as received, tagged.
    const clips::Result clip = rig.deck.saveLast(5 * kS);
    QVERIFY2(clip.ok(), qPrintable(clip.error));
    QVERIFY(clip.path.endsWith(QStringLiteral("-clip.mp3")));
    const Decoded decoded = decode(clip.path, m_scratch.path());
    QVERIFY2(decoded.listing.contains(QStringLiteral("Title:   County Fire Dispatch")), qPrintable(decoded.listing));
    QVERIFY(decoded.listing.contains(QStringLiteral("Comment: ") + m_server.url(QStringLiteral("/dispatch")).toString()));
    QVERIFY2(qAbs(double(decoded.samples.size()) / rate - 5.0) < 0.1,
             qPrintable(QString::number(double(decoded.samples.size()) / rate)));
    QVERIFY(holdsTone(decoded.samples, 440));

    // This transmission: the 440 Hz burst alone, about its two seconds.
    const clips::Result burst = rig.deck.saveThisTransmission();
    QVERIFY2(burst.ok(), qPrintable(burst.error));
    const Decoded one = decode(burst.path, m_scratch.path());
    const double seconds = double(one.samples.size()) / rate;
    QVERIFY2(seconds > 1.9 && seconds < 2.5, qPrintable(QString::number(seconds)));
    QVERIFY(holdsTone(one.samples, 440));
    QVERIFY(!holdsTone(one.samples, 880));

    // The feed recorded from when it was asked: every second received since.
    const qint64 head = rig.status().headNs - recordedFrom;
    const clips::Result recording = rig.deck.stopFeedRecording();
    QVERIFY2(recording.ok(), qPrintable(recording.error));
    QVERIFY(recording.path.endsWith(QStringLiteral("-feed.mp3")));
    const Decoded feed = decode(recording.path, m_scratch.path());
    QVERIFY2(qAbs(double(feed.samples.size()) / rate - double(head) / kS) < 0.5,
             qPrintable(QStringLiteral("%1 of %2").arg(double(feed.samples.size()) / rate).arg(double(head) / kS)));
    QVERIFY(holdsTone(feed.samples, 440));
}

void TestReplay::newFeedStartsANewTape()
{
    Rig rig;
    QVERIFY(rig.start(m_server.url(QStringLiteral("/dispatch"))));
    // The old tape holds the 440 Hz burst (from 2 s), so there is something to lose.
    QVERIFY(rig.waitForHead(3 * kS));
    QTRY_VERIFY2_WITH_TIMEOUT(near(rig.status().transmissions, k440Start), qPrintable(describe(rig.status().transmissions)),
                              5000);
    std::weak_ptr<const Tape> old = rig.shared.sharedPlayer()->tape();
    QVERIFY(!old.expired());
    QVERIFY(rig.start(m_server.url(QStringLiteral("/other"))));
    QVERIFY(old.expired()); // the old feed's frames are gone with it
    QVERIFY(rig.status().headNs < 3 * kS);
    // The new feed's steady 660 Hz is one transmission from its start, still
    // open; nothing of the old feed's bursts is marked on its tape.
    QVERIFY(rig.waitForHead(3 * kS));
    const QList<TransmissionDetector::Transmission> marks = rig.status().transmissions;
    QVERIFY2(marks.size() == 1, qPrintable(describe(marks)));
    QVERIFY2(marks.first().startNs <= 150 * kMs && marks.first().open, qPrintable(describe(marks)));
    Q_UNUSED(kLoop)
}

void TestReplay::oggFeedKeepsTimeAndSavesClips()
{
    // An Ogg Vorbis feed (sox's, two seconds of 660 Hz looped: each loop a
    // new chain, as Icecast sends a new title).
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")).isEmpty())
        QSKIP("needs sox and gst-launch-1.0");
    const QString ogg = m_scratch.filePath(QStringLiteral("tone.ogg"));
    QCOMPARE(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                       QStringLiteral("-c"), QStringLiteral("1"), ogg, QStringLiteral("synth"),
                                                       QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("660")}),
             0);
    QFile file(ogg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    LiveStreamServer::Mount mount;
    mount.mp3 = file.readAll();
    mount.bytesPerSecond = int(mount.mp3.size() / 2);
    m_server.addMount("/ogg", mount);

    QTemporaryDir dir;
    Rig rig;
    rig.deck.setDirectory(dir.path());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(rig.start(m_server.url(QStringLiteral("/ogg"))));
    QTRY_VERIFY_WITH_TIMEOUT(rig.status().available, 5000);
    QVERIFY2(rig.deck.startFeedRecording(), qPrintable(rig.deck.feedRecordingError()));
    const qint64 recordedFrom = rig.status().headNs;
    // The tape's time runs with the audio, across the chains.
    QVERIFY(rig.waitForHead(5 * kS, 15000));
    QVERIFY2(rig.status().headNs < (clock.elapsed() + 1500) * kMs,
             qPrintable(QStringLiteral("%1 s of tape after %2 ms").arg(double(rig.status().headNs) / kS).arg(clock.elapsed())));

    // A clip is Ogg Vorbis with its tags, the tone throughout.
    const clips::Result clip = rig.deck.saveLast(3 * kS);
    QVERIFY2(clip.ok(), qPrintable(clip.error));
    QVERIFY(clip.path.endsWith(QStringLiteral("-clip.ogg")));
    QString listing;
    const QVector<qint16> samples = decodeWithGStreamer(clip.path, dir.filePath(QStringLiteral("clip.raw")), &listing);
    QVERIFY2(listing.contains(QStringLiteral("County Fire Dispatch")), qPrintable(listing));
    QVERIFY2(qAbs(double(samples.size()) / rate - 3.0) < 0.3, qPrintable(QString::number(double(samples.size()) / rate)));
    QVERIFY(holdsTone(samples, 660));

    // The feed recorded as it arrived: an Ogg file of the seconds received.
    const qint64 head = rig.status().headNs;
    const clips::Result recording = rig.deck.stopFeedRecording();
    QVERIFY2(recording.ok(), qPrintable(recording.error));
    QVERIFY(recording.path.endsWith(QStringLiteral("-feed.ogg")));
    QVERIFY(!QFile::exists(recording.path + QStringLiteral(".part")));
    const QVector<qint16> fed = decodeWithGStreamer(recording.path, dir.filePath(QStringLiteral("feed.raw")), nullptr);
    const double received = double(head - recordedFrom) / kS;
    QVERIFY2(qAbs(double(fed.size()) / rate - received) < 0.5,
             qPrintable(QStringLiteral("%1 s of %2").arg(double(fed.size()) / rate).arg(received)));
    QVERIFY(holdsTone(fed, 660));
}

QTEST_MAIN(TestReplay)
#include "tst_replay.moc"
