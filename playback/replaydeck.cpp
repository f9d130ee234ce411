/*
 * Drives replay of the shared player's tape: seeking, rewinding, jumping back to recent
 * transmissions, catching up by skipping silences, saving clips and recording the feed to a file.
 * A 250 ms timer calls tick only while the player has no error and a timeline is observed,
 * catch-up is on or a recording runs. updateTicking re-decides this after each of those changes
 * and on every player state change. While recording, each tick drains newly arrived frames into
 * the active recorder through a frame-number cursor on the tape the recording began on.
 */
#include "playback/replaydeck.h"

#include "core/logging.h"
#include "platform/oggclipwriter.h"
#include "platform/streamplayer.h"
#include "playback/sharedplayer.h"
#include "recording/mp3recorder.h"
#include "replay/tape.h"

#include <algorithm>

namespace {
// Nanoseconds per millisecond; tape times here are in nanoseconds.
constexpr qint64 kMsNs = 1'000'000;
// How often the deck looks at the tape while a feed plays.
constexpr int kTickMs = 250;
// Jumps land this much before a transmission, so its first syllable is heard.
constexpr qint64 kOnsetLeadNs = 50 * kMsNs;
// Catching up: a silence shorter than this is played, not skipped.
constexpr qint64 kShortestSkipNs = 700 * kMsNs;
// A transmission counts as heard after this much of it played.
constexpr qint64 kHeardNs = 500 * kMsNs;
} // namespace

ReplayDeck::ReplayDeck(SharedPlayer &player, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_directory(Mp3Recorder::defaultDocumentsDirectory())
    , m_now([] { return QDateTime::currentDateTime(); })
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &ReplayDeck::tick);
    connect(&m_player, &SharedPlayer::stateChanged, this, [this] {
        updateTicking();
        // A tape object that differs from the one the recording began on ends the recording, after
        // the frames still held on the old tape are written.
        if (isRecordingFeed() && currentTape() != m_recordedTape) {
            // Another feed: this recording ends with what it has.
            drainToRecorder();
            const clips::Result result = stopRecorders();
            Q_EMIT feedRecordingEnded(result);
        }
        Q_EMIT changed();
    });
}

ReplayDeck::~ReplayDeck()
{
    // The result of this final stop is dropped, and the destructor emits no signal.
    if (isRecordingFeed()) {
        drainToRecorder();
        stopRecorders();
    }
}

std::shared_ptr<const Tape> ReplayDeck::currentTape() const
{
    StreamPlayer *player = m_player.sharedPlayer();
    return player ? player->tape() : nullptr;
}

ReplayDeck::Status ReplayDeck::status() const
{
    Status status;
    StreamPlayer *player = m_player.sharedPlayer();
    if (!player)
        return status;
    const StreamPlayer::TapeStatus tape = player->tapeStatus();
    if (!tape.available)
        return status;
    status.available = true;
    status.startNs = tape.startNs;
    status.headNs = tape.headNs;
    status.playheadNs = tape.playheadNs;
    status.live = tape.live;
    // Live always reads zero behind; otherwise the gap is clamped, so a playhead past the head
    // never goes negative.
    status.behindNs = tape.live ? 0 : std::max<qint64>(0, tape.headNs - tape.playheadNs);
    status.transmissions = player->transmissions();
    status.catchingUp = m_catchUp && !tape.live;
    status.recordingFeed = isRecordingFeed();
    return status;
}

QString ReplayDeck::behindText(const Status &status)
{
    if (status.live || !status.available)
        return QStringLiteral("LIVE");
    const qint64 seconds = status.behindNs / kSecondNs;
    // 3725 s gives "1:02:05 behind live"; 125 s gives "2:05 behind live", with the leading minutes
    // unpadded.
    const QString time = seconds >= 3600
                             ? QStringLiteral("%1:%2:%3")
                                   .arg(seconds / 3600)
                                   .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                   .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                             : QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 behind live").arg(time);
}

void ReplayDeck::seekTo(qint64 ns)
{
    StreamPlayer *player = m_player.sharedPlayer();
    if (!player)
        return;
    player->seekTape(ns);
    Q_EMIT changed();
}

void ReplayDeck::rewind(qint64 ns)
{
    const Status s = status();
    if (!s.available)
        return;
    // Clamped to the tape start: with the start at 3 s and the playhead at 10 s, a 30 s rewind
    // lands at 3 s.
    seekTo(std::max(s.startNs, s.playheadNs - ns));
}

bool ReplayDeck::replayLastTransmission()
{
    const Status s = status();
    if (!s.available || s.transmissions.isEmpty())
        return false;
    // The newest that began before what is heard now (so a second press
    // while it replays goes one further back).
    auto it = std::find_if(s.transmissions.crbegin(), s.transmissions.crend(), [&s](const auto &t) {
        // With the playhead at 20 s and transmissions starting at 5 s and 18 s, 18 < 19.5 picks
        // the second and seeks to 17.95 s. Pressed again there, 18 < 17.45 fails, and 5 s is
        // chosen.
        return t.startNs < s.playheadNs - kHeardNs;
    });
    // When none began early enough, the oldest one is replayed.
    const TransmissionDetector::Transmission &t = it != s.transmissions.crend() ? *it : s.transmissions.first();
    seekTo(std::max(s.startNs, t.startNs - kOnsetLeadNs));
    return true;
}

