/*
 * Publishes the app's playback on the D-Bus session bus as an MPRIS player and passes the bus's
 * commands to handlers the app registers. The shown state comes from setPlaybackState() or from a
 * state source polled every 500 ms while playing. The position is the seek callback's value when
 * it gives one, otherwise m_positionBase plus the time spent playing. Every change goes out
 * through emitPropertiesChanged(), which sends nothing unless registerOnBus() succeeded, so the
 * object works without a bus.
 */
#include "platform/mprisnowplaying.h"

#include "core/console.h"
#include "core/logging.h"
#include "platform/mprisplayeradaptor.h"
#include "platform/mprisrootadaptor.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>

#include <cmath>

namespace {

const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString serviceBase = QStringLiteral("org.mpris.MediaPlayer2.talvex");

QString statusText(NowPlaying::PlaybackState state)
{
    switch (state) {
    case NowPlaying::PlaybackState::Playing:
        return QStringLiteral("Playing");
    case NowPlaying::PlaybackState::Paused:
        return QStringLiteral("Paused");
    case NowPlaying::PlaybackState::Unknown:
    case NowPlaying::PlaybackState::Stopped:
        break;
    }
    // Unknown is shown as Stopped, since MPRIS has only three states.
    return QStringLiteral("Stopped");
}

} // namespace

std::unique_ptr<MprisNowPlaying> MprisNowPlaying::create()
{
    return create(QDBusConnection::sessionBus());
}

std::unique_ptr<MprisNowPlaying> MprisNowPlaying::create(const QDBusConnection &bus)
{
    std::unique_ptr<MprisNowPlaying> nowPlaying(new MprisNowPlaying(bus));
    // A failed registration still returns a usable object; it just sends nothing on the bus.
    nowPlaying->registerOnBus();
    return nowPlaying;
}

MprisNowPlaying::MprisNowPlaying(const QDBusConnection &bus)
    : m_bus(bus)
{
    m_poll.setInterval(500);
    connect(&m_poll, &QTimer::timeout, this, &MprisNowPlaying::refreshPlaybackState);
}

MprisNowPlaying::~MprisNowPlaying()
{
    if (m_registered) {
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
        m_bus.unregisterService(m_serviceName);
    }
}

void MprisNowPlaying::registerOnBus()
{
    if (!m_bus.isConnected()) {
        Console::print(QStringLiteral("MPRIS unavailable: no D-Bus session bus"));
        return;
    }
    // The adaptors are children of this object and must exist before registerObject() so their
    // interfaces are exported.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    if (!m_bus.registerObject(QString::fromLatin1(objectPath), this)) {
        Console::print(QStringLiteral("MPRIS unavailable: ") + m_bus.lastError().message());
        return;
    }
    // A second Talvex gets its own instance name, as MPRIS asks.
    const QStringList names{serviceBase,
                            serviceBase + QStringLiteral(".instance")
                                + QString::number(QCoreApplication::applicationPid())};
    for (const QString &name : names) {
        // DontQueueService makes a taken name fail at once instead of waiting; the names are tried
        // in order.
        if (m_bus.interface()
            && m_bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement)
                   .value()
                   == QDBusConnectionInterface::ServiceRegistered) {
            m_serviceName = name;
            m_registered = true;
            qCDebug(lcMpris) << "registered as" << name;
            return;
        }
    }
    // Without a bus name the object would be unreachable, so it is removed again.
    m_bus.unregisterObject(QString::fromLatin1(objectPath));
    Console::print(QStringLiteral("MPRIS unavailable: the bus name is taken"));
}

void MprisNowPlaying::setNowPlayingInfo(const NowPlayingInfo &info)
{
    m_info = info;
    // Each new item gets a new track id, so a SetPosition aimed at an earlier item is ignored.
    ++m_trackNumber;
    m_positionBase = std::isfinite(info.elapsedSeconds) ? info.elapsedSeconds : 0.0;
    // If playing, the elapsed time now counts from the new item's elapsed value.
    if (m_playingSince.isValid())
        m_playingSince.restart();
    emitPropertiesChanged({{QStringLiteral("Metadata"), metadata()}});
}

