// The whole app against the real directory server: talvex-directory --demo
// serves the demo catalogue on 127.0.0.1 with one looping MP3 tone per feed,
// and the real TalvexApplication is driven through its widgets (found by
// their outlet names) the way a user would: Feeds tab, Top 100, a row's play
// button, the player screen, the favourite toggle, an app restart on the same
// data directory, the favourites tab and a recording from the microphone.
// What the user hears is checked at the PulseAudio null sink, what the
// desktop shows through playerctl, and the recording through mpg123.
#include "mp3check.h"
#include "support/playerctl.h"
#include "support/sinkrecorder.h"
#include "support/sinktone.h"
#include "support/testsupport.h"
#include "support/toneanalysis.h"

#include "app/mainwindow.h"
#include "app/talvexapplication.h"
#include "core/appconfig.h"
#include "library/librarystore.h"
#include "playback/sharedplayer.h"
#include "screens/feeds/feedsviewcontroller.h"
#include "screens/player/livefeedviewcontroller.h"
#include "widgets/viewcontroller.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Each clip is 4 s of 44.1 kHz stereo: 4 × 44100 = 176400 frames.
constexpr int clipSeconds = 4;
constexpr int clipRate = 44100;

// One distinct tone per feed, so the sink tells which feed is playing.
// Whole cycles in a clip: the loop has no click.
double toneFor(int feedIndex)
{
    // Feed 0 gets 300 Hz, feed 3 gets 480 Hz; every tone is a whole number of Hz, so a 4 s clip
    // holds whole cycles (480 Hz gives 1920). None of them is 440 Hz, the microphone tone checked
    // in the recording.
    return 300.0 + 60.0 * feedIndex;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void playsATop100FeedFromTheFeedsTab();
    void favouriteSurvivesARestart();
    void recordsTheMicrophoneOnThePlayerScreen();

private:
    bool makeToneClips(const QString &dir, QString *error);
    bool startDirectory(QString *error);
    void startApp();
    void stopApp();

    // The visible widget of type T named `name` under `parent` (the main
    // window when null): outlets are found the way a user sees them.
    template<class T>
    T *visible(const QString &name, QWidget *parent = nullptr) const;
    void click(QWidget *widget) const;
    void openTab(MainWindow::Tab tab) const;
    LiveFeedViewController *playerScreen() const;

    // Holds the generated clips under audio/ and the directory's database; both are removed along
    // with the test case.
    QTemporaryDir m_work;
    std::unique_ptr<TempDataDir> m_data;
    QProcess m_directory;
    // Learned from the directory's output, because it is started on port 0.
    quint16 m_port = 0;
    QString m_apiKey;
    // Feed id to the Hz of its clip, filled by makeToneClips and used to know which tone a played
    // feed must give.
    QMap<QString, double> m_toneOfFeed;
    // Records the null sink's monitor for the whole run; the tone and silence checks look into
    // what it has gathered.
    SinkRecorder m_sink;
    std::unique_ptr<TalvexApplication> m_app;

    // Carried from one step to the next.
    QString m_playedTitle;
    // Set by the first playing slot and reused after the restart, so the later slots depend on the
    // slots running in their declared order.
    double m_playedTone = 0;
};

void TestEndToEnd::initTestCase()
{
    // A missing audio or bus environment skips the whole run, whereas a missing tool below is a
    // failure.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs PulseAudio with a null sink and a sine source: PULSE_SERVER is not set "
              "(source tools/pulse-env.sh; pulse_start)");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a D-Bus session bus for the media controls: DBUS_SESSION_BUS_ADDRESS is not "
              "set (run under dbus-run-session)");
    for (const char *tool : {"parec", "playerctl", "lame", "mpg123"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing (tools/install-deps.sh)").arg(QString::fromLatin1(tool))));
    }
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the D-Bus session bus does not answer");
    QVERIFY(m_work.isValid());

    // What tools/run.sh does for a user, with a private port, database and key.
    QApplication::setApplicationName(QStringLiteral("Talvex"));
    QApplication::setOrganizationName(QStringLiteral("talvex"));
    // Switched off once, before startApp builds any screen.
    ViewController::setAnimationsEnabled(false);
    // Created once for the test case, so the app rebuilt in favouriteSurvivesARestart finds the
    // same favourites and the recording lands where the last slot looks.
    m_data = std::make_unique<TempDataDir>();

    QString error;
    // The clips must exist before the directory starts, because it is pointed at this folder with
    // --audio-dir.
    QVERIFY2(makeToneClips(m_work.filePath(QStringLiteral("audio")), &error), qPrintable(error));
    QVERIFY2(startDirectory(&error), qPrintable(error));
    QVERIFY2(m_sink.start(), "parec did not deliver audio from null.monitor");
}

