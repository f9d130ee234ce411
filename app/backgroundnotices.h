#pragma once

#include <QString>

#include <functional>

class DesktopNotifier;
class QUrl;

// What the app tells the desktop's notification area about things that
// happen while its window is not the active one: a recording saved, the
// sleep timer ending playback, a feed that could not be reconnected. With
// the window active the app's own alerts say it, so nothing is sent.
class BackgroundNotices
{
public:
    using WindowActive = std::function<bool()>;
    // Shows a folder in the desktop's file manager.
    using OpenFolder = std::function<void(const QUrl &folder)>;

    BackgroundNotices(DesktopNotifier &notifier, WindowActive windowActive, OpenFolder openFolder);

    // "Recording saved" with the file, and an "Open folder" action.
    void recordingSaved(const QString &filePath);
    // "Sleep timer ended".
    void sleepTimerEnded();
    // "Feed lost" naming the feed (or its stream when it has no title).
    void feedLost(const QString &feedTitle);

private:
    DesktopNotifier &m_notifier;
    WindowActive m_windowActive;
    OpenFolder m_openFolder;
};
