#pragma once

#include "replay/clipwriter.h"
#include "replay/tape.h"

#include <QByteArray>
#include <QList>
#include <QString>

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
