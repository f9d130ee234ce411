// The MPRIS2 now-playing object on a real D-Bus session bus, seen from a
// second bus connection as a desktop panel would see it, with the shared
// player on the fake backend: what it shows, which signals it sends, what
// the commands do and how OpenUri is checked.
#include "core/alertpresenter.h"
#include "core/console.h"
#include "platform/mprisnowplaying.h"
#include "platform/progressoverlay.h"
#include "platform/streamplayer.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "support/fakestreambackend.h"
#include "support/recordingalertpresenter.h"
#include "widgets/progresshud.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// Well-known bus name the object under test takes first. secondInstanceGetsItsOwnName shows that a
// later instance gets this name plus ".instance" and its process id, so that tests reading
// `service` also confirm which instance answered.
const QString service = QStringLiteral("org.mpris.MediaPlayer2.talvex");
// Object path used for every call and every PropertiesChanged subscription below. Both the root
// and player interfaces are reached through this one path.
const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString rootIface = QStringLiteral("org.mpris.MediaPlayer2");
const QString playerIface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The stream that startPlaying starts, and the only URL the feed describer in
// metadataDescribesTheFeed recognises.
const QString feedUrl = QStringLiteral("http://127.0.0.1:9/feed-a");

// Both conditions must hold. With the variable unset, or set but not connected, every test using
// REQUIRE_SESSION_BUS is skipped instead of failing.
bool hasSessionBus()
{
    return qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
        && QDBusConnection::sessionBus().isConnected();
}

// Each bus test uses this before building a Rig, so no object tries to register when there is no
// bus. withoutSessionBus is the only test without it, because it builds its own unconnected
// connection.
#define REQUIRE_SESSION_BUS()                                                                      \
    if (!hasSessionBus())                                                                          \
    QSKIP("needs a D-Bus session bus (DBUS_SESSION_BUS_ADDRESS; run under dbus-run-session)")

// Collects PropertiesChanged of the player interface.
class ChangeLog : public QObject
{
    Q_OBJECT
public:
    // One map per PropertiesChanged signal, in arrival order. Each map holds only the properties
    // that signal carried.
    QList<QVariantMap> changes;
    // The values `name` took, in order.
    QVariantList valuesOf(const QString &name) const
    {
        // Example: changes [{PlaybackStatus: Paused}, {Metadata: …}, {PlaybackStatus: Playing}]
        // gives [Paused, Playing] for "PlaybackStatus". The list length is therefore the number of
        // signals that carried the name.
        QVariantList out;
        for (const QVariantMap &c : changes) {
            if (c.contains(name))
                out.append(c.value(name));
        }
        return out;
    }

public Q_SLOTS:
    // The invalidated-properties list is ignored. Changes on the root interface are dropped, so
    // the logs only ever hold player properties.
    void changed(const QString &iface, const QVariantMap &values, const QStringList &)
    {
        if (iface == playerIface)
            changes.append(values);
    }
};

// A separate connection to the session bus: the desktop's side.
class Client
{
public:
    // A named connection separate from the default session connection the object registers on.
    // Calls therefore pass through the bus daemon like a call from another client.
    Client()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("panel")))
    {
    }
    // Drops the "panel" connection by the same name it was opened with.
    ~Client() { QDBusConnection::disconnectFromBus(QStringLiteral("panel")); }

    QDBusConnection &bus() { return m_bus; }

    // Calls and waits with the event loop running, since the callee lives
    // in this process.
    QDBusMessage call(const QString &iface, const QString &method, const QVariantList &args = {})
    {
        // Every call goes to the object's service and path. Property access goes through the
        // Properties interface with this same helper.
        QDBusMessage msg = QDBusMessage::createMethodCall(service, path, iface, method);
        msg.setArguments(args);
        // A blocking call would wait without running the event loop, and the object answering
        // lives in this process. The call is therefore sent asynchronously with a 5000 ms D-Bus
        // timeout.
        QDBusPendingCall pending = m_bus.asyncCall(msg, 5000);
        // The deadline is 1 s longer than the call timeout, so the loop normally ends when either
        // the reply or the timeout error has arrived.
        QDeadlineTimer deadline(6000);
        while (!pending.isFinished() && !deadline.hasExpired())
            QTest::qWait(10);
        // If the deadline ran out first, this waits for the pending call to finish before its
        // reply is read.
        pending.waitForFinished();
        return pending.reply();
    }

    QVariant property(const QString &iface, const QString &name)
    {
        // Properties.Get takes (interface, property name) and replies with one variant argument.
        const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {iface, name});
        // An error reply, such as for an unknown property or a missing service, or a reply with no
        // arguments gives an invalid QVariant. A comparison against the expected value then fails
        // instead of reading past an empty list.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Get wraps the value as a D-Bus variant; the QDBusVariant is unwrapped to the plain
        // value.
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    // Empty when the Get failed, so a status comparison fails clearly.
    QString status() { return property(playerIface, QStringLiteral("PlaybackStatus")).toString(); }

    // a{sv} arrives as a QDBusArgument; read it into a map.
    QVariantMap metadata()
    {
        const QVariant v = property(playerIface, QStringLiteral("Metadata"));
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    }

