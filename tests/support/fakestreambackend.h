#pragma once

#include "platform/streamplayer.h"

#include "platform/streambackend.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class StreamPlayerItem;

// What tests see of one player made by FakeStreamBackend. It outlives the
// player itself, so a test can still read the calls after the player was
// dropped (isReleased()).
class FakeStreamPlayer
{
public:
    explicit FakeStreamPlayer(std::shared_ptr<StreamPlayerItem> item);

    QUrl url() const;
    std::shared_ptr<StreamPlayerItem> item() const { return m_item; }

    // Drives the item's status as the platform would (notifies observers).
    void setStatus(int status);
    // While stalled, play() leaves the rate at 0 (a stream that never flows).
    void setStalled(bool stalled) { m_stalled = stalled; }
    void setRate(double rate) { m_rate = rate; }
    void setError(const QString &description) { m_error = description; }
    void clearError() { m_error.reset(); }

    int playCount() const { return m_playCount; }
    int pauseCount() const { return m_pauseCount; }
    int seekToZeroCount() const { return m_seekCount; }
    // Every call in order: "play", "pause", "seekToZero", "waits=0"/"waits=1".
    const QList<QString> &calls() const { return m_calls; }
    bool isReleased() const { return m_released; }

    // The StreamPlayer side.
    void play();
    void pause();
    void seekToZero();
    void setWaits(bool wait);
    bool waits() const { return m_waits; }
    double rate() const { return m_rate; }
    // The volume the player was last given (1 until then).
    double volume() const { return m_volume; }
    void setVolume(double volume) { m_volume = volume; }
    std::optional<QString> error() const { return m_error; }
    void release();

    // The replay tape the player reports (none until set), its
    // transmissions, and the moves asked of it.
    StreamPlayer::TapeStatus tape;
    QList<TransmissionDetector::Transmission> transmissions;
    QList<qint64> tapeSeeks;
    int goLiveCount = 0;

private:
    std::shared_ptr<StreamPlayerItem> m_item;
    QList<QString> m_calls;
    std::optional<QString> m_error;
    double m_rate = 0.0;
    double m_volume = 1.0;
    int m_playCount = 0;
    int m_pauseCount = 0;
    int m_seekCount = 0;
    bool m_waits = true;
    bool m_stalled = false;
    bool m_released = false;
};

// A stream backend without audio: every created player is listed, in order,
// for tests to drive and inspect. Players play at once when asked (rate 1)
// unless stalled.
class FakeStreamBackend final : public StreamBackend
{
public:
    std::unique_ptr<StreamPlayer> createPlayer(std::shared_ptr<StreamPlayerItem> item) override;

    const QList<std::shared_ptr<FakeStreamPlayer>> &players() const { return m_players; }
    int playerCount() const { return int(m_players.size()); }
    // The most recently created player; nullptr when none was made.
    FakeStreamPlayer *lastPlayer() const;

private:
    QList<std::shared_ptr<FakeStreamPlayer>> m_players;
};
