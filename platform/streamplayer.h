#pragma once

#include "replay/tape.h"
#include "replay/transmissions.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class StreamPlayerItem;

// A player of one stream item. Whoever holds the last reference owns the
// playback: destroying the player ends it.
class StreamPlayer
{
public:
    virtual ~StreamPlayer() = default;

    virtual std::shared_ptr<StreamPlayerItem> currentItem() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seekToZero() = 0;

    // Whether playback waits for a fuller buffer before starting; the screens
    // turn it off to start a live feed as soon as possible.
    virtual void setAutomaticallyWaitsToMinimizeStalling(bool wait) = 0;
    virtual bool automaticallyWaitsToMinimizeStalling() const = 0;

    // The stream's own loudness, 0 (silent) to 1 (as sent); the system's
    // volume is left alone. Players that make no sound ignore it.
    virtual void setVolume(double volume) { Q_UNUSED(volume) }

    // 1 while playback is wanted (played and not paused) and nothing failed,
    // otherwise 0.
    virtual double rate() const = 0;
    // A description of what went wrong; absent while the player is fine.
    virtual std::optional<QString> error() const = 0;

    // What kind of failure the error is, for words a listener understands:
    // the server refused the connection (or could not be reached), has no
    // such stream, sent something that is not playable audio, closed the
    // stream for good; or the machine has no sound output. None while the
    // player is fine.
    enum class Failure { None, ConnectionRefused, NotFound, NotAudio, NoSoundOutput, ServerClosed, Other };
    virtual Failure failure() const { return error() ? Failure::Other : Failure::None; }

    // The loudness of the stream's decoded audio in dBFS (RMS, -100 for
    // silence), one call for about every 50 ms of it while the stream flows,
    // paused or not, on the main thread. The calls come a few at a time, a
    // few times a second, or at once when asked with deliverLevels(). Players
    // that decode nothing never call it.
    using LevelCallback = std::function<void(double rmsDb)>;
    virtual void setLevelCallback(LevelCallback callback) { Q_UNUSED(callback) }
    // Hands every level measured so far to the callback now (a screen that
    // draws them asks at its own frame rate).
    virtual void deliverLevels() {}

    // What the stream's tap has received since the player was made: its
    // parsed compressed frames, exactly as the server sent them.
    struct TapCounts
    {
        qint64 bytes = 0;
        qint64 frames = 0;
    };
    virtual TapCounts tapCounts() const { return {}; }

    // The feed's recent past, kept while this player lives: the tape of its
    // received frames and where playback is on it. Players without a tape
    // answer an empty status and ignore the moves.
    struct TapeStatus
    {
        bool available = false;
        // The kept part of the tape and the playhead, in tape time.
        qint64 startNs = 0;
        qint64 headNs = 0;
        qint64 playheadNs = 0;
        // Following the stream as it arrives (not paused, not moved back).
        bool live = true;
    };
    virtual TapeStatus tapeStatus() const { return {}; }
    virtual std::shared_ptr<const Tape> tape() const { return nullptr; }
    // The transmissions heard on the tape, oldest first.
    virtual QList<TransmissionDetector::Transmission> transmissions() const { return {}; }
    // Plays from `ns` on the tape (clamped to what it keeps); at the head
    // it follows the stream again.
    virtual void seekTape(qint64 ns) { Q_UNUSED(ns) }
    // Jumps to the newest audio and follows the stream.
    virtual void goLive() {}
};
