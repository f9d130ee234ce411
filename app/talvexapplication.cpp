#include "app/talvexapplication.h"

#include "app/appdelegate.h"
#include "app/backgroundnotices.h"
#include "app/foregroundwatcher.h"
#include "app/mainwindow.h"
#include "core/applicationid.h"
#include "core/notificationcenter.h"
#include "directory/directorystatus.h"
#include "directory/endpoints.h"
#include "platform/dbusdesktopnotifier.h"
#include "platform/locationservice.h"
#include "platform/mprisnowplaying.h"
#include "platform/gststreambackend.h"
#include "platform/tilecache.h"
#include "platform/webpage.h"
#include "playback/notifications.h"
#include "playback/replaydeck.h"
#include "playback/sharedplayer.h"
#include "playback/streamsession.h"
#include "recording/mp3recorder.h"
#include "screens/favourites/favouritesviewcontroller.h"
#include "screens/feeds/feedsviewcontroller.h"
#include "screens/home/homeviewcontroller.h"
#include "screens/nowplaying/nowplayingbar.h"
#include "screens/settings/settingsviewcontroller.h"
#include "sleep/sleepcountdown.h"
#include "widgets/messagebanner.h"
#include "widgets/progresshud.h"
#include "widgets/viewcontroller.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace {

// The app's icon as a file a desktop panel can read (MPRIS art): the
// installed icon, else the bundled one copied once into the cache folder.
QUrl appIconFileUrl()
{
    const QString installed = QStandardPaths::locate(
        QStandardPaths::GenericDataLocation,
        QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(QLatin1String(ApplicationId::id)));
    if (!installed.isEmpty())
        return QUrl::fromLocalFile(installed);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return {};
    const QString copy = QDir(cache).filePath(QStringLiteral("talvex.svg"));
    if (!QFile::exists(copy) && !QFile::copy(QStringLiteral(":/icons/talvex.svg"), copy))
        return {};
    return QUrl::fromLocalFile(copy);
}

} // namespace

