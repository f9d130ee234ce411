// The now-playing bar against everyone who can start, pause or lose a feed:
// it must show what the shared player does, exactly as the list rows do,
// and open the player screen on the feed it shows.
#include "library/librarystore.h"
#include "platform/locationservice.h"
#include "platform/streamplayeritem.h"
#include "playback/sharedplayer.h"
#include "screens/favourites/favouritesviewcontroller.h"
#include "screens/feeds/feedsviewcontroller.h"
#include "screens/lists/feedlistmodel.h"
#include "screens/lists/feedlistplayer.h"
#include "screens/lists/feedrowview.h"
#include "screens/nowplaying/nowplayingbar.h"
#include "screens/player/livefeedviewcontroller.h"
#include "sleep/sleepcountdown.h"
#include "support/appservicesfixture.h"
#include "support/fakelocationservice.h"
#include "support/fakestreambackend.h"
#include "support/recordingalertpresenter.h"
#include "support/recordingnowplaying.h"
#include "support/testsupport.h"
#include "widgets/imagebutton.h"
#include "widgets/volumeslider.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

namespace {

// Stream URL of the feed the tests start. topFeed() uses it, and the restart case expects the
// player made from Top 100 row 0 to open it, so the Favourites row and the first Top 100 row stand
// for one stream.
const QString feedUrl = QStringLiteral("http://127.0.0.1:9/top0");

// Reads a fixture through fixtureBytes with the path prefixed by "feeds/". For example,
// "top100.json" is read as "feeds/top100.json".
QByteArray fixture(const QString &name)
{
    return fixtureBytes(QStringLiteral("feeds/") + name);
}

// A favourite with the same name, place, department and URL as the first Top 100 row. Starting
// from either list should then put the title "Top Feed 0" on the bar, and opensThePlayerForItsFeed
// can check these fields (lat 32.7767) on the player screen.
Favourite topFeed()
{
    Favourite r;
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

// The Favourites and Feeds screens over one AppServicesFixture, plus the bar in its own host
// window. Every test builds a new one, so no player, library or countdown state carries over
// between tests.
struct Rig
{
    AppServicesFixture f;
    // Monotonic milliseconds for the countdown's injected clock. The sleep case moves it forward
    // by hand, so no real timer has to run out.
    qint64 clockMs = 0;
    // Declared after f and clockMs because members are built in declaration order, and this
    // initializer needs f.notifications and the clock lambda capturing this.
    SleepCountdown countdown{f.notifications, nullptr, [this] { return clockMs; }};
    FakeLocationService location;
    std::unique_ptr<FavouritesViewController> favourites;
    std::unique_ptr<FeedsViewController> feeds;
    // The bar shows and hides itself inside a shown window, as in the app.
    QWidget host;
    // Owned by host through its parent pointer. The raw pointer dies with host at the end of the
    // Rig.
    NowPlayingBar *bar = nullptr;

    // The top100 answer is registered before FeedsViewController is built, and the favourite is
    // stored before FavouritesViewController is built, so both screens load their rows from these.
    Rig()
    {
        f.answer("/API/top100feed/", fixture(QStringLiteral("top100.json")));
        location.status = LocationAuthorizationStatus::Denied;
        // Screens made by the storyboard use this countdown, which reads the Rig's clock.
        f.storyboard.setSleepCountdown(&countdown);
        f.library.addFavourite(topFeed(), false);
        favourites = std::make_unique<FavouritesViewController>(f.services);
        feeds = std::make_unique<FeedsViewController>(f.services, location);
        // Each list screen is sized, shown and taken through a begin/end appearance pair, which is
        // how a screen appears in the app.
        for (ViewController *screen : std::initializer_list<ViewController *>{favourites.get(), feeds.get()}) {
            screen->resize(420, 800);
            screen->show();
            screen->beginAppearance();
            screen->endAppearance();
        }
        // The callback hands the bar the Feeds controller. opensThePlayerForItsFeed and
        // keysOpenThePlayer look for the player screen the bar opens in that controller's
        // presentedViewController().
        bar = new NowPlayingBar(f.services, [this] { return feeds.get(); }, &host);
        host.resize(420, 60);
        host.show();
        // Waits up to 5 s for the Top 100 model to hold five rows, so that top100Button(0) and
        // top100Button(1) exist before a test clicks them.
        QTRY_COMPARE_WITH_TIMEOUT(feeds->top100Model()->rowCount(), 5, 5000);
    }

    // Play button of Favourites row 0, which holds topFeed(), the only favourite stored.
    ImageButton *favouriteButton() const { return favourites->rowView(0)->rowPlayButton(); }
    ImageButton *top100Button(int row = 0) const
    {
        // The first ImageButton under the row view of the Top100 list at the given row.
        return feeds->rowView(int(FeedListPlayer::List::Top100), row)->findChild<ImageButton *>();
    }
    // Sets the newest fake stream player to ReadyToPlay. This is the second half of a successful
    // start; clicking a row only creates the player.
    void ready() { f.backend.lastPlayer()->setStatus(StreamPlayerItem::ReadyToPlay); }
    // A click followed by ready(): the row's stream is created and then reported ready.
    void startFromTop100(int row = 0)
    {
        top100Button(row)->click();
        ready();
    }
    // Null when nothing is presented on the Feeds screen or the presented screen is not a
    // LiveFeedViewController.
    LiveFeedViewController *presented() const
    {
        return qobject_cast<LiveFeedViewController *>(feeds->presentedViewController());
    }
};

} // namespace

class TestNowPlayingBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Animations are switched off once, before any Rig exists or presents a screen.
    void initTestCase() { ViewController::setAnimationsEnabled(false); }
    void hiddenUntilAFeedIsLoaded();
    void followsWhoeverActs_data();
    void followsWhoeverActs();
    void opensThePlayerForItsFeed();
    void keysOpenThePlayer_data();
    void keysOpenThePlayer();
    void contextMenuVolume();
};

