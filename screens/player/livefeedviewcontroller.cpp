#include "screens/player/livefeedviewcontroller.h"

#include "core/alertpresenter.h"
#include "core/console.h"
#include "core/geodistance.h"
#include "core/logging.h"
#include "core/messagecenter.h"
#include "core/notificationcenter.h"
#include "directory/directoryapi.h"
#include "library/librarystore.h"
#include "platform/progressoverlay.h"
#include "platform/streamplayer.h"
#include "playback/notifications.h"
#include "playback/playeraudiosession.h"
#include "playback/replaydeck.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "recording/mp3recorder.h"
#include "screens/common/appservices.h"
#include "screens/player/backbuttondelegate.h"
#include "screens/player/pausebuttondelegate.h"
#include "screens/player/playbuttondelegate.h"
#include "screens/player/playbuttonforbrowserdelegate.h"
#include "screens/player/playbuttonforfavouritedelegate.h"
#include "screens/player/playbuttonforhomedelegate.h"
#include "screens/player/playbuttonforlocaldelegate.h"
#include "screens/player/replaybar.h"
#include "screens/sleep/sleeptimerviewcontroller.h"
#include "sleep/sleepcountdown.h"
#include "widgets/feedmapview.h"
#include "widgets/imagebutton.h"
#include "widgets/palette.h"
#include "widgets/progresshud.h"
#include "widgets/siriwaveview.h"
#include "widgets/volumeslider.h"

#include <QDateTime>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPalette>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

const QString playImage = QStringLiteral("3-layers");
const QString pauseImage = QStringLiteral("6-layers");
const QString recordIdleImage = QStringLiteral("record-layers");
const QString recordingImage = QStringLiteral("StopRec-layers");

// The elapsed clocks show hundredths but are redrawn every other display
// frame (never more often than every 10 ms): each tick costs a wake-up, a
// paint and a flush to the display.
int clockTickMs(const QWidget *view)
{
    const QScreen *screen = view->screen();
    const double hz = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
    return std::max(10, int(std::lround(2000.0 / hz)));
}
constexpr int levelTimerMs = 90;

// The screen's white, centred text in `label`, named `name`.
template<typename Label>
Label *styled(Label *label, const QString &name, int pointSize, bool bold = false)
{
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    return label;
}

QLabel *makeLabel(const QString &name, QWidget *parent, int pointSize, bool bold = false)
{
    auto *label = styled(new QLabel(parent), name, pointSize, bold);
    label->setWordWrap(true);
    return label;
}

// An elapsed-time clock, rewritten many times a second, on the screen's
// black.
ClockLabel *makeClock(const QString &name, QWidget *parent, int pointSize)
{
    auto *label = styled(new ClockLabel(LiveFeedViewController::elapsedText(0), parent), name, pointSize);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, Palette::black);
    label->setPalette(pal);
    return label;
}

