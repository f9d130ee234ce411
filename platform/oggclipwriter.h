#pragma once

#include "replay/clipwriter.h"
#include "replay/tape.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// Clips of Ogg Vorbis feeds. The tape holds their Vorbis packets without the
// Ogg pages around them; GStreamer's Ogg muxer puts the packets (not
// re-encoded) back into pages, and the tags go into the Vorbis comment
// header. Written under a ".part" name and renamed once whole.
namespace oggclips {

// Whether `format` (the stream's caps as text) is Vorbis.
bool canSave(const QByteArray &format);

clips::Result saveClip(const QString &directory, const QString &what, const QByteArray &format,
                       const QList<Tape::Frame> &frames, const clips::Tags &tags);

} // namespace oggclips

namespace oggclips {

// An Ogg Vorbis feed recorded as it arrives: its packets go into Ogg pages
// as they are appended; the file grows under a ".part" name and gets its
// final name when stopped.
class FeedRecorder
{
public:
    FeedRecorder();
    ~FeedRecorder();
    FeedRecorder(const FeedRecorder &) = delete;
    FeedRecorder &operator=(const FeedRecorder &) = delete;

    // False with error() set when it cannot start.
    bool start(const QString &directory, const QByteArray &format, const clips::Tags &tags);
    bool isRecording() const;
    // False (and the recording stops, keeping what it has) when the muxer
    // or the disk failed.
    bool append(const Tape::Frame &frame);
    clips::Result stop();
    QString error() const { return m_error; }

private:
    struct Pipeline;
    std::unique_ptr<Pipeline> m_pipeline;
    QString m_error;
};

} // namespace oggclips