private:
    QDBusConnection m_bus;
};

// The composition root's wiring, with the fake backend.
struct Rig
{
    FakeStreamBackend backend;
    // With no connection argument the object registers on the default session bus. rootProperties
    // and nameIsReleasedWithTheObject show that the name is held from construction until the
    // object is destroyed.
    std::unique_ptr<MprisNowPlaying> mpris = MprisNowPlaying::create();
    // Members are built in declaration order. backend and *mpris must be declared above this line,
    // and shared above session, because each is bound by reference when the next is built.
    SharedPlayer shared{backend, *mpris};
    RecordingAlertPresenter alerts;
    // Passed to the session by pointer. Because it is declared before session, it is destroyed
    // after it.
    QWidget view;
    StreamSession session{shared, alerts, &view, std::make_unique<ProgressHud>()};
    // Every URL given to the OpenUri handler, in order. openUri expects exactly one entry for an
    // accepted URI and none for a refused one.
    QList<QUrl> opened;

    Rig()
    {
        // Status is pulled from the shared player whenever it is asked for, so a Get reflects the
        // player even when no change was pushed.
        mpris->setPlaybackStateSource([this] { return shared.playbackState(); });
        // Pushes state changes to the object so it refreshes and signals. readyStreamIsPublished
        // depends on this for its Paused-then-Playing signals.
        shared.setStateChangedCallback([this] { mpris->refreshPlaybackState(); });
        // Records instead of starting anything, which is why openUri can check that the backend
        // made no player.
        mpris->setOpenUriHandler([this](const QUrl &url) { opened.append(url); });
        // This name is the title expected in metadata, whatever the feed describer knows.
        session.channelNameToShow = QStringLiteral("Metro Fire Dispatch");
    }

    // A stream started and reported ready, so it plays and is published.
    FakeStreamPlayer *startPlaying()
    {
        // Creates the session's player through the fake backend. It is then the backend's last
        // player.
        session.startStream(feedUrl);
        FakeStreamPlayer *player = backend.lastPlayer();
        // After setStatus(1) the tests expect the object to report Playing. The player is returned
        // so tests can drive errors, rates and counts on it.
        player->setStatus(1);
        return player;
    }
};

} // namespace

// Each test builds its own Rig, so the bus name is taken and released within the test.
class TestMprisNowPlaying : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A _data slot fills the rows for the test of the same name; QtTest runs that test once per
    // row.
    void rootProperties_data();
    void rootProperties();
    void fixedPlayerProperties_data();
    void fixedPlayerProperties();
    void beforeAnyStream();
    void readyStreamIsPublished();
    void metadataDescribesTheFeed_data();
    void metadataDescribesTheFeed();
    void volumeReadAndWritten();
    void seekingMovesOnTheTape();
    void statusFollowsPausesInsideTheApp();
    void statusFollowsAPlayerThatFails();
    void remoteCommands();
    void playPauseDecidesFromStatus();
    void openUri_data();
    void openUri();
    void openUriWithoutHandler();
    void withoutSessionBus();
    void secondInstanceGetsItsOwnName();
    void nameIsReleasedWithTheObject();
};

