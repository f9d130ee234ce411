/*
 * Turns window events and session and system bus signals into one enteredForeground signal through
 * a single away flag. Every way of leaving sets the flag, and a return emits only when the flag
 * was set. A return with no leave before it, or a second return, stays silent. The constructor
 * watches the window at once; watchSession must be called separately to hear the screen saver and
 * sleep signals.
 */
#include "app/foregroundwatcher.h"

#include <QDBusConnection>
#include <QEvent>
#include <QWidget>

ForegroundWatcher::ForegroundWatcher(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    // window must be non-null, because it is dereferenced here.
    m_window->installEventFilter(this);
}

void ForegroundWatcher::watchSession()
{
    // The freedesktop name is what KDE, Xfce and GNOME's compatibility layer
    // announce; GNOME's own name is heard as well.
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        // An empty service name accepts the signal from any sender on this path and interface.
        session.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                        SLOT(screenSaverActiveChanged(bool)));
        session.connect(QString(), QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                        QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActiveChanged(bool)));
    }
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        // PrepareForSleep carries true just before suspend and false after resume, which
        // prepareForSleep maps to leaving and coming back.
        system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(prepareForSleep(bool)));
    }
}

bool ForegroundWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
            // A state change that leaves the window minimised counts as leaving. Any other state
            // change, such as a restore or a maximise, counts as coming back.
            if (m_window->windowState() & Qt::WindowMinimized)
                leave();
            else
                comeBack();
            break;
        case QEvent::Hide:
            leave();
            break;
        case QEvent::Show:
            // Showing a window that is still minimised is not a return; the later restore is.
            if (!(m_window->windowState() & Qt::WindowMinimized))
                comeBack();
            break;
        default:
            break;
        }
    }
    // The base call returns false, so every event still reaches the window.
    return QObject::eventFilter(watched, event);
}

void ForegroundWatcher::screenSaverActiveChanged(bool active)
{
    if (active)
        leave();
    else
        comeBack();
}

void ForegroundWatcher::prepareForSleep(bool sleeping)
{
    if (sleeping)
        leave();
    else
        comeBack();
}

void ForegroundWatcher::leave()
{
    m_away = true;
}

void ForegroundWatcher::comeBack()
{
    // A second return without a leave in between emits nothing.
    if (!m_away)
        return;
    m_away = false;
    Q_EMIT enteredForeground();
}