ImageButton *makeButton(const QString &name, const QString &image, QWidget *parent, int side = 44)
{
    auto *button = new ImageButton(image, parent);
    button->setObjectName(name);
    button->setFixedSize(side, side);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// From this width on (in a landscape window) the feed's block stands beside
// the centre panel, this wide.
constexpr int wideWidth = 720;
constexpr int infoWidth = 400;

void setBackground(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(color.alpha() != 0);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

} // namespace

struct LiveFeedViewController::Private
{
    // Set once the screen has appeared; the shared player's changes are
    // followed from then on.
    bool appeared = false;
    TileCache *tileCache = nullptr;
    RecorderFactory recorderFactory;
    SleepCountdown *countdown = nullptr;
    // Used only when no app-wide countdown was handed in; it then ends with
    // this screen.
    std::unique_ptr<SleepCountdown> ownCountdown;
    Clock clock = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    QTimer levelTimer;
    double level = 1.0;
    const double levelRate = 0.09;
    // The loudness the level follows, 0 to 1: full until the stream reports
    // what it really sounds like.
    double levelInput = 1.0;
    bool sleepStateWired = false;
    // The centre panel and, under it or beside it in a wide window, the
    // feed's texts and the buttons.
    QBoxLayout *body = nullptr;
    QWidget *info = nullptr;
};

LiveFeedViewController::LiveFeedViewController(const AppServices &services, QWidget *parent)
    : ViewController(parent)
    , m_services(services)
    , d(std::make_unique<Private>())
{
    setObjectName(QStringLiteral("LiveFeedViewController"));
    setBackground(this, Palette::black);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 16);
    root->setSpacing(10);

    auto *top = new QHBoxLayout;
    backButton = makeButton(QStringLiteral("backButton"), QStringLiteral("back"), this, 36);
    backButton->setToolTip(tr("Back"));
    titleLabel = makeLabel(QStringLiteral("titleLabel"), this, 16, true);
    titleLabel->setText(tr("Live Feed"));
    top->addWidget(backButton);
    top->addWidget(titleLabel, 1);
    top->addSpacing(36);
    root->addLayout(top);

    // The three centre panels share one cell; visibility picks the one shown.
    auto *centre = new QWidget(this);
    centre->setObjectName(QStringLiteral("centrePanel"));
    // A short window (a small phone) takes its room from the panel first,
    // so the feed's texts and buttons keep theirs.
    centre->setMinimumHeight(120);
    auto *stack = new QGridLayout(centre);
    stack->setContentsMargins(0, 0, 0, 0);

    liveFeedTopView = new QWidget(centre);
    liveFeedTopView->setObjectName(QStringLiteral("liveFeedTopView"));
    auto *topLayout = new QVBoxLayout(liveFeedTopView);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    siriWaveView = new SiriWaveView(liveFeedTopView);
    siriWaveView->setObjectName(QStringLiteral("siriWaveView"));
    // Stopped, the waves go but their room stays, so the replay bar stays
    // where it was.
    QSizePolicy wavePolicy = siriWaveView->sizePolicy();
    wavePolicy.setRetainSizeWhenHidden(true);
    siriWaveView->setSizePolicy(wavePolicy);
    topLayout->addWidget(siriWaveView, 1);
    replayBar = new ReplayBar(m_services, liveFeedTopView);
    topLayout->addWidget(replayBar);

    mapView = new FeedMapView(centre);
    mapView->setObjectName(QStringLiteral("mapView"));

    recordView = new QWidget(centre);
    recordView->setObjectName(QStringLiteral("recordView"));
    auto *recordLayout = new QVBoxLayout(recordView);
    recordStartButton = makeButton(QStringLiteral("recordStartButton"), recordIdleImage, recordView, 72);
    recordStartButton->setToolTip(tr("Start or stop recording"));
    recortTimerLabel = makeClock(QStringLiteral("recortTimerLabel"), recordView, 18);
    recordLayout->addStretch();
    recordLayout->addWidget(recordStartButton, 0, Qt::AlignHCenter);
    recordLayout->addWidget(recortTimerLabel, 0, Qt::AlignHCenter);
    recordLayout->addStretch();

    stack->addWidget(liveFeedTopView, 0, 0);
    stack->addWidget(mapView, 0, 0);
    stack->addWidget(recordView, 0, 0);
    d->body = new QBoxLayout(QBoxLayout::TopToBottom);
    d->body->setSpacing(10);
    d->body->addWidget(centre, 1);
    root->addLayout(d->body, 1);

    // Texts, buttons and volume: one block, so a wide window can put it
    // beside the centre panel (resizeEvent).
    d->info = new QWidget(this);
    d->info->setObjectName(QStringLiteral("feedInfoPanel"));
    auto *info = new QVBoxLayout(d->info);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(10);
    d->body->addWidget(d->info);

    channelTitlelabel = makeLabel(QStringLiteral("channelTitlelabel"), this, 15, true);
    countrylabel = makeLabel(QStringLiteral("countrylabel"), this, 12);
    locationLabel = makeLabel(QStringLiteral("locationLabel"), this, 12);
    listenerlabel = makeLabel(QStringLiteral("listenerlabel"), this, 12);
    timerLabel = makeClock(QStringLiteral("timerLabel"), this, 14);
    info->addStretch(); // in a wide window the block sits in the middle
    info->addWidget(channelTitlelabel);
    info->addWidget(countrylabel);
    info->addWidget(locationLabel);
    info->addWidget(listenerlabel);
    info->addWidget(timerLabel, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    favouriteButton = makeButton(QStringLiteral("favouriteButton"), QStringLiteral("heart"), this);
    favouriteButton->setToolTip(tr("Favourite"));
    sleepButton = makeButton(QStringLiteral("sleepButton"), QStringLiteral("moon"), this);
    sleepButton->setToolTip(tr("Sleep timer"));
    playButton = makeButton(QStringLiteral("playButton"), playImage, this, 64);
    playButton->setToolTip(tr("Play or pause"));
    locationButton = makeButton(QStringLiteral("locationButton"), QStringLiteral("location"), this);
    locationButton->setToolTip(tr("Map"));
    recordButton = makeButton(QStringLiteral("recordButton"), QStringLiteral("mic"), this);
    recordButton->setToolTip(tr("Recorder"));
    recordButton->hide();
    // The time a running sleep countdown has left, right of the moon.
    sleepTimeLeftLabel = new QLabel(this);
    sleepTimeLeftLabel->setObjectName(QStringLiteral("sleepTimeLeftLabel"));
    sleepTimeLeftLabel->setStyleSheet(QStringLiteral("color: rgb(255, 149, 0);"));
    sleepTimeLeftLabel->hide();
    buttons->addStretch();
    for (QWidget *w : {static_cast<QWidget *>(favouriteButton), static_cast<QWidget *>(sleepButton),
                       static_cast<QWidget *>(playButton), static_cast<QWidget *>(locationButton),
                       static_cast<QWidget *>(recordButton)}) {
        buttons->addWidget(w);
        if (w == sleepButton)
            buttons->addWidget(sleepTimeLeftLabel);
        buttons->addStretch();
    }
    info->addLayout(buttons);

    // The stream's own volume, shared with the now-playing bar's menu.
    volumeSlider = new VolumeSlider(m_services.player, this);
    auto *volumeRow = new QHBoxLayout;
    volumeRow->setContentsMargins(32, 0, 32, 8);
    volumeRow->addWidget(volumeSlider);
    info->addLayout(volumeRow);
    info->addStretch();

    playerTimer = new QTimer(this);
    playerTimer->setObjectName(QStringLiteral("playerTimer"));
    playerTimer->setInterval(clockTickMs(this));
    playerTimer->setTimerType(Qt::PreciseTimer);
    connect(playerTimer, &QTimer::timeout, this, &LiveFeedViewController::playTimer);
    recordTimer = new QTimer(this);
    recordTimer->setObjectName(QStringLiteral("recordTimer"));
    recordTimer->setInterval(clockTickMs(this));
    recordTimer->setTimerType(Qt::PreciseTimer);
    connect(recordTimer, &QTimer::timeout, this, &LiveFeedViewController::updateTime);

    connect(playButton, &QPushButton::clicked, this, &LiveFeedViewController::playAction);
    connect(backButton, &QPushButton::clicked, this, &LiveFeedViewController::backButtonAction);
    connect(favouriteButton, &QPushButton::clicked, this, &LiveFeedViewController::favouriteButtonAction);
    connect(sleepButton, &QPushButton::clicked, this, &LiveFeedViewController::sleepButtonAction);
    connect(locationButton, &QPushButton::clicked, this, &LiveFeedViewController::locationButtonAction);
    connect(recordButton, &QPushButton::clicked, this, &LiveFeedViewController::recordButtonAction);
    connect(recordStartButton, &QPushButton::clicked, this, &LiveFeedViewController::recordToggleAction);

    m_session = std::make_unique<StreamSession>(m_services.player, m_services.alerts, this,
                                                std::make_unique<ProgressHud>());
    m_session->streamReadyHook = [this] {
        siriWaveView->show();
        playerTimer->start();
        startTime = now();
    };
    // A start that ended unknown needs nothing more here: the alert said it.
    m_session->streamUnknownHook = [] {};
    // A stream that could not start, or that failed later while playing,
    // leaves the play image on the button: nothing plays.
    m_session->streamFailedHook = [this] { showStopped(); };
    m_services.notifications.addObserver(this, Notifications::streamFailedNotification, [this] { showStopped(); });
    connect(&m_services.player, &SharedPlayer::stateChanged, this, &LiveFeedViewController::followSharedPlayer);
}

void LiveFeedViewController::setFeed(const Feed &feed, double fallbackLatitude, double fallbackLongitude)
{
    auto coordinate = [](const QString &text, double fallback) {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        return ok && std::isfinite(value) ? value : fallback;
    };
    channelTitle = feed.title;
    location = feed.place;
    listener = feed.listeners;
    streamURL = feed.streamUrl;
    department = feed.department;
    if (!feed.id.isEmpty())
        id = feed.id;
    locationString = feed.locationString;
    lat = coordinate(feed.latitude, fallbackLatitude);
    long_ = coordinate(feed.longitude, fallbackLongitude);
    hasPosition = feed.position().has_value();
}

// The app-wide countdown drops its close action by itself once this screen
// is gone (the action is bound to it).
LiveFeedViewController::~LiveFeedViewController() = default;

void LiveFeedViewController::setTileCache(TileCache *cache)
{
    d->tileCache = cache;
    mapView->setTileCache(cache);
}

void LiveFeedViewController::setRecorderFactory(RecorderFactory factory)
{
    d->recorderFactory = std::move(factory);
}

void LiveFeedViewController::setSleepCountdown(SleepCountdown *countdown)
{
    d->countdown = countdown;
}

void LiveFeedViewController::setClock(Clock clock)
{
    if (clock)
        d->clock = std::move(clock);
}

double LiveFeedViewController::now() const
{
    return d->clock();
}

QString LiveFeedViewController::elapsedText(double seconds)
{
    // Whole hundredths first, so binary fractions such as 0.29 s never show
    // as 28 hundredths; a clock that stepped back shows zero.
    const qint64 total = (std::isfinite(seconds) && seconds > 0)
                             ? qint64(std::floor(seconds * 100.0 + 1e-6))
                             : 0;
    const qint64 hours = total / 360000;
    const qint64 minutes = (total / 6000) % 60;
    const qint64 secs = (total / 100) % 60;
    const qint64 hundredths = total % 100;
    const auto field = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return field(hours) + QLatin1Char(':') + field(minutes) + QLatin1Char(':') + field(secs)
           + QLatin1Char(':') + field(hundredths);
}

std::optional<Recent> LiveFeedViewController::makeRecent() const
{
    return makeFeedRecord<Recent>(channelTitle, location, department, streamURL, listener, lat,
                                  long_, locationString);
}

std::optional<Favourite> LiveFeedViewController::makeFavourite() const
{
    return makeFeedRecord<Favourite>(channelTitle, location, department, streamURL, listener, lat,
                                     long_, locationString);
}

bool LiveFeedViewController::showsPlayImage() const
{
    return playButton->imageName() == playImage;
}

void LiveFeedViewController::viewDidLoad()
{
    m_session->hud().setText(QStringLiteral("Loading"));
    PlayerAudioSession::prepare(m_services.audioSession);

    // The recorder exists only where the feature is switched on.
    if (m_services.library.showAfter()) {
        recordButton->show();
        m_recorder = d->recorderFactory ? d->recorderFactory() : std::make_unique<Mp3Recorder>();
        if (m_recorder && !m_recorder->prepareRecorder())
            qCInfo(lcPlayback) << "no audio input; recording will report it";
    }

    for (ImageButton *b : {locationButton, recordButton, favouriteButton, sleepButton})
        b->setTintColor(Palette::standardGray);

    mapView->setCornerRadius(5);
    mapView->hide();

    d->levelTimer.setInterval(levelTimerMs);
    connect(&d->levelTimer, &QTimer::timeout, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The levels measured since the last frame, now rather than
                // at the player's own pace.
                if (StreamPlayer *player = m_services.player.sharedPlayer())
                    player->deliverLevels();
                // Rises with the audio at once, falls back at the level rate.
                d->level = std::max(d->levelInput, d->levelRate * d->levelInput + d->level * (1.0 - d->levelRate));
                siriWaveView->amplitude = std::max(5.0 * d->level, siriWaveView->idleAmplitude);
                // Nothing to draw for a hidden view or a window nobody sees.
                const QWindow *shown = window()->windowHandle();
                if (siriWaveView->isVisible() && (!shown || shown->isExposed()))
                    siriWaveView->redraw();
            },
            Qt::QueuedConnection);
    });
    d->levelTimer.start();
    // Speech lifts the waves, squelch lets them settle: -45 dBFS and below
    // is still, -10 dBFS and above is full.
    connect(&m_services.player, &SharedPlayer::levelMeasured, this,
            [this](double rmsDb) { d->levelInput = std::clamp((rmsDb + 45.0) / 35.0, 0.0, 1.0); });

    siriWaveView->hide();
    playButton->setImageName(playImage);
    siriWaveView->setOpaqueBackground(Palette::panelGrey);
    setBackground(liveFeedTopView, Palette::panelGrey);
    QPalette titlePal = titleLabel->palette();
    titlePal.setColor(QPalette::WindowText, Palette::highlightOrange);
    titleLabel->setPalette(titlePal);
    setBackground(recordView, Palette::panelGrey);
    recordView->hide();
    recordStartButton->setImageName(recordIdleImage);

    replayBar->setFeedUrl(streamURL.value_or(QString()));
    channelTitlelabel->setText(channelTitle.value_or(QString()));
    listenerlabel->setText(listener.value_or(QString()));
    countrylabel->setText(location.value_or(QString()));
    locationLabel->setText(locationString);

    if (hasPosition && GeoDistance::isPosition(lat, long_)) {
        mapView->setRegion(lat, long_, FeedMapView::defaultSpan, FeedMapView::defaultSpan);
        mapView->setPin(lat, long_);
    } else {
        mapView->clearPosition();
    }

    recentFlag = m_services.library.hasStoredRecents() ? 1 : 0;
    favFlag = m_services.library.hasStoredFavourites() ? 1 : 0;
    if (favFlag == 0)
        favouriteButton->setTintColor(Palette::standardGray);
}