void ReplayDeck::goLive()
{
    m_catchUp = false;
    if (StreamPlayer *player = m_player.sharedPlayer())
        player->goLive();
    Q_EMIT changed();
}

void ReplayDeck::setCatchUp(bool on)
{
    if (on == m_catchUp)
        return;
    m_catchUp = on;
    // Forgetting the last jump lets a fresh catch-up skip the same silence again.
    m_catchUpJumpedTo = -1;
    updateTicking();
    // The first step runs at once instead of waiting for a tick.
    if (on)
        catchUpStep(status());
    Q_EMIT changed();
}

void ReplayDeck::setObserved(bool observed)
{
    // A counter, so several timelines can observe at once; an unmatched false never takes it below
    // zero.
    m_observers = std::max(0, m_observers + (observed ? 1 : -1));
    updateTicking();
    if (observed)
        Q_EMIT changed();
}

void ReplayDeck::updateTicking()
{
    // Looks at the tape only while there is one and something needs it:
    // a timeline on screen, a catch-up or a feed recording.
    StreamPlayer *player = m_player.sharedPlayer();
    // A player in error stops the timer even while catch-up or a recording is still on.
    const bool needed = player && !player->error() && (m_observers > 0 || m_catchUp || isRecordingFeed());
    if (needed && !m_tick.isActive())
        m_tick.start();
    else if (!needed)
        m_tick.stop();
}

bool ReplayDeck::isCatchingUp() const
{
    if (!m_catchUp)
        return false;
    const Status s = status();
    return s.available && !s.live;
}

void ReplayDeck::catchUpStep(const Status &s)
{
    if (!s.available || s.live || !m_player.isSharedPlayerPlaying())
        return;
    const qint64 at = s.playheadNs;
    for (const auto &t : s.transmissions) {
        // Transmissions are walked in order. The playhead counts as inside one from 50 ms before
        // its start until its end, or indefinitely while it is still open.
        if (at >= t.startNs - kOnsetLeadNs && (t.open || at < t.endNs))
            return; // in a transmission: heard whole
        if (t.startNs > at) {
            // Once per silence: the same jump again would only restart it.
            if (t.startNs - at >= kShortestSkipNs && t.startNs != m_catchUpJumpedTo) {
                m_catchUpJumpedTo = t.startNs;
                seekTo(t.startNs - kOnsetLeadNs);
            }
            return;
        }
    }
    // No transmission ahead: the rest is silence up to live.
    if (s.headNs - at >= kShortestSkipNs) {
        StreamPlayer *player = m_player.sharedPlayer();
        player->goLive();
    }
}

void ReplayDeck::tick()
{
    StreamPlayer *player = m_player.sharedPlayer();
    if (!player)
        return;
    // Called before status() so the status reflects the output up to now.
    player->deliverLevels(); // where the output has got to, up to now
    const Status s = status();
    if (m_catchUp) {
        if (s.available && s.live) {
            // Reaching live ends catch-up, which may stop the timer if nothing else needs it.
            m_catchUp = false; // reached live
            updateTicking();
        }
        else {
            catchUpStep(s);
        }
    }
    if (isRecordingFeed())
        drainToRecorder();
    if (s.available)
        Q_EMIT changed();
}

clips::Tags ReplayDeck::tagsFor(qint64 audioStartNs) const
{
    clips::Tags tags;
    if (const std::optional<FeedRecord> feed = m_player.currentFeed()) {
        tags.title = feed->liveFeedName.value_or(QString());
        tags.artist = feed->liveFeedLocation.value_or(QString());
        tags.comment = feed->liveFeedUrl.value_or(QString());
    }
    // The audio was received this long before the tape's newest frame.
    const std::shared_ptr<const Tape> tape = currentTape();
    // agoNs is how far the start lies behind the tape head. With the head at 60 s and the start at
    // 30 s, the tag time is 30 s before now; without a tape it is now.
    const qint64 agoNs = tape ? std::max<qint64>(0, tape->headNs() - audioStartNs) : 0;
    tags.when = m_now().addMSecs(-agoNs / kMsNs);
    return tags;
}

QByteArray ReplayDeck::formatOfNewest() const
{
    const std::shared_ptr<const Tape> tape = currentTape();
    if (!tape)
        return {};
    // endNumber is one past the newest frame; an empty optional gives an empty format.
    const std::optional<Tape::Frame> newest = tape->frame(tape->endNumber() - 1);
    return newest ? tape->format(newest->format) : QByteArray();
}

