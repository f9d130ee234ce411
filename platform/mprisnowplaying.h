#pragma once

#include "platform/nowplaying.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The desktop's now-playing display and media keys: publishes the playing
// feed over MPRIS2 on the D-Bus session bus (bus name
// org.mpris.MediaPlayer2.talvex, object /org/mpris/MediaPlayer2), so that
// panels, lock screens and playerctl show its title and can play, pause and
// open a stream. Without a session bus it keeps the state and runs the
// command handlers for whoever calls them, with no D-Bus side.
class MprisNowPlaying final : public QObject, public NowPlaying
{
    Q_OBJECT
public:
    using PlaybackStateSource = std::function<PlaybackState()>;
    using OpenUriHandler = std::function<void(const QUrl &)>;
    using VolumeSource = std::function<double()>;
    using VolumeSetter = std::function<void(double)>;

    // On the session bus; prints one console line and works without D-Bus
    // when there is no session bus or the name cannot be owned.
    static std::unique_ptr<MprisNowPlaying> create();
    // On `bus` (tests give a private connection or a disconnected one).
    static std::unique_ptr<MprisNowPlaying> create(const QDBusConnection &bus);
    ~MprisNowPlaying() override;

    // NowPlaying
    void setNowPlayingInfo(const NowPlayingInfo &info) override;
    void setPlaybackState(PlaybackState state) override;
    void setPlayCommandEnabled(bool enabled) override;
    void setPauseCommandEnabled(bool enabled) override;
    void addPlayCommandHandler(CommandHandler handler) override;
    void addPauseCommandHandler(CommandHandler handler) override;

    // Where PlaybackStatus comes from: the shared player's own state, so
    // that pauses made inside the app show too. Without a source the state
    // last set with setPlaybackState is shown.
    void setPlaybackStateSource(PlaybackStateSource source);
    // Reads the source again and tells D-Bus listeners when it changed.
    // Call it whenever the player was played, paused or replaced.
    void refreshPlaybackState();

    // The picture shown with every feed (mpris:artUrl): the app's icon as a
    // file URL. Sends the change when a feed is shown.
    void setArtUrl(const QUrl &url);
    QUrl artUrl() const { return m_artUrl; }

    // Where Volume is read from and where a Volume written by the desktop
    // goes (the stream's own volume, 0 to 1). Without them Volume is 1 and
    // writes are ignored.
    void setVolumeAccess(VolumeSource source, VolumeSetter setter);
    // Reads the source again and tells D-Bus listeners when it changed.
    void refreshVolume();
    double volume() const;
    void setVolume(double volume);

    // The feed's recent past for the desktop's seeking: the playhead in
    // microseconds from the oldest audio kept (nothing while there is no
    // tape), a move by an offset and a move to a position. Without it
    // CanSeek is false and Position is the time played.
    struct SeekAccess
    {
        std::function<std::optional<qlonglong>()> position;
        std::function<void(qlonglong offsetUs)> seekBy;
        std::function<void(qlonglong positionUs)> seekTo;
    };
    void setSeekAccess(SeekAccess access) { m_seek = std::move(access); }
    bool canSeek() const;
    // Seek and SetPosition; both send Seeked. SetPosition with another
    // track's id is ignored, as MPRIS asks.
    void seekBy(qlonglong offsetUs);
    void setPosition(const QString &trackId, qlonglong positionUs);
    QString trackId() const;

    // Runs for OpenUri with an http or https URI; without a handler OpenUri
    // answers an error.
    void setOpenUriHandler(OpenUriHandler handler) { m_openUri = std::move(handler); }

    // True when the object and a bus name are on the bus.
    bool isRegistered() const { return m_registered; }
    QString serviceName() const { return m_serviceName; }
    QDBusConnection bus() const { return m_bus; }

    // What the D-Bus interfaces show and do; also usable without D-Bus.
    PlaybackState playbackState() const { return m_shownState; }
    QString playbackStatusText() const;
    QVariantMap metadata() const;
    qlonglong positionMicroseconds() const;
    bool canPlay() const { return m_playEnabled; }
    bool canPause() const { return m_pauseEnabled; }
    void play();
    void pause();
    void playPause();
    void stop();
    // Whether an OpenUri request was handed to the handler, or why not.
    enum class OpenUriResult { Opened, NotHttp, NoHandler };
    OpenUriResult openUri(const QString &uri);

    static constexpr const char *objectPath = "/org/mpris/MediaPlayer2";

private:
    explicit MprisNowPlaying(const QDBusConnection &bus);
    void registerOnBus();
    void updateShownState(PlaybackState state);
    void emitPropertiesChanged(const QVariantMap &changed);
    void sendSeeked();
    void runHandlers(const QList<CommandHandler> &handlers);

    QDBusConnection m_bus;
    QString m_serviceName;
    bool m_registered = false;

    std::optional<NowPlayingInfo> m_info;
    int m_trackNumber = 0;
    QElapsedTimer m_playingSince;
    double m_positionBase = 0.0;

    PlaybackState m_setState = PlaybackState::Stopped;
    PlaybackState m_shownState = PlaybackState::Stopped;
    PlaybackStateSource m_stateSource;
    // While playing, the player may stop by itself (a stream that fails
    // for good): look again now and then.
    QTimer m_poll;

    bool m_playEnabled = false;
    bool m_pauseEnabled = false;
    QList<CommandHandler> m_playHandlers;
    QList<CommandHandler> m_pauseHandlers;
    OpenUriHandler m_openUri;
    SeekAccess m_seek;
    bool m_shownCanSeek = false;
    QUrl m_artUrl;
    VolumeSource m_volumeSource;
    VolumeSetter m_volumeSetter;
    double m_shownVolume = 1.0;
};
