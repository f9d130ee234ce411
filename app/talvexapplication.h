#pragma once

#include "app/windowmemory.h"
#include "core/alertpresenter.h"
#include "core/appconfig.h"
#include "core/httpclient.h"
#include "core/messagecenter.h"
#include "core/preferencestore.h"
#include "core/reviewrequester.h"
#include "core/urlopener.h"
#include "directory/connectivitycheck.h"
#include "library/librarystore.h"
#include "platform/audiosession.h"
#include "platform/desktopurlopener.h"
#include "screens/common/appservices.h"
#include "screens/storyboard.h"
#include "widgets/alertdialog.h"

#include <QObject>

#include <memory>

class BackgroundNotices;
class DBusDesktopNotifier;
class DirectoryStatus;
class LocationService;
class MainWindow;
class MprisNowPlaying;
class NowPlayingBar;
class QTimer;
class SharedPlayer;
class SleepCountdown;
class StreamBackend;
class StreamSession;
class TileCache;

// The composition root: creates every long-lived object of the app once, in
// order, wires them together and hands them to the screens. Nothing else in
// the app reaches for globals; tests build their own graph instead.
class TalvexApplication : public QObject
{
    Q_OBJECT
public:
    explicit TalvexApplication(const AppConfig &config, QObject *parent = nullptr);
    ~TalvexApplication() override;

    MainWindow &window() const { return *m_window; }
    const AppServices &services() const { return *m_services; }
    SharedPlayer &player() const { return *m_player; }
    NowPlayingBar &nowPlayingBar() const { return *m_bar; }

    // Shows the main window where it was left, with the tab it showed
    // (the home screen the first time).
    void show();
    // Brings the window to the front, out of the dock or taskbar if it was
    // minimised (Talvex was started again).
    void raiseWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The screens of the tabs other than the one shown first: built after
    // the window's first paint (or its first tab bar input), once, so the
    // first screen shows sooner.
    void buildOtherScreens();
    // Puts tab `tab`'s screen in place, unless it is there already.
    void buildScreen(int tab);
    // The window's place, size and tab as they are now, kept for the next
    // start.
    void saveWindow();
    void startFromMediaControls(const QUrl &url);
    void togglePlayPause();
    // The feed the shared player has loaded, for messages: its title, else
    // its stream.
    QString currentFeedTitle() const;

    AppConfig m_config;
    MessageCenter m_messages;
    SettingsPreferenceStore m_preferences;
    WindowMemory m_windowMemory{m_preferences};
    LibraryStore m_library;
    HttpClient m_http;
    std::unique_ptr<StreamBackend> m_backend;
    std::unique_ptr<MprisNowPlaying> m_nowPlaying;
    std::unique_ptr<SharedPlayer> m_player;
    DialogAlertPresenter m_alerts;
    DesktopUrlOpener m_urls;
    LinuxAudioSession m_audioSession;
    ConnectivityCheck m_connectivity;
    LoggingReviewRequester m_review;
    Storyboard m_storyboard;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<DirectoryStatus> m_directoryStatus;
    std::unique_ptr<TileCache> m_tileCache;
    std::unique_ptr<LocationService> m_location;
    std::unique_ptr<MainWindow> m_window;
    SleepCountdown *m_sleepCountdown = nullptr; // child of the window
    std::unique_ptr<StreamSession> m_mediaControlsSession;
    std::unique_ptr<DBusDesktopNotifier> m_notifier;
    std::unique_ptr<BackgroundNotices> m_notices;
    NowPlayingBar *m_bar = nullptr; // child of the window
    QTimer *m_volumeSave = nullptr;
    QTimer *m_windowSave = nullptr;
    bool m_builtScreens[WindowMemory::tabCount] = {};
    bool m_windowShown = false;
    bool m_otherScreensBuilt = false;
    bool m_streamLostAlertShowing = false;
};
