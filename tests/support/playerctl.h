#pragma once

#include <QString>
#include <QStringList>

// Drives the app's MPRIS player the way the desktop's media controls do,
// through playerctl.
namespace Playerctl {

// How a failed run reads: Plain is "<failed>" for both a timeout and an
// error; Detailed is "<timed out>" or "<failed: playerctl's stderr>".
enum class FailureText { Plain, Detailed };

// Runs `playerctl -p talvex args` with the event loop going (playerctl
// calls back into this process), for at most ten seconds; its trimmed
// output, or the failure text.
QString run(const QStringList &args, FailureText failureText = FailureText::Detailed);

} // namespace Playerctl
