#pragma once

#include <QtGlobal>

class SinkRecorder;

// Waits, with the event loop running and bounded in time, for what the
// null sink plays to become a clean tone or silence.
namespace SinkTone {

// Waits until the last quarter second recorded at `sink`, all after sample
// `from`, is a clean `hz` tone; the index where that quarter second starts,
// or -1 when the time ran out.
qint64 waitForTone(SinkRecorder &sink, double hz, qint64 from, int timeoutMs);

// Waits until the last half second recorded at `sink`, all after sample
// `from`, is quiet.
bool waitForSilence(SinkRecorder &sink, qint64 from, int timeoutMs);

} // namespace SinkTone