// These are read without starting a stream, so they must hold while nothing plays.
void TestMprisNowPlaying::rootProperties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("Identity") << "Identity" << QVariant(QStringLiteral("Talvex"));
    QTest::newRow("DesktopEntry") << "DesktopEntry" << QVariant(QStringLiteral("org.example.Talvex"));
    QTest::newRow("CanQuit") << "CanQuit" << QVariant(false);
    QTest::newRow("CanRaise") << "CanRaise" << QVariant(false);
    QTest::newRow("HasTrackList") << "HasTrackList" << QVariant(false);
    // Matches the openUri rows: http and https are accepted, while file and ftp are refused.
    QTest::newRow("SupportedUriSchemes")
        << "SupportedUriSchemes" << QVariant(QStringList{QStringLiteral("http"), QStringLiteral("https")});
    QTest::newRow("SupportedMimeTypes")
        << "SupportedMimeTypes"
        << QVariant(QStringList{QStringLiteral("audio/mpeg"), QStringLiteral("audio/aac")});
}

void TestMprisNowPlaying::rootProperties()
{
    REQUIRE_SESSION_BUS();
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    Rig rig;
    // Checked from the object's side, and on the next lines from the client's side through the bus
    // daemon, before the property is read.
    QVERIFY(rig.mpris->isRegistered());
    Client client;
    QVERIFY(client.bus().interface()->isServiceRegistered(service));
    QCOMPARE(client.property(rootIface, name), expected);
}

void TestMprisNowPlaying::fixedPlayerProperties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");
    // False because no seek access is set here. seekingMovesOnTheTape shows it turns true once a
    // position is available.
    QTest::newRow("CanSeek") << "CanSeek" << QVariant(false);
    QTest::newRow("CanGoNext") << "CanGoNext" << QVariant(false);
    QTest::newRow("CanGoPrevious") << "CanGoPrevious" << QVariant(false);
    QTest::newRow("CanControl") << "CanControl" << QVariant(true);
    // The rate is 1.0 with minimum equal to maximum, so listeners see a rate that cannot change.
    QTest::newRow("Rate") << "Rate" << QVariant(1.0);
    QTest::newRow("MinimumRate") << "MinimumRate" << QVariant(1.0);
    QTest::newRow("MaximumRate") << "MaximumRate" << QVariant(1.0);
}

// A stream is started first, so these values are checked while something plays and not only in the
// idle state.
void TestMprisNowPlaying::fixedPlayerProperties()
{
    REQUIRE_SESSION_BUS();
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    Rig rig;
    rig.startPlaying();
    Client client;
    QCOMPARE(client.property(playerIface, name), expected);
}