TalvexApplication::TalvexApplication(const AppConfig &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_preferences(SettingsPreferenceStore::defaultFilePath())
    , m_library(m_preferences)
    , m_backend(std::make_unique<GstStreamBackend>())
    , m_nowPlaying(MprisNowPlaying::create())
    , m_player(std::make_unique<SharedPlayer>(*m_backend, *m_nowPlaying))
    , m_connectivity(m_alerts, m_urls)
{
    // Launch: tab bar colours and the playback audio session, before any
    // screen exists.
    AppDelegate(m_audioSession).didFinishLaunching();

    Endpoints::configureShared(m_config);
    m_services.reset(new AppServices{m_config, m_http, Endpoints::shared(), m_library, *m_player,
                                     m_alerts, m_urls, m_audioSession,
                                     NotificationCenter::defaultCenter(), m_connectivity, m_review,
                                     m_storyboard, m_messages});

    // A favourite, recent or chosen place that could not be saved is said
    // until a later write succeeds.
    m_library.setWriteResultCallback([this](bool written) {
        if (written) {
            m_messages.clear(MessageCenter::Cause::DataNotWritable);
            return;
        }
        m_messages.show(MessageCenter::Cause::DataNotWritable,
                        QStringLiteral("Your favourites and recent feeds cannot be saved: %1 is not writable "
                                       "(or the disk is full). Changes made now are not kept.")
                            .arg(m_preferences.filePath()));
    });

    // The directory's failures that no alert covers reach the message area.
    m_directoryStatus = std::make_unique<DirectoryStatus>(
        m_messages, m_config.apiBaseUrl, AppConfig::defaultConfigFilePath(),
        [this] { m_services->notifications.post(kDirectoryRetryNotification); });
    m_http.setObserver([this](const QUrl &url, const HttpResponse &response) {
        m_directoryStatus->observe(url, response);
    });
    Tape::Limits tape;
    tape.maxDurationNs = qint64(m_config.replayMinutes) * 60 * 1'000'000'000;
    tape.maxBytes = qint64(m_config.replayMemoryMB) * 1024 * 1024;
    static_cast<GstStreamBackend &>(*m_backend).setTapeLimits(tape);
    // A start without any sound output fails (the stream alert says so) and
    // the message area says why until a start finds one.
    static_cast<GstStreamBackend &>(*m_backend).setOutputChangedCallback([this](bool available) {
        if (available) {
            m_messages.clear(MessageCenter::Cause::NoAudioOutput);
            return;
        }
        m_messages.show(MessageCenter::Cause::NoAudioOutput,
                        QStringLiteral("No sound output: no sound server (PulseAudio or PipeWire) or audio device "
                                       "was found, so feeds cannot play. Start one, then press play again."));
    });

    // The desktop's media controls show the shared player's own state, so
    // pauses made inside the app reach them too.
    m_nowPlaying->setPlaybackStateSource([this] { return m_player->playbackState(); });
    m_player->setStateChangedCallback([this] {
        m_nowPlaying->refreshPlaybackState();
        if (m_window)
            m_window->setNowPlayingTitle(m_player->isSharedPlayerPlaying() ? m_player->publishedTitle() : QString());
    });
    // What plays is described by the recent or favourite of its stream:
    // the media controls and the now-playing bar show its place and type.
    m_player->setFeedDescriber([this](const QUrl &url) { return m_library.feedWithStreamUrl(url); });
    m_nowPlaying->setArtUrl(appIconFileUrl());

    // The stream volume: remembered across launches (stored once the
    // slider rests), shown and set by the media controls too.
    m_player->setVolume(m_library.volume());
    m_volumeSave = new QTimer(this);
    m_volumeSave->setSingleShot(true);
    m_volumeSave->setInterval(400);
    connect(m_volumeSave, &QTimer::timeout, this, [this] { m_library.setVolume(m_player->volume()); });
    connect(m_player.get(), &SharedPlayer::volumeChanged, this, [this] {
        m_volumeSave->start();
        m_nowPlaying->refreshVolume();
    });
    m_nowPlaying->setVolumeAccess([this] { return m_player->effectiveVolume(); },
                                  [this](double volume) {
                                      m_player->setMuted(false);
                                      m_player->setVolume(volume);
                                  });

    // A feed that played and then could not be reconnected: said once, in
    // the window, and every list and the player screen show it stopped.
    m_player->setStreamLostCallback([this] {
        m_notices->feedLost(currentFeedTitle());
        m_services->notifications.post(Notifications::streamFailedNotification);
        if (m_streamLostAlertShowing)
            return;
        Alert alert = StreamSession::streamAlert();
        alert.closed = [this] { m_streamLostAlertShowing = false; };
        m_streamLostAlertShowing = true;
        m_alerts.present(m_window.get(), alert);
    });
    m_nowPlaying->setOpenUriHandler([this](const QUrl &url) { startFromMediaControls(url); });
    // The desktop's seeking moves within the feed's tape.
    MprisNowPlaying::SeekAccess seek;
    seek.position = [this]() -> std::optional<qlonglong> {
        const ReplayDeck::Status s = m_player->replay().status();
        if (!s.available)
            return std::nullopt;
        return (s.playheadNs - s.startNs) / 1000;
    };
    seek.seekBy = [this](qlonglong offsetUs) {
        const ReplayDeck::Status s = m_player->replay().status();
        m_player->replay().seekTo(s.playheadNs + offsetUs * 1000);
    };
    seek.seekTo = [this](qlonglong positionUs) {
        const ReplayDeck::Status s = m_player->replay().status();
        m_player->replay().seekTo(s.startNs + positionUs * 1000);
    };
    m_nowPlaying->setSeekAccess(std::move(seek));

    m_tileCache = std::make_unique<TileCache>(m_config.mapTileUrlTemplate);
    m_location = QtLocationService::fromEnvironment();

    m_window = std::make_unique<MainWindow>();
    m_window->setMessageArea(new MessageBanner(m_messages));
    connect(m_window.get(), &MainWindow::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    // The sleep countdown outlives the player screens: the user may leave
    // the player with the back button and the pause must still come.
    m_sleepCountdown = new SleepCountdown(m_services->notifications, m_window.get());
    m_sleepCountdown->setPauseAction(this, [this] { m_player->pause(); });

    m_storyboard.setServices(m_services.get());
    m_storyboard.setTileCache(m_tileCache.get());
    m_storyboard.setSleepCountdown(m_sleepCountdown);

    // While the window is not the active one, the desktop's notification
    // area says what the app's own alerts would.
    m_notifier = std::make_unique<DBusDesktopNotifier>(QDBusConnection::sessionBus());
    m_notices = std::make_unique<BackgroundNotices>(
        *m_notifier, [this] { return m_window && m_window->isActiveWindow(); },
        [](const QUrl &folder) { QDesktopServices::openUrl(folder); });
    m_storyboard.setRecorderFactory([this] {
        auto recorder = std::make_unique<Mp3Recorder>();
        connect(recorder.get(), &Mp3Recorder::recordingSaved, this,
                [this](const QString &path) { m_notices->recordingSaved(path); });
        return recorder;
    });
    m_services->notifications.addObserver(this, Notifications::sleepNotification,
                                          [this] { m_notices->sleepTimerEnded(); });

    // What plays, on every tab, right above the tab bar; it opens the player
    // over the current tab's screen.
    m_bar = new NowPlayingBar(*m_services, [this] {
        return qobject_cast<ViewController *>(m_window->tabs()->currentWidget());
    }, m_window.get());
    m_window->setNowPlayingBar(m_bar);

    // The home screen is built before the window first shows; the other
    // tabs follow after its first paint (show()).
    buildScreen(MainWindow::HomeTab);

    // Where the window is and which tab it shows are kept as they change
    // (once they rest, so a drag is one write) and when the app ends.
    m_windowSave = new QTimer(this);
    m_windowSave->setSingleShot(true);
    m_windowSave->setInterval(500);
    connect(m_windowSave, &QTimer::timeout, this, &TalvexApplication::saveWindow);
    connect(m_window.get(), &MainWindow::placementChanged, m_windowSave, qOverload<>(&QTimer::start));
    connect(m_window->tabs(), &QTabWidget::currentChanged, m_windowSave, qOverload<>(&QTimer::start));

    // Space plays or pauses the shared player from anywhere in the window.
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), m_window.get());
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, &TalvexApplication::togglePlayPause);
    // M mutes the stream, and again brings its volume back.
    auto *mute = new QShortcut(QKeySequence(Qt::Key_M), m_window.get());
    mute->setContext(Qt::WindowShortcut);
    connect(mute, &QShortcut::activated, this, [this] { m_player->setMuted(!m_player->isMuted()); });

    // The desktop's "will enter foreground": the window restored after being
    // minimised or hidden, the screen unlocked or the machine resumed. A
    // focus change (a dialog closed, another window clicked) is not one.
    auto *foreground = new ForegroundWatcher(m_window.get(), this);
    foreground->watchSession();
    connect(foreground, &ForegroundWatcher::enteredForeground, this,
            [this] { m_services->notifications.post(kWillEnterForegroundNotification); });
}

