#include "platform/qtstreambackend.h"

#include "core/logging.h"
#include "platform/streamplayer.h"
#include "platform/streamplayeritem.h"

#include <QAudio>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>

#include <limits>

namespace {

// One QMediaPlayer playing one item. Qt's media statuses are translated into
// the item's three statuses: ready once audio really flows, failed on the
// first error, unknown when the start ends without either.
class QtStreamPlayer final : public QObject, public StreamPlayer
{
public:
    QtStreamPlayer(std::shared_ptr<StreamPlayerItem> item, QtStreamBackend::ReconnectPolicy policy);
    ~QtStreamPlayer() override;

    std::shared_ptr<StreamPlayerItem> currentItem() const override { return m_item; }
    void play() override;
    void pause() override;
    void seekToZero() override;
    void setAutomaticallyWaitsToMinimizeStalling(bool wait) override { m_waits = wait; }
    bool automaticallyWaitsToMinimizeStalling() const override { return m_waits; }
    // The slider's steps are heard as even steps: mapped from a perceived
    // (logarithmic) scale to the output's linear gain.
    void setVolume(double volume) override
    {
        m_output->setVolume(float(QAudio::convertVolume(qBound(0.0, volume, 1.0), QAudio::LogarithmicVolumeScale,
                                                        QAudio::LinearVolumeScale)));
    }
    double rate() const override { return m_wantPlay && !m_error ? 1.0 : 0.0; }
    std::optional<QString> error() const override { return m_error; }

private:
    void onMediaStatus(QMediaPlayer::MediaStatus status);
    void onError(QMediaPlayer::Error error, const QString &text);
    void onPosition(qint64 ms);
    void onHasAudio(bool hasAudio);
    void markFlowing();
    void startEndedUnknown();
    void connectionDropped(const QString &reason);
    void reconnect();
    void fail(const QString &description);
    void setItemStatus(int status);

    std::shared_ptr<StreamPlayerItem> m_item;
    QtStreamBackend::ReconnectPolicy m_policy;
    QMediaPlayer *m_player;
    QAudioOutput *m_output;
    QTimer m_retryTimer;
    QElapsedTimer m_window;
    std::optional<QString> m_error;
    double m_timeOffset = 0.0;
    int m_tries = 0;
    std::shared_ptr<int> m_inCallback = std::make_shared<int>(0);
    bool m_waits = true;
    bool m_wantPlay = false;
    bool m_everReady = false;
    bool m_startEnded = false;
    bool m_reconnecting = false;
    bool m_needsReconnect = false;
};

// Counts nested Qt callbacks so the destructor knows whether the media
// objects may be deleted at once.
// The counter is shared so that a scope may end after its player was
// dropped from inside the callback.
struct CallbackScope
{
    explicit CallbackScope(std::shared_ptr<int> depth)
        : m_depth(std::move(depth))
    {
        ++*m_depth;
    }
    ~CallbackScope() { --*m_depth; }
    std::shared_ptr<int> m_depth;
};

QtStreamPlayer::QtStreamPlayer(std::shared_ptr<StreamPlayerItem> item,
                               QtStreamBackend::ReconnectPolicy policy)
    : m_item(std::move(item))
    , m_policy(std::move(policy))
    , m_player(new QMediaPlayer)
    , m_output(new QAudioOutput)
{
    m_player->setAudioOutput(m_output);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &QtStreamPlayer::reconnect);
    // Errors come asynchronously and may repeat; connect before the source
    // is set so none is missed.
    connect(m_player, &QMediaPlayer::errorOccurred, this, &QtStreamPlayer::onError);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &QtStreamPlayer::onMediaStatus);
    connect(m_player, &QMediaPlayer::positionChanged, this, &QtStreamPlayer::onPosition);
    connect(m_player, &QMediaPlayer::hasAudioChanged, this, &QtStreamPlayer::onHasAudio);
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        // A live stream has no duration (0 here).
        m_item->setAssetDurationSeconds(ms > 0 ? double(ms) / 1000.0
                                               : std::numeric_limits<double>::quiet_NaN());
    });
    qCDebug(lcPlayback) << "loading" << m_item->url().toDisplayString();
    m_player->setSource(m_item->url());
}

