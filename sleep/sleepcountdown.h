#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class NotificationCenter;

// The sleep countdown: once set, it pauses the shared player and closes the
// player screen when the time is up. It must outlive the player screen (the
// user may leave that screen with the back button and the pause must still
// come), so the composition root creates one and keeps it alive, e.g. as a
// child of the main window, and hands a reference to each player screen.
//
// A one-second timer drives it, but the time left is always read from the
// clock, so late or missing ticks (a busy main thread, a suspended machine)
// never stretch the countdown.
class SleepCountdown : public QObject
{
    Q_OBJECT
public:
    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;

    explicit SleepCountdown(NotificationCenter &notifications, QObject *parent = nullptr,
                            Clock clock = {});

    // Seconds left; 1 at creation, 0 once the countdown has ended.
    int secondsRemaining = 1;
    // The repeating one-second timer; active while a countdown runs.
    QTimer timer;

    // Starts the countdown from `minutes` (restarting a running one).
    void start(int minutes);
    bool isRunning() const { return timer.isActive(); }
    // Stops a running countdown without pausing anything ("Off").
    void stop();
    // The duration of the countdown started last, in minutes.
    int minutes() const { return m_minutes; }

    // What happens at zero besides the "sleepNotification" post. Each action
    // is bound to `context` and skipped once that object is gone, so the
    // player screen's close action is dropped when the screen is closed,
    // while the pause (bound to something long-lived) still happens.
    void setPauseAction(QObject *context, std::function<void()> action);
    void setCloseAction(QObject *context, std::function<void()> action);

    // The timer's target: recomputes the seconds left from the clock and
    // ends the countdown when none are left.
    void decrementTimer();

Q_SIGNALS:
    void finished();
    // A running countdown was turned off.
    void stopped();
    // secondsRemaining changed while the countdown runs on.
    void ticked();

private:
    int m_minutes = 0;
    struct Action
    {
        QPointer<QObject> context;
        std::function<void()> run;
        bool bound = false;
    };
    void finish();
    static void runAction(const Action &action);

    NotificationCenter &m_notifications;
    Clock m_clock;
    qint64 m_deadline = 0;
    Action m_pause;
    Action m_close;
};
