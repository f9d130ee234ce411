/*
 * Counts down to a deadline on a millisecond clock that can be injected. At zero it posts a
 * notification, runs the pause and close actions and emits finished. start fixes the deadline and
 * starts the one-second timer, whose timeouts call decrementTimer to recompute the seconds left
 * from the clock. stop turns the timer off without running any action.
 */
#include "sleep/sleepcountdown.h"

#include "core/notificationcenter.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>

SleepCountdown::SleepCountdown(NotificationCenter &notifications, QObject *parent, Clock clock)
    : QObject(parent)
    , m_notifications(notifications)
    , m_clock(std::move(clock))
{
    if (!m_clock) {
        // The timer is held by a shared_ptr so every copy of the lambda reads the same started
        // clock.
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        m_clock = [elapsed] { return elapsed->elapsed(); };
    }
    timer.setInterval(1000);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &SleepCountdown::decrementTimer);
}

void SleepCountdown::start(int minutes)
{
    m_minutes = minutes;
    secondsRemaining = minutes * 60;
    timer.stop();
    // The deadline is absolute, so late ticks cannot push the end back.
    m_deadline = m_clock() + qint64(secondsRemaining) * 1000;
    timer.start();
}

void SleepCountdown::stop()
{
    if (!timer.isActive())
        return;
    timer.stop();
    // stop sets the value back to 1, as at creation, so 0 keeps meaning that a countdown ended.
    secondsRemaining = 1;
    Q_EMIT stopped();
}

void SleepCountdown::setPauseAction(QObject *context, std::function<void()> action)
{
    m_pause = Action{context, std::move(action), context != nullptr};
}

void SleepCountdown::setCloseAction(QObject *context, std::function<void()> action)
{
    m_close = Action{context, std::move(action), context != nullptr};
}

void SleepCountdown::decrementTimer()
{
    if (!timer.isActive())
        return;
    const qint64 left = m_deadline - m_clock();
    // Rounded to the nearest second: a tick that arrives a little early for
    // the last second still ends the countdown on time.
    const int before = secondsRemaining;
    // Example: 1,450 ms left gives (1450 + 500) / 1000 = 1; 499 ms left gives 0 and finishes.
    // ticked fires only when the shown second changes.
    secondsRemaining = left <= 0 ? 0 : int((left + 500) / 1000);
    if (secondsRemaining == 0)
        finish();
    else if (secondsRemaining != before)
        Q_EMIT ticked();
}

void SleepCountdown::runAction(const Action &action)
{
    if (!action.run)
        return;
    // An action set with a context is skipped once that object is destroyed; an action set with a
    // null context is never bound, so it always runs.
    if (action.bound && !action.context)
        return;
    action.run();
}

void SleepCountdown::finish()
{
    // The notification is posted and the timer stopped before the actions run, and the pause runs
    // before the close.
    m_notifications.post(QStringLiteral("sleepNotification"));
    timer.stop();
    runAction(m_pause);
    runAction(m_close);
    Q_EMIT finished();
}
