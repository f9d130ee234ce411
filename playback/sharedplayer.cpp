#include "playback/sharedplayer.h"

#include "platform/nowplaying.h"
#include "platform/streambackend.h"
#include "platform/streamplayer.h"
#include "platform/streamplayeritem.h"
#include "playback/replaydeck.h"

// Watches the current item's status so that a stream failing while it
// plays is noticed even though no screen is waiting for it any more.
class SharedPlayer::ItemWatch final : public KeyValueObserver
{
public:
    ItemWatch(SharedPlayer &owner, std::shared_ptr<StreamPlayerItem> item)
        : m_owner(owner)
        , m_item(std::move(item))
        , m_played(m_item->status() == StreamPlayerItem::ReadyToPlay)
        , m_status(m_item->status())
    {
        m_item->addObserver(this, QStringLiteral("status"), &m_token);
    }
    ~ItemWatch() override { m_item->removeObserver(this, QStringLiteral("status"), &m_token); }

    void observeValue(const QString &, StreamPlayerItem *, const KeyValueChange &change, void *context) override
    {
        if (context != &m_token)
            return;
        const int status = change.newValue.toInt();
        if (status == m_status)
            return; // told once
        m_status = status;
        // The owner may replace the player (and this watch) from the
        // callbacks; nothing of `this` is used after them.
        SharedPlayer &owner = m_owner;
        if (status == StreamPlayerItem::ReadyToPlay) {
            m_played = true;
            owner.notifyStateChanged();
        } else if (status == StreamPlayerItem::Failed) {
            const bool lost = m_played;
            m_played = false; // reported once
            owner.m_wantsPlay = false;
            owner.notifyStateChanged();
            if (lost && owner.m_streamLost)
                owner.m_streamLost();
        }
    }

private:
    SharedPlayer &m_owner;
    std::shared_ptr<StreamPlayerItem> m_item;
    int m_token = 0;
    bool m_played;
    int m_status;
};

SharedPlayer::SharedPlayer(StreamBackend &backend, NowPlaying &nowPlaying)
    : m_backend(backend)
    , m_nowPlaying(nowPlaying)
    , m_replay(std::make_unique<ReplayDeck>(*this))
{
}

SharedPlayer::~SharedPlayer()
{
    m_replay.reset(); // it watches this player
    // The command handlers refer to this object.
    if (m_remoteHandlersAdded) {
        m_nowPlaying.setPlayCommandEnabled(false);
        m_nowPlaying.setPauseCommandEnabled(false);
    }
}

bool SharedPlayer::isSharedPlayerPlaying() const
{
    return m_player && m_player->rate() != 0.0 && !m_player->error();
}

QUrl SharedPlayer::currentUrl() const
{
    if (!m_player)
        return {};
    const std::shared_ptr<StreamPlayerItem> item = m_player->currentItem();
    return item ? item->url() : QUrl();
}

bool SharedPlayer::isPlayingFeed(const QString &streamUrl) const
{
    if (!m_player || m_player->error() || streamUrl.isEmpty())
        return false;
    if (!m_wantsPlay && m_player->rate() == 0.0)
        return false;
    // Read the way a stream start reads the text.
    const QUrl url(streamUrl, QUrl::StrictMode);
    return url.isValid() && url == currentUrl();
}

void SharedPlayer::notifyStateChanged()
{
    if (m_stateChanged)
        m_stateChanged();
    Q_EMIT stateChanged();
}

NowPlaying::PlaybackState SharedPlayer::playbackState() const
{
    if (!m_player)
        return NowPlaying::PlaybackState::Stopped;
    return isSharedPlayerPlaying() ? NowPlaying::PlaybackState::Playing
                                   : NowPlaying::PlaybackState::Paused;
}

void SharedPlayer::pause()
{
    if (m_player)
        m_player->pause();
    m_wantsPlay = false;
    notifyStateChanged();
}

