#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <deque>
#include <mutex>
#include <optional>

// How much of a feed's past its tape keeps.
struct TapeLimits
{
    qint64 maxDurationNs = 10LL * 60 * 1000 * 1000 * 1000;
    // The memory the frames and their index may take together.
    qint64 maxBytes = 32LL * 1024 * 1024;
};

// The feed's recent past: its parsed compressed frames exactly as received,
// each with its place in time. Times are the tape's own: the first frame
// starts at 0 and each frame starts where the one before it ended, so a
// reconnect joins the two parts without a gap.
//
// Frames are appended by the stream's thread and read by the player's and
// the main thread; every member locks. Frames are numbered from 0 on for the
// whole life of the tape, so a reader's place survives the oldest frames
// being dropped.
class Tape
{
public:
    using Limits = TapeLimits;

    struct Frame
    {
        qint64 number = -1;
        qint64 startNs = 0;
        qint64 durationNs = 0;
        // Index into formats(): the stream's format when it arrived.
        int format = 0;
        // A codec header (Vorbis' three first packets), not audio.
        bool header = false;
        QByteArray bytes;
        qint64 endNs() const { return startNs + durationNs; }
    };

    explicit Tape(Limits limits = Limits());

    Limits limits() const { return m_limits; }

    // The index of `description` (the stream's format as text) among the
    // formats seen, added when new.
    int addFormat(const QByteArray &description);
    QByteArray format(int index) const;

    // The largest frame kept; a larger one is not stored (returns -1).
    static constexpr qsizetype kChunkBytes = 256 * 1024;

    // Appends a frame; returns its number (and where it starts, in
    // `startNs`). The oldest frames are dropped while the tape holds more
    // than its limits allow.
    qint64 append(const char *data, qsizetype size, qint64 durationNs, int format, bool header = false,
                  qint64 *startNs = nullptr);

    // Numbers of the oldest frame kept and one past the newest.
    qint64 firstNumber() const;
    qint64 endNumber() const;
    bool isEmpty() const;
    std::optional<Frame> frame(qint64 number) const;
    // The frame playing at `ns` (clamped to the tape: the first frame before
    // its start, endNumber() at or past its end).
    qint64 numberAt(qint64 ns) const;

    // Where the kept part starts and ends, in tape time.
    qint64 startNs() const;
    qint64 headNs() const;

    // The audio frames that overlap [fromNs, toNs), whole, in order.
    QList<Frame> frames(qint64 fromNs, qint64 toNs) const;

    // Bytes of the kept frames, and the memory they take with their index.
    qint64 payloadBytes() const;
    qint64 memoryBytes() const;

    // Drops every frame; numbers and times go on from where they were, so
    // readers holding a number see that it is gone.
    void clear();

private:
    // 24 bytes a frame, so the index adds about 6 % to a 128 kbps MP3.
    struct Entry
    {
        qint64 startNs;
        qint64 offset; // in the byte store, counted from its first byte ever
        quint32 durationNs;
        quint32 size : 24;
        quint32 format : 7;
        quint32 header : 1;
    };

    qint64 memoryLocked() const;
    qint64 numberAtLocked(qint64 ns) const;
    Frame frameLocked(qint64 number) const;
    void trimLocked();

    mutable std::mutex m_lock;
    Limits m_limits;
    QList<QByteArray> m_formats;
    std::deque<Entry> m_entries;
    // The bytes, in chunks of kChunkBytes; frames never straddle two.
    std::deque<QByteArray> m_chunks;
    qint64 m_firstChunk = 0; // number of m_chunks.front()
    qint64 m_writeOffset = 0;
    qint64 m_firstNumber = 0;
    qint64 m_headNs = 0;
    qint64 m_payload = 0;
};
