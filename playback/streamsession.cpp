/*
 * Starts a stream for one screen and follows it until it plays or fails. startStream checks the
 * address, shows the progress overlay, makes a player item, watches its status and hands it to the
 * shared player. observeValue then acts on the status: ready plays, publishes now playing, enables
 * remote commands and stops watching; failed or unknown stops watching, pauses the shared player,
 * and either passes a plain cause to failureReporter or shows an alert. Watched items are kept as
 * weak pointers so the destructor can remove whatever is still registered.
 */
#include "playback/streamsession.h"

#include "core/alertpresenter.h"
#include "core/console.h"
#include "core/logging.h"
#include "core/streamfailure.h"
#include "platform/progressoverlay.h"
#include "platform/streamplayer.h"
#include "playback/sharedplayer.h"

#include <QMetaType>
#include <QUrl>

namespace {

// The same key is used to add, remove and check the observation, so all three must agree.
const QString statusKeyPath = QStringLiteral("status");

// A change's value counts only when it is a number; anything else (or no
// value at all) reads as unknown.
int statusFrom(const QVariant &value)
{
    // A string such as "2", or an empty variant, reads as Unknown and so takes the unknown branch
    // of observeValue, which stops watching and reports a failure.
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toInt();
    default:
        return StreamPlayerItem::Unknown;
    }
}

bool isStreamUrl(const QUrl &url)
{
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

} // namespace

// The asset keys are given to every item this session creates.
StreamSession::StreamSession(SharedPlayer &shared, AlertPresenter &alerts, QWidget *view,
                             std::unique_ptr<ProgressOverlay> hud)
    : m_shared(shared)
    , m_alerts(alerts)
    , m_view(view)
    , m_hud(std::move(hud))
    , m_requiredAssetKeys{QStringLiteral("playable"), QStringLiteral("hasProtectedContent")}
{
}

StreamSession::~StreamSession()
{
    for (const auto &weak : std::as_const(m_observed)) {
        if (const auto item = weak.lock()) {
            // Removes repeatedly until removeObserver reports nothing left; items already
            // destroyed are skipped by the lock.
            while (item->removeObserver(this, statusKeyPath, &m_playerItemContext)) {
            }
        }
    }
}

void StreamSession::startStream(const QString &urlText)
{
    const QUrl url(urlText, QUrl::StrictMode);
    if (!isStreamUrl(url)) {
        // Nothing will load: the listener is told at once instead of
        // watching the overlay for ever. What already plays plays on.
        qCDebug(lcPlayback) << "not a stream URL:" << urlText;
        Alert alert = streamAlert();
        alert.detail = QStringLiteral("This feed's address is not a usable web address.");
        m_alerts.present(m_view, alert);
        return;
    }
    m_hud->show(m_view);

    // Each start makes a new item, and m_playerItem follows only the newest, while older items may
    // still be watched and report.
    auto item = std::make_shared<StreamPlayerItem>(url, m_requiredAssetKeys);
    m_playerItem = item;
    item->addObserver(this, statusKeyPath, &m_playerItemContext);
    // Expired entries are dropped first, so the list does not grow by one on every start.
    m_observed.removeIf([](const std::weak_ptr<StreamPlayerItem> &w) { return w.expired(); });
    m_observed.append(item);
    // The title is what currentFeed shows for this stream until a title is published, so a start
    // that fails is still named.
    m_shared.replace(item, channelNameToShow.value_or(QString()));
}