void LiveFeedViewController::viewWillAppear()
{
    // A countdown set on an earlier visit is still running.
    showSleepState();
    if (playButtonstate == 1) {
        playButton->setImageName(pauseImage);
        siriWaveView->show();
        startTime = now();
        playerTimer->start();
        playTimer();
    }
    PlayerAudioSession::overrideToSpeaker(m_services.audioSession);
    d->appeared = true;

    switch (m_services.library.refreshFavouritesCache(channelTitle.value_or(QString()))) {
    case LibraryStore::FavouriteState::Favourite:
        favouriteButton->setTintColor(Palette::highlightOrange);
        break;
    case LibraryStore::FavouriteState::NotFavourite:
        favouriteButton->setTintColor(Palette::standardGray);
        break;
    case LibraryStore::FavouriteState::Undetermined:
        break;
    }
}

void LiveFeedViewController::viewWillDisappear()
{
    if (backDelegate) {
        backDelegate->backButtonPressed();
        backDelegate->backButtonPressedForHome();
        backDelegate->backButtonPressedForBrowser();
        backDelegate->backButtonPressedForLocal();
    }
    if (recordStartButton->imageName() == recordingImage) {
        // Leaving while recording keeps the recording, without an alert.
        recordTimer->stop();
        if (m_recorder)
            m_recorder->stopRecording();
        recordStartButton->setImageName(recordIdleImage);
    }
}

