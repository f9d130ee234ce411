// One truth for what plays: the same feed listed on Home (recents),
// Favourites and Top 100, with a player screen open on it, against everyone
// who can start, pause or lose it. Every row and the player screen must show
// what the shared player does, whoever acted.
#include "core/notificationcenter.h"
#include "library/librarystore.h"
#include "platform/locationservice.h"
#include "platform/streamplayeritem.h"
#include "playback/notifications.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "screens/favourites/favouritesviewcontroller.h"
#include "screens/feeds/feedsviewcontroller.h"
#include "screens/home/homeviewcontroller.h"
#include "screens/lists/feedlistmodel.h"
#include "screens/lists/feedrowview.h"
#include "screens/player/livefeedviewcontroller.h"
#include "sleep/sleepcountdown.h"
#include "support/appservicesfixture.h"
#include "support/fakelocationservice.h"
#include "support/fakestreambackend.h"
#include "support/recordingalertpresenter.h"
#include "support/recordingnowplaying.h"
#include "support/testsupport.h"
#include "widgets/imagebutton.h"
#include "widgets/siriwaveview.h"

#include <QFile>
#include <QLabel>
#include <QTest>

namespace {

// The one feed URL shared by the recent, the favourite and Top 100's first row; the matching URLs
// are what make the three rows one feed.
const QString feedUrl = QStringLiteral("http://127.0.0.1:9/top0");
// Row button image names, which rows() reads back as "pause" or "play".
const QString pause = QStringLiteral("pause_icon");
const QString play = QStringLiteral("play_icon");

QByteArray fixture(const QString &name)
{
    return fixtureBytes(QStringLiteral("feeds/") + name);
}

// A recent (or favourite) of Top 100's first feed.
template <typename Record>
Record topFeed()
{
    // Record is Recent or Favourite, which share these fields.
    Record r;
    r.liveFeedName = QStringLiteral("Top Feed 0");
    r.liveFeedLocation = QStringLiteral("Top Place 0");
    r.liveFeedType = QStringLiteral("Top Dept 0");
    r.liveFeedUrl = feedUrl;
    r.liveFeedListeners = QStringLiteral("100");
    r.liveFeedLattitude = QStringLiteral("32.7767");
    r.liveFeedLongitude = QStringLiteral("-96.797");
    r.liveFeedCountry = QStringLiteral("Top County 0, TX");
    return r;
}

// Builds the fixture, a sleep countdown on a hand-driven clock and the three list screens, shown
// and appeared, with Top 100 loaded.
struct Rig
{
    AppServicesFixture f;
    qint64 clockMs = 0;
    // Declared after f so that f.notifications exists when this is built, since members initialise
    // in declaration order. The clock lambda reads clockMs, so the test moves time by hand.
    SleepCountdown countdown{f.notifications, nullptr, [this] { return clockMs; }};
    FakeLocationService location;
    std::unique_ptr<HomeViewController> home;
    std::unique_ptr<FavouritesViewController> favourites;
    std::unique_ptr<FeedsViewController> feeds;
    // Set by openPlayer; null until then, or if no player screen was presented.
    LiveFeedViewController *player = nullptr;

    Rig()
    {
        f.answer("/API/top100feed/", fixture(QStringLiteral("top100.json")));
        location.status = LocationAuthorizationStatus::Denied;
        // The storyboard gets the countdown, so the player screen's sleep timer runs on this
        // clock.
        f.storyboard.setSleepCountdown(&countdown);
        f.library.recordRecent(topFeed<Recent>(), false);
        f.library.recordRecent(
            [] {
                // A second recent under another name and URL, so Home lists two rows and homeRow
                // must search for the shared feed.
                Recent other = topFeed<Recent>();
                other.liveFeedName = QStringLiteral("Top Feed 1");
                other.liveFeedUrl = QStringLiteral("http://127.0.0.1:9/top1");
                return other;
            }(),
            true);
        // Favourites holds only the shared feed, so its row 0 is that feed.
        f.library.addFavourite(topFeed<Favourite>(), false);
        home = std::make_unique<HomeViewController>(f.services);
        favourites = std::make_unique<FavouritesViewController>(f.services);
        feeds = std::make_unique<FeedsViewController>(f.services, location);
        // Each screen is sized, shown and appeared the way navigation would do it.
        for (ViewController *screen : std::initializer_list<ViewController *>{home.get(), favourites.get(), feeds.get()}) {
            screen->resize(420, 800);
            screen->show();
            screen->beginAppearance();
            screen->endAppearance();
        }
        // Waits up to 5 s for the five Top 100 rows before any test reads them.
        QTRY_COMPARE_WITH_TIMEOUT(feeds->top100Model()->rowCount(), 5, 5000);
    }

