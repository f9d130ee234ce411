#include "mp3check.h"
#include "support/testsupport.h"

#include "core/console.h"
#include "recording/mp3recorder.h"

#include <QAudioDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QTest>
#include <QUrl>

#include <cmath>

// Records from a real PulseAudio daemon whose input is a 440 Hz sine
// (tools/pulse-env.sh). The sine source hands out audio in blocks of up to
// two seconds, so lengths are checked loosely and the tone exactly.
class TestRecorderAudio : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void recordsTheMicrophoneToADatedMp3();

private:
    // Records for `milliseconds` of wall time; returns the saved file.
    QString record(Mp3Recorder &recorder, int milliseconds, qint64 *elapsed);

    QAudioDevice m_sine;
};

void TestRecorderAudio::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("PULSE_SERVER is not set: run under tools/pulse-env.sh (pulse_start) to record from "
              "its 440 Hz sine source");
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    for (const QAudioDevice &device : inputs) {
        if (device.id() == "sine")
            m_sine = device;
    }
    // The sine source is the daemon's default; Qt may list another first.
    QVERIFY2(!m_sine.isNull(), "no input named \"sine\" on the PulseAudio daemon");
}

QString TestRecorderAudio::record(Mp3Recorder &recorder, int milliseconds, qint64 *elapsed)
{
    QElapsedTimer timer;
    timer.start();
    if (recorder.startRecording() != Mp3Recorder::StartStatus::Started)
        return {};
    if (!recorder.isRecording())
        return {};
    QTest::qWait(milliseconds);
    const RecordingResult result = recorder.stopRecording();
    *elapsed = timer.elapsed();
    if (!result.ok())
        qWarning() << "recording failed:" << result.errorString;
    return result.filePath;
}

void TestRecorderAudio::recordsTheMicrophoneToADatedMp3()
{
    TempDataDir data;
    ConsoleCapture console;
    Mp3Recorder recorder;
    recorder.setInputDevice(m_sine);
    QDateTime stamp(QDate(2022, 1, 1), QTime(0, 0, 9));
    recorder.setClock([&stamp] { return stamp; });
    QVERIFY(recorder.prepareRecorder());
    QCOMPARE(recorder.captureFormat().sampleRate(), 48000);

    qint64 firstMs = 0;
    const QString first = record(recorder, 3500, &firstMs);
    const QString expected =
        QDir(data.path()).filePath(QStringLiteral("recordings/2022-1-1 0:0:9-record.mp3"));
    QCOMPARE(first, expected);
    QVERIFY(!recorder.isRecording());
    QVERIFY(console.contains(QStringLiteral("path: ") +
                             QUrl::fromLocalFile(expected).toString(QUrl::FullyEncoded)));
    QVERIFY(console.lines().filter(QStringLiteral(" encoded")).size() > 10);

    stamp = stamp.addSecs(20);
    qint64 secondMs = 0;
    const QString second = record(recorder, 3000, &secondMs);
    QVERIFY(!second.isEmpty());
    QVERIFY(second != first);
    QVERIFY(QFileInfo::exists(first));

    QString error;
    const QList<qint16> a = Mp3Check::decode(first, &error);
    QVERIFY2(!a.isEmpty(), qPrintable(error));
    const QList<qint16> b = Mp3Check::decode(second, &error);
    QVERIFY2(!b.isEmpty(), qPrintable(error));
    const double lengthA = Mp3Check::seconds(a);
    const double lengthB = Mp3Check::seconds(b);
    qInfo() << "captured" << firstMs << "ms ->" << lengthA << "s," << secondMs << "ms ->" << lengthB
            << "s";

    // The source hands out up to one block more or less than the wall time
    // of the recording; anything beyond that in the second file would be
    // the first one's leftovers.
    constexpr double block = 2.0;
    constexpr double slack = 0.12; // codec delay and the padded last frame
    QVERIFY2(lengthA >= firstMs / 1000.0 - block && lengthA <= firstMs / 1000.0 + block + slack,
             qPrintable(QString::number(lengthA)));
    QVERIFY2(lengthB >= secondMs / 1000.0 - block && lengthB <= secondMs / 1000.0 + block + slack,
             qPrintable(QString::number(lengthB)));
    const double fa = Mp3Check::zeroCrossingFrequency(a, 0.3, lengthA - 0.3);
    const double fb = Mp3Check::zeroCrossingFrequency(b, 0.3, lengthB - 0.3);
    QVERIFY2(std::abs(fa - 440) < 5, qPrintable(QString::number(fa)));
    QVERIFY2(std::abs(fb - 440) < 5, qPrintable(QString::number(fb)));
}

QTEST_GUILESS_MAIN(TestRecorderAudio)
#include "tst_recorder_audio.moc"
