#pragma once

#include "replay/clipwriter.h"
#include "replay/tape.h"
#include "replay/transmissions.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class SharedPlayer;
namespace oggclips {
class FeedRecorder;
}
class Tape;

// Replay on whatever feed the shared player has: moves on its tape (back
// 10 s, the last transmission, live, any place on the timeline), catching
// up by skipping the silences between transmissions, clips of the recent
// past, and recording the feed as it arrives. One for the app, beside the
// shared player; the player screen shows it and MPRIS seeks through it.
class ReplayDeck : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kSecondNs = 1'000'000'000;

    explicit ReplayDeck(SharedPlayer &player, QObject *parent = nullptr);
    ~ReplayDeck() override;

    struct Status
    {
        // A tape with audio on it (a feed has been received).
        bool available = false;
        qint64 startNs = 0;
        qint64 headNs = 0;
        qint64 playheadNs = 0;
        bool live = true;
        // How far the playhead is behind the newest audio; 0 while live.
        qint64 behindNs = 0;
        QList<TransmissionDetector::Transmission> transmissions;
        bool catchingUp = false;
        bool recordingFeed = false;
    };
    Status status() const;

    // "1:23 behind live", or "LIVE".
    static QString behindText(const Status &status);

    void rewind(qint64 ns = 10 * kSecondNs);
    // Jumps to the start of the newest transmission that began before what
    // is heard now; false when the tape holds none.
    bool replayLastTransmission();
    void goLive();
    void seekTo(qint64 ns);
    // While behind live, plays the transmissions only, skipping the
    // silences between them, until live.
    void setCatchUp(bool on);
    bool isCatchingUp() const;

    // A view of the tape is on screen (true) or gone (false): while one is,
    // changed() comes a few times a second. Calls nest.
    void setObserved(bool observed);

    // Where clips and feed recordings are written; set by the app.
    void setDirectory(const QString &directory) { m_directory = directory; }
    QString directory() const { return m_directory; }
    // The wall clock (tests set it).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // The last `ns` of the tape up to its newest audio, as received.
    clips::Result saveLast(qint64 ns);
    // The transmission being heard, else the newest one before it.
    clips::Result saveThisTransmission();

    bool startFeedRecording();
    clips::Result stopFeedRecording();
    bool isRecordingFeed() const;
    // Why the last start or stop of a feed recording failed.
    QString feedRecordingError() const { return m_recordingError; }

Q_SIGNALS:
    // The tape or the playhead moved (a few times a second while a feed
    // plays), or a move, a catch-up or a recording began or ended.
    void changed();
    // A feed recording ended without being asked (another feed started,
    // the disk refused); `result` says where it went or why it failed.
    void feedRecordingEnded(const clips::Result &result);

private:
    void tick();
    void updateTicking();
    void catchUpStep(const Status &status);
    void drainToRecorder();
    clips::Result stopRecorders();
    clips::Tags tagsFor(qint64 audioStartNs) const;
    QByteArray formatOfNewest() const;
    clips::Result save(const QString &what, const QList<Tape::Frame> &frames, const clips::Tags &tags) const;
    std::shared_ptr<const Tape> currentTape() const;

    SharedPlayer &m_player;
    QTimer m_tick;
    QString m_directory;
    std::function<QDateTime()> m_now;
    bool m_catchUp = false;
    int m_observers = 0;
    // The transmission the last catch-up jump went to.
    qint64 m_catchUpJumpedTo = -1;
    // Whichever fits the feed's format records it: MP3 and AAC frames as
    // they stand, Vorbis packets into Ogg pages.
    clips::FeedRecorder m_recorder;
    std::unique_ptr<oggclips::FeedRecorder> m_oggRecorder;
    QString m_recordingError;
    std::shared_ptr<const Tape> m_recordedTape;
    qint64 m_recordCursor = 0;
};