// With nothing loaded, the bar is hidden, has no feed and openPlayer() returns false. One click
// without ready() already shows the bar, and its icon is the pause icon.
void TestNowPlayingBar::hiddenUntilAFeedIsLoaded()
{
    Rig rig;
    QVERIFY(rig.bar->isHidden());
    QVERIFY(!rig.bar->feed());
    QVERIFY(!rig.bar->openPlayer());
    rig.top100Button()->click(); // starting: loaded, not yet ready
    QVERIFY(rig.bar->isVisible());
    QCOMPARE(rig.bar->playButton->imageName(), QStringLiteral("pause_icon"));
}

// who picks the scenario, plays is the expected play state after it, and title is the text the bar
// must show.
void TestNowPlayingBar::followsWhoeverActs_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("plays");
    QTest::addColumn<QString>("title");

    const QString top0 = QStringLiteral("Top Feed 0");
    QTest::newRow("Top 100 row") << "top100" << true << top0;
    QTest::newRow("Favourites row") << "favourites" << true << top0;
    QTest::newRow("row pressed again pauses") << "top100-again" << false << top0;
    QTest::newRow("bar pauses") << "bar-pause" << false << top0;
    QTest::newRow("bar plays after a pause") << "bar-play" << true << top0;
    QTest::newRow("media controls pause") << "mpris-pause" << false << top0;
    // A stream opened from outside any list is expected to show its URL as the title, since no
    // feed name goes with it.
    QTest::newRow("media controls open a stream") << "mpris-open" << true << "http://127.0.0.1:9/elsewhere";
    QTest::newRow("sleep timer ends") << "sleep" << false << top0;
    QTest::newRow("start fails") << "fail" << false << top0;
    QTest::newRow("bar restarts a failed feed") << "bar-restart" << true << top0;
    QTest::newRow("stream lost after playing") << "lost" << false << top0;
    // Row 1 replaces row 0 on the shared player, and the bar follows with the name of row 1.
    QTest::newRow("another feed starts") << "other" << true << "Top Feed 1";
}

