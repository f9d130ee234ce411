#pragma once

#include <functional>
#include <memory>

class AlertPresenter;
class QWidget;
class UrlOpener;
struct Alert;

// The quick local network test the screens run before asking the directory
// for data: prints whether the machine has a network path and, when it has
// none, shows the "No Internet Connection!!" alert whose "Settings" button
// opens the desktop's network settings.
class ConnectivityCheck
{
public:
    using Probe = std::function<bool()>;

    enum class Actions {
        SettingsOnly,      // most screens
        CancelAndSettings, // the browse levels: "Cancel" before "Settings"
    };

    // Without a probe the real Reachability test is used.
    ConnectivityCheck(AlertPresenter &alerts, UrlOpener &opener, Probe probe = {});

    // True when connected ("network connection available"); otherwise prints
    // "Internet connection FAILED", presents the alert over `over` unless
    // this check's alert is still on screen (one at a time, however many
    // screens ask), and returns false. Nothing is retried later.
    bool run(QWidget *over, Actions actions = Actions::SettingsOnly) const;
    // As above, then runs `onSuccess` when connected.
    bool run(QWidget *over, Actions actions, const std::function<void()> &onSuccess) const;

    // The alert itself, for screens that need to show it on their own.
    Alert noConnectionAlert(Actions actions) const;

private:
    AlertPresenter &m_alerts;
    UrlOpener &m_opener;
    Probe m_probe;
    std::shared_ptr<bool> m_alertShowing = std::make_shared<bool>(false);
};
