/*
 * Keeps a bounded, time-indexed store of compressed frames. append copies each frame into
 * fixed-size byte chunks and records an Entry with its start time, byte offset, duration, size,
 * format index and header flag. Times and frame numbers only grow. trimLocked drops the oldest
 * entries, and any chunks no kept entry uses, once the duration or memory limit is passed. Readers
 * turn a time into a frame number with numberAt, then copy frames out one at a time or as a range;
 * every public member takes m_lock, and the ...Locked helpers expect it already held.
 */
#include "replay/tape.h"

#include <algorithm>

namespace {
// Entry::format has 7 bits; append clamps any format into 0..kMaxFormats-1 so it fits.
constexpr int kMaxFormats = 127;
}

Tape::Tape(Limits limits)
    : m_limits(limits)
{
}

int Tape::addFormat(const QByteArray &description)
{
    std::lock_guard lock(m_lock);
    // A description seen before gets its earlier index back, so repeated texts are not stored
    // again.
    const qsizetype known = m_formats.lastIndexOf(description);
    if (known >= 0)
        return int(known);
    if (m_formats.size() >= kMaxFormats) {
        // A stream that keeps changing its format: the oldest descriptions
        // are not reused by kept frames often enough to matter.
        m_formats.last() = description;
        return int(m_formats.size() - 1);
    }
    m_formats.append(description);
    return int(m_formats.size() - 1);
}

QByteArray Tape::format(int index) const
{
    std::lock_guard lock(m_lock);
    return m_formats.value(index);
}

qint64 Tape::append(const char *data, qsizetype size, qint64 durationNs, int format, bool header, qint64 *startNs)
{
    // Empty frames and frames larger than a chunk are refused with -1 before the lock is taken,
    // and nothing is recorded.
    if (size <= 0 || size > kChunkBytes)
        return -1;
    std::lock_guard lock(m_lock);
    qint64 chunk = m_writeOffset / kChunkBytes;
    qint64 within = m_writeOffset % kChunkBytes;
    // A frame that would run past the chunk's end moves to the start of the next chunk. Example:
    // with 262,144-byte chunks, a write offset of 262,000 and a 500-byte frame, 262,500 exceeds
    // the chunk, so the frame goes to offset 262,144.
    if (within + size > kChunkBytes) {
        ++chunk;
        within = 0;
    }
    // After construction or clear() the store is empty, and chunk numbering restarts at whichever
    // chunk the write offset points into.
    if (m_chunks.empty())
        m_firstChunk = chunk;
    // Adds chunks until the target one exists; each reserves a full chunk, so appends inside it
    // need no reallocation.
    while (m_firstChunk + qint64(m_chunks.size()) <= chunk) {
        QByteArray bytes;
        bytes.reserve(kChunkBytes);
        m_chunks.push_back(std::move(bytes));
    }
    QByteArray &store = m_chunks.back();
    store.resize(within); // a skipped tail stays unused
    store.append(data, size);
    const qint64 offset = chunk * kChunkBytes + within;
    m_writeOffset = offset + size;

    // Entry::durationNs is 32 bits: negative durations count as 0, and anything longer than about
    // 4.29 s is cut to that.
    const qint64 duration = std::clamp<qint64>(durationNs, 0, 0xffffffffLL);
    Entry entry{m_headNs, offset, quint32(duration), quint32(size), quint32(std::clamp(format, 0, kMaxFormats - 1)),
                header ? 1u : 0u};
    m_entries.push_back(entry);
    if (startNs)
        *startNs = m_headNs;
    m_headNs += duration;
    m_payload += size;
    // Taken before trimming, because trimLocked may advance m_firstNumber; the returned number
    // still names this frame.
    const qint64 number = m_firstNumber + qint64(m_entries.size()) - 1;
    trimLocked();
    return number;
}

void Tape::trimLocked()
{
    // At least the newest frame is always kept, even if it alone exceeds a limit. Duration runs
    // from the oldest kept start to the head; memory counts whole chunks plus index entries.
    while (m_entries.size() > 1) {
        const bool tooLong = m_headNs - m_entries.front().startNs > m_limits.maxDurationNs;
        if (!tooLong && memoryLocked() <= m_limits.maxBytes)
            break;
        m_payload -= m_entries.front().size;
        m_entries.pop_front();
        ++m_firstNumber;
        // Frees the chunks wholly before the new oldest frame's chunk; since frames never straddle
        // chunks, every later frame lies at or after it.
        const qint64 needed = m_entries.front().offset / kChunkBytes;
        while (m_firstChunk < needed && !m_chunks.empty()) {
            m_chunks.pop_front();
            ++m_firstChunk;
        }
    }
}

