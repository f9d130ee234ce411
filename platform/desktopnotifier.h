#pragma once

#include <QString>

#include <functional>

// One message for the desktop's notification area, with at most one action
// button.
struct DesktopNotification
{
    QString summary;
    QString body;
    // The button's label and what it does; no button when the label is empty.
    QString actionLabel;
    std::function<void()> action;
};

// The desktop's notification area (freedesktop Notifications). Sending is
// fire-and-forget: without a notification server nothing is shown and
// nothing is said.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(const DesktopNotification &notification) = 0;
};
