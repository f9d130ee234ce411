#pragma once

#include <QString>

// What the stream engine reports when a feed cannot play, said so that a
// listener knows what to do: refused, not found, not audio, no sound output,
// closed by the server... One place for all of them; a report it does not
// know comes back as it was, with a capital and a full stop.
namespace StreamFailure {

QString plainCause(const QString &reported);

// The kinds of failure the engine tells apart itself; their words are the
// same as for the reports that name them.
enum class Kind { ConnectionRefused, NotFound, NotAudio, NoSoundOutput, ServerClosed };
QString plainCause(Kind kind);

} // namespace StreamFailure