qint64 Tape::memoryLocked() const
{
    // Counted in whole chunks rather than bytes written, so the default 32 MiB allows at most 128
    // chunks, fewer once the index takes its share.
    return qint64(m_chunks.size()) * kChunkBytes + qint64(m_entries.size()) * qint64(sizeof(Entry));
}

qint64 Tape::firstNumber() const
{
    std::lock_guard lock(m_lock);
    return m_firstNumber;
}

qint64 Tape::endNumber() const
{
    std::lock_guard lock(m_lock);
    return m_firstNumber + qint64(m_entries.size());
}

bool Tape::isEmpty() const
{
    std::lock_guard lock(m_lock);
    return m_entries.empty();
}

Tape::Frame Tape::frameLocked(qint64 number) const
{
    // Expects the lock held and number within [firstNumber, endNumber); no range check here.
    const Entry &e = m_entries[size_t(number - m_firstNumber)];
    const QByteArray &chunk = m_chunks[size_t(e.offset / kChunkBytes - m_firstChunk)];
    Frame frame;
    frame.number = number;
    frame.startNs = e.startNs;
    frame.durationNs = e.durationNs;
    frame.format = int(e.format);
    frame.header = e.header != 0;
    // The bytes are copied, so the Frame stays usable after the tape trims or clears.
    frame.bytes = QByteArray(chunk.constData() + e.offset % kChunkBytes, qsizetype(e.size));
    return frame;
}

std::optional<Tape::Frame> Tape::frame(qint64 number) const
{
    std::lock_guard lock(m_lock);
    if (number < m_firstNumber || number >= m_firstNumber + qint64(m_entries.size()))
        return std::nullopt;
    return frameLocked(number);
}

qint64 Tape::numberAtLocked(qint64 ns) const
{
    // The first frame that ends after `ns`.
    const auto it = std::upper_bound(m_entries.begin(), m_entries.end(), ns,
                                     [](qint64 t, const Entry &e) { return t < e.startNs + qint64(e.durationNs); });
    // Works because frames are contiguous in time, so end times are sorted. Example: frames [0,26)
    // and [26,52) ms with ns = 26 ms give the second frame; ns at or past the head gives
    // endNumber().
    return m_firstNumber + qint64(it - m_entries.begin());
}

qint64 Tape::numberAt(qint64 ns) const
{
    std::lock_guard lock(m_lock);
    return numberAtLocked(ns);
}

qint64 Tape::startNs() const
{
    std::lock_guard lock(m_lock);
    // An empty tape reports the head, so after clear() start and head are the same.
    return m_entries.empty() ? m_headNs : m_entries.front().startNs;
}

qint64 Tape::headNs() const
{
    std::lock_guard lock(m_lock);
    return m_headNs;
}

QList<Tape::Frame> Tape::frames(qint64 fromNs, qint64 toNs) const
{
    std::lock_guard lock(m_lock);
    QList<Frame> out;
    const qint64 end = m_firstNumber + qint64(m_entries.size());
    // Begins at the frame playing at fromNs and stops at the first frame starting at or after
    // toNs. Header frames are skipped without ending the range.
    for (qint64 n = numberAtLocked(fromNs); n < end; ++n) {
        const Entry &e = m_entries[size_t(n - m_firstNumber)];
        if (e.startNs >= toNs)
            break;
        if (e.header)
            continue;
        out.append(frameLocked(n));
    }
    return out;
}

qint64 Tape::payloadBytes() const
{
    std::lock_guard lock(m_lock);
    return m_payload;
}

qint64 Tape::memoryBytes() const
{
    std::lock_guard lock(m_lock);
    return memoryLocked();
}

void Tape::clear()
{
    std::lock_guard lock(m_lock);
    // Numbers continue past the dropped frames, and m_headNs is kept, so tape time goes on.
    m_firstNumber += qint64(m_entries.size());
    m_entries.clear();
    m_chunks.clear();
    m_payload = 0;
    // The next frame starts a fresh chunk.
    m_writeOffset = (m_writeOffset / kChunkBytes + 1) * kChunkBytes;
}
