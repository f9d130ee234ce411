// The pieces around the stream session: the player screen's audio-session
// steps, the progress overlay widget, and item status observation.
#include "core/console.h"
#include "platform/audiosession.h"
#include "platform/streamplayeritem.h"
#include "playback/playeraudiosession.h"
#include "widgets/progresshud.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

// Records every change it is told about.
struct ChangeLog final : KeyValueObserver
{
    // One entry per notification, holding the old and new values through toInt, so a value that is
    // not a number is recorded as 0.
    QList<QPair<int, int>> changes;
    // When set, the first notification removes this observer's "status" registration from the item
    // that reported, so that observer records exactly one change; only whether this is non-null
    // matters, since removal goes through the reporting object.
    StreamPlayerItem *removeFrom = nullptr;
    void *token = nullptr;

    void observeValue(const QString &, StreamPlayerItem *object, const KeyValueChange &change,
                      void *context) override
    {
        changes.append({change.oldValue.toInt(), change.newValue.toInt()});
        // The removal runs inside the item's own notification, with the context the item passed
        // in; the test expects the item to carry on and still report the later changes to the
        // other observer.
        if (removeFrom)
            object->removeObserver(this, QStringLiteral("status"), context);
        // Kept so the test can check that the context handed back is the token given at
        // registration.
        token = context;
    }
};

} // namespace

class TestPlaybackSupport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void playerAudioSession_data();
    void playerAudioSession();
    void progressHud();
    void itemStatusObservation();
};

// The player screen's audio steps on the real Linux session, with the
// private sound server of the test command and with none to reach.
void TestPlaybackSupport::playerAudioSession_data()
{
    QTest::addColumn<bool>("soundServer");
    QTest::newRow("a sound server") << true;
    QTest::newRow("no sound server: load goes on") << false;
}

// The scope guard puts both environment variables back on every exit, QSKIP included, because the
// no-server row points them at an empty temporary directory.
void TestPlaybackSupport::playerAudioSession()
{
    QFETCH(bool, soundServer);
    QTemporaryDir empty;
    const QByteArray pulse = qgetenv("PULSE_SERVER");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] {
        qputenv("PULSE_SERVER", pulse);
        qputenv("XDG_RUNTIME_DIR", runtime);
    });
    if (soundServer) {
        if (pulse.isEmpty())
            QSKIP("needs PulseAudio: PULSE_SERVER is not set (source tools/pulse-env.sh; pulse_start)");
    } else {
        // Device nodes are not regular files, hence QDir::System; a pcmC*D*p node means a playback
        // device exists, and this row needs none.
        if (!QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcmC*D*p")}, QDir::System).isEmpty())
            QSKIP("this machine has an ALSA playback device: sound always has somewhere to go");
        // Nothing listens on a socket path inside the fresh empty directory, so no sound server
        // can be reached.
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(empty.filePath(QStringLiteral("native"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(empty.path()));
    }
    LinuxAudioSession session;
    ConsoleCapture console;

    // Without a server each of these two steps logs the no-output error once, which is why the
    // console must then hold exactly two lines, both that error.
    PlayerAudioSession::prepare(session);
    PlayerAudioSession::overrideToSpeaker(session);

    QCOMPARE(session.category(), AudioSession::Category::PlayAndRecord);
    QCOMPARE(session.categoryOptions(), int(AudioSession::MixWithOthers));
    QCOMPARE(session.isActive(), soundServer);
    const QString line = QStringLiteral("audioSession error: ") + LinuxAudioSession::noOutputError();
    QCOMPARE(console.count(line), soundServer ? 0 : 2);
    QCOMPARE(console.lines().size(), soundServer ? 0 : 2);
    // The speaker override only takes hold when a server was reached; otherwise it stays None.
    QCOMPARE(session.outputOverride(), soundServer ? AudioSession::OutputPort::Speaker : AudioSession::OutputPort::None);
}

// Before the first show the overlay has no panel; show creates one that the view can find as its
// child.
void TestPlaybackSupport::progressHud()
{
    QWidget view;
    view.resize(400, 600);
    ProgressHud hud;
    hud.setText(QStringLiteral("Loading"));
    QVERIFY(!hud.isVisible());
    QVERIFY(!hud.panel());

    hud.show(&view);
    QVERIFY(hud.isVisible());
    QWidget *panel = view.findChild<QWidget *>(QStringLiteral("hud"));
    QVERIFY(panel);
    QCOMPARE(panel, hud.panel());
    auto *label = panel->findChild<QLabel *>(QStringLiteral("hudText"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Loading"));
    QVERIFY(view.rect().contains(panel->geometry()));

    // Showing again cancels a pending delayed dismissal.
    hud.dismissAfter(100);
    // The 250 ms wait outlasts the 100 ms delay, so an overlay still visible afterwards shows the
    // pending dismissal was dropped.
    hud.show(&view);
    QTest::qWait(250);
    QVERIFY(hud.isVisible());

    hud.dismissAfter(100);
    QVERIFY(hud.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!hud.isVisible(), 2000);

    hud.show(&view);
    hud.dismiss();
    QVERIFY(!hud.isVisible());
    hud.dismiss(); // dismissing a hidden overlay is harmless
    // Repeated shows reuse one panel named "hud" instead of adding a new child each time.
    QCOMPARE(view.findChildren<QWidget *>(QStringLiteral("hud")).size(), 1);
}

// A new item starts Unknown with a NaN asset duration, the live-stream value.
void TestPlaybackSupport::itemStatusObservation()
{
    StreamPlayerItem item(QUrl(QStringLiteral("http://127.0.0.1/feed")), {});
    QCOMPARE(item.status(), int(StreamPlayerItem::Unknown));
    QVERIFY(std::isnan(item.assetDurationSeconds()));

    ChangeLog once;
    ChangeLog stays;
    int tokenA = 0;
    int tokenB = 0;
    once.removeFrom = &item;
    item.addObserver(&once, QStringLiteral("status"), &tokenA);
    item.addObserver(&stays, QStringLiteral("status"), &tokenB);
    // The same observer and token again, under "rate"; the later removal must take only the
    // "status" registration.
    item.addObserver(&stays, QStringLiteral("rate"), &tokenB);

    item.setStatus(1);
    item.setStatus(1); // a repeated value is still reported
    item.setStatus(2);

    QCOMPARE(once.changes, (QList<QPair<int, int>>{{0, 1}}));
    QCOMPARE(once.token, static_cast<void *>(&tokenA));
    QCOMPARE(stays.changes, (QList<QPair<int, int>>{{0, 1}, {1, 1}, {1, 2}}));
    // Removal matches observer, key path and context together, so the wrong token finds nothing
    // and returns false.
    QVERIFY(!item.removeObserver(&stays, QStringLiteral("status"), &tokenA)); // wrong token
    QVERIFY(item.removeObserver(&stays, QStringLiteral("status"), &tokenB));
    QCOMPARE(item.observerCount(), 1); // the "rate" registration
}

QTEST_MAIN(TestPlaybackSupport)
#include "tst_playbacksupport.moc"