void LiveFeedViewController::resizeEvent(QResizeEvent *event)
{
    ViewController::resizeEvent(event);
    // A desktop-sized window: the centre panel (waveform, map, recorder)
    // takes the room on the left and grows with the window, the feed and its
    // buttons stay a phone-wide block on the right. Narrower or portrait
    // windows stack them, as on a phone.
    const bool wide = width() >= wideWidth && width() > height();
    d->body->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    d->body->setSpacing(wide ? 24 : 10);
    d->info->setMinimumWidth(wide ? infoWidth : 0);
    d->info->setMaximumWidth(wide ? infoWidth : QWIDGETSIZE_MAX);
}

void LiveFeedViewController::keyPressEvent(QKeyEvent *event)
{
    const bool back = event->key() == Qt::Key_Escape || event->key() == Qt::Key_Backspace
        || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier);
    if (back) {
        backButtonAction();
        return;
    }
    // Replay keys, while the waveform panel shows and the feed is the one
    // playing.
    if (event->modifiers() == Qt::NoModifier && liveFeedTopView->isVisible() && replayBar->isActive()) {
        switch (event->key()) {
        case Qt::Key_Left:
            replayBar->back10();
            return;
        case Qt::Key_Home:
            replayBar->toStart();
            return;
        case Qt::Key_End:
        case Qt::Key_L:
            replayBar->goLive();
            return;
        case Qt::Key_R:
            replayBar->replayLast();
            return;
        case Qt::Key_C:
            replayBar->showClipMenu();
            return;
        default:
            break;
        }
    }
    ViewController::keyPressEvent(event);
}

