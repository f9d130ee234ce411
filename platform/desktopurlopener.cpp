#include "platform/desktopurlopener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

bool DesktopUrlOpener::canOpen(const QUrl &url) const
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    // Other schemes (a messenger's app link) open only when the desktop has
    // a handler registered for them. The scheme is checked to be a plain
    // scheme name before it is handed to xdg-mime as one argument.
    static const QRegularExpression plainScheme(QStringLiteral("^[a-z][a-z0-9+.-]{0,31}$"));
    if (!plainScheme.match(scheme).hasMatch())
        return false;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return false;
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                          QStringLiteral("x-scheme-handler/") + scheme});
    if (!query.waitForFinished(2000)) {
        query.kill();
        query.waitForFinished(500);
        return false;
    }
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

void DesktopUrlOpener::open(const QUrl &url, std::function<void(bool)> done)
{
    // xdg-open "succeeds" for any scheme, so ask first whether anything
    // handles it.
    const bool opened = canOpen(url) && QDesktopServices::openUrl(url);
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
