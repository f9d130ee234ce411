#pragma once

#include <QtGlobal>

// Which tone a stretch of recorded audio holds.
namespace ToneAnalysis {

// The frequency between `lowHz` and `highHz` (in `stepHz` steps) with the
// most energy in `samples`, by a Goertzel filter per candidate; 0 when the
// stretch is silent.
double dominantFrequency(const qint16 *samples, qsizetype count, int sampleRate,
                         double lowHz = 100, double highHz = 3000, double stepHz = 5);

// How much of the stretch's energy lies within `bandHz` of `frequencyHz`
// (0..1): near 1 for a clean tone, low when another sound is mixed in.
double energyShare(const qint16 *samples, qsizetype count, int sampleRate, double frequencyHz,
                   double bandHz = 20);

double rms(const qint16 *samples, qsizetype count);

} // namespace ToneAnalysis
