// The real app playing a stream from a real Icecast 2 server: the desktop's
// media controls (playerctl open) start the mount's URL in the app's player,
// and the 440 Hz tone the source sends has to come out of the PulseAudio
// null sink. tools/ci.d/icecast.sh starts Icecast and the source and runs
// this with the mount's URL in TALVEX_ICECAST_URL.
#include "support/sinkrecorder.h"
#include "support/toneanalysis.h"

#include "app/talvexapplication.h"
#include "app/mainwindow.h"
#include "platform/appconfig.h"
#include "playback/sharedplayer.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

constexpr int rate = SinkRecorder::sampleRate;
constexpr qint64 window = rate / 4;
constexpr double toneHz = 440;

} // namespace

class TestIcecast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void playsTheMountThroughTheMediaControls();

private:
    QString playerctl(const QStringList &args);
    bool waitForTone(int timeoutMs);
    bool waitForSilence(int timeoutMs);

    QString m_url;
    QTemporaryDir m_data;
    SinkRecorder m_sink;
    std::unique_ptr<TalvexApplication> m_app;
};

void TestIcecast::initTestCase()
{
    m_url = qEnvironmentVariable("TALVEX_ICECAST_URL");
    if (m_url.isEmpty())
        QSKIP("TALVEX_ICECAST_URL is not set: tools/ci.d/icecast.sh runs this against a real Icecast server");
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs PulseAudio with a null sink: PULSE_SERVER is not set (source tools/pulse-env.sh; pulse_start)");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set (run under dbus-run-session)");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty(), "playerctl is missing");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(m_data.isValid());
    qputenv("TALVEX_DATA_DIR", QFile::encodeName(m_data.path()));
    QApplication::setApplicationName(QStringLiteral("Talvex"));
    QVERIFY2(m_sink.start(), "parec did not deliver audio from null.monitor");

    // No directory is needed to play a URL from the media controls; the
    // screens' own requests go to a closed port on this machine.
    AppConfig config;
    config.apiBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9/API/"));
    config.apiKey = QStringLiteral("unused");
    m_app = std::make_unique<TalvexApplication>(config);
    m_app->show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
}

void TestIcecast::cleanupTestCase()
{
    m_app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_sink.stop();
}

QString TestIcecast::playerctl(const QStringList &args)
{
    // The event loop keeps running: playerctl calls back into this process.
    QProcess process;
    process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), QStringLiteral("talvex")} + args);
    QDeadlineTimer deadline(10000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        return QStringLiteral("<timed out>");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool TestIcecast::waitForTone(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        m_sink.waitForSamples(rate / 10, 500);
        const qint64 end = m_sink.sampleCount();
        if (end < window)
            continue;
        const qint16 *last = m_sink.samples().constData() + end - window;
        if (std::abs(ToneAnalysis::dominantFrequency(last, window, rate) - toneHz) <= 10
            && ToneAnalysis::energyShare(last, window, rate, toneHz) > 0.8)
            return true;
    }
    return false;
}

bool TestIcecast::waitForSilence(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    const qint64 from = m_sink.sampleCount();
    while (!deadline.hasExpired()) {
        m_sink.waitForSamples(rate / 10, 500);
        const qint64 end = m_sink.sampleCount();
        if (end - from >= rate / 2 && ToneAnalysis::rms(m_sink.samples().constData() + end - rate / 2, rate / 2) < 30)
            return true;
    }
    return false;
}

void TestIcecast::playsTheMountThroughTheMediaControls()
{
    QCOMPARE(playerctl({QStringLiteral("open"), m_url}), QString());
    // A plain bounded wait: QTRY_* would wait three times as long to
    // report a failure, past the script's time limit.
    QDeadlineTimer deadline(10000);
    while (!m_app->player().isSharedPlayerPlaying() && !deadline.hasExpired())
        QTest::qWait(50);
    QVERIFY2(m_app->player().isSharedPlayerPlaying(), "the Icecast mount did not start playing within 10 s");
    QVERIFY2(waitForTone(10000), "the mount's 440 Hz tone did not reach the sink");
    QCOMPARE(playerctl({QStringLiteral("metadata"), QStringLiteral("title")}), m_url);
    QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));

    // Pausing and resuming a live mount: Icecast keeps the listener, the
    // tone comes back.
    QCOMPARE(playerctl({QStringLiteral("pause")}), QString());
    QVERIFY2(waitForSilence(5000), "still sounding after pause");
    QCOMPARE(playerctl({QStringLiteral("play")}), QString());
    QVERIFY2(waitForTone(10000), "the tone did not come back after play");

    m_app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(waitForSilence(5000), "the mount kept playing after the app was destroyed");
}

QTEST_MAIN(TestIcecast)
#include "tst_icecast.moc"
