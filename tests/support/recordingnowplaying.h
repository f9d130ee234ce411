#pragma once

#include "platform/nowplaying.h"

#include <QList>

// Keeps what was published and lets tests send the remote commands.
class RecordingNowPlaying final : public NowPlaying
{
public:
    void setNowPlayingInfo(const NowPlayingInfo &info) override;
    void setPlaybackState(PlaybackState state) override { m_state = state; }
    void setPlayCommandEnabled(bool enabled) override { m_playEnabled = enabled; }
    void setPauseCommandEnabled(bool enabled) override { m_pauseEnabled = enabled; }
    void addPlayCommandHandler(CommandHandler handler) override;
    void addPauseCommandHandler(CommandHandler handler) override;

    // Every info set so far, oldest first.
    const QList<NowPlayingInfo> &infos() const { return m_infos; }
    std::optional<NowPlayingInfo> info() const;
    PlaybackState playbackState() const { return m_state; }
    bool isPlayCommandEnabled() const { return m_playEnabled; }
    bool isPauseCommandEnabled() const { return m_pauseEnabled; }
    int playHandlerCount() const { return int(m_playHandlers.size()); }
    int pauseHandlerCount() const { return int(m_pauseHandlers.size()); }

    // Runs the handlers of an enabled command as the system would; the
    // answers in order (empty when the command is disabled).
    QList<CommandStatus> sendPlayCommand();
    QList<CommandStatus> sendPauseCommand();

private:
    QList<NowPlayingInfo> m_infos;
    QList<CommandHandler> m_playHandlers;
    QList<CommandHandler> m_pauseHandlers;
    PlaybackState m_state = PlaybackState::Unknown;
    bool m_playEnabled = false;
    bool m_pauseEnabled = false;
};
