#pragma once

#include "replay/tape.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

// Writes frames of the tape to files exactly as they were received (no
// re-encoding), whole frames only, with tags in front: clips of the recent
// past, and the feed recorded as it plays. MP3 and AAC (ADTS) streams carry
// their own framing, so their frames are a playable file as they stand; an
// ID3v2 tag ahead of them is read by every player.
namespace clips {

enum class Kind { Mp3, Aac, Unsupported };

// What the stream's format description (its caps as text) can be saved as.
Kind kindFor(const QByteArray &format);
// "mp3", "aac"; empty when unsupported.
QString extension(Kind kind);

struct Tags
{
    QString title;   // the feed's title
    QString artist;  // its place
    QString comment; // the feed's address
    QDateTime when;  // when the audio was heard
};

// An ID3v2.4 tag (UTF-8 text frames TIT2, TPE1, TDRC, COMM) for `tags`.
QByteArray id3Tag(const Tags &tags);

// A free path for "<feed title> <date> <time>-<what>.<ext>" in `directory`
// (time as 18.30.05: no colons, which other systems refuse in names; the
// title without characters a file name cannot hold), with " (2)", " (3)"...
// when taken.
QString freePath(const QString &directory, const Tags &tags, const QString &what, const QString &extension);

struct Result
{
    QString path;  // set when written
    QString error; // set when not
    bool ok() const { return error.isEmpty(); }
};

// Writes `frames` with `tags` to a new file in `directory` named for
// `tags.when`, atomically: either the whole clip is there under its name, or
// nothing is.
Result saveClip(const QString &directory, const QString &what, Kind kind, const QList<Tape::Frame> &frames,
                const Tags &tags);

// Appends frames to a file as they are received, until stopped. The file
// grows under a ".part" name and gets its final name when stopped, so a
// crash leaves a ".part" file, never a half file under the final name.
class FeedRecorder
{
public:
    ~FeedRecorder();
    // Opens the file; false with error() set when it cannot.
    bool start(const QString &directory, Kind kind, const Tags &tags);
    bool isRecording() const { return m_file.isOpen(); }
    // False (and the recording stops with error() set) when the disk
    // refused the frame.
    bool append(const QByteArray &frame);
    // Closes and names the file; the result holds its final path.
    Result stop();
    QString error() const { return m_error; }
    qint64 bytesWritten() const { return m_written; }

private:
    QFile m_file;
    QString m_finalPath;
    QString m_error;
    qint64 m_headerBytes = 0;
    qint64 m_written = 0;
};

} // namespace clips