void TestMprisNowPlaying::beforeAnyStream()
{
    REQUIRE_SESSION_BUS();
    Rig rig;
    Client client;
    QCOMPARE(client.status(), QStringLiteral("Stopped"));
    QCOMPARE(client.property(playerIface, QStringLiteral("CanPlay")), QVariant(false));
    QCOMPARE(client.property(playerIface, QStringLiteral("CanPause")), QVariant(false));
    const QVariantMap meta = client.metadata();
    // The placeholder track id reported while nothing is loaded.
    QCOMPARE(meta.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
             QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    // The title key is absent, not empty, before any stream.
    QVERIFY(!meta.contains(QStringLiteral("xesam:title")));

    // Commands that are not enabled yet do nothing (and make no player).
    client.call(playerIface, QStringLiteral("Play"));
    client.call(playerIface, QStringLiteral("PlayPause"));
    // Zero players means neither Play nor PlayPause started a stream while CanPlay was false.
    QCOMPARE(rig.backend.playerCount(), 0);
    QCOMPARE(client.status(), QStringLiteral("Stopped"));
}

void TestMprisNowPlaying::readyStreamIsPublished()
{
    REQUIRE_SESSION_BUS();
    Rig rig;
    Client client;
    ChangeLog log;
    // The log is subscribed before the stream starts, so both status transitions are caught. The
    // slot signature string must match the signal's (s, a{sv}, as) arguments.
    QVERIFY(client.bus().connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), &log,
                                 SLOT(changed(QString, QVariantMap, QStringList))));

    rig.session.startStream(feedUrl);
    // Loading: a player exists but does not play yet.
    QCOMPARE(client.status(), QStringLiteral("Paused"));
    rig.backend.lastPlayer()->setStatus(1);

    QCOMPARE(client.status(), QStringLiteral("Playing"));
    const QVariantMap meta = client.metadata();
    QCOMPARE(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Metro Fire Dispatch"));
    const QString trackId = meta.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
    // The id must be an object path, and it must differ from the placeholder id seen before any
    // stream.
    QVERIFY2(trackId.startsWith(QLatin1Char('/')) && !trackId.contains(QStringLiteral("NoTrack")),
             qPrintable(trackId));
    // A live stream: its duration is NaN, so no length.
    QVERIFY(!meta.contains(QStringLiteral("mpris:length")));
    QCOMPARE(client.property(playerIface, QStringLiteral("CanPlay")), QVariant(true));
    QCOMPARE(client.property(playerIface, QStringLiteral("CanPause")), QVariant(true));

    // Signals reach the client asynchronously through the bus, so the test waits, up to 3 s, for
    // the last logged status to be Playing.
    QTRY_VERIFY_WITH_TIMEOUT(!log.valuesOf(QStringLiteral("PlaybackStatus")).isEmpty()
                                 && log.valuesOf(QStringLiteral("PlaybackStatus")).constLast()
                                     == QStringLiteral("Playing"),
                             3000);
    QTRY_VERIFY_WITH_TIMEOUT(!log.valuesOf(QStringLiteral("Metadata")).isEmpty(), 3000);
    // Exactly one true: CanPlay changed once, and listeners are not told again while it stays
    // true.
    QTRY_COMPARE_WITH_TIMEOUT(log.valuesOf(QStringLiteral("CanPlay")), QVariantList{true}, 3000);
    // Exactly Paused then Playing, with no duplicates and no Stopped, since the log listened from
    // before startStream.
    QCOMPARE(log.valuesOf(QStringLiteral("PlaybackStatus")),
             (QVariantList{QStringLiteral("Paused"), QStringLiteral("Playing")}));

    // The next stream is a new track.
    rig.startPlaying();
    // A second startStream in the same session gets a different track id, so a desktop sees a new
    // track.
    const QString nextId =
        client.metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
    QVERIFY(nextId != trackId);
}

void TestMprisNowPlaying::metadataDescribesTheFeed_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("album");

    // The describer knows only feedUrl; its location and type come out as artist and album.
    QTest::newRow("a remembered feed") << feedUrl << QStringLiteral("Dallas, TX") << QStringLiteral("Fire");
    // The describer returns nullopt here, so the artist and album keys must be absent.
    QTest::newRow("a stream nothing is known of") << QStringLiteral("http://127.0.0.1:9/unknown") << QString() << QString();
}

