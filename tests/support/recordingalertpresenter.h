#pragma once

#include "core/alertpresenter.h"

#include <QList>

// Keeps what was presented so tests can read it and press its buttons.
class RecordingAlertPresenter final : public AlertPresenter
{
public:
    void present(QWidget *over, const Alert &alert) override;

    const QList<Alert> &alerts() const { return m_alerts; }
    bool isEmpty() const { return m_alerts.isEmpty(); }
    const Alert &last() const { return m_alerts.constLast(); }
    // Presses the button titled `title` of the most recent alert (which
    // closes it); false if there is no such alert or button.
    bool press(const QString &title);
    void clear() { m_alerts.clear(); }

private:
    QList<Alert> m_alerts;
};
