#pragma once

#include <QString>

class AlertPresenter;
class AudioSession;
class ConnectivityCheck;
class Endpoints;
class HttpClient;
class LibraryStore;
class MessageCenter;
class NotificationCenter;
class ReviewRequester;
class SharedPlayer;
class Storyboard;
class UrlOpener;
struct AppConfig;

// Everything a screen may talk to besides its own views, handed to every
// screen by the composition root (TalvexApplication) or by a test fixture.
// All references are non-owning; the owner outlives every screen.
struct AppServices
{
    const AppConfig &config;
    HttpClient &http;
    const Endpoints &endpoints;
    LibraryStore &library;
    SharedPlayer &player;
    AlertPresenter &alerts;
    UrlOpener &urls;
    AudioSession &audioSession;
    NotificationCenter &notifications;
    ConnectivityCheck &connectivity;
    ReviewRequester &review;
    // Creates the screens other screens present ("LiveFeedViewController",
    // "SleepTimerViewController").
    Storyboard &storyboard;
    // The window's message area (problems no alert covers).
    MessageCenter &messages;
};

// Posted on the notification centre when the app comes back to the front
// after having been hidden or inactive (the desktop's "will enter
// foreground").
inline const QString kWillEnterForegroundNotification = QStringLiteral("UIApplicationWillEnterForegroundNotification");

// Posted when the user asks to try the directory again (the message area's
// "Retry"): screens repeat the requests that failed.
inline const QString kDirectoryRetryNotification = QStringLiteral("directoryRetryNotification");