void TestEndToEnd::cleanupTestCase()
{
    // The app goes first, then the sink recorder, then the directory process.
    stopApp();
    m_sink.stop();
    if (m_directory.state() != QProcess::NotRunning) {
        // Asks the directory to quit, and kills it only if it is still running after 5 s.
        m_directory.terminate();
        if (!m_directory.waitForFinished(5000)) {
            m_directory.kill();
            m_directory.waitForFinished(5000);
        }
    }
}

bool TestEndToEnd::makeToneClips(const QString &dir, QString *error)
{
    QFile file(sourcePath(QStringLiteral("data/demo/catalogue.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the demo catalogue: ") + file.errorString();
        return false;
    }
    const QJsonObject catalogue = QJsonDocument::fromJson(file.readAll()).object();
    QStringList ids;
    // Walks countries, states, counties and feeds in catalogue order; a missing key gives an empty
    // array, so that level is simply skipped. The position in this order picks the tone.
    for (const QJsonValue &country : catalogue.value(QLatin1String("countries")).toArray())
        for (const QJsonValue &state : country[QLatin1String("states")].toArray())
            for (const QJsonValue &county : state[QLatin1String("counties")].toArray())
                for (const QJsonValue &feed : county[QLatin1String("feeds")].toArray())
                    ids.append(feed[QLatin1String("id")].toString());
    if (ids.isEmpty()) {
        *error = QStringLiteral("the demo catalogue lists no feeds");
        return false;
    }
    QDir().mkpath(dir);

    // Named as tools/make-demo-audio.sh names its clips (feed-<id>.mp3);
    // 128 kbps CBR at 44.1 kHz like them, without the Info frame, so the
    // server loops them seamlessly.
    for (int i = 0; i < ids.size(); ++i) {
        const double hz = toneFor(i);
        m_toneOfFeed.insert(ids.at(i), hz);
        // Interleaved 16-bit stereo: 176400 frames × 2 channels × 2 bytes = 705600 bytes, filled
        // in full by the loop below.
        QByteArray pcm(clipSeconds * clipRate * 2 * int(sizeof(qint16)), Qt::Uninitialized);
        auto *out = reinterpret_cast<qint16 *>(pcm.data());
        for (int n = 0; n < clipSeconds * clipRate; ++n) {
            // Amplitude 12000 of the 32767 a qint16 allows; both channels carry the same sample.
            const auto v = qint16(std::lround(12000.0 * std::sin(2 * M_PI * hz * n / clipRate)));
            out[2 * n] = v;
            out[2 * n + 1] = v;
        }
        QProcess lame;
        lame.start(QStringLiteral("lame"),
                   {QStringLiteral("--quiet"), QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("44.1"),
                    QStringLiteral("--bitwidth"), QStringLiteral("16"), QStringLiteral("--signed"),
                    QStringLiteral("--little-endian"), QStringLiteral("-m"), QStringLiteral("s"),
                    QStringLiteral("-t"), QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("--cbr"),
                    QStringLiteral("-"), QDir(dir).filePath(QStringLiteral("feed-%1.mp3").arg(ids.at(i)))});
        // The PCM goes to lame on stdin (the "-" argument); closing the write channel gives lame
        // its end of input, so it can finish and the wait below returns.
        lame.write(pcm);
        lame.closeWriteChannel();
        if (!lame.waitForFinished(20000) || lame.exitStatus() != QProcess::NormalExit || lame.exitCode() != 0) {
            *error = QStringLiteral("lame failed for feed %1: %2")
                         .arg(ids.at(i), QString::fromLocal8Bit(lame.readAllStandardError()));
            return false;
        }
    }
    return true;
}

bool TestEndToEnd::startDirectory(QString *error)
{
    // A fresh random 64-bit key in hex for each run, shared only between the directory and the
    // app's config.
    m_apiKey = QString::number(QRandomGenerator::system()->generate64(), 16);
    // The key travels in the environment, never on the command line.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALVEX_API_KEY"), m_apiKey);
    m_directory.setProcessEnvironment(env);
    // Merged channels make the "listening on" line readable whichever stream the server writes it
    // to.
    m_directory.setProcessChannelMode(QProcess::MergedChannels);
    m_directory.start(QStringLiteral(TALVEX_DIRECTORY_BINARY),
                      {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                       QStringLiteral("--db"), m_work.filePath(QStringLiteral("directory.db")),
                       QStringLiteral("--demo"),
                       QStringLiteral("--demo-catalogue"), sourcePath(QStringLiteral("data/demo/catalogue.json")),
                       QStringLiteral("--audio-dir"), m_work.filePath(QStringLiteral("audio"))});
    if (!m_directory.waitForStarted(10000)) {
        *error = QStringLiteral("talvex-directory did not start: ") + m_directory.errorString();
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("listening on \\S+ \\(port (\\d+)\\)"));
    QByteArray output;
    QDeadlineTimer deadline(15000);
    // Reads in 100 ms steps for at most 15 s and stops early if the process exits; the output
    // gathered so far is matched each time, because the line may arrive in pieces.
    while (!deadline.hasExpired() && m_directory.state() == QProcess::Running) {
        m_directory.waitForReadyRead(100);
        output += m_directory.readAll();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            // A reported port of 0 counts as failure.
            return m_port != 0;
        }
    }
    *error = QStringLiteral("talvex-directory did not report its port: ") + QString::fromUtf8(output);
    return false;
}

