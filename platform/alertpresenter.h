#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// A centred alert with a title, a message and buttons. Every action closes
// the alert and then runs its handler (if any).
struct AlertAction
{
    enum class Style { Default, Cancel, Destructive };
    QString title;
    Style style = Style::Default;
    std::function<void()> handler;
};

struct Alert
{
    QString title;
    QString message;
    QList<AlertAction> actions;
    // Runs once when the alert leaves the screen, however it was closed
    // (a button, Escape, its window going away), before any button handler.
    std::function<void()> closed;
};

class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;
    // Shows `alert` over `over`'s window without blocking the caller.
    virtual void present(QWidget *over, const Alert &alert) = 0;
};

// The real one: an in-window dialog (objectName "alert", buttons named by
// their titles) that stays inside the main window.
class DialogAlertPresenter final : public AlertPresenter
{
public:
    void present(QWidget *over, const Alert &alert) override;
};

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
