/*
 * Sends desktop notifications through DesktopNotifier. Each method first asks the WindowActive
 * callback and sends nothing while the window is active.
 */
#include "app/backgroundnotices.h"

#include "platform/desktopnotifier.h"

#include <QFileInfo>
#include <QUrl>

BackgroundNotices::BackgroundNotices(DesktopNotifier &notifier, WindowActive windowActive, OpenFolder openFolder)
    : m_notifier(notifier)
    , m_windowActive(std::move(windowActive))
    , m_openFolder(std::move(openFolder))
{
}

void BackgroundNotices::recordingSaved(const QString &filePath)
{
    if (m_windowActive())
        return;
    DesktopNotification n;
    n.summary = QStringLiteral("Recording saved");
    n.body = filePath;
    n.actionLabel = QStringLiteral("Open folder");
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(filePath).absolutePath());
    // The lambda keeps its own copy of the open-folder callback and the URL. It does nothing when
    // that callback is empty.
    n.action = [open = m_openFolder, folder] {
        if (open)
            open(folder);
    };
    m_notifier.notify(n);
}

void BackgroundNotices::sleepTimerEnded()
{
    if (m_windowActive())
        return;
    // The last two fields stay empty, so this notice carries no action.
    m_notifier.notify({QStringLiteral("Sleep timer ended"), QStringLiteral("Playback is paused."), {}, {}});
}

void BackgroundNotices::feedLost(const QString &feedTitle)
{
    if (m_windowActive())
        return;
    m_notifier.notify({QStringLiteral("Feed lost"),
                       QStringLiteral("%1 could not be reconnected.").arg(feedTitle), {}, {}});
}
