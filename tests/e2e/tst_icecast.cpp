// The real app playing streams from a real Icecast 2 server: the desktop's
// media controls (playerctl open) start each mount's URL in the app's
// player, and the tone its source sends has to come out of the PulseAudio
// null sink. tools/ci.d/icecast.sh starts Icecast and the sources and runs
// this with TALVEX_ICECAST_MOUNTS ("URL=Hz URL=Hz …": MP3, AAC and Ogg
// Vorbis mounts); TALVEX_ICECAST_URL names a single 440 Hz mount instead.
#include "support/playerctl.h"
#include "support/sinkrecorder.h"
#include "support/sinktone.h"

#include "app/mainwindow.h"
#include "app/talvexapplication.h"
#include "core/appconfig.h"
#include "playback/sharedplayer.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

struct Mount
{
    QString url;
    double toneHz = 440;
};

QList<Mount> mountsFromEnvironment()
{
    QList<Mount> mounts;
    const QString list = qEnvironmentVariable("TALVEX_ICECAST_MOUNTS");
    for (const QString &entry : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.lastIndexOf(QLatin1Char('='));
        if (eq > 0)
            mounts.append({entry.left(eq), entry.mid(eq + 1).toDouble()});
    }
    if (mounts.isEmpty() && qEnvironmentVariableIsSet("TALVEX_ICECAST_URL"))
        mounts.append({qEnvironmentVariable("TALVEX_ICECAST_URL"), 440});
    return mounts;
}

} // namespace

class TestIcecast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void playsTheMountThroughTheMediaControls();

private:
    QList<Mount> m_mounts;
    QTemporaryDir m_data;
    SinkRecorder m_sink;
    std::unique_ptr<TalvexApplication> m_app;
};

void TestIcecast::initTestCase()
{
    m_mounts = mountsFromEnvironment();
    if (m_mounts.isEmpty())
        QSKIP("TALVEX_ICECAST_MOUNTS is not set: tools/ci.d/icecast.sh runs this against a real Icecast server");
    // Given mounts, the CI step that started the server means them to be
    // played: what is missing to play them is a failure, not a skip.
    QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"),
             "needs PulseAudio with a null sink: PULSE_SERVER is not set (source tools/pulse-env.sh; pulse_start)");
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
             "needs a D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set (run under dbus-run-session)");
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

void TestIcecast::playsTheMountThroughTheMediaControls()
{
    for (const Mount &mount : std::as_const(m_mounts)) {
        const QByteArray what = mount.url.toUtf8();
        const qint64 from = m_sink.sampleCount();
        QCOMPARE(Playerctl::run({QStringLiteral("open"), mount.url}), QString());
        // A plain bounded wait: QTRY_* would wait three times as long to
        // report a failure, past the script's time limit.
        QDeadlineTimer deadline(10000);
        while (!m_app->player().isSharedPlayerPlaying() && !deadline.hasExpired())
            QTest::qWait(50);
        QVERIFY2(m_app->player().isSharedPlayerPlaying(), what + " did not start playing within 10 s");
        QVERIFY2(SinkTone::waitForTone(m_sink, mount.toneHz, from, 10000) >= 0,
                 what + ": its tone did not reach the sink");
        QCOMPARE(Playerctl::run({QStringLiteral("metadata"), QStringLiteral("title")}), mount.url);
        QCOMPARE(Playerctl::run({QStringLiteral("status")}), QStringLiteral("Playing"));
    }

    // Pausing and resuming a live mount: Icecast keeps the listener, the
    // tone comes back.
    const Mount &last = m_mounts.constLast();
    QCOMPARE(Playerctl::run({QStringLiteral("pause")}), QString());
    QVERIFY2(SinkTone::waitForSilence(m_sink, m_sink.sampleCount(), 5000), "still sounding after pause");
    QCOMPARE(Playerctl::run({QStringLiteral("play")}), QString());
    QVERIFY2(SinkTone::waitForTone(m_sink, last.toneHz, m_sink.sampleCount(), 10000) >= 0,
             "the tone did not come back after play");
    // The short Ogg mount loops, starting a new chain (as a title change
    // does): its sound goes on across it.
    QVERIFY(m_sink.waitForSamples(SinkRecorder::sampleRate * 8, 12000));
    QVERIFY2(SinkTone::waitForTone(m_sink, last.toneHz, m_sink.sampleCount() - SinkRecorder::sampleRate / 2, 3000) >= 0,
             "the mount went quiet after some seconds");

    m_app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(SinkTone::waitForSilence(m_sink, m_sink.sampleCount(), 5000), "the mount kept playing after the app was destroyed");
}

QTEST_MAIN(TestIcecast)
#include "tst_icecast.moc"