void TestEndToEnd::startApp()
{
    AppConfig config;
    config.apiBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/API/").arg(m_port));
    config.apiKey = m_apiKey;
    // validate() returns an empty string when the config is usable, otherwise the text that is
    // printed.
    QVERIFY2(config.validate().isEmpty(), qPrintable(config.validate()));
    m_app = std::make_unique<TalvexApplication>(config);
    m_app->window().resize(420, 800);
    m_app->show();
    // Clicks sent before the window is exposed could miss their widgets.
    QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
}

void TestEndToEnd::stopApp()
{
    // Destroys the app, which later calls of startApp replace with a new one on the same data
    // directory.
    m_app.reset();
    // Deleted screens and players go away with the next event loop turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

template<class T>
T *TestEndToEnd::visible(const QString &name, QWidget *parent) const
{
    // findChildren searches all descendants, hidden ones included, so the first visible match is
    // returned and nullptr means no such widget is visible yet; callers retry with QTRY.
    QWidget *root = parent ? parent : &m_app->window();
    const QList<T *> found = root->findChildren<T *>(name);
    for (T *w : found) {
        if (w->isVisible())
            return w;
    }
    return nullptr;
}

void TestEndToEnd::click(QWidget *widget) const
{
    // The click is aimed at the widget's centre, in its own coordinates.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void TestEndToEnd::openTab(MainWindow::Tab tab) const
{
    QTabBar *bar = m_app->window().tabs()->tabBar();
    // The Tab value is used as the tab's index on the bar, and the click lands on that tab the way
    // a user would tap it.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
}

LiveFeedViewController *TestEndToEnd::playerScreen() const
{
    for (LiveFeedViewController *screen : m_app->window().findChildren<LiveFeedViewController *>()) {
        // Player screens that are hidden or have not appeared are passed over; nullptr means none
        // is showing.
        if (screen->isVisible() && screen->isAppeared())
            return screen;
    }
    return nullptr;
}

void TestEndToEnd::playsATop100FeedFromTheFeedsTab()
{
    startApp();
    // The home screen asks for the remote settings when it appears; the demo
    // directory switches the recorder on.
    QTRY_VERIFY_WITH_TIMEOUT(m_app->services().library.showAfter(), 10000);

    openTab(MainWindow::FeedsTab);
    auto *top100Button = visible<QPushButton>(QStringLiteral("top100Button"));
    QVERIFY2(top100Button, "the feeds screen shows no Top 100 button");
    click(top100Button);
    QListView *list = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((list = visible<QListView>(QStringLiteral("top100TableView"))), 5000);
    // At least three rows, and the first of them is the one played.
    QTRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() >= 3, 10000);

    const QModelIndex first = list->model()->index(0, 0);
    // Each row is a widget placed on its index, and the labels and buttons are looked up inside
    // it.
    QWidget *row = list->indexWidget(first);
    QVERIFY(row);
    auto *title = row->findChild<QLabel *>(QStringLiteral("channelNameLabel"));
    QVERIFY(title);
    m_playedTitle = title->text();
    QVERIFY(!m_playedTitle.isEmpty());
    auto *screen = m_app->window().findChild<FeedsViewController *>();
    QVERIFY(screen);
    // value(0) gives an empty id if the list is empty, which the check below then reports as
    // unknown.
    const QString feedId = screen->topHundredId().value(0);
    QVERIFY2(m_toneOfFeed.contains(feedId), qPrintable(QStringLiteral("unknown feed id ") + feedId));
    const double hz = m_toneOfFeed.value(feedId);
    m_playedTone = hz;

    QPushButton *play = nullptr;
    // Of the row's buttons, the last one showing play_icon is the one pressed.
    for (QPushButton *b : row->findChildren<QPushButton *>()) {
        if (b->property("imageName").toString() == QLatin1String("play_icon"))
            play = b;
    }
    QVERIFY2(play, "the first Top 100 row has no play button showing \"play_icon\"");
    click(play);
    // The icon changes as soon as the click is handled, before any sound comes.
    QCOMPARE(play->property("imageName").toString(), QStringLiteral("pause_icon"));

    QTRY_VERIFY_WITH_TIMEOUT(m_app->player().isSharedPlayerPlaying(), 10000);
    // A result of 0 or more means the tone was found, searching the sink's recording from its
    // start.
    QVERIFY2(SinkTone::waitForTone(m_sink, hz, 0, 10000) >= 0,
             qPrintable(QStringLiteral("the %1 Hz tone of feed %2 did not reach the sink").arg(hz).arg(feedId)));
    // The desktop's media controls report the row's title as the track title.
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl::run({QStringLiteral("metadata"), QStringLiteral("title")}), m_playedTitle, 5000);
    QCOMPARE(Playerctl::run({QStringLiteral("status")}), QStringLiteral("Playing"));
    QVERIFY2(!visible<QWidget>(QStringLiteral("alert")), "an alert came up while playing");

    // A tap on the row (outside its button) opens the player on that feed,
    // already playing.
    QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
    LiveFeedViewController *player = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((player = playerScreen()), 5000);
    QCOMPARE(visible<QLabel>(QStringLiteral("channelTitlelabel"), player)->text(), m_playedTitle);
    // 6-layers is the image of a playing feed, 3-layers that of a stopped one, as the later slot
    // shows.
    QCOMPARE(visible<QPushButton>(QStringLiteral("playButton"), player)->property("imageName").toString(),
             QStringLiteral("6-layers"));
    QVERIFY2(visible<QPushButton>(QStringLiteral("recordButton"), player),
             "the record button is hidden although the directory switched the recorder on");

    auto *favourite = visible<QPushButton>(QStringLiteral("favouriteButton"), player);
    QVERIFY(favourite);
    click(favourite);
    // The favourite is stored as soon as the click is handled, and exactly one is present.
    QCOMPARE(m_app->services().library.loadFavourites().records.size(), 1);
    QVERIFY(SinkTone::waitForTone(m_sink, hz, 0, 3000) >= 0); // still playing under the player screen
}

