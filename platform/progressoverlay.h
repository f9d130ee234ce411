#pragma once

#include <QString>

class QWidget;

// The busy overlay a screen shows while a list request or a stream start is
// pending. ProgressHud is the real one.
class ProgressOverlay
{
public:
    virtual ~ProgressOverlay() = default;

    // Shows the overlay centred over `view` (moving it there if it was shown
    // elsewhere) and cancels a pending delayed dismissal.
    virtual void show(QWidget *view) = 0;
    virtual void dismiss() = 0;
    // Dismisses after `milliseconds` unless shown again before that.
    virtual void dismissAfter(int milliseconds) = 0;
    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;
    virtual bool isVisible() const = 0;
};
