/*
 * Tests the recorder's naming rules and its encoding path. Synthetic PCM is fed into a CaptureTap
 * backed by an Mp3Encoder, and the MP3 that finish returns is decoded with Mp3Check to check its
 * length, pitch and leftovers. Each tap test calls setFormat before feeding, because the byte
 * layout depends on it. Further tests cover the missing-device path of Mp3Recorder and the Alert
 * built from a RecordingResult.
 */
#include "mp3check.h"
#include "support/testsupport.h"

#include "core/console.h"
#include "recording/capturetap.h"
#include "recording/mp3encoder.h"
#include "recording/mp3recorder.h"
#include "recording/recordingresult.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Interleaved 16-bit stereo at 48 kHz: a sine in the first channel, a
// different one in the second (which the recorder must ignore).
QByteArray sinePcm(double frequency, double seconds)
{
    const int frames = int(seconds * 48000);
    // Four bytes per frame: two channels of two bytes, so 3 s gives 144000 frames and 576000
    // bytes.
    QByteArray pcm(frames * 4, '\0');
    auto *out = reinterpret_cast<qint16 *>(pcm.data());
    for (int k = 0; k < frames; ++k) {
        // An amplitude of 12000 stays well inside the 16-bit range, leaving room for codec
        // overshoot.
        out[2 * k] = qint16(12000 * std::sin(2 * M_PI * frequency * k / 48000));
        out[2 * k + 1] = qint16(12000 * std::sin(2 * M_PI * 3000 * k / 48000));
    }
    return pcm;
}

QAudioFormat stereoInt16()
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Feeds `pcm` in uneven pieces, as a capture device would.
void feed(CaptureTap &tap, const QByteArray &pcm)
{
    // The sizes 1, 3, 777 and 4093 are not multiples of four, so samples and frames are split
    // across calls and the tap must carry partial frames over.
    const int pieces[] = {1, 4093, 10000, 3, 777, 65536};
    qsizetype at = 0;
    int p = 0;
    while (at < pcm.size()) {
        // Cycles through the six sizes; the last piece is cut to whatever bytes remain.
        const qsizetype n = std::min<qsizetype>(pieces[p++ % 6], pcm.size() - at);
        tap.receive(pcm.constData() + at, n);
        at += n;
    }
}

// One MP3 frame at 24 kHz is 576 samples; the encoder adds its delay and
// pads the last frame.
constexpr double kCodecSlack = 0.12;

} // namespace

class TestRecorder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileNameUsesPlainNumbers_data();
    void fileNameUsesPlainNumbers();
    void sameSecondNeverOverwrites();
    void documentsDirectoryFollowsDataDir();
    void tapEncodesTheFirstChannelAtItsOwnLength();
    void secondRecordingHoldsNothingOfTheFirst();
    void everyTapBufferIsEncodedAndPrinted();
    void missingMicrophoneGivesAClearResult();
    void resultAlerts_data();
    void resultAlerts();
};

void TestRecorder::fileNameUsesPlainNumbers_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("name");
    // Date and time fields are written without zero padding.
    QTest::newRow("new year") << QDateTime(QDate(2022, 1, 1), QTime(0, 0, 9))
                              << QStringLiteral("2022-1-1 0:0:9-record.mp3");
    QTest::newRow("morning") << QDateTime(QDate(2021, 3, 7), QTime(9, 5, 3))
                             << QStringLiteral("2021-3-7 9:5:3-record.mp3");
    // The 999 ms is dropped, not rounded up to the next second.
    QTest::newRow("two digits") << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58, 999))
                                << QStringLiteral("2023-12-31 23:59:58-record.mp3");
}

void TestRecorder::fileNameUsesPlainNumbers()
{
    QFETCH(QDateTime, time);
    QTEST(Mp3Recorder::fileNameFor(time), "name");
}