QtStreamPlayer::~QtStreamPlayer()
{
    m_retryTimer.stop();
    disconnect(m_player, nullptr, this, nullptr);
    m_player->stop();
    qCDebug(lcPlayback) << "dropped" << m_item->url().toDisplayString();
    if (*m_inCallback > 0) {
        // Dropped from inside one of the player's own signals.
        m_player->deleteLater();
        m_output->deleteLater();
    } else {
        delete m_player;
        delete m_output;
    }
}

void QtStreamPlayer::play()
{
    if (m_error) {
        qCDebug(lcPlayback) << "play ignored, the stream failed:" << *m_error;
        return;
    }
    m_wantPlay = true;
    if (m_needsReconnect) {
        // Played again after a drop while paused: a fresh set of tries.
        m_needsReconnect = false;
        m_reconnecting = true;
        m_tries = 0;
        m_window.start();
        reconnect();
        return;
    }
    m_player->play();
}

void QtStreamPlayer::pause()
{
    m_wantPlay = false;
    if (m_retryTimer.isActive()) {
        m_retryTimer.stop();
        m_needsReconnect = true;
    }
    // Pausing a stopped player (dropped, failed, or between tries) would
    // load the stream again to pre-roll it: a request nobody asked for.
    if (m_player->playbackState() == QMediaPlayer::StoppedState)
        return;
    m_player->pause();
}

void QtStreamPlayer::seekToZero()
{
    m_player->setPosition(0);
}

void QtStreamPlayer::onMediaStatus(QMediaPlayer::MediaStatus status)
{
    CallbackScope scope(m_inCallback);
    qCDebug(lcPlayback) << "media status" << status;
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        // These also come for a body no decoder understands (an HTML page),
        // sometimes before its error: only a found audio stream makes the
        // item playable.
        if (m_player->hasAudio())
            markFlowing();
        break;
    case QMediaPlayer::EndOfMedia:
        // A live feed has no end: once it played, an end is a dropped
        // connection (the server closed it).
        if (m_everReady)
            connectionDropped(QStringLiteral("the server closed the stream"));
        else
            startEndedUnknown();
        break;
    case QMediaPlayer::InvalidMedia:
        // errorOccurred normally follows with the reason; make sure a
        // failure is reported even if it does not.
        QTimer::singleShot(0, this, [this] {
            if (!m_error && !m_startEnded && !m_retryTimer.isActive()
                && m_player->mediaStatus() == QMediaPlayer::InvalidMedia) {
                const QString text = m_player->errorString();
                onError(QMediaPlayer::ResourceError,
                        text.isEmpty() ? QStringLiteral("invalid media") : text);
            }
        });
        break;
    default:
        break;
    }
}

void QtStreamPlayer::onError(QMediaPlayer::Error error, const QString &text)
{
    CallbackScope scope(m_inCallback);
    if (error == QMediaPlayer::NoError)
        return;
    qCDebug(lcPlayback) << "error" << error << text;
    if (m_error || (m_startEnded && !m_everReady))
        return; // reported already
    if (!m_everReady) {
        m_startEnded = true;
        fail(text);
        return;
    }
    if (error == QMediaPlayer::NetworkError || error == QMediaPlayer::ResourceError)
        connectionDropped(text);
    else
        fail(text);
}

void QtStreamPlayer::onPosition(qint64 ms)
{
    CallbackScope scope(m_inCallback);
    m_item->setCurrentTimeSeconds(m_timeOffset + double(ms) / 1000.0);
    // A live stream stays "buffering" while it plays: audio moving is the
    // sign that it is playable.
    if (ms > 0 && m_player->playbackState() == QMediaPlayer::PlayingState)
        markFlowing();
}

void QtStreamPlayer::onHasAudio(bool hasAudio)
{
    CallbackScope scope(m_inCallback);
    qCDebug(lcPlayback) << "has audio" << hasAudio << m_player->mediaStatus();
    switch (m_player->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
        if (hasAudio)
            markFlowing();
        break;
    default:
        break;
    }
}

void QtStreamPlayer::markFlowing()
{
    if (m_error)
        return;
    if (m_reconnecting) {
        m_reconnecting = false;
        qCInfo(lcPlayback) << "reconnected to" << m_item->url().toDisplayString();
    }
    if (!m_everReady && !m_startEnded) {
        m_everReady = true;
        setItemStatus(StreamPlayerItem::ReadyToPlay);
    }
}

void QtStreamPlayer::startEndedUnknown()
{
    if (m_startEnded || m_error)
        return;
    m_startEnded = true;
    m_wantPlay = false;
    m_player->stop();
    setItemStatus(StreamPlayerItem::Unknown);
}