void TestEndToEnd::favouriteSurvivesARestart()
{
    QVERIFY2(m_app, "needs the app from the previous step");
    stopApp();
    // Nothing is left playing once the app is gone.
    QVERIFY2(SinkTone::waitForSilence(m_sink, m_sink.sampleCount(), 5000), "the feed kept playing after the app was destroyed");

    startApp();
    openTab(MainWindow::FavouritesTab);
    QListView *list = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((list = visible<QListView>(QStringLiteral("favouriteTableView"))), 5000);
    // Exactly one row, read back from the data directory the first app wrote.
    QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 1, 5000);
    QWidget *row = list->indexWidget(list->model()->index(0, 0));
    QVERIFY(row);
    QCOMPARE(row->findChild<QLabel *>(QStringLiteral("favHeadertitle"))->text(), m_playedTitle);
    // Still set after the restart, without the home screen having been waited for.
    QVERIFY(m_app->services().library.showAfter());
}

void TestEndToEnd::recordsTheMicrophoneOnThePlayerScreen()
{
    QVERIFY2(m_app, "needs the restarted app from the previous step");
    // The favourites tab opened in the previous slot is still the one showing.
    QListView *list = visible<QListView>(QStringLiteral("favouriteTableView"));
    QVERIFY(list);
    QWidget *row = list->indexWidget(list->model()->index(0, 0));
    QVERIFY(row);
    auto *title = row->findChild<QLabel *>(QStringLiteral("favHeadertitle"));
    QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
    LiveFeedViewController *player = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((player = playerScreen()), 5000);
    QCOMPARE(visible<QLabel>(QStringLiteral("channelTitlelabel"), player)->text(), m_playedTitle);

    // Nothing plays after the restart: the player's own button starts the
    // feed, and the microphone is recorded while it plays.
    auto *play = visible<QPushButton>(QStringLiteral("playButton"), player);
    QVERIFY(play);
    // 3-layers: nothing plays after the restart until this button is pressed.
    QCOMPARE(play->property("imageName").toString(), QStringLiteral("3-layers"));
    click(play);
    QTRY_COMPARE_WITH_TIMEOUT(play->property("imageName").toString(), QStringLiteral("6-layers"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->player().isSharedPlayerPlaying(), 10000);
    QVERIFY2(SinkTone::waitForTone(m_sink, m_playedTone, 0, 10000) >= 0, "the favourite's tone did not reach the sink");
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl::run({QStringLiteral("metadata"), QStringLiteral("title")}), m_playedTitle, 5000);

    auto *recordButton = visible<QPushButton>(QStringLiteral("recordButton"), player);
    QVERIFY2(recordButton, "no record button on the player screen after the restart");
    click(recordButton);
    QPushButton *start = nullptr;
    // The start button appears only after the record button is pressed.
    QTRY_VERIFY_WITH_TIMEOUT((start = visible<QPushButton>(QStringLiteral("recordStartButton"), player)), 2000);
    QCOMPARE(start->property("imageName").toString(), QStringLiteral("record-layers"));

    click(start);
    // The start button turns into the stop button, and the favourite button is hidden while
    // recording.
    QCOMPARE(start->property("imageName").toString(), QStringLiteral("StopRec-layers"));
    QVERIFY(!visible<QPushButton>(QStringLiteral("favouriteButton"), player));
    // About 3 s of recording, which the decoded length below must match within 1.5 s.
    QTest::qWait(3000);
    click(start);
    QCOMPARE(start->property("imageName").toString(), QStringLiteral("record-layers"));

    QWidget *alert = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((alert = visible<QWidget>(QStringLiteral("alert"))), 3000);
    QCOMPARE(alert->findChild<QLabel *>(QStringLiteral("alertTitle"))->text(), QStringLiteral("Success"));
    QCOMPARE(alert->findChild<QLabel *>(QStringLiteral("alertMessage"))->text(), QStringLiteral("Saved to Storage"));
    auto *ok = alert->findChild<QPushButton *>(QStringLiteral("OK"));
    QVERIFY(ok);
    click(ok);
    QTRY_VERIFY_WITH_TIMEOUT(!visible<QWidget>(QStringLiteral("alert")), 2000);

    const QDir recordings(QDir(m_data->path()).filePath(QStringLiteral("recordings")));
    const QStringList files = recordings.entryList({QStringLiteral("*-record.mp3")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    // Date and time fields may have one or two digits, e.g. "2024-3-7 9:05:41-record.mp3".
    static const QRegularExpression dated(QStringLiteral("^\\d{4}-\\d{1,2}-\\d{1,2} \\d{1,2}:\\d{1,2}:\\d{1,2}-record\\.mp3$"));
    QVERIFY2(dated.match(files.constFirst()).hasMatch(), qPrintable(files.constFirst()));

    QString error;
    const QList<qint16> samples = Mp3Check::decode(recordings.filePath(files.constFirst()), &error);
    QVERIFY2(!samples.isEmpty(), qPrintable(QStringLiteral("mpg123 could not decode the recording: ") + error));
    // Exactly one new recording exists, and it must decode to samples.
    const double seconds = Mp3Check::seconds(samples);
    QVERIFY2(std::abs(seconds - 3.0) <= 1.5, qPrintable(QStringLiteral("recording lasts %1 s").arg(seconds)));
    // The middle of the recording, away from the encoder's start-up.
    const qsizetype from = samples.size() / 4;
    const qsizetype count = samples.size() / 2;
    const double hz = ToneAnalysis::dominantFrequency(samples.constData() + from, count, Mp3Check::kRate);
    // 440 Hz is the sine source standing in for the microphone, unlike any feed tone, so the
    // feed's own sound cannot pass this check.
    QVERIFY2(std::abs(hz - 440) <= 10, qPrintable(QStringLiteral("recorded %1 Hz, not the 440 Hz sine").arg(hz)));
    // An RMS above 300 rules out a near-silent recording.
    QVERIFY(ToneAnalysis::rms(samples.constData() + from, count) > 300);

    click(visible<QPushButton>(QStringLiteral("backButton"), player));
    // After Back, no player screen may stay visible.
    QTRY_VERIFY_WITH_TIMEOUT(!playerScreen(), 3000);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