// Each branch drives the shared player from a different place. The checks after the branches hold
// the bar, the matching row and the shared player to the same state.
void TestNowPlayingBar::followsWhoeverActs()
{
    QFETCH(QString, who);
    QFETCH(bool, plays);
    QFETCH(QString, title);

    Rig rig;
    if (who == QLatin1String("top100")) {
        rig.startFromTop100();
    } else if (who == QLatin1String("favourites")) {
        rig.favouriteButton()->click();
        rig.ready();
    } else if (who == QLatin1String("top100-again")) {
        rig.startFromTop100();
        rig.top100Button()->click();
    } else if (who == QLatin1String("bar-pause") || who == QLatin1String("bar-play")) {
        rig.startFromTop100();
        rig.bar->playButton->click();
        if (who == QLatin1String("bar-play"))
            rig.bar->playButton->click();
    } else if (who == QLatin1String("mpris-pause")) {
        rig.startFromTop100();
        // Remote commands are enabled before the pause command is sent through the recording
        // now-playing fake, and the call is expected to give back one entry.
        rig.f.player.enableRemoteCommands();
        QCOMPARE(rig.f.nowPlaying.sendPauseCommand().size(), 1);
    } else if (who == QLatin1String("mpris-open")) {
        rig.startFromTop100();
        rig.f.playElsewhere(QStringLiteral("http://127.0.0.1:9/elsewhere"));
    } else if (who == QLatin1String("sleep")) {
        rig.startFromTop100();
        // Registers the pause action with the bar as its context. The injected clock then moves 61
        // s past start(1), so the single decrementTimer() call reads the moved clock, and the test
        // expects the feed to end paused.
        rig.countdown.setPauseAction(rig.bar, [&rig] { rig.f.player.pause(); });
        rig.countdown.start(1);
        rig.clockMs += 61 * 1000;
        rig.countdown.decrementTimer();
    } else if (who == QLatin1String("fail") || who == QLatin1String("bar-restart")) {
        // Click without ready(), then Failed. The failure raises an alert; press() returns true
        // only if an alert with an "OK" button was up, so the check also proves the alert
        // appeared.
        rig.top100Button()->click();
        rig.f.backend.lastPlayer()->setStatus(StreamPlayerItem::Failed);
        QVERIFY(rig.f.alerts.press(QStringLiteral("OK")));
        if (who == QLatin1String("bar-restart")) {
            // The bar's play button on a failed feed must create one new fake player for feedUrl,
            // not resume the failed one.
            const int before = rig.f.backend.playerCount();
            rig.bar->playButton->click();
            QCOMPARE(rig.f.backend.playerCount(), before + 1);
            QCOMPARE(rig.f.backend.lastPlayer()->url(), QUrl(feedUrl));
            rig.ready();
        }
    } else if (who == QLatin1String("lost")) {
        rig.startFromTop100();
        // The error text is set before the status turns Failed, as happens when a stream that was
        // playing is lost.
        rig.f.backend.lastPlayer()->setError(QStringLiteral("gone"));
        rig.f.backend.lastPlayer()->setStatus(StreamPlayerItem::Failed);
    } else if (who == QLatin1String("other")) {
        rig.startFromTop100();
        rig.startFromTop100(1);
    }

    // These checks run for every scenario: the bar stays visible once something has loaded,
    // whatever stopped it.
    QVERIFY(rig.bar->isVisible());
    QCOMPARE(rig.bar->titleLabel->text(), title);
    QCOMPARE(rig.bar->playButton->imageName(), plays ? QStringLiteral("pause_icon") : QStringLiteral("play_icon"));
    // One truth: the row of the same feed says the same.
    if (title == QLatin1String("Top Feed 0"))
        QCOMPARE(rig.top100Button()->imageName(), rig.bar->playButton->imageName());
    // The shared player's own state for its current URL must match the expected play state, so the
    // icons cannot agree with each other while the player disagrees.
    QCOMPARE(rig.f.player.isPlayingFeed(rig.f.player.currentUrl().toString()), plays);
}

void TestNowPlayingBar::opensThePlayerForItsFeed()
{
    Rig rig;
    rig.startFromTop100();
    // The place label joins location and department with a middle dot.
    QCOMPARE(rig.bar->placeLabel->text(), QStringLiteral("Top Place 0 \u00b7 Top Dept 0"));

    // A left click inside the bar presents the player screen on the Feeds controller, filled from
    // the bar's feed.
    QTest::mouseClick(rig.bar, Qt::LeftButton, {}, QPoint(20, 20));
    LiveFeedViewController *player = rig.presented();
    QVERIFY(player);
    QCOMPARE(player->channelTitle.value_or(QString()), QStringLiteral("Top Feed 0"));
    QCOMPARE(player->location.value_or(QString()), QStringLiteral("Top Place 0"));
    QCOMPARE(player->department.value_or(QString()), QStringLiteral("Top Dept 0"));
    QCOMPARE(player->streamURL.value_or(QString()), feedUrl);
    // Opened as the feed playing now: playButtonstate 1 and the "6-layers" image. In this pair of
    // tests that image is the pause image and "3-layers" is the play image.
    QCOMPARE(player->playButtonstate.value_or(-1), 1);
    QCOMPARE(player->lat, 32.7767);
    QCOMPARE(player->playButton->imageName(), QStringLiteral("6-layers"));

    // Paused on the player screen: the bar follows; played from the bar:
    // the player screen follows.
    player->playAction();
    QCOMPARE(rig.bar->playButton->imageName(), QStringLiteral("play_icon"));
    QCOMPARE(player->playButton->imageName(), QStringLiteral("3-layers"));
    rig.bar->playPauseAction();
    QCOMPARE(player->playButton->imageName(), QStringLiteral("6-layers"));
    QCOMPARE(rig.bar->playButton->imageName(), QStringLiteral("pause_icon"));
}

