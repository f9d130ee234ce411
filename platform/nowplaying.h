#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// What the system's now-playing display shows about the current stream.
struct NowPlayingInfo
{
    QString title;
    // The feed's place and type (what the desktop shows as artist and
    // album); empty when not known.
    QString place;
    QString type;
    QUrl streamUrl;
    double elapsedSeconds = 0.0;
    // NaN for a live stream (no end).
    double durationSeconds = 0.0;
    // Absent when there is no player.
    std::optional<float> rate;
};

// The system's now-playing display and its remote play/pause commands
// (media keys, desktop media controls).
class NowPlaying
{
public:
    enum class PlaybackState { Unknown, Playing, Paused, Stopped };
    enum class CommandStatus { Success, CommandFailed };
    using CommandHandler = std::function<CommandStatus()>;

    virtual ~NowPlaying() = default;

    virtual void setNowPlayingInfo(const NowPlayingInfo &info) = 0;
    virtual void setPlaybackState(PlaybackState state) = 0;

    virtual void setPlayCommandEnabled(bool enabled) = 0;
    virtual void setPauseCommandEnabled(bool enabled) = 0;
    // Handlers add up: a command runs every handler added for it.
    virtual void addPlayCommandHandler(CommandHandler handler) = 0;
    virtual void addPauseCommandHandler(CommandHandler handler) = 0;
};
