#pragma once

#include <QObject>

class QWidget;

// Tells when the app comes back to the user after being away: its window
// restored from minimised or shown again after being hidden, the screen
// unlocked (the session's screen saver ends) or the machine resumed from
// sleep. A mere focus change — another window clicked, a dialog closed — is
// not a return, so it is not reported.
class ForegroundWatcher : public QObject
{
    Q_OBJECT
public:
    explicit ForegroundWatcher(QWidget *window, QObject *parent = nullptr);

    // Listens to the session's screen saver and the system's sleep signals
    // where a bus offers them; without one only the window is watched.
    void watchSession();

Q_SIGNALS:
    void enteredForeground();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void screenSaverActiveChanged(bool active);
    void prepareForSleep(bool sleeping);

private:
    void leave();
    void comeBack();

    QWidget *m_window;
    bool m_away = false;
};