TalvexApplication::~TalvexApplication()
{
    saveWindow();
    // A volume chosen just before quitting is still kept.
    if (m_volumeSave->isActive())
        m_library.setVolume(m_player->volume());
    // Screens first, then the players and audio objects, so nothing plays or
    // captures while the sound server connection goes away.
    m_mediaControlsSession.reset();
    m_window.reset();
    m_player.reset();
    m_nowPlaying.reset();
    m_backend.reset();
}

void TalvexApplication::show()
{
    // The window opens as it was left, on a screen there is now; the tab it
    // showed is built before the first paint, as Home is.
    const WindowMemory::State kept = m_windowMemory.load();
    if (kept.geometry) {
        QList<QRect> screens;
        for (const QScreen *screen : QGuiApplication::screens())
            screens.append(screen->availableGeometry());
        const QScreen *primary = QGuiApplication::primaryScreen();
        if (primary)
            m_window->setGeometry(WindowMemory::place(*kept.geometry, screens, primary->availableGeometry()));
    }
    buildScreen(kept.tab);
    m_window->tabs()->setCurrentIndex(kept.tab);

    // The other screens are built once the first one has been painted, or
    // as soon as the user reaches for the tab bar, whichever comes first.
    if (!m_otherScreensBuilt) {
        m_window->installEventFilter(this);
        m_window->tabs()->tabBar()->installEventFilter(this);
        // A window that is never painted (started minimised, say) still
        // gets them.
        QTimer::singleShot(1000, this, &TalvexApplication::buildOtherScreens);
    }
    if (kept.maximized)
        m_window->showMaximized();
    else
        m_window->show();
    m_windowShown = true;
}