void TestMprisNowPlaying::metadataDescribesTheFeed()
{
    REQUIRE_SESSION_BUS();
    QFETCH(QString, stream);
    QFETCH(QString, artist);
    QFETCH(QString, album);

    Rig rig;
    // Any URL other than feedUrl gets nullopt.
    rig.shared.setFeedDescriber([](const QUrl &url) -> std::optional<FeedRecord> {
        if (url != QUrl(feedUrl))
            return std::nullopt;
        FeedRecord feed;
        feed.liveFeedName = QStringLiteral("Metro Fire Dispatch");
        feed.liveFeedLocation = QStringLiteral("Dallas, TX");
        feed.liveFeedType = QStringLiteral("Fire");
        feed.liveFeedUrl = feedUrl;
        return feed;
    });
    // Only the URL string is compared, at 556.
    const QUrl art = QUrl::fromLocalFile(QStringLiteral("/usr/share/icons/hicolor/scalable/apps/talvex.svg"));
    rig.mpris->setArtUrl(art);
    Client client;
    ChangeLog log;
    QVERIFY(client.bus().connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), &log,
                                 SLOT(changed(QString, QVariantMap, QStringList))));

    rig.session.startStream(stream);
    rig.backend.lastPlayer()->setStatus(1);

    const QVariantMap meta = client.metadata();
    // The title is the same in both rows, including the unknown stream, so it comes from
    // channelNameToShow and not from the describer.
    QCOMPARE(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Metro Fire Dispatch"));
    QCOMPARE(meta.value(QStringLiteral("xesam:url")).toString(), stream);
    QCOMPARE(meta.value(QStringLiteral("mpris:artUrl")).toString(), art.toString());
    QVERIFY(!meta.contains(QStringLiteral("mpris:length")));
    // xesam:artist is a string list, so a known location arrives as a one-element list.
    QCOMPARE(meta.value(QStringLiteral("xesam:artist")).toStringList(),
             artist.isEmpty() ? QStringList() : QStringList{artist});
    QCOMPARE(meta.contains(QStringLiteral("xesam:artist")), !artist.isEmpty());
    // value() on a missing key gives an empty string, which matches album in the unknown row. The
    // next line is what tells an absent key from an empty one.
    QCOMPARE(meta.value(QStringLiteral("xesam:album")).toString(), album);
    QCOMPARE(meta.contains(QStringLiteral("xesam:album")), !album.isEmpty());

    // Listeners are told, with the whole new metadata.
    QTRY_VERIFY_WITH_TIMEOUT(!log.valuesOf(QStringLiteral("Metadata")).isEmpty(), 3000);
    // The signal's Metadata is a{sv} too and arrives as a QDBusArgument, so it is cast the same
    // way as in Client::metadata.
    const QVariantMap sent =
        qdbus_cast<QVariantMap>(log.valuesOf(QStringLiteral("Metadata")).constLast().value<QDBusArgument>());
    QCOMPARE(sent.value(QStringLiteral("xesam:url")).toString(), stream);
    QCOMPARE(sent.value(QStringLiteral("xesam:album")).toString(), album);
}

void TestMprisNowPlaying::volumeReadAndWritten()
{
    REQUIRE_SESSION_BUS();
    Rig rig;
    Client client;
    QCOMPARE(client.property(playerIface, QStringLiteral("Volume")), QVariant(1.0)); // no source: full

    double volume = 0.5;
    // The getter and setter read and write the local volume, so the test sees exactly what the
    // object passes to the setter.
    rig.mpris->setVolumeAccess([&volume] { return volume; }, [&volume](double v) { volume = v; });
    ChangeLog log;
    QVERIFY(client.bus().connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), &log,
                                 SLOT(changed(QString, QVariantMap, QStringList))));
    // Read live through the getter, with no refresh needed.
    QCOMPARE(client.property(playerIface, QStringLiteral("Volume")), QVariant(0.5));

    // Written by the desktop: values outside 0..1 are held to it.
    const auto set = [&client](double v) {
        return client.call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                           {playerIface, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(v))});
    };
    // An in-range write succeeds and reaches the setter unchanged.
    QCOMPARE(set(0.25).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(volume, 0.25);
    set(1.7);
    QCOMPARE(volume, 1.0);
    set(-0.3);
    QCOMPARE(volume, 0.0);
    // Changed inside the app (a slider, a mute).
    volume = 0.8;
    // An in-app change has to be announced explicitly for listeners to get a PropertiesChanged; a
    // Get already reads the getter.
    rig.mpris->refreshVolume();
    QCOMPARE(client.property(playerIface, QStringLiteral("Volume")), QVariant(0.8));
    // (A change sent before the log listened may or may not be in it.)
    const QVariantList expected{0.25, 1.0, 0.0, 0.8};
    // Compares the last four logged values. With five entries it drops the first; with three it
    // takes all three and keeps failing until the fourth arrives.
    QTRY_COMPARE_WITH_TIMEOUT(log.valuesOf(QStringLiteral("Volume")).mid(qMax(qsizetype(0), log.valuesOf(QStringLiteral("Volume")).size() - 4)),
                              expected, 3000);
}

