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
    // Why, in plain words, on a line of its own under the message (the
    // stream alert's "The feed's server refused the connection…"); empty
    // when there is no cause to name. Last, so that the fields above keep
    // their order for brace initialisation.
    QString detail;
    // The action Return presses (its index in `actions`): -1 is the first
    // of Default style, else the Cancel one. An alert that reports something
    // done ("Clip Saved") makes its "OK" the one, so Return never opens
    // anything.
    int preferredAction = -1;

    // The action Return presses, as described above; -1 when there is none.
    int defaultActionIndex() const
    {
        if (preferredAction >= 0 && preferredAction < actions.size())
            return preferredAction;
        for (const AlertAction::Style style : {AlertAction::Style::Default, AlertAction::Style::Cancel}) {
            for (qsizetype i = 0; i < actions.size(); ++i) {
                if (actions[i].style == style)
                    return int(i);
            }
        }
        return -1;
    }
};

class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;
    // Shows `alert` over `over`'s window without blocking the caller.
    virtual void present(QWidget *over, const Alert &alert) = 0;
};