void TalvexApplication::raiseWindow()
{
    m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TalvexApplication::saveWindow()
{
    m_windowSave->stop();
    if (!m_windowShown || !m_window)
        return;
    const bool maximized = m_window->isMaximized();
    const QRect geometry = maximized ? m_window->normalGeometry() : m_window->geometry();
    WindowMemory::State state;
    if (geometry.isValid())
        state.geometry = geometry;
    state.maximized = maximized;
    state.tab = m_window->tabs()->currentIndex();
    m_windowMemory.save(state);
}

bool TalvexApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (m_otherScreensBuilt)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint:
        // Queued: the first frame is finished before the screens are made.
        if (watched == m_window.get())
            QMetaObject::invokeMethod(this, &TalvexApplication::buildOtherScreens, Qt::QueuedConnection);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        buildOtherScreens();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TalvexApplication::buildOtherScreens()
{
    if (m_otherScreensBuilt)
        return;
    m_otherScreensBuilt = true;
    m_window->removeEventFilter(this);
    m_window->tabs()->tabBar()->removeEventFilter(this);
    for (int tab = 0; tab < WindowMemory::tabCount; ++tab)
        buildScreen(tab);
    // The stream engine's start-up, while the user reads the first screen.
    QTimer::singleShot(0, this, [] { GstStreamBackend::warmUp(); });
}

void TalvexApplication::buildScreen(int tab)
{
    if (tab < 0 || tab >= WindowMemory::tabCount || m_builtScreens[tab])
        return;
    m_builtScreens[tab] = true;
    QWidget *screen = nullptr;
    switch (MainWindow::Tab(tab)) {
    case MainWindow::HomeTab:
        screen = new HomeViewController(*m_services);
        break;
    case MainWindow::FeedsTab:
        screen = new FeedsViewController(*m_services, *m_location);
        break;
    case MainWindow::FavouritesTab:
        screen = new FavouritesViewController(*m_services);
        break;
    case MainWindow::SettingsTab:
        // The browser engine is loaded only when the first web page opens.
        screen = new SettingsViewController(*m_services, [](QWidget *parent) -> WebPage * {
            static const WebPageFactory factory = loadWebEngineFactory();
            return factory ? factory(parent) : nullptr;
        });
        break;
    }
    m_window->setPage(MainWindow::Tab(tab), screen);
}

void TalvexApplication::startFromMediaControls(const QUrl &url)
{
    // Every list forgets which of its rows plays, as when any screen starts
    // a feed: the home screen and the feeds screen reset on "playAtFavourite",
    // the favourites screen on "playAtHome".
    m_services->notifications.post(Notifications::playAtHome);
    m_services->notifications.post(Notifications::playAtFavourite);
    if (!m_mediaControlsSession)
        m_mediaControlsSession = std::make_unique<StreamSession>(*m_player, m_alerts, m_window.get(),
                                                                 std::make_unique<ProgressHud>());
    m_mediaControlsSession->channelNameToShow = url.toString();
    m_mediaControlsSession->startStream(url.toString());
}

QString TalvexApplication::currentFeedTitle() const
{
    const std::optional<FeedRecord> feed = m_player->currentFeed();
    return feed ? feed->liveFeedName.value_or(m_player->currentUrl().toString()) : QString();
}

void TalvexApplication::togglePlayPause()
{
    if (m_player->isSharedPlayerPlaying())
        m_player->pause();
    else if (m_player->sharedPlayer())
        m_player->play();
}