void StreamSession::observeValue(const QString &keyPath, StreamPlayerItem *object,
                                 const KeyValueChange &change, void *context)
{
    if (context != &m_playerItemContext) {
        // Not one of ours: nothing here handles it.
        qCDebug(lcPlayback) << "ignoring a change of" << keyPath << "with a foreign token";
        return;
    }
    if (keyPath != statusKeyPath)
        return;

    const int status = statusFrom(change.newValue);
    switch (status) {
    case StreamPlayerItem::ReadyToPlay: {
        Console::print(QStringLiteral("readyToPlay ") + QString::number(status));
        if (StreamPlayer *player = m_shared.sharedPlayer()) {
            player->setAutomaticallyWaitsToMinimizeStalling(false);
            player->play();
        }
        // With no name or no item nothing is published and the item stays watched, so a later
        // status change still arrives here.
        if (!channelNameToShow || !m_playerItem)
            return; // the overlay and the observation stay
        m_shared.publishNowPlaying(*channelNameToShow, *m_playerItem);
        m_shared.enableRemoteCommands();
        if (StreamPlayer *player = m_shared.sharedPlayer()) {
            // A rate above 0 with no error means sound flows; the overlay then goes a second
            // later.
            const bool flowing = player->rate() != 0.0 && !player->error();
            if (flowing)
                m_hud->dismissAfter(1000);
            else
                player->play(); // once more: a rate of 0 or an error
        }
        if (streamReadyHook)
            streamReadyHook();
        // Watching ends once ready; later failures of a stream that played are reported by the
        // shared player's own item watch.
        stopObserving(object, context);
        break;
    }
    case StreamPlayerItem::Failed: {
        stopObserving(object, context);
        m_hud->dismiss();
        // Pausing clears the shared player's wish to play, so rows stop showing this feed as
        // playing.
        m_shared.pause();
        if (failureReporter) {
            // A reporter takes the place of both the alert and streamFailedHook.
            failureReporter(failureCause(m_shared.sharedPlayer()));
            break;
        }
        // The handler holds the shared player, not this session, and acts on whatever player is
        // current when OK is pressed.
        SharedPlayer *shared = &m_shared;
        presentStreamAlert([shared] {
            Console::print(QStringLiteral("commented top100reload"));
            if (StreamPlayer *player = shared->sharedPlayer())
                player->seekToZero();
        });
        if (streamFailedHook)
            streamFailedHook();
        break;
    }
    case StreamPlayerItem::Unknown: {
        stopObserving(object, context);
        Console::print(QStringLiteral("failed ") + QString::number(status));
        m_hud->dismiss();
        m_shared.pause();
        if (failureReporter) {
            failureReporter(failureCause(m_shared.sharedPlayer()));
            break;
        }
        // The handler may run after the session is gone; the expired weak pointer tells it to skip
        // the hook.
        const std::weak_ptr<int> alive = m_lifetime;
        presentStreamAlert([this, alive] {
            if (!alive.expired() && streamUnknownHook)
                streamUnknownHook();
        });
        break;
    }
    default:
        break;
    }
}

void StreamSession::stopObserving(StreamPlayerItem *item, void *context)
{
    // The item that reported, not necessarily the last one started: an
    // older item may still report after a newer start.
    if (item)
        item->removeObserver(this, statusKeyPath, context);
}

Alert StreamSession::streamAlert(std::function<void()> onOk)
{
    Alert alert;
    alert.title = QStringLiteral("Error!");
    alert.message = QStringLiteral("something went wrong! Try Again!");
    alert.actions.append({QStringLiteral("OK"), AlertAction::Style::Default, std::move(onOk)});
    return alert;
}

// Empty when there is no player or no error; the known failure kinds map to their plain causes,
// and None or Other fall back to the error itself.
QString StreamSession::failureCause(const StreamPlayer *player)
{
    if (!player || !player->error())
        return {};
    using F = StreamPlayer::Failure;
    using K = StreamFailure::Kind;
    switch (player->failure()) {
    case F::ConnectionRefused: return StreamFailure::plainCause(K::ConnectionRefused);
    case F::NotFound: return StreamFailure::plainCause(K::NotFound);
    case F::NotAudio: return StreamFailure::plainCause(K::NotAudio);
    case F::NoSoundOutput: return StreamFailure::plainCause(K::NoSoundOutput);
    case F::ServerClosed: return StreamFailure::plainCause(K::ServerClosed);
    case F::None:
    case F::Other: break;
    }
    return StreamFailure::plainCause(*player->error());
}

void StreamSession::presentStreamAlert(std::function<void()> onOk)
{
    Alert alert = streamAlert(std::move(onOk));
    // The cause the engine reported, in plain words, under the alert's text.
    alert.detail = failureCause(m_shared.sharedPlayer());
    m_alerts.present(m_view, alert);
}
