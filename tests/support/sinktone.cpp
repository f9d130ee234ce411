/*
 * Polls a SinkRecorder in tenth-second steps and judges only its most recent samples with
 * ToneAnalysis, until they match or the deadline passes.
 */
#include "support/sinktone.h"

#include "support/sinkrecorder.h"
#include "support/toneanalysis.h"

#include <QDeadlineTimer>

#include <cmath>

namespace SinkTone {

namespace {

constexpr int rate = SinkRecorder::sampleRate;
// 11025 samples, a quarter second at 44.1 kHz.
constexpr qint64 window = rate / 4;

} // namespace

qint64 waitForTone(SinkRecorder &sink, double hz, qint64 from, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Waits for 4410 more samples or at most 500 ms. The result is ignored because the loop
        // checks its own deadline.
        sink.waitForSamples(rate / 10, 500);
        const qint64 end = sink.sampleCount();
        if (end - from < window)
            continue;
        const qint16 *last = sink.samples().constData() + end - window;
        // Passes when the peak is within 10 Hz of hz and over 80% of the energy lies near hz.
        if (std::abs(ToneAnalysis::dominantFrequency(last, window, rate) - hz) <= 10
            && ToneAnalysis::energyShare(last, window, rate, hz) > 0.8)
            return end - window;
    }
    return -1;
}

bool waitForSilence(SinkRecorder &sink, qint64 from, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        sink.waitForSamples(rate / 10, 500);
        const qint64 end = sink.sampleCount();
        // The last 22050 samples must all come after from and have an RMS below 30.
        if (end - from >= rate / 2 && ToneAnalysis::rms(sink.samples().constData() + end - rate / 2, rate / 2) < 30)
            return true;
    }
    return false;
}

} // namespace SinkTone