void TestMprisNowPlaying::seekingMovesOnTheTape()
{
    REQUIRE_SESSION_BUS();
    Rig rig;
    rig.startPlaying();
    Client client;
    // A tape of 60 s with the playhead 40 s in.
    std::optional<qlonglong> position;
    QList<qlonglong> seeks;
    QList<qlonglong> moves;
    MprisNowPlaying::SeekAccess access;
    access.position = [&position] { return position; };
    access.seekBy = [&](qlonglong offset) { seeks.append(offset); };
    access.seekTo = [&](qlonglong at) { moves.append(at); };
    rig.mpris->setSeekAccess(access);
    // Without a position CanSeek is false, and the Seek that follows must not reach seekBy.
    QCOMPARE(client.property(playerIface, QStringLiteral("CanSeek")), QVariant(false)); // no tape yet
    client.call(playerIface, QStringLiteral("Seek"), {qlonglong(-10'000'000)});
    QVERIFY(seeks.isEmpty());

    position = 40'000'000;
    // Refreshed after the position appears; the following reads show CanSeek true and Position at
    // 40 s.
    rig.mpris->refreshPlaybackState();
    QCOMPARE(client.property(playerIface, QStringLiteral("CanSeek")), QVariant(true));
    QCOMPARE(client.property(playerIface, QStringLiteral("Position")), QVariant(qlonglong(40'000'000)));
    // The offset is passed through as a relative -10 s to seekBy. It is not turned into an
    // absolute position or sent to seekTo.
    QCOMPARE(client.call(playerIface, QStringLiteral("Seek"), {qlonglong(-10'000'000)}).type(),
             QDBusMessage::ReplyMessage);
    QCOMPARE(seeks, QList<qlonglong>{-10'000'000});
    // SetPosition acts for the current track only.
    const QString track = rig.mpris->trackId();
    // A path other than the current track id leaves seekTo uncalled. The matching path below moves
    // to 5 s.
    client.call(playerIface, QStringLiteral("SetPosition"),
                {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/talvex/stream/999"))), qlonglong(5'000'000)});
    QVERIFY(moves.isEmpty());
    client.call(playerIface, QStringLiteral("SetPosition"),
                {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(5'000'000)});
    QCOMPARE(moves, QList<qlonglong>{5'000'000});
}

void TestMprisNowPlaying::statusFollowsPausesInsideTheApp()
{
    REQUIRE_SESSION_BUS();
    Rig rig;
    FakeStreamPlayer *player = rig.startPlaying();
    Client client;
    ChangeLog log;
    QVERIFY(client.bus().connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), &log,
                                 SLOT(changed(QString, QVariantMap, QStringList))));
    QCOMPARE(client.status(), QStringLiteral("Playing"));

    // A screen pausing the shared player.
    rig.shared.pause();
    QCOMPARE(client.status(), QStringLiteral("Paused"));
    // The log joined after Playing, so exactly one Paused is expected.
    QTRY_COMPARE_WITH_TIMEOUT(log.valuesOf(QStringLiteral("PlaybackStatus")),
                              QVariantList{QStringLiteral("Paused")}, 3000);
    // Still the single play from startPlaying: pausing did not play again.
    QCOMPARE(player->playCount(), 1);

    // Paused on the player itself, past the shared player: seen on the
    // next look.
    rig.shared.play();
    QCOMPARE(client.status(), QStringLiteral("Playing"));
    // This pauses the player directly and not through the shared player. The wait polls Get until
    // the pulled status shows Paused.
    rig.shared.sharedPlayer()->pause();
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("Paused"), 3000);
}

void TestMprisNowPlaying::statusFollowsAPlayerThatFails()
{
    REQUIRE_SESSION_BUS();
    Rig rig;
    FakeStreamPlayer *player = rig.startPlaying();
    Client client;
    QCOMPARE(client.status(), QStringLiteral("Playing"));
    // A stream that gives up by itself after it played: nobody pauses it,
    // but it no longer plays.
    player->setError(QStringLiteral("Could not establish connection to server."));
    // The failed player is reported as Paused, not Stopped. The wait allows the change to be seen
    // later than the error.
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("Paused"), 3000);
}

