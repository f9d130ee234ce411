#include "platform/urlopener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

bool DesktopUrlOpener::canOpen(const QUrl &url) const
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    // Other schemes need a registered handler; xdg-open knows, but asking it
    // would already open the link, so only web links count as openable.
    return false;
}

void DesktopUrlOpener::open(const QUrl &url, std::function<void(bool)> done)
{
    const bool opened = url.isValid() && QDesktopServices::openUrl(url);
    if (done)
        done(opened);
}

void DesktopUrlOpener::openNetworkSettings()
{
    // Fixed programs with fixed arguments: nothing from outside reaches here.
    struct Candidate { const char *program; const char *argument; };
    static const Candidate candidates[] = {
        {"gnome-control-center", "network"},
        {"systemsettings", "kcm_networkmanagement"},
        {"nm-connection-editor", nullptr},
    };
    for (const Candidate &c : candidates) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(c.program));
        if (path.isEmpty())
            continue;
        QStringList args;
        if (c.argument)
            args << QString::fromLatin1(c.argument);
        QProcess::startDetached(path, args);
        return;
    }
}