void LiveFeedViewController::showStopped()
{
    playerTimer->stop();
    playButton->setImageName(playImage);
    siriWaveView->hide();
}

void LiveFeedViewController::followSharedPlayer()
{
    if (!d->appeared || !streamURL)
        return;
    const SharedPlayer &shared = m_services.player;
    if (!shared.isPlayingFeed(*streamURL)) {
        if (!showsPlayImage() || playerTimer->isActive())
            showStopped();
        return;
    }
    // It sounds while the screen shows it stopped: played from outside.
    if (shared.isSharedPlayerPlaying() && !playerTimer->isActive()) {
        playButton->setImageName(pauseImage);
        siriWaveView->show();
        startTime = now();
        playerTimer->start();
        playTimer();
    }
}

void LiveFeedViewController::playTimer()
{
    timerLabel->setText(elapsedText(now() - startTime));
}

void LiveFeedViewController::updateTime()
{
    recortTimerLabel->setText(elapsedText(now() - startTime));
}

void LiveFeedViewController::playAction()
{
    if (!showsPlayImage()) {
        if (pausedelegate)
            pausedelegate->pauseButtonPressed();
        playerTimer->stop();
        playButton->setImageName(playImage);
        m_services.player.pause();
        siriWaveView->hide();
        m_services.notifications.post(Notifications::PausePressedAtLiveFeed);
        return;
    }

    if (!streamURL || streamURL->trimmed().isEmpty()) {
        // Nothing to play: no report, no recents entry, and the opener is not
        // told about a start that cannot happen.
        qCWarning(lcPlayback) << "play pressed on a player screen without a stream URL";
        return;
    }

    DirectoryApi::sendListenerReport(m_services.http, m_services.endpoints,
                                     id.value_or(QStringLiteral("0")));
    m_services.notifications.post(Notifications::PausePressedAtLiveFeed);
    SharedPlayer &shared = m_services.player;
    const QUrl url(*streamURL, QUrl::StrictMode);
    if (shared.sharedPlayer() && !shared.sharedPlayer()->error() && url.isValid() && url == shared.currentUrl()
        && shared.replay().status().available) {
        // This feed, paused: it goes on from where it stopped (its tape kept
        // filling meanwhile) instead of starting over at live.
        shared.play();
    } else {
        m_session->startStream(*streamURL);
    }
    if (!mapView->isHidden())
        siriWaveView->hide();
    playButton->setImageName(pauseImage);

    // The opener sets a play delegate together with the row; a delegate
    // without a row has nothing to be told about.
    if (selectedIndexPath) {
        const int row = *selectedIndexPath;
        if (playDelegate)
            playDelegate->playButtonPressed(row);
        if (playBrowserDelegate)
            playBrowserDelegate->playButtonPressedForBrowser(row);
        if (playLocalDelegate)
            playLocalDelegate->playButtonPressedForLocal(row);
        if (playHomebuttonDelegate)
            playHomebuttonDelegate->playButtonPressedForHome(row);
        if (playFavouriteDelegate)
            playFavouriteDelegate->playButtonPressedForFavourite(row);
    }

    m_session->channelNameToShow = channelTitle;

    items = makeRecent();
    if (items)
        m_services.library.recordRecent(*items, recentFlag != 0);
}