clips::Result ReplayDeck::save(const QString &what, const QList<Tape::Frame> &frames, const clips::Tags &tags) const
{
    // The whole clip is written in the newest frame's format, whatever the older frames carry.
    const QByteArray format = formatOfNewest();
    // Vorbis needs its Ogg pages made anew; MP3 and AAC frames stand as they are.
    if (oggclips::canSave(format))
        return oggclips::saveClip(m_directory, what, format, frames, tags);
    return clips::saveClip(m_directory, what, clips::kindFor(format), frames, tags);
}

clips::Result ReplayDeck::saveLast(qint64 ns)
{
    const std::shared_ptr<const Tape> tape = currentTape();
    if (!tape || tape->isEmpty())
        return {{}, QStringLiteral("nothing has been received yet")};
    const qint64 head = tape->headNs();
    // At most ns of audio ending at the head, clamped to the tape start.
    const qint64 from = std::max(tape->startNs(), head - ns);
    const clips::Result result = save(QStringLiteral("clip"), tape->frames(from, head), tagsFor(from));
    if (!result.ok())
        qCWarning(lcPlayback) << "clip not saved:" << result.error;
    return result;
}

clips::Result ReplayDeck::saveThisTransmission()
{
    const Status s = status();
    const std::shared_ptr<const Tape> tape = currentTape();
    if (!tape || s.transmissions.isEmpty())
        return {{}, QStringLiteral("no transmission has been heard yet")};
    auto it = std::find_if(s.transmissions.crbegin(), s.transmissions.crend(),
                           [&s](const auto &t) { return t.startNs <= s.playheadNs; });
    const TransmissionDetector::Transmission &t = it != s.transmissions.crend() ? *it : s.transmissions.first();
    const qint64 from = std::max(s.startNs, t.startNs - kOnsetLeadNs);
    const clips::Result result =
        save(QStringLiteral("transmission"), tape->frames(from, t.endNs + kOnsetLeadNs), tagsFor(from));
    if (!result.ok())
        qCWarning(lcPlayback) << "transmission not saved:" << result.error;
    return result;
}

bool ReplayDeck::isRecordingFeed() const
{
    return m_recorder.isRecording() || (m_oggRecorder && m_oggRecorder->isRecording());
}

bool ReplayDeck::startFeedRecording()
{
    const std::shared_ptr<const Tape> tape = currentTape();
    if (!tape || tape->isEmpty()) {
        m_recordingError = QStringLiteral("nothing has been received yet");
        return false;
    }
    if (isRecordingFeed()) {
        m_recordingError = QStringLiteral("already recording");
        return false;
    }
    const QByteArray format = formatOfNewest();
    // Tagged with the head time, since recording starts from the next frame to arrive.
    const clips::Tags tags = tagsFor(tape->headNs());
    bool started = false;
    if (oggclips::canSave(format)) {
        m_oggRecorder = std::make_unique<oggclips::FeedRecorder>();
        started = m_oggRecorder->start(m_directory, format, tags);
        m_recordingError = m_oggRecorder->error();
    } else {
        started = m_recorder.start(m_directory, clips::kindFor(format), tags);
        m_recordingError = m_recorder.error();
    }
    if (!started) {
        qCWarning(lcPlayback) << "feed recording not started:" << m_recordingError;
        return false;
    }
    m_recordedTape = tape;
    // The cursor starts at endNumber, so only frames arriving after this call are written.
    m_recordCursor = tape->endNumber();
    updateTicking();
    Q_EMIT changed();
    return true;
}

clips::Result ReplayDeck::stopRecorders()
{
    clips::Result result;
    // The Ogg recorder exists only during its recording and is reset here, so isRecordingFeed
    // afterwards depends on the other recorder alone.
    if (m_oggRecorder) {
        result = m_oggRecorder->stop();
        m_oggRecorder.reset();
    } else {
        result = m_recorder.stop();
    }
    m_recordingError = result.error;
    // Releasing the tape also makes drainToRecorder return at once until the next start.
    m_recordedTape.reset();
    return result;
}

clips::Result ReplayDeck::stopFeedRecording()
{
    drainToRecorder();
    const clips::Result result = stopRecorders();
    updateTicking();
    Q_EMIT changed();
    return result;
}

void ReplayDeck::drainToRecorder()
{
    if (!m_recordedTape || !isRecordingFeed())
        return;
    // Frames dropped by the tape before they were written are lost; at a
    // 250 ms tick that takes a tape shorter than a second.
    m_recordCursor = std::max(m_recordCursor, m_recordedTape->firstNumber());
    const qint64 end = m_recordedTape->endNumber();
    const bool ogg = m_oggRecorder && m_oggRecorder->isRecording();
    for (; m_recordCursor < end; ++m_recordCursor) {
        const std::optional<Tape::Frame> frame = m_recordedTape->frame(m_recordCursor);
        // Missing frames and header frames are not written.
        if (!frame || frame->header)
            continue;
        const bool written = ogg ? m_oggRecorder->append(*frame) : m_recorder.append(frame->bytes);
        // A failed write stops the recording at once and reports it through feedRecordingEnded;
        // the remaining frames stay unwritten.
        if (!written) {
            const clips::Result result = stopRecorders();
            updateTicking();
            Q_EMIT feedRecordingEnded(result);
            return;
        }
    }
}