void TestMprisNowPlaying::remoteCommands()
{
    REQUIRE_SESSION_BUS();
    Rig rig;
    FakeStreamPlayer *player = rig.startPlaying();
    Client client;
    // Baseline, so later checks count only plays caused by the commands below.
    const int plays = player->playCount();

    QCOMPARE(client.call(playerIface, QStringLiteral("Pause")).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(player->pauseCount(), 1);
    QCOMPARE(client.status(), QStringLiteral("Paused"));
    // The pause reached the shared player itself and not only the reported status.
    QVERIFY(!rig.shared.isSharedPlayerPlaying());

    // Play resumes the paused player; no new stream is started.
    client.call(playerIface, QStringLiteral("Play"));
    QCOMPARE(player->playCount(), plays + 1);
    // Still one player: Play resumed the existing one.
    QCOMPARE(rig.backend.playerCount(), 1);
    QCOMPARE(client.status(), QStringLiteral("Playing"));

    // Stop cannot rewind a live feed: it pauses.
    client.call(playerIface, QStringLiteral("Stop"));
    // The second pause, after the one at 692. The player is not released, so Play can resume it.
    QCOMPARE(player->pauseCount(), 2);
    QCOMPARE(client.status(), QStringLiteral("Paused"));
    QVERIFY(!player->isReleased());

    // Nothing to move to or seek in; the player is untouched.
    const QList<QString> calls = player->calls();
    client.call(playerIface, QStringLiteral("Next"));
    client.call(playerIface, QStringLiteral("Previous"));
    client.call(playerIface, QStringLiteral("Seek"), {qlonglong(5000000)});
    QCOMPARE(player->calls(), calls);
    QCOMPARE(rig.backend.playerCount(), 1);
}

void TestMprisNowPlaying::playPauseDecidesFromStatus()
{
    REQUIRE_SESSION_BUS();
    Rig rig;
    FakeStreamPlayer *player = rig.startPlaying();
    Client client;
    const int plays = player->playCount();

    client.call(playerIface, QStringLiteral("PlayPause"));
    QCOMPARE(player->pauseCount(), 1);
    QCOMPARE(client.status(), QStringLiteral("Paused"));
    client.call(playerIface, QStringLiteral("PlayPause"));
    QCOMPARE(player->playCount(), plays + 1);
    QCOMPARE(client.status(), QStringLiteral("Playing"));

    // A stalled player: play was asked but the rate stays 0, so the status
    // says paused and PlayPause plays again rather than pausing.
    player->setStalled(true);
    player->setRate(0.0);
    // With the rate at 0 after setStalled, the refreshed status reads Paused although play was the
    // last request.
    rig.mpris->refreshPlaybackState();
    QCOMPARE(client.status(), QStringLiteral("Paused"));
    client.call(playerIface, QStringLiteral("PlayPause"));
    QCOMPARE(player->playCount(), plays + 2);
    // pauseCount is unchanged and playCount went up by one, so PlayPause chose from the reported
    // status.
    QCOMPARE(player->pauseCount(), 1);
}

void TestMprisNowPlaying::openUri_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("http") << "http://127.0.0.1:8000/feed.mp3" << true;
    QTest::newRow("https") << "https://feeds.example.org/4411" << true;
    // An upper-case scheme is accepted just like lower case.
    QTest::newRow("upper-case scheme") << "HTTP://127.0.0.1:8000/feed" << true;
    // A well-formed URL is still refused when its scheme is not http or https.
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/feed.mp3" << false;
    // The http scheme alone is not enough; a URL without a host is refused.
    QTest::newRow("no host") << "http:///feed.mp3" << false;
    QTest::newRow("not a url") << "fire dispatch" << false;
    QTest::newRow("empty") << "" << false;
}

void TestMprisNowPlaying::openUri()
{
    REQUIRE_SESSION_BUS();
    QFETCH(QString, uri);
    QFETCH(bool, accepted);
    Rig rig;
    Client client;
    // The URI is sent as a plain string argument.
    const QDBusMessage reply = client.call(playerIface, QStringLiteral("OpenUri"), {uri});
    if (accepted) {
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(rig.opened.size(), 1);
        // The handler receives a QUrl equal to one parsed from the sent string.
        QCOMPARE(rig.opened.constFirst(), QUrl(uri));
    } else {
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        // Refused URIs get InvalidArgs and never reach the handler.
        QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        QVERIFY(rig.opened.isEmpty());
    }
    QCOMPARE(rig.backend.playerCount(), 0); // the handler decides what plays
}