void LiveFeedViewController::backButtonAction()
{
    if (backDelegate) {
        backDelegate->backButtonPressed();
        backDelegate->backButtonPressedForHome();
        backDelegate->backButtonPressedForBrowser();
    }
    dismiss(true);
}

void LiveFeedViewController::highlightPanelButton(ImageButton *pressed)
{
    for (ImageButton *b : {locationButton, recordButton})
        b->setTintColor(b == pressed ? Palette::highlightOrange : Palette::standardGray);
    // A running countdown keeps the moon lit whatever panel is open.
    sleepButton->setTintColor(sleepButton == pressed || countdown().isRunning() ? Palette::highlightOrange
                                                                                : Palette::standardGray);
}

void LiveFeedViewController::showMainPanel()
{
    mapView->hide();
    liveFeedTopView->show();
    siriWaveView->setVisible(!showsPlayImage());
    recordView->hide();
}

void LiveFeedViewController::locationButtonAction()
{
    if (locationButtonTag.value_or(0) != 0) {
        locationButton->setTintColor(Palette::standardGray);
        showMainPanel();
        locationButtonTag = 0;
        recordButtonTag = 0;
        return;
    }
    recordButtonTag = 0;
    highlightPanelButton(locationButton);
    mapView->show();
    siriWaveView->hide();
    liveFeedTopView->hide();
    recordView->hide();
    locationButtonTag = 1;
}

