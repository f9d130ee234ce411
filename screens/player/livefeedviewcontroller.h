#pragma once

#include "directory/feed.h"
#include "library/favourite.h"
#include "library/recent.h"
#include "sleep/sleeptimer.h"
#include "widgets/clocklabel.h"
#include "widgets/viewcontroller.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class FeedMapView;
class ImageButton;
class Mp3Recorder;
class QLabel;
class ReplayBar;
class SiriWaveView;
class SleepCountdown;
class StreamSession;
class TileCache;
class VolumeSlider;
class backButtonDelegate;
class pausebuttonDelegate;
class playButtonDelegate;
class playButtonForBrowserDelegate;
class playButtonForFavouriteDelegate;
class playButtonForHomeDelegate;
class playButtonForLocalDelegate;
struct AppServices;

// The full-screen player for one feed: title, place, listener count, a
// centre panel (waveform, map or recorder), and the play/pause, favourite,
// sleep, map, record and back buttons. A list screen creates it through the
// Storyboard, fills in the public fields below and presents it; it reports
// plays to the directory, keeps the recents and favourites, and tells its
// opener what happened through the delegate pointers.
class LiveFeedViewController : public ViewController, public sleeptimer
{
    Q_OBJECT
public:
    // Seconds since the epoch, with fractions; the elapsed-time labels read it.
    using Clock = std::function<double()>;
    // Makes the recorder the screen uses when "showAfter" is on; may return
    // nullptr (no recorder on this machine).
    using RecorderFactory = std::function<std::unique_ptr<Mp3Recorder>()>;

    explicit LiveFeedViewController(const AppServices &services, QWidget *parent = nullptr);
    ~LiveFeedViewController() override;

    // --- Set by the opener before presenting ---------------------------------
    // The feed's directory id sent with the listener report.
    std::optional<QString> id = QStringLiteral("0");
    std::optional<QString> channelTitle;
    std::optional<QString> location;
    std::optional<QString> listener;
    std::optional<QString> streamURL;
    std::optional<QString> department;
    // Feed position in degrees. `long_` is the feed's longitude (`long` is a
    // C++ keyword, hence the underscore).
    double lat = 33.006198;
    double long_ = -96.550277;
    // False when the feed has no position (no numbers, or 0,0): the map
    // then shows no pin but "No position for this feed".
    bool hasPosition = true;
    QString locationString = QStringLiteral("...");
    // The opener's row for the play delegates; set whenever one of them is.
    std::optional<int> selectedIndexPath;
    // 1 when the opened feed is the one playing now, otherwise 0.
    std::optional<int> playButtonstate;

    // Fills the fields above from `feed`. A coordinate that is no finite
    // number keeps the opener's fallback in lat/long_, but the map shows no
    // pin for a feed without a position; a feed without an id keeps the
    // default one.
    void setFeed(const Feed &feed, double fallbackLatitude, double fallbackLongitude);

    // Non-owning: the opener outlives the player screen it presents.
    backButtonDelegate *backDelegate = nullptr;
    playButtonDelegate *playDelegate = nullptr;
    pausebuttonDelegate *pausedelegate = nullptr;
    playButtonForHomeDelegate *playHomebuttonDelegate = nullptr;
    playButtonForFavouriteDelegate *playFavouriteDelegate = nullptr;
    playButtonForBrowserDelegate *playBrowserDelegate = nullptr;
    playButtonForLocalDelegate *playLocalDelegate = nullptr;

    // --- Collaborators the Storyboard hands in (before the view loads) -------
    void setTileCache(TileCache *cache);
    void setRecorderFactory(RecorderFactory factory);
    // The app-wide countdown; it outlives this screen.
    void setSleepCountdown(SleepCountdown *countdown);
    // Defaults to the wall clock.
    void setClock(Clock clock);