void MprisNowPlaying::setPlaybackState(PlaybackState state)
{
    m_setState = state;
    refreshPlaybackState();
}

void MprisNowPlaying::setPlaybackStateSource(PlaybackStateSource source)
{
    m_stateSource = std::move(source);
    refreshPlaybackState();
}

void MprisNowPlaying::refreshPlaybackState()
{
    // A state source, when set, overrides the state set by hand.
    updateShownState(m_stateSource ? m_stateSource() : m_setState);
    const bool seekable = canSeek();
    if (seekable != m_shownCanSeek) {
        m_shownCanSeek = seekable;
        emitPropertiesChanged({{QStringLiteral("CanSeek"), seekable}});
    }
}

bool MprisNowPlaying::canSeek() const
{
    // Seeking is offered only while the position callback gives an actual value.
    return m_seek.position && m_seek.position().has_value();
}

QString MprisNowPlaying::trackId() const
{
    return metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
}

void MprisNowPlaying::seekBy(qlonglong offsetUs)
{
    if (!canSeek() || !m_seek.seekBy)
        return;
    m_seek.seekBy(offsetUs);
    sendSeeked();
}

void MprisNowPlaying::setPosition(const QString &track, qlonglong positionUs)
{
    // MPRIS asks that requests for another track id, or for a negative position, be ignored.
    if (!canSeek() || !m_seek.seekTo || track != trackId() || positionUs < 0)
        return;
    m_seek.seekTo(positionUs);
    sendSeeked();
}

void MprisNowPlaying::sendSeeked()
{
    if (!m_registered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath), playerInterface,
                                                     QStringLiteral("Seeked"));
    // Sends the position after the seek, as the seek callback now reports it.
    signal << positionMicroseconds();
    m_bus.send(signal);
}

void MprisNowPlaying::updateShownState(PlaybackState state)
{
    if (state == PlaybackState::Unknown)
        state = PlaybackState::Stopped;
    // Polling runs only when a source can change without being told, the object is on the bus and
    // playback is under way. This is decided before the no-change return, so it also applies when
    // the state stays the same.
    if (m_registered && m_stateSource && state == PlaybackState::Playing)
        m_poll.start();
    else
        m_poll.stop();
    if (state == m_shownState)
        return;
    if (state == PlaybackState::Playing) {
        m_playingSince.start();
    } else if (m_playingSince.isValid()) {
        // Time played is added to the base when playback leaves Playing: a base of 10 s and 2.5 s
        // of play become 12.5 s.
        m_positionBase += double(m_playingSince.elapsed()) / 1000.0;
        m_playingSince.invalidate();
    }
    m_shownState = state;
    qCDebug(lcMpris) << "playback status" << statusText(state);
    emitPropertiesChanged({{QStringLiteral("PlaybackStatus"), statusText(state)}});
}

void MprisNowPlaying::setPlayCommandEnabled(bool enabled)
{
    if (enabled == m_playEnabled)
        return;
    m_playEnabled = enabled;
    emitPropertiesChanged({{QStringLiteral("CanPlay"), enabled}});
}

void MprisNowPlaying::setPauseCommandEnabled(bool enabled)
{
    if (enabled == m_pauseEnabled)
        return;
    m_pauseEnabled = enabled;
    emitPropertiesChanged({{QStringLiteral("CanPause"), enabled}});
}

void MprisNowPlaying::addPlayCommandHandler(CommandHandler handler)
{
    // Empty handlers are dropped, so runHandlers() can call every entry.
    if (handler)
        m_playHandlers.append(std::move(handler));
}

void MprisNowPlaying::addPauseCommandHandler(CommandHandler handler)
{
    if (handler)
        m_pauseHandlers.append(std::move(handler));
}

QString MprisNowPlaying::playbackStatusText() const
{
    return statusText(m_shownState);
}