void SharedPlayer::play()
{
    if (m_player)
        m_player->play();
    m_wantsPlay = m_player != nullptr;
    notifyStateChanged();
}

StreamPlayer *SharedPlayer::replace(std::shared_ptr<StreamPlayerItem> item, const QString &title)
{
    m_startTitle = title;
    // The old stream stops before the new one connects, so two are never
    // heard at once.
    m_player.reset();
    m_watch.reset();
    if (item)
        m_watch = std::make_unique<ItemWatch>(*this, item);
    m_player = m_backend.createPlayer(std::move(item));
    if (m_player) {
        m_player->setVolume(effectiveVolume());
        m_player->setLevelCallback([this](double rmsDb) { Q_EMIT levelMeasured(rmsDb); });
    }
    // Every stream is started to be played once it is ready.
    m_wantsPlay = m_player != nullptr;
    notifyStateChanged();
    return m_player.get();
}

void SharedPlayer::publishNowPlaying(const QString &title, const StreamPlayerItem &item)
{
    const std::optional<FeedRecord> feed = m_describe ? m_describe(item.url()) : std::nullopt;
    // A start that knows no more than the address (the desktop's media
    // controls opening a URI) still shows the name the user gave the feed.
    QString shown = title;
    if (feed && feed->liveFeedName && !feed->liveFeedName->isEmpty()
        && (title.trimmed().isEmpty() || QUrl(title, QUrl::StrictMode) == item.url()))
        shown = *feed->liveFeedName;
    m_publishedTitle = shown;
    m_publishedUrl = item.url();
    NowPlayingInfo info;
    info.title = shown;
    info.streamUrl = item.url();
    if (feed) {
        info.place = feed->liveFeedLocation.value_or(QString());
        info.type = feed->liveFeedType.value_or(QString());
    }
    info.elapsedSeconds = item.currentTimeSeconds();
    info.durationSeconds = item.assetDurationSeconds();
    if (m_player)
        info.rate = float(m_player->rate());
    m_nowPlaying.setNowPlayingInfo(info);
    m_nowPlaying.setPlaybackState(NowPlaying::PlaybackState::Playing);
    // The window title follows the feed that now plays.
    notifyStateChanged();
}

std::optional<FeedRecord> SharedPlayer::currentFeed() const
{
    const QUrl url = currentUrl();
    if (url.isEmpty())
        return std::nullopt;
    if (std::optional<FeedRecord> feed = m_describe ? m_describe(url) : std::nullopt)
        return feed;
    FeedRecord feed;
    if (url == m_publishedUrl && !m_publishedTitle.isEmpty())
        feed.liveFeedName = m_publishedTitle;
    else
        feed.liveFeedName = m_startTitle.trimmed().isEmpty() ? url.toString() : m_startTitle;
    feed.liveFeedUrl = url.toString();
    return feed;
}

void SharedPlayer::setVolume(double volume)
{
    volume = qBound(0.0, volume, 1.0);
    if (volume == m_volume)
        return;
    m_volume = volume;
    if (m_player)
        m_player->setVolume(effectiveVolume());
    Q_EMIT volumeChanged();
}

void SharedPlayer::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    if (m_player)
        m_player->setVolume(effectiveVolume());
    Q_EMIT volumeChanged();
}

void SharedPlayer::enableRemoteCommands()
{
    m_nowPlaying.setPlayCommandEnabled(true);
    m_nowPlaying.setPauseCommandEnabled(true);
    // The handlers act on whatever player is current, so one pair serves
    // every stream; adding them again on each start would only repeat calls.
    if (m_remoteHandlersAdded)
        return;
    m_remoteHandlersAdded = true;
    m_nowPlaying.addPlayCommandHandler([this] {
        play();
        return NowPlaying::CommandStatus::Success;
    });
    m_nowPlaying.addPauseCommandHandler([this] {
        pause();
        return NowPlaying::CommandStatus::Success;
    });
}