    int homeRow() const
    {
        // Finds Home's row for "Top Feed 0" by its title; returns -1 when no row has it.
        const int rows = home->model()->rowCount();
        for (int r = 0; r < rows; ++r) {
            if (home->rowView(r)->titleLabel()->text() == QStringLiteral("Top Feed 0"))
                return r;
        }
        return -1;
    }
    ImageButton *homeButton() const { return home->rowView(homeRow())->rowPlayButton(); }
    ImageButton *favouriteButton() const { return favourites->rowView(0)->rowPlayButton(); }
    ImageButton *top100Button(int row = 0) const
    {
        // The Top 100 row is found by list id and row number; its button is the first ImageButton
        // child.
        return feeds->rowView(int(FeedListPlayer::List::Top100), row)->findChild<ImageButton *>();
    }

    // What the three rows of the feed show, e.g. "home:pause fav:pause top:pause".
    QString rows() const
    {
        // Any other image becomes "?", so an unexpected image fails the comparison.
        auto word = [](const ImageButton *b) { return b->imageName() == pause ? "pause" : b->imageName() == play ? "play" : "?"; };
        return QStringLiteral("home:%1 fav:%2 top:%3")
            .arg(QLatin1String(word(homeButton())), QLatin1String(word(favouriteButton())),
                 QLatin1String(word(top100Button())));
    }

    void openPlayer()
    {
        // Tapping Top 100 row 0 presents the player screen on the shared feed without starting it,
        // as the first check of the test shows.
        feeds->rowView(int(FeedListPlayer::List::Top100), 0)->tapped(0);
        player = qobject_cast<LiveFeedViewController *>(feeds->presentedViewController());
    }
    // Moves the newest fake stream to ReadyToPlay; the cases call this after each start.
    void ready() { f.backend.lastPlayer()->setStatus(StreamPlayerItem::ReadyToPlay); }
};

} // namespace

class TestPlayState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyScreenShowsWhatPlays_data();
    void everyScreenShowsWhatPlays();
};

void TestPlayState::everyScreenShowsWhatPlays_data()
{
    // Who acts, and whether the shared feed should end up playing.
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("plays");

    QTest::newRow("Top 100 row") << QStringLiteral("top100") << true;
    QTest::newRow("Home recents row") << QStringLiteral("home") << true;
    QTest::newRow("Favourites row") << QStringLiteral("favourites") << true;
    QTest::newRow("player screen") << QStringLiteral("player") << true;
    // playElsewhere starts feedUrl through the fixture, not through a screen.
    QTest::newRow("media controls open") << QStringLiteral("mpris-open") << true;
    // The pause and play rows first start the feed from Top 100, so the media controls have
    // something to act on.
    QTest::newRow("media controls pause") << QStringLiteral("mpris-pause") << false;
    QTest::newRow("media controls play after a pause") << QStringLiteral("mpris-play") << true;
    QTest::newRow("row pressed again pauses") << QStringLiteral("home-again") << false;
    QTest::newRow("sleep timer ends") << QStringLiteral("sleep") << false;
    QTest::newRow("start fails") << QStringLiteral("fail") << false;
    QTest::newRow("another feed starts") << QStringLiteral("other") << false;
}