void LiveFeedViewController::recordButtonAction()
{
    locationButtonTag = 0;
    if (recordButtonTag.value_or(0) != 0) {
        recordButton->setTintColor(Palette::standardGray);
        recordView->hide();
        recordButtonTag = 0;
        return;
    }
    highlightPanelButton(recordButton);
    recordView->show();
    mapView->hide();
    // Shown again when playing: the map may have hidden it.
    siriWaveView->setVisible(playButton->imageName() == pauseImage);
    liveFeedTopView->show();
    recordButtonTag = 1;
}

void LiveFeedViewController::sleepButtonAction()
{
    highlightPanelButton(sleepButton);
    mapView->hide();
    // Shown again when playing: the map may have hidden it.
    siriWaveView->setVisible(playButton->imageName() == pauseImage);
    liveFeedTopView->show();
    recordView->hide();

    SleepTimerViewController *sheet = new SleepTimerViewController();
    if (!sheet)
        return;
    sheet->sleepTimerDelegate = this;
    if (countdown().isRunning())
        sheet->selectMinutes(countdown().minutes());
    sheet->setCountdownRunning(countdown().isRunning());
    sheet->setBackgroundColor(QColor(0, 0, 0, 128));
    sheet->presentOver(this);
}

void LiveFeedViewController::favouriteButtonAction()
{
    if (!mapView->isHidden()) {
        siriWaveView->hide();
        liveFeedTopView->hide();
    } else {
        liveFeedTopView->show();
        siriWaveView->setVisible(playButton->imageName() == pauseImage);
    }

    // The star shows what is stored: a change that could not be saved (the
    // message area says why) leaves it as it was.
    if (favouriteButton->tintColor() == Palette::highlightOrange) {
        if (!channelTitle || m_services.library.removeFavourite(*channelTitle))
            favouriteButton->setTintColor(Palette::standardGray);
        return;
    }
    item = makeFavourite();
    if (!item || m_services.library.addFavourite(*item, favFlag != 0))
        favouriteButton->setTintColor(Palette::highlightOrange);
}