QVariantMap MprisNowPlaying::metadata() const
{
    QVariantMap map;
    if (!m_info) {
        map.insert(QStringLiteral("mpris:trackid"),
                   QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/talvex/stream/")
                                                   + QString::number(m_trackNumber))));
    map.insert(QStringLiteral("xesam:title"), m_info->title);
    // The feed's place is what a panel shows under the title.
    if (!m_info->place.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{m_info->place});
    if (!m_info->type.isEmpty())
        map.insert(QStringLiteral("xesam:album"), m_info->type);
    if (m_info->streamUrl.isValid())
        map.insert(QStringLiteral("xesam:url"), m_info->streamUrl.toString());
    if (m_artUrl.isValid())
        map.insert(QStringLiteral("mpris:artUrl"), m_artUrl.toString());
    // A live feed has no end: its duration is NaN and no length is shown.
    if (std::isfinite(m_info->durationSeconds) && m_info->durationSeconds > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(std::llround(m_info->durationSeconds * 1e6)));
    return map;
}

void MprisNowPlaying::setArtUrl(const QUrl &url)
{
    if (url == m_artUrl)
        return;
    m_artUrl = url;
    if (m_info)
        emitPropertiesChanged({{QStringLiteral("Metadata"), metadata()}});
}

void MprisNowPlaying::setVolumeAccess(VolumeSource source, VolumeSetter setter)
{
    m_volumeSource = std::move(source);
    m_volumeSetter = std::move(setter);
    refreshVolume();
}

void MprisNowPlaying::refreshVolume()
{
    const double now = volume();
    // Adding 1 keeps qFuzzyCompare usable near 0, where it would otherwise never find values
    // equal.
    if (qFuzzyCompare(now + 1.0, m_shownVolume + 1.0))
        return;
    m_shownVolume = now;
    emitPropertiesChanged({{QStringLiteral("Volume"), now}});
}

double MprisNowPlaying::volume() const
{
    // With no source, full volume is reported.
    return m_volumeSource ? qBound(0.0, m_volumeSource(), 1.0) : 1.0;
}

void MprisNowPlaying::setVolume(double volume)
{
    // MPRIS allows values above 1 (amplification) and asks for negative
    // ones to be read as 0; the stream is never made louder than sent.
    if (!m_volumeSetter || std::isnan(volume))
        return;
    m_volumeSetter(qBound(0.0, volume, 1.0));
    refreshVolume();
}

qlonglong MprisNowPlaying::positionMicroseconds() const
{
    if (m_seek.position) {
        if (const std::optional<qlonglong> onTape = m_seek.position())
            return *onTape;
    }
    double seconds = m_positionBase;
    if (m_playingSince.isValid())
        seconds += double(m_playingSince.elapsed()) / 1000.0;
    // Rounded to whole microseconds, the unit MPRIS uses.
    return qlonglong(std::llround(seconds * 1e6));
}

void MprisNowPlaying::runHandlers(const QList<CommandHandler> &handlers)
{
    // A handler may add handlers; run the ones there were when the command came.
    const QList<CommandHandler> snapshot = handlers;
    for (const CommandHandler &handler : snapshot)
        handler();
    // Refreshed afterwards, so the status shown reflects what the handlers did.
    refreshPlaybackState();
}

void MprisNowPlaying::play()
{
    if (m_playEnabled)
        runHandlers(m_playHandlers);
}

void MprisNowPlaying::pause()
{
    if (m_pauseEnabled)
        runHandlers(m_pauseHandlers);
}

void MprisNowPlaying::playPause()
{
    // Decided by the state shown on the bus, not by the set state.
    if (m_shownState == PlaybackState::Playing)
        pause();
    else
        play();
}

void MprisNowPlaying::stop()
{
    // A live feed cannot rewind: stopping is pausing.
    pause();
}

MprisNowPlaying::OpenUriResult MprisNowPlaying::openUri(const QString &uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // StrictMode rejects malformed text, and only http or https URLs with a host are passed on.
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return OpenUriResult::NotHttp;
    if (!m_openUri)
        return OpenUriResult::NoHandler;
    m_openUri(url);
    // The handler may have started playback, so the shown state is refreshed.
    refreshPlaybackState();
    return OpenUriResult::Opened;
}

void MprisNowPlaying::emitPropertiesChanged(const QVariantMap &changed)
{
    if (!m_registered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // Arguments: the interface, the changed values and an empty list of invalidated properties.
    signal << playerInterface << changed << QStringList();
    m_bus.send(signal);
}
