/*
 * Keeps every presented alert in order. press() acts on the newest alert only: it runs the alert's
 * close callback once, then the handler of the matching button.
 */
#include "support/recordingalertpresenter.h"

void RecordingAlertPresenter::present(QWidget *, const Alert &alert)
{
    m_alerts.append(alert);
}

bool RecordingAlertPresenter::press(const QString &title)
{
    if (m_alerts.isEmpty())
        return false;
    for (const AlertAction &action : std::as_const(m_alerts.constLast().actions)) {
        if (action.title == title) {
            // The handler is copied before closed() runs, so it stays valid if that callback
            // presents another alert.
            auto handler = action.handler;
            // The exchange empties closed, so a second press cannot run it again.
            if (auto closed = std::exchange(m_alerts.last().closed, {}))
                closed();
            if (handler)
                handler();
            return true;
        }
    }
    return false;
}
