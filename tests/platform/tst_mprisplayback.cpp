// The desktop's media controls driving real playback: playerctl talks
// MPRIS over the session bus to the app's now-playing object while the
// shared player plays a paced MP3 feed to the PulseAudio null sink.
#include "core/alertpresenter.h"
#include "platform/mprisnowplaying.h"
#include "platform/progressoverlay.h"
#include "platform/gststreambackend.h"
#include "platform/streamplayer.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "support/livestreamserver.h"
#include "support/playerctl.h"
#include "support/recordingalertpresenter.h"
#include "support/sinkrecorder.h"
#include "support/sinktone.h"
#include "widgets/progresshud.h"

#include <QDBusConnection>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// The desktop's media controls; a failed call reads "<failed>".
QString playerctl(const QStringList &args)
{
    return Playerctl::run(args, Playerctl::FailureText::Plain);
}

// The composition root's wiring: MPRIS follows the shared player, and
// OpenUri starts the stream through a screen's session with the URI as
// its title.
struct Rig
{
    GstStreamBackend backend;
    std::unique_ptr<MprisNowPlaying> mpris = MprisNowPlaying::create();
    SharedPlayer shared{backend, *mpris};
    RecordingAlertPresenter alerts;
    QWidget view;
    StreamSession session{shared, alerts, &view, std::make_unique<ProgressHud>()};
    int readyRuns = 0;

    Rig()
    {
        mpris->setPlaybackStateSource([this] { return shared.playbackState(); });
        shared.setStateChangedCallback([this] { mpris->refreshPlaybackState(); });
        mpris->setOpenUriHandler([this](const QUrl &url) {
            session.channelNameToShow = url.toString();
            session.startStream(url.toString());
        });
        session.streamReadyHook = [this] { ++readyRuns; };
    }
};

} // namespace

class TestMprisPlayback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void playerctlReadsAndControls();
    void playerctlOpensAStream();

private:
    SinkRecorder m_sink;
    LiveStreamServer m_server;
};

void TestMprisPlayback::initTestCase()
{
    if (!SinkRecorder::available())
        QSKIP("needs PulseAudio with a null sink: PULSE_SERVER is not set "
              "(source tools/pulse-env.sh; pulse_start)");
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected())
        QSKIP("needs a D-Bus session bus (DBUS_SESSION_BUS_ADDRESS; run under dbus-run-session)");
    if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
        QSKIP("needs playerctl");
    QVERIFY(m_server.listen());
    m_server.addTone("/fire", 440);
    m_server.addTone("/police", 660);
    QVERIFY2(m_sink.start(), "parec did not deliver audio from null.monitor");
}

void TestMprisPlayback::cleanupTestCase()
{
    m_sink.stop();
}

void TestMprisPlayback::playerctlReadsAndControls()
{
    Rig rig;
    QVERIFY(rig.mpris->isRegistered());
    QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));

    rig.session.channelNameToShow = QStringLiteral("Metro Fire Dispatch");
    const qint64 before = m_sink.sampleCount();
    rig.session.startStream(m_server.url(QStringLiteral("/fire")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(rig.readyRuns, 1, 10000);
    QVERIFY2(SinkTone::waitForTone(m_sink, 440, before, 10000) >= 0, "the feed was not heard");
    QCOMPARE(playerctl({QStringLiteral("metadata"), QStringLiteral("title")}),
             QStringLiteral("Metro Fire Dispatch"));
    QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    StreamPlayer *player = rig.shared.sharedPlayer();

    // The media keys pause the feed: the speaker goes quiet.
    QCOMPARE(playerctl({QStringLiteral("pause")}), QString());
    QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
    QVERIFY(!rig.shared.isSharedPlayerPlaying());
    QVERIFY2(SinkTone::waitForSilence(m_sink, m_sink.sampleCount(), 5000), "still audible after pause");

    // Play resumes the same player: no new stream.
    const int requests = m_server.requestCount("/fire");
    const qint64 resumed = m_sink.sampleCount();
    QCOMPARE(playerctl({QStringLiteral("play")}), QString());
    QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    QVERIFY2(SinkTone::waitForTone(m_sink, 440, resumed, 10000) >= 0, "not heard again after play");
    QCOMPARE(rig.shared.sharedPlayer(), player);
    QCOMPARE(m_server.requestCount("/fire"), requests);
    QCOMPARE(rig.readyRuns, 1);

    // A pause made inside the app shows on the desktop too.
    rig.shared.pause();
    QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));
    QCOMPARE(playerctl({QStringLiteral("play-pause")}), QString());
    QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    QVERIFY(rig.alerts.isEmpty());
}

void TestMprisPlayback::playerctlOpensAStream()
{
    Rig rig;
    rig.session.channelNameToShow = QStringLiteral("Metro Fire Dispatch");
    const qint64 before = m_sink.sampleCount();
    rig.session.startStream(m_server.url(QStringLiteral("/fire")).toString());
    QVERIFY2(SinkTone::waitForTone(m_sink, 440, before, 10000) >= 0, "the first feed was not heard");

    // Open from the desktop: the new feed replaces the old one and is
    // titled with its address.
    const QString url = m_server.url(QStringLiteral("/police")).toString();
    const qint64 opened = m_sink.sampleCount();
    QCOMPARE(playerctl({QStringLiteral("open"), url}), QString());
    QVERIFY2(SinkTone::waitForTone(m_sink, 660, opened, 10000) >= 0, "the opened feed was not heard");
    QTRY_COMPARE_WITH_TIMEOUT(rig.readyRuns, 2, 5000);
    QCOMPARE(playerctl({QStringLiteral("metadata"), QStringLiteral("title")}), url);
    QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnections("/fire"), 0, 3000);

    // Anything but http(s) is refused (playerctl reports the D-Bus error)
    // and changes nothing.
    QCOMPARE(playerctl({QStringLiteral("open"), QStringLiteral("file:///etc/passwd")}),
             QStringLiteral("<failed>"));
    QTest::qWait(300);
    QCOMPARE(rig.readyRuns, 2);
    QCOMPARE(rig.session.playerItem()->url(), QUrl(url));
}

QTEST_MAIN(TestMprisPlayback)
#include "tst_mprisplayback.moc"
