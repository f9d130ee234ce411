/*
 * Runs the injected network probe and, on failure, presents one no-connection alert at a time. The
 * showing flag lives in a shared_ptr so the alert's close callback can clear it.
 */
#include "directory/connectivitycheck.h"

#include "core/alertpresenter.h"
#include "core/console.h"
#include "core/reachability.h"
#include "core/urlopener.h"

ConnectivityCheck::ConnectivityCheck(AlertPresenter &alerts, UrlOpener &opener, Probe probe)
    : m_alerts(alerts)
    , m_opener(opener)
    , m_probe(probe ? std::move(probe) : Probe(&Reachability::hasNetworkConnection))
{
}

bool ConnectivityCheck::run(QWidget *over, Actions actions) const
{
    return run(over, actions, {});
}

bool ConnectivityCheck::run(QWidget *over, Actions actions, const std::function<void()> &onSuccess) const
{
    // The probe is called on every run; no earlier result is kept.
    if (m_probe()) {
        Console::print(QStringLiteral("network connection available"));
        if (onSuccess)
            onSuccess();
        return true;
    }
    Console::print(QStringLiteral("Internet connection FAILED"));
    if (*m_alertShowing)
        return false;
    Alert alert = noConnectionAlert(actions);
    *m_alertShowing = true;
    // The lambda holds its own copy of the shared pointer, so closing the alert clears the flag
    // even if this check is gone by then.
    alert.closed = [showing = m_alertShowing] { *showing = false; };
    m_alerts.present(over, alert);
    return false;
}

Alert ConnectivityCheck::noConnectionAlert(Actions actions) const
{
    Alert alert;
    alert.title = QStringLiteral("No Internet Connection!!");
    alert.message = QStringLiteral("Make sure your device is connected to the internet.");
    if (actions == Actions::CancelAndSettings)
        alert.actions.append(AlertAction{QStringLiteral("Cancel"), AlertAction::Style::Cancel, {}});
    // Only the pointer is captured, so the opener must outlive any alert built here.
    UrlOpener *opener = &m_opener;
    alert.actions.append(AlertAction{QStringLiteral("Settings"), AlertAction::Style::Default,
                                     [opener] { opener->openNetworkSettings(); }});
    return alert;
}
