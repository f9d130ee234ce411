#include "playback/sharedplayer.h"

#include "platform/nowplaying.h"
#include "platform/streambackend.h"
#include "platform/streamplayer.h"
#include "platform/streamplayeritem.h"

SharedPlayer::SharedPlayer(StreamBackend &backend, NowPlaying &nowPlaying)
    : m_backend(backend)
    , m_nowPlaying(nowPlaying)
{
}

SharedPlayer::~SharedPlayer()
{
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
    if (m_stateChanged)
        m_stateChanged();
}

void SharedPlayer::play()
{
    if (m_player)
        m_player->play();
    if (m_stateChanged)
        m_stateChanged();
}

StreamPlayer *SharedPlayer::replace(std::shared_ptr<StreamPlayerItem> item)
{
    // The old stream stops before the new one connects, so two are never
    // heard at once.
    m_player.reset();
    m_player = m_backend.createPlayer(std::move(item));
    if (m_stateChanged)
        m_stateChanged();
    return m_player.get();
}

void SharedPlayer::publishNowPlaying(const QString &title, const StreamPlayerItem &item)
{
    NowPlayingInfo info;
    info.title = title;
    info.elapsedSeconds = item.currentTimeSeconds();
    info.durationSeconds = item.assetDurationSeconds();
    if (m_player)
        info.rate = float(m_player->rate());
    m_nowPlaying.setNowPlayingInfo(info);
    m_nowPlaying.setPlaybackState(NowPlaying::PlaybackState::Playing);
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
