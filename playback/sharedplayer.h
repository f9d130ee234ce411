#pragma once

#include "library/feedrecord.h"
#include "platform/nowplaying.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class ReplayDeck;
class StreamBackend;
class StreamPlayer;
class StreamPlayerItem;

// The one player the whole app plays through. Made once in the composition
// root and passed by reference to every screen that plays or inspects the
// stream. Each new stream replaces the player; it is never reset to none.
// It is the one truth of what plays: every row's play image and the player
// screen's button, waveform and timer are read from it, whoever started or
// paused the feed (a list, the player screen, the media controls, the sleep
// timer).
class SharedPlayer : public QObject
{
    Q_OBJECT
public:
    SharedPlayer(StreamBackend &backend, NowPlaying &nowPlaying);
    ~SharedPlayer() override;
    SharedPlayer(const SharedPlayer &) = delete;
    SharedPlayer &operator=(const SharedPlayer &) = delete;

    // The current player; nullptr until the first stream starts. Do not keep
    // the pointer: the next stream replaces the player.
    StreamPlayer *sharedPlayer() const { return m_player.get(); }
    // Present, rate not zero and no error.
    bool isSharedPlayerPlaying() const;

    // The stream of the current player's item; empty before the first.
    QUrl currentUrl() const;
    // Whether `streamUrl` (a feed's stream URL text) is the feed the shared
    // player plays or is starting (a start that has not failed, and no pause
    // since). This is what a row's pause image means.
    bool isPlayingFeed(const QString &streamUrl) const;

    // Pause and play of whatever player is current; nothing when none.
    void pause();
    void play();

    // Drops the current player (its playback ends) and makes a new one on
    // `item` the shared player. Returns it (nullptr if the backend failed).
    // `title` is what the start calls the feed until it publishes a title
    // (currentFeed() shows it, so a start that fails is still named).
    StreamPlayer *replace(std::shared_ptr<StreamPlayerItem> item, const QString &title = QString());

    // Shows `title` and `item`'s clock on the system's now-playing display,
    // state playing. A title that is only the stream's address (or empty)
    // gives way to the name of the recent or favourite of that stream.
    void publishNowPlaying(const QString &title, const StreamPlayerItem &item);
    // Enables the remote play and pause commands; they act on whatever
    // player is current when they arrive and always answer success.
    void enableRemoteCommands();

    NowPlaying &nowPlaying() const { return m_nowPlaying; }
    // Replay on whatever feed is current: its tape, moves on it, clips.
    ReplayDeck &replay() const { return *m_replay; }
    // The title last published as now playing; empty before the first.
    QString publishedTitle() const { return m_publishedTitle; }

    // Finds the remembered record of a feed by its stream (a recent or a
    // favourite), so what plays can be described by more than its title.
    using FeedDescriber = std::function<std::optional<FeedRecord>(const QUrl &streamUrl)>;
    void setFeedDescriber(FeedDescriber describer) { m_describe = std::move(describer); }
    // The feed the current player has loaded, playing or not: the
    // describer's record of its stream, else a record of its published
    // title (or, before one, the stream address) and stream. Nothing
    // before the first stream.
    std::optional<FeedRecord> currentFeed() const;

    // The stream's own volume, 0 to 1 (1 until set); every player, the
    // current one and those made later, plays at it. Muting keeps the
    // volume for when the mute ends.
    double volume() const { return m_volume; }
    void setVolume(double volume);
    bool isMuted() const { return m_muted; }
    void setMuted(bool muted);
    // What the player really gets: 0 while muted, else volume().
    double effectiveVolume() const { return m_muted ? 0.0 : m_volume; }

    // How the desktop's media controls show the shared player: stopped
    // before the first stream, playing while isSharedPlayerPlaying, paused
    // otherwise.
    NowPlaying::PlaybackState playbackState() const;
    // Called after play(), pause(), replace() or publishNowPlaying() and when
    // the current item becomes ready or fails, so the media controls and the
    // window title follow pauses made inside the app too. One callback; empty
    // clears it. stateChanged() is sent at the same moments, for any number
    // of listeners.
    void setStateChangedCallback(std::function<void()> callback) { m_stateChanged = std::move(callback); }
    // Called once when the current stream fails after it had played (every
    // reconnect try spent, or an error the player cannot recover from). A
    // stream that never started is reported by the screen that started it.
    void setStreamLostCallback(std::function<void()> callback) { m_streamLost = std::move(callback); }

Q_SIGNALS:
    void stateChanged();
    // The volume or the mute changed.
    void volumeChanged();
    // The current stream's loudness in dBFS (RMS; -100 is silence), about
    // every 50 ms while it flows, paused or not.
    void levelMeasured(double rmsDb);

private:
    class ItemWatch;
    void notifyStateChanged();

    StreamBackend &m_backend;
    NowPlaying &m_nowPlaying;
    std::unique_ptr<StreamPlayer> m_player;
    std::function<void()> m_stateChanged;
    std::function<void()> m_streamLost;
    QString m_publishedTitle;
    QUrl m_publishedUrl;
    QString m_startTitle;
    FeedDescriber m_describe;
    double m_volume = 1.0;
    bool m_muted = false;
    std::unique_ptr<ItemWatch> m_watch;
    std::unique_ptr<ReplayDeck> m_replay;
    bool m_remoteHandlersAdded = false;
    // A stream was started or played and not paused since, nor failed.
    bool m_wantsPlay = false;
};