void QtStreamPlayer::connectionDropped(const QString &reason)
{
    if (m_error || m_retryTimer.isActive())
        return; // this try already failed
    if (!m_wantPlay) {
        // Paused: reconnect when playback is wanted again.
        m_needsReconnect = true;
        return;
    }
    // The tries are counted from the first drop until the stream flows
    // again: a try that fails slowly (a network time-out) must not start the
    // count over, or a dead feed would be retried for ever. Only a drop long
    // after the stream came back starts a new count.
    if (!m_reconnecting && (!m_window.isValid() || m_window.elapsed() > m_policy.windowMs)) {
        m_window.start();
        m_tries = 0;
    }
    if (m_tries >= m_policy.delaysMs.size()) {
        qCWarning(lcPlayback) << "giving up on" << m_item->url().toDisplayString()
                                   << "after" << m_tries << "tries:" << reason;
        fail(reason);
        return;
    }
    const int delay = m_policy.delaysMs.at(m_tries++);
    qCInfo(lcPlayback).nospace() << "stream " << m_item->url().toDisplayString()
                                      << " dropped (" << reason << "); try " << m_tries << " of "
                                      << m_policy.delaysMs.size() << " in " << delay << " ms";
    m_reconnecting = true;
    m_timeOffset = m_item->currentTimeSeconds();
    m_player->stop();
    m_retryTimer.start(delay);
}

void QtStreamPlayer::reconnect()
{
    if (!m_wantPlay || m_error)
        return;
    qCInfo(lcPlayback) << "reconnecting to" << m_item->url().toDisplayString();
    m_timeOffset = m_item->currentTimeSeconds();
    m_player->setSource(QUrl());
    m_player->setSource(m_item->url());
    m_player->play();
}

void QtStreamPlayer::fail(const QString &description)
{
    m_error = description.isEmpty() ? QStringLiteral("the stream failed") : description;
    m_retryTimer.stop();
    m_reconnecting = false;
    m_player->stop();
    setItemStatus(StreamPlayerItem::Failed);
}

void QtStreamPlayer::setItemStatus(int status)
{
    // Observers may drop this player while handling the change; keep the
    // item alive and touch nothing of `this` afterwards.
    const std::shared_ptr<StreamPlayerItem> item = m_item;
    item->setStatus(status);
}

// A player for a machine that cannot play sound: it reports the failure
// once, right after the caller has started watching its item.
class SilentFailingPlayer final : public QObject, public StreamPlayer
{
public:
    explicit SilentFailingPlayer(std::shared_ptr<StreamPlayerItem> item)
        : m_item(std::move(item))
    {
        QTimer::singleShot(0, this, [this] {
            const std::shared_ptr<StreamPlayerItem> item = m_item;
            item->setStatus(StreamPlayerItem::Failed);
        });
    }

    std::shared_ptr<StreamPlayerItem> currentItem() const override { return m_item; }
    void play() override {}
    void pause() override {}
    void seekToZero() override {}
    void setAutomaticallyWaitsToMinimizeStalling(bool wait) override { m_waits = wait; }
    bool automaticallyWaitsToMinimizeStalling() const override { return m_waits; }
    double rate() const override { return 0.0; }
    std::optional<QString> error() const override { return QtStreamBackend::noOutputError(); }

private:
    std::shared_ptr<StreamPlayerItem> m_item;
    bool m_waits = true;
};

} // namespace

bool QtStreamBackend::hasAudioOutput()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

QString QtStreamBackend::noOutputError()
{
    return QStringLiteral("no audio output (no sound server or device)");
}

QtStreamBackend::QtStreamBackend() = default;

QtStreamBackend::QtStreamBackend(ReconnectPolicy policy)
    : m_policy(std::move(policy))
{
}

std::unique_ptr<StreamPlayer> QtStreamBackend::createPlayer(std::shared_ptr<StreamPlayerItem> item)
{
    if (!item)
        return nullptr;
    const bool output = !m_probe || m_probe();
    if (m_outputChanged)
        m_outputChanged(output);
    if (!output) {
        qCWarning(lcPlayback) << "not playing" << item->url().toDisplayString() << ":" << noOutputError();
        return std::make_unique<SilentFailingPlayer>(std::move(item));
    }
    return std::make_unique<QtStreamPlayer>(std::move(item), m_policy);
}
