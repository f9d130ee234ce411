/*
 * Splits each fake player in two. The code under test is handed a thin handle that forwards every
 * call to a FakeStreamPlayer record, and the backend keeps that same record in its list. When the
 * code drops the handle, its destructor marks the record released, so tests can still read calls,
 * counts, rate and tape moves afterwards.
 */
#include "support/fakestreambackend.h"

#include "platform/streamplayer.h"
#include "platform/streamplayeritem.h"

namespace {

// The StreamPlayer handed out; everything lands in the shared record.
class FakePlayerHandle final : public StreamPlayer
{
public:
    explicit FakePlayerHandle(std::shared_ptr<FakeStreamPlayer> record)
        : m_record(std::move(record))
    {
    }
    // Releasing sets the rate to 0 and blocks later play() calls from raising it again.
    ~FakePlayerHandle() override { m_record->release(); }

    std::shared_ptr<StreamPlayerItem> currentItem() const override { return m_record->item(); }
    void play() override { m_record->play(); }
    void pause() override { m_record->pause(); }
    void seekToZero() override { m_record->seekToZero(); }
    void setAutomaticallyWaitsToMinimizeStalling(bool wait) override { m_record->setWaits(wait); }
    bool automaticallyWaitsToMinimizeStalling() const override { return m_record->waits(); }
    double rate() const override { return m_record->rate(); }
    void setVolume(double volume) override { m_record->setVolume(volume); }
    std::optional<QString> error() const override { return m_record->error(); }
    TapeStatus tapeStatus() const override { return m_record->tape; }
    QList<TransmissionDetector::Transmission> transmissions() const override { return m_record->transmissions; }
    // Tape moves are only recorded in order; the tape status stays whatever the test set.
    void seekTape(qint64 ns) override { m_record->tapeSeeks.append(ns); }
    void goLive() override { ++m_record->goLiveCount; }

private:
    std::shared_ptr<FakeStreamPlayer> m_record;
};

} // namespace

FakeStreamPlayer::FakeStreamPlayer(std::shared_ptr<StreamPlayerItem> item)
    : m_item(std::move(item))
{
}

QUrl FakeStreamPlayer::url() const
{
    // A player made without an item reports an empty URL.
    return m_item ? m_item->url() : QUrl();
}

void FakeStreamPlayer::setStatus(int status)
{
    if (m_item)
        m_item->setStatus(status);
}

void FakeStreamPlayer::play()
{
    ++m_playCount;
    m_calls.append(QStringLiteral("play"));
    // The call is counted and logged either way, but the rate becomes 1 only when the player is
    // neither stalled nor released.
    if (!m_stalled && !m_released)
        m_rate = 1.0;
}

void FakeStreamPlayer::pause()
{
    ++m_pauseCount;
    m_calls.append(QStringLiteral("pause"));
    m_rate = 0.0;
}

void FakeStreamPlayer::seekToZero()
{
    ++m_seekCount;
    m_calls.append(QStringLiteral("seekToZero"));
    // Only the count and log change when there is no item.
    if (m_item)
        m_item->setCurrentTimeSeconds(0.0);
}

void FakeStreamPlayer::setWaits(bool wait)
{
    m_waits = wait;
    m_calls.append(wait ? QStringLiteral("waits=1") : QStringLiteral("waits=0"));
}

void FakeStreamPlayer::release()
{
    m_released = true;
    m_rate = 0.0;
}

std::unique_ptr<StreamPlayer> FakeStreamBackend::createPlayer(std::shared_ptr<StreamPlayerItem> item)
{
    auto record = std::make_shared<FakeStreamPlayer>(std::move(item));
    // The list holds a shared reference, so the record survives the handle.
    m_players.append(record);
    return std::make_unique<FakePlayerHandle>(record);
}

FakeStreamPlayer *FakeStreamBackend::lastPlayer() const
{
    // Returns nullptr before any player is made.
    return m_players.isEmpty() ? nullptr : m_players.constLast().get();
}