// Return on the bar, or Ctrl+P from anywhere in the window, opens the
// player for what plays; once it is open the key opens no second one.
void TestNowPlayingBar::keysOpenThePlayer_data()
{
    // The two ways in: Return with the bar focused, or Ctrl+P sent to the host window.
    QTest::addColumn<bool>("returnOnBar");
    QTest::newRow("Return on the bar") << true;
    QTest::newRow("Ctrl+P in the window") << false;
}

void TestNowPlayingBar::keysOpenThePlayer()
{
    QFETCH(bool, returnOnBar);
    Rig rig;
    // The window must be active for key clicks to reach the window's shortcuts.
    QVERIFY(QTest::qWaitForWindowActive(&rig.host));
    QTest::keyClick(&rig.host, Qt::Key_P, Qt::ControlModifier);
    // The bar is hidden and its key is gone while nothing is loaded, so Ctrl+P presents nothing.
    QVERIFY(!rig.presented()); // nothing loaded: the bar and its key are away
    rig.startFromTop100();
    QVERIFY(rig.bar->isVisible());
    // Tab focus lets the bar take keyboard focus, so Return can reach it.
    QCOMPARE(rig.bar->focusPolicy() & Qt::TabFocus, Qt::TabFocus);

    if (returnOnBar)
        QTest::keyClick(rig.bar, Qt::Key_Return);
    else
        QTest::keyClick(&rig.host, Qt::Key_P, Qt::ControlModifier);
    // A QPointer reads null if the screen is deleted, so the last comparison cannot use a dangling
    // address.
    QPointer<LiveFeedViewController> player = rig.presented();
    QVERIFY(player);
    QCOMPARE(player->channelTitle.value_or(QString()), QStringLiteral("Top Feed 0"));
    // A second Ctrl+P while the player is open leaves the same controller presented; no second one
    // is stacked.
    QTest::keyClick(&rig.host, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(rig.presented(), player.data());
}

void TestNowPlayingBar::contextMenuVolume()
{
    Rig rig;
    rig.startFromTop100();
    // With a nullptr parent the menu is owned by the unique_ptr and deleted at scope end.
    std::unique_ptr<QMenu> menu(rig.bar->createContextMenu(nullptr));
    auto *slider = menu->findChild<VolumeSlider *>();
    QVERIFY(slider);
    // Slider 100 is full volume. Values map to volume divided by 100: 35 becomes 0.35, on the
    // shared player and on the fake stream player alike.
    QCOMPARE(slider->value(), 100);
    slider->setValue(35);
    QCOMPARE(rig.f.player.volume(), 0.35);
    QCOMPARE(rig.f.backend.lastPlayer()->volume(), 0.35);

    // The mute action is looked up by its object name among the menu's children.
    QAction *mute = menu->findChild<QAction *>(QStringLiteral("muteAction"));
    QVERIFY(mute);
    mute->trigger();
    QVERIFY(rig.f.player.isMuted());
    // Muted, the stream plays at 0.0 and the slider shows 0.
    QCOMPARE(rig.f.backend.lastPlayer()->volume(), 0.0);
    QCOMPARE(slider->value(), 0);
    // A new stream starts at the volume chosen, still muted.
    rig.startFromTop100(1);
    // A stream started while muted opens at 0.0. Moving the slider to 60 unmutes it and sets 0.6.
    QCOMPARE(rig.f.backend.lastPlayer()->volume(), 0.0);
    slider->setValue(60);
    QVERIFY(!rig.f.player.isMuted());
    QCOMPARE(rig.f.backend.lastPlayer()->volume(), 0.6);
}

QTEST_MAIN(TestNowPlayingBar)
#include "tst_nowplayingbar.moc"