void TestRecorder::sameSecondNeverOverwrites()
{
    QTemporaryDir dir;
    const QDateTime t(QDate(2022, 1, 1), QTime(0, 0, 9));
    const QDir docs(dir.path());
    // In an empty folder the plain name is free.
    QCOMPARE(Mp3Recorder::freePathFor(docs, t), docs.filePath(QStringLiteral("2022-1-1 0:0:9-record.mp3")));
    // Once the plain name and the "(2)" name exist, the next one is "(3)". The counter goes before
    // "-record", not after it.
    for (const QString &name : {QStringLiteral("2022-1-1 0:0:9-record.mp3"), QStringLiteral("2022-1-1 0:0:9 (2)-record.mp3")}) {
        QFile f(docs.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(Mp3Recorder::freePathFor(docs, t), docs.filePath(QStringLiteral("2022-1-1 0:0:9 (3)-record.mp3")));
}

void TestRecorder::documentsDirectoryFollowsDataDir()
{
    TempDataDir data;
    // The expected folder is the "recordings" folder under whatever data directory TempDataDir
    // sets up.
    QCOMPARE(Mp3Recorder::defaultDocumentsDirectory(),
             QDir(data.path()).filePath(QStringLiteral("recordings")));
}

void TestRecorder::tapEncodesTheFirstChannelAtItsOwnLength()
{
    Mp3Encoder encoder(48000);
    QVERIFY(encoder.isValid());
    CaptureTap tap(encoder);
    tap.setFormat(stereoInt16());
    feed(tap, sinePcm(440, 3.0));
    // Frames are counted across all the uneven pieces: 3 × 48000 = 144000, whatever the split.
    QCOMPARE(tap.framesReceived(), qint64(3 * 48000));
    const QByteArray mp3 = tap.finish();
    QVERIFY(!mp3.isEmpty());
    // After finish the tap's own buffer is empty; the encoded bytes are only in the returned
    // array.
    QVERIFY(tap.file().isEmpty());

    QString error;
    // Input is 48 kHz but decoding resamples to 44.1 kHz mono, so the length is compared in
    // seconds rather than in samples.
    const QList<qint16> pcm = Mp3Check::decodeBytes(mp3, &error);
    QVERIFY2(!pcm.isEmpty(), qPrintable(error));
    const double length = Mp3Check::seconds(pcm);
    QVERIFY2(length >= 3.0 && length <= 3.0 + kCodecSlack, qPrintable(QString::number(length)));
    // The window skips 0.2 s at each end, where codec delay and padding would distort the
    // crossings.
    const double f = Mp3Check::zeroCrossingFrequency(pcm, 0.2, 2.8);
    QVERIFY2(std::abs(f - 440) < 3, qPrintable(QString::number(f)));
    // The last buffer was not a whole 4096 frames and still made it in.
    QVERIFY(Mp3Check::level(pcm, 2.9, 2.99) > 2000);
}

void TestRecorder::secondRecordingHoldsNothingOfTheFirst()
{
    Mp3Encoder encoder(48000);
    CaptureTap tap(encoder);
    tap.setFormat(stereoInt16());
    feed(tap, sinePcm(440, 3.0));
    const QByteArray first = tap.finish();
    // The same tap is reused after finish, so this checks that finish resets its state.
    feed(tap, sinePcm(880, 1.0));
    const QByteArray second = tap.finish();
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    // The second stream must not begin with the first stream's opening bytes.
    QVERIFY(!second.startsWith(first.left(64)));

    const QList<qint16> a = Mp3Check::decodeBytes(first);
    const QList<qint16> b = Mp3Check::decodeBytes(second);
    QVERIFY(Mp3Check::seconds(a) >= 3.0);
    const double lengthB = Mp3Check::seconds(b);
    QVERIFY2(lengthB >= 1.0 && lengthB <= 1.0 + kCodecSlack, qPrintable(QString::number(lengthB)));
    // Not a trace of the first recording's 440 Hz at the start of the second.
    const double at880 = Mp3Check::energyAt(b, 880, 0, 0.3);
    const double at440 = Mp3Check::energyAt(b, 440, 0, 0.3);
    // 440 Hz energy must be below a thousandth of the 880 Hz energy over the first 0.3 s.
    QVERIFY2(at440 < at880 / 1000, qPrintable(QStringLiteral("%1 vs %2").arg(at440).arg(at880)));
    QVERIFY(std::abs(Mp3Check::zeroCrossingFrequency(b, 0.1, 0.9) - 880) < 5);
}

void TestRecorder::everyTapBufferIsEncodedAndPrinted()
{
    ConsoleCapture console;
    Mp3Encoder encoder(48000);
    CaptureTap tap(encoder);
    QAudioFormat mono;
    mono.setSampleRate(48000);
    mono.setChannelCount(1);
    // Float samples are four bytes each, so 5 × 4096 samples make 81920 bytes given in a single
    // receive call.
    mono.setSampleFormat(QAudioFormat::Float);
    tap.setFormat(mono);
    std::vector<float> samples(4096 * 5);
    for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = float(0.4 * std::sin(2 * M_PI * 440 * double(k) / 48000));
    tap.receive(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * 4));
    // One console line is expected for each 4096-frame buffer, so one call still yields five
    // lines.
    QCOMPARE(console.lines().size(), 5);
    qint64 total = 0;
    for (const QString &line : console.lines()) {
        QVERIFY2(line.endsWith(QStringLiteral(" encoded")), qPrintable(line));
        // The first space-separated field of each line is a byte count.
        const int r = line.section(QLatin1Char(' '), 0, 0).toInt();
        QVERIFY(r >= 0);
        total += r;
    }
    // The counts add up to the tap's file size, so every buffer's printed count is exactly what it
    // appended.
    QCOMPARE(qint64(tap.file().size()), total);
}

void TestRecorder::missingMicrophoneGivesAClearResult()
{
    TempDataDir data;
    Mp3Recorder recorder;
    // A null QAudioDevice stands for a machine without a microphone.
    recorder.setInputDevice(QAudioDevice());
    QVERIFY(!recorder.prepareRecorder());
    QCOMPARE(recorder.startRecording(), Mp3Recorder::StartStatus::NoInputDevice);
    QVERIFY(!recorder.isRecording());
    // Stopping after a failed start reports CaptureFailed with an error text, not NotRecording.
    const RecordingResult result = recorder.stopRecording();
    QCOMPARE(result.status, RecordingResult::Status::CaptureFailed);
    QVERIFY(!result.errorString.isEmpty());
    QVERIFY(result.alert().title != QStringLiteral("Success"));
    // No recordings folder is created when nothing was captured.
    QVERIFY(!QDir(QDir(data.path()).filePath(QStringLiteral("recordings"))).exists());
    // A second stop has nothing to stop.
    QCOMPARE(recorder.stopRecording().status, RecordingResult::Status::NotRecording);
}

void TestRecorder::resultAlerts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    // The status is stored as an int and cast back in resultAlerts.
    QTest::newRow("saved") << int(RecordingResult::Status::Saved) << QStringLiteral("Success")
                           << QStringLiteral("Saved to Storage");
    // For a failed write, the message is the error string itself.
    QTest::newRow("write failed") << int(RecordingResult::Status::WriteFailed)
                                  << QStringLiteral("Recording Not Saved")
                                  << QStringLiteral("disk full");
}

void TestRecorder::resultAlerts()
{
    QFETCH(int, status);
    RecordingResult result;
    result.status = RecordingResult::Status(status);
    // Both rows set the error string; the Saved row's message must not show it.
    result.errorString = QStringLiteral("disk full");
    const Alert alert = result.alert();
    QTEST(alert.title, "title");
    QTEST(alert.message, "message");
    QCOMPARE(alert.actions.size(), 1);
    QCOMPARE(alert.actions[0].title, QStringLiteral("OK"));
    QCOMPARE(alert.actions[0].style, AlertAction::Style::Default);
    ConsoleCapture console;
    // Running the single action's handler prints "default".
    alert.actions[0].handler();
    QCOMPARE(console.lines(), QStringList{QStringLiteral("default")});
}

QTEST_GUILESS_MAIN(TestRecorder)
#include "tst_recorder.moc"