void TestPlayState::everyScreenShowsWhatPlays()
{
    QFETCH(QString, who);
    QFETCH(bool, plays);

    Rig rig;
    rig.openPlayer();
    QVERIFY(rig.player);
    // Opening the player starts nothing, so every row still shows play.
    QCOMPARE(rig.rows(), QStringLiteral("home:play fav:play top:play"));

    // Everyone but the first few acts on a feed that already plays.
    auto startFromTop100 = [&] {
        // A click and then ready: one start from the Top 100 row.
        rig.top100Button()->click();
        rig.ready();
    };
    if (who == QLatin1String("top100")) {
        startFromTop100();
    } else if (who == QLatin1String("home") || who == QLatin1String("home-again")) {
        rig.homeButton()->click();
        rig.ready();
        // Pressing the playing row a second time pauses it.
        if (who == QLatin1String("home-again"))
            rig.homeButton()->click();
    } else if (who == QLatin1String("favourites")) {
        rig.favouriteButton()->click();
        rig.ready();
    } else if (who == QLatin1String("player")) {
        // The player screen's own play action starts the feed it shows.
        rig.player->playAction();
        rig.ready();
    } else if (who == QLatin1String("mpris-open")) {
        rig.f.playElsewhere(feedUrl);
    } else if (who == QLatin1String("mpris-pause")) {
        startFromTop100();
        // Remote commands are enabled first; each command is expected to come back with one entry.
        rig.f.player.enableRemoteCommands();
        QCOMPARE(rig.f.nowPlaying.sendPauseCommand().size(), 1);
    } else if (who == QLatin1String("mpris-play")) {
        startFromTop100();
        rig.f.player.enableRemoteCommands();
        // On a playing feed the player's play action pauses, so all rows show play before the
        // media control resumes it.
        rig.player->playAction(); // paused on the player screen
        QCOMPARE(rig.rows(), QStringLiteral("home:play fav:play top:play"));
        QCOMPARE(rig.f.nowPlaying.sendPlayCommand().size(), 1);
    } else if (who == QLatin1String("sleep")) {
        startFromTop100();
        // The clock moves 61 s ahead and the countdown is ticked once, which runs out the timer
        // set with 1; the feed is then expected to stop.
        rig.player->sleepTimerSet(1);
        rig.clockMs += 61 * 1000;
        rig.countdown.decrementTimer();
    } else if (who == QLatin1String("fail")) {
        rig.top100Button()->click();
        // While the stream starts, every row already shows pause.
        QCOMPARE(rig.rows(), QStringLiteral("home:pause fav:pause top:pause")); // starting
        // The start fails, and the failure alert is then dismissed with OK.
        rig.f.backend.lastPlayer()->setStatus(StreamPlayerItem::Failed);
        QVERIFY(rig.f.alerts.press(QStringLiteral("OK")));
    } else if (who == QLatin1String("other")) {
        startFromTop100();
        // Row 1 of Top 100 is another feed. It replaces the shared one, so feed 0's rows all
        // return to play.
        rig.top100Button(1)->click();
        rig.ready();
    }

    // All three rows must agree, whoever acted.
    const QString shown = plays ? QStringLiteral("home:pause fav:pause top:pause")
                                : QStringLiteral("home:play fav:play top:play");
    QCOMPARE(rig.rows(), shown);
    // A reload of each list derives the same images.
    rig.home->reloadList();
    // Together with Home's reload above, each list is rebuilt from scratch and must show the same
    // images, so the state has to come from the shared player rather than from what the rows held.
    rig.favourites->reloadList();
    rig.feeds->playMachinery().reloadAll();
    QCOMPARE(rig.rows(), shown);

    // The player screen, if it is still up (the sleep timer closes it).
    if (who != QLatin1String("sleep")) {
        // The sleep case skips this block because its timer closes the player screen.
        QVERIFY(rig.player);
        // The player's button image, its timer and its wave view all follow the same play state as
        // the rows.
        QCOMPARE(rig.player->playButton->imageName(), plays ? QStringLiteral("6-layers") : QStringLiteral("3-layers"));
        QCOMPARE(rig.player->playerTimer->isActive(), plays);
        QCOMPARE(rig.player->siriWaveView->isHidden(), !plays);
    }
}

// QTEST_MAIN creates a QApplication for the widgets.
QTEST_MAIN(TestPlayState)
#include "tst_playstate.moc"