    // --- Own state -----------------------------------------------------------
    int recentFlag = 0;
    int favFlag = 0;
    // The records built by the last play, respectively favourite press.
    std::optional<Recent> items;
    std::optional<Favourite> item;
    std::optional<int> locationButtonTag = 0;
    std::optional<int> recordButtonTag = 0;
    double startTime = 0;
    QTimer *playerTimer = nullptr;
    QTimer *recordTimer = nullptr;

    // The elapsed-time label text for `seconds` ("%02d" fields joined by ":",
    // hours:minutes:seconds:hundredths, e.g. 01:02:03:45). Hours keep
    // counting past 99 (more digits), never wrapping; negative time shows 0.
    static QString elapsedText(double seconds);

    // Builds the stored records from the screen's fields; nullopt unless
    // channelTitle, location, department, streamURL and listener are present.
    std::optional<Recent> makeRecent() const;
    std::optional<Favourite> makeFavourite() const;

    // --- Actions -------------------------------------------------------------
    void playAction();
    void backButtonAction();
    void favouriteButtonAction();
    void sleepButtonAction();
    void locationButtonAction();
    void recordButtonAction();
    void recordToggleAction();

    // --- Timer targets -------------------------------------------------------
    void playTimer();
    void updateTime();
    void decrementTimer();

    // sleeptimer: starts the countdown / the sheet closed without a choice.
    void sleepTimerSet(int minutes) override;
    void sleepTimerCancelled() override;
    void sleepTimerTurnedOff() override;
    // Seconds left on the countdown (1 when none was ever set).
    int secondsRemaining() const;
    // The countdown this screen starts: the app-wide one when handed in.
    SleepCountdown &countdown();

    // The injected clock's current reading.
    double now() const;

    // The session that starts this screen's streams (exists after load).
    StreamSession *streamSession() const { return m_session.get(); }
    Mp3Recorder *recorder() const { return m_recorder.get(); }

    // --- Outlets (objectName = the outlet name) ------------------------------
    QWidget *liveFeedTopView = nullptr;
    SiriWaveView *siriWaveView = nullptr;
    // Under the waveform: the feed's timeline and the replay buttons.
    ReplayBar *replayBar = nullptr;
    FeedMapView *mapView = nullptr;
    QWidget *recordView = nullptr;
    ImageButton *recordStartButton = nullptr;
    ClockLabel *recortTimerLabel = nullptr;
    ImageButton *playButton = nullptr;
    ImageButton *favouriteButton = nullptr;
    ImageButton *sleepButton = nullptr;
    // Beside the moon: the time the running countdown has left ("25 min").
    QLabel *sleepTimeLeftLabel = nullptr;
    ImageButton *recordButton = nullptr;
    ImageButton *locationButton = nullptr;
    ImageButton *backButton = nullptr;
    QLabel *titleLabel = nullptr;
    ClockLabel *timerLabel = nullptr;
    QLabel *channelTitlelabel = nullptr;
    QLabel *locationLabel = nullptr;
    QLabel *countrylabel = nullptr;
    QLabel *listenerlabel = nullptr;
    VolumeSlider *volumeSlider = nullptr;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    // Escape, Backspace and Alt+Left leave the player as its back button
    // does; Left (back 10 s), Home, End, R (last transmission), L (live)
    // and C (clip) replay.
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool showsPlayImage() const;
    // The button's play image, the elapsed clock and the waveform stopped.
    void showStopped();
    // The button, waveform and clock follow the shared player once the
    // screen is up: stopped when its feed no longer plays (a pause from the
    // media controls, the sleep timer, a lost stream), running again when it
    // sounds after a play from outside the screen.
    void followSharedPlayer();
    // The sleep button lit (orange) with the time left while a countdown runs.
    void showSleepState();
    void highlightPanelButton(ImageButton *pressed);
    void showMainPanel();

    struct Private;
    const AppServices &m_services;
    std::unique_ptr<Private> d;
    std::unique_ptr<StreamSession> m_session;
    std::unique_ptr<Mp3Recorder> m_recorder;
};
