#pragma once

#include "platform/progressoverlay.h"
#include "platform/streamplayeritem.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
struct Alert;
class QWidget;
class SharedPlayer;
class StreamPlayer;

// The stream-start machinery every playing screen owns one of: starts a
// feed's stream on the shared player, watches the new item's status, plays
// it when ready, publishes it as now playing, and raises the stream alert
// when it cannot start. The screen fills in its own steps through the hooks.
class StreamSession final : public KeyValueObserver
{
public:
    // `view` is the screen: `hud` (the screen's overlay) and the alert are
    // shown over it.
    StreamSession(SharedPlayer &shared, AlertPresenter &alerts, QWidget *view,
                  std::unique_ptr<ProgressOverlay> hud);
    ~StreamSession() override;
    StreamSession(const StreamSession &) = delete;
    StreamSession &operator=(const StreamSession &) = delete;

    // Shows the overlay and, when `urlText` is a URL (strict syntax, with a
    // scheme and a host), replaces the shared player with a player of a new
    // item for it and watches that item's status. Does not play by itself.
    // Text that is no URL leaves the overlay up and starts nothing.
    void startStream(const QString &urlText);

    // The status observation; registered by startStream, removed by itself
    // once the status is ready (with a title and item), failed or unknown.
    void observeValue(const QString &keyPath, StreamPlayerItem *object,
                      const KeyValueChange &change, void *context) override;

    // The item this screen started last; nullptr before the first start.
    std::shared_ptr<StreamPlayerItem> playerItem() const { return m_playerItem; }
    // The token of this screen's status observation.
    void *playerItemContext() { return &m_playerItemContext; }
    const QStringList &requiredAssetKeys() const { return m_requiredAssetKeys; }
    ProgressOverlay &hud() const { return *m_hud; }

    // The title published as now playing when the stream is ready; without
    // it the stream plays but nothing is published and the overlay stays.
    std::optional<QString> channelNameToShow;

    // The screen's own steps. Ready: after play and publishing. Unknown: the
    // alert's "OK" after a start that ended neither ready nor failed.
    // Failed: right after the failure alert is presented.
    std::function<void()> streamReadyHook;
    std::function<void()> streamUnknownHook;
    std::function<void()> streamFailedHook;
    // When set, a start that fails or ends neither ready nor failed calls it
    // with the cause in plain words instead of raising the stream alert (a
    // dialog that tries a stream says why itself); the hooks above do not run.
    std::function<void(const QString &cause)> failureReporter;

    // Why `player` cannot play, in plain words: from the kind of failure
    // where the engine tells it, else from its own words. Empty while it is
    // fine (or there is none).
    static QString failureCause(const StreamPlayer *player);

    // "Error!" / "something went wrong! Try Again!" with one "OK" running
    // `onOk`: the alert of a stream that cannot play.
    static Alert streamAlert(std::function<void()> onOk = {});

private:
    void stopObserving(StreamPlayerItem *item, void *context);
    void presentStreamAlert(std::function<void()> onOk);

    SharedPlayer &m_shared;
    AlertPresenter &m_alerts;
    // The screen that owns this session, so it outlives it.
    QWidget *m_view;
    std::unique_ptr<ProgressOverlay> m_hud;
    std::shared_ptr<StreamPlayerItem> m_playerItem;
    int m_playerItemContext = 0;
    const QStringList m_requiredAssetKeys;
    // Items this session still observes, so none is left pointing at it.
    QList<std::weak_ptr<StreamPlayerItem>> m_observed;
    // Lets a pending alert's button know whether the session still exists.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