void LiveFeedViewController::recordToggleAction()
{
    Console::print(QStringLiteral("record tapped >>>>>>>"));
    if (recordStartButton->imageName() == recordIdleImage) {
        // The microphone is asked for first: without one the user hears so at
        // once, and no timer runs for a recording that is not happening.
        if (m_recorder) {
            const Mp3Recorder::StartStatus started = m_recorder->startRecording();
            if (started == Mp3Recorder::StartStatus::NoInputDevice || started == Mp3Recorder::StartStatus::OpenError) {
                const RecordingResult failed = m_recorder->stopRecording();
                m_services.messages.show(MessageCenter::Cause::NoMicrophone,
                                         QStringLiteral("Recording needs a microphone: %1 Connect one or choose "
                                                        "it in the sound settings, then record again.")
                                             .arg(failed.errorString));
                m_services.alerts.present(this, failed.alert());
                return;
            }
            m_services.messages.clear(MessageCenter::Cause::NoMicrophone);
        }
        // The record panel cannot be closed while recording.
        recordButton->setEnabled(false);
        recordStartButton->setImageName(recordingImage);
        Console::print(QStringLiteral("record start button tapped"));
        locationButton->hide();
        sleepButton->hide();
        sleepTimeLeftLabel->hide();
        favouriteButton->hide();
        recordTimer->start();
        startTime = now();
        updateTime();
        return;
    }

    recordStartButton->setImageName(recordIdleImage);
    Console::print(QStringLiteral("stop record button pressed"));
    locationButton->show();
    sleepButton->show();
    showSleepState();
    favouriteButton->show();
    RecordingResult result;
    if (m_recorder) {
        result = m_recorder->stopRecording();
    } else {
        result.status = RecordingResult::Status::CaptureFailed;
        result.errorString = tr("Recording is not available.");
    }
    recordTimer->stop();
    m_services.alerts.present(this, result.alert());
    recordButton->setEnabled(true);
}

SleepCountdown &LiveFeedViewController::countdown()
{
    if (!d->countdown) {
        d->ownCountdown = std::make_unique<SleepCountdown>(m_services.notifications);
        d->countdown = d->ownCountdown.get();
    }
    return *d->countdown;
}

void LiveFeedViewController::sleepTimerSet(int minutes)
{
    SleepCountdown &c = countdown();
    // The pause is bound to the countdown itself so it still happens after
    // this screen is gone; the close is bound to this screen.
    SharedPlayer *player = &m_services.player;
    c.setPauseAction(&c, [player] { player->pause(); });
    c.setCloseAction(this, [this] {
        playerTimer->stop();
        siriWaveView->hide();
        playButton->setImageName(playImage);
        if (presentingViewController() && isAppeared())
            dismiss(true);
    });
    c.start(minutes);
    showSleepState();
}

void LiveFeedViewController::showSleepState()
{
    // The moon stays lit while a countdown runs, and says how long is left.
    SleepCountdown &c = countdown();
    if (!d->sleepStateWired) {
        d->sleepStateWired = true;
        connect(&c, &SleepCountdown::ticked, this, &LiveFeedViewController::showSleepState);
        connect(&c, &SleepCountdown::finished, this, &LiveFeedViewController::showSleepState);
        connect(&c, &SleepCountdown::stopped, this, &LiveFeedViewController::showSleepState);
    }
    if (c.isRunning()) {
        const int minutesLeft = (c.secondsRemaining + 59) / 60;
        const QString left = minutesLeft == 1 ? tr("Sleep timer: 1 minute left")
                                              : tr("Sleep timer: %1 minutes left").arg(minutesLeft);
        sleepButton->setTintColor(Palette::highlightOrange);
        sleepButton->setToolTip(left);
        sleepButton->setAccessibleDescription(left);
        sleepTimeLeftLabel->setText(tr("%1 min").arg(minutesLeft));
        sleepTimeLeftLabel->setToolTip(left);
        sleepTimeLeftLabel->setVisible(!sleepButton->isHidden());
    } else {
        sleepTimeLeftLabel->hide();
        sleepButton->setTintColor(Palette::standardGray);
        sleepButton->setToolTip(tr("Sleep timer"));
        sleepButton->setAccessibleDescription(tr("No sleep timer set"));
    }
}

void LiveFeedViewController::sleepTimerCancelled()
{
    showSleepState();
}

void LiveFeedViewController::sleepTimerTurnedOff()
{
    countdown().stop();
    showSleepState();
}

void LiveFeedViewController::decrementTimer()
{
    countdown().decrementTimer();
}

int LiveFeedViewController::secondsRemaining() const
{
    return d->countdown ? d->countdown->secondsRemaining : 1;
}