void TestMprisNowPlaying::openUriWithoutHandler()
{
    REQUIRE_SESSION_BUS();
    Rig rig;
    // An empty handler clears the one Rig set.
    rig.mpris->setOpenUriHandler({});
    Client client;
    const QDBusMessage reply = client.call(playerIface, QStringLiteral("OpenUri"),
                                           {QStringLiteral("http://127.0.0.1:8000/feed")});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    // NotSupported, a different error name from the InvalidArgs a refused URI gets at 772.
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
}

void TestMprisNowPlaying::withoutSessionBus()
{
    // Collects the lines written to the console during the test; the test checks them at 798 and
    // 817.
    ConsoleCapture console;
    // A unix socket path that does not exist, giving a connection that is not connected.
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/talvex-test-bus"), QStringLiteral("nobus"));
    QVERIFY(!none.isConnected());
    std::unique_ptr<MprisNowPlaying> mpris = MprisNowPlaying::create(none);
    QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
    // Exactly one line reports the missing bus.
    QCOMPARE(console.lines(), QStringList{QStringLiteral("MPRIS unavailable: no D-Bus session bus")});
    QVERIFY(!mpris->isRegistered());

    // The app still plays and its remote-command wiring still works.
    FakeStreamBackend backend;
    // The same wiring as Rig, built locally around the unregistered object.
    SharedPlayer shared(backend, *mpris);
    mpris->setPlaybackStateSource([&shared] { return shared.playbackState(); });
    shared.setStateChangedCallback([&mpris] { mpris->refreshPlaybackState(); });
    RecordingAlertPresenter alerts;
    QWidget view;
    StreamSession session(shared, alerts, &view, std::make_unique<ProgressHud>());
    session.channelNameToShow = QStringLiteral("County Sheriff");
    session.startStream(feedUrl);
    backend.lastPlayer()->setStatus(1);
    // Read in-process, with no bus involved.
    QCOMPARE(mpris->playbackStatusText(), QStringLiteral("Playing"));
    QCOMPARE(mpris->metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("County Sheriff"));
    // Calling the object's pause directly reaches the player, just as a bus Pause would.
    mpris->pause();
    QCOMPARE(backend.lastPlayer()->pauseCount(), 1);
    QCOMPARE(mpris->playbackStatusText(), QStringLiteral("Paused"));
    // Still one MPRIS line: playing without a bus logged nothing further.
    QCOMPARE(console.lines().filter(QStringLiteral("MPRIS")).size(), 1);
}

void TestMprisNowPlaying::secondInstanceGetsItsOwnName()
{
    REQUIRE_SESSION_BUS();
    Rig first;
    QCOMPARE(first.mpris->serviceName(), service);
    // A separate connection, so the second name request comes from another bus client while the
    // first still holds the plain name.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                          QStringLiteral("second-app"));
    {
        std::unique_ptr<MprisNowPlaying> second = MprisNowPlaying::create(other);
        QVERIFY(second->isRegistered());
        // The suffix uses this process's id: with pid 4242 the name is the service name followed
        // by ".instance4242".
        QCOMPARE(second->serviceName(),
                 service + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid()));
    }
    // Disconnected only after the inner scope has destroyed the second object.
    QDBusConnection::disconnectFromBus(QStringLiteral("second-app"));
}

void TestMprisNowPlaying::nameIsReleasedWithTheObject()
{
    REQUIRE_SESSION_BUS();
    // Created before the Rig's scope, so it outlives the object and can watch the name go.
    Client client;
    {
        Rig rig;
        QVERIFY(client.bus().interface()->isServiceRegistered(service));
    }
    // The release is seen through the bus daemon, so the test polls for up to 3 s.
    QTRY_VERIFY_WITH_TIMEOUT(!client.bus().interface()->isServiceRegistered(service), 3000);
    // And can be taken again.
    Rig again;
    QVERIFY(again.mpris->isRegistered());
    // The plain name again, not an instance suffix, since no one holds it now.
    QCOMPARE(again.mpris->serviceName(), service);
}

// QTEST_MAIN and not the GUI-less form, because each Rig builds a QWidget.
QTEST_MAIN(TestMprisNowPlaying)
#include "tst_mprisnowplaying.moc"
