/*
 * Estimates which frequency a stretch of 16-bit audio holds and how pure it is. Both analyses
 * first apply a Hann window, then measure power at chosen frequencies with the Goertzel recurrence
 * instead of a full transform. rms also serves as a silence gate.
 */
#include "support/toneanalysis.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace ToneAnalysis {

namespace {

// Hann-windowed, so a tone between candidates does not leak far.
std::vector<double> windowed(const qint16 *samples, qsizetype count)
{
    std::vector<double> out(static_cast<size_t>(count));
    // Example: with count 5 the weights are 0, 0.5, 1, 0.5, 0. Callers pass at least two samples,
    // as count 1 would divide by zero.
    for (qsizetype i = 0; i < count; ++i)
        out[size_t(i)] = (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(count - 1)))
            * samples[i];
    return out;
}

// |X(f)|^2 of the stretch by the Goertzel recurrence.
double goertzelPower(const std::vector<double> &x, int sampleRate, double frequencyHz)
{
    const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * frequencyHz / sampleRate);
    double s1 = 0, s2 = 0;
    for (const double v : x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared magnitude from the last two filter states, without phase.
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

} // namespace

double rms(const qint16 *samples, qsizetype count)
{
    if (count <= 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count));
}

double dominantFrequency(const qint16 *samples, qsizetype count, int sampleRate, double lowHz,
                         double highHz, double stepHz)
{
    // A stretch with RMS below 30 counts as silent and gives 0.
    if (count < 2 || rms(samples, count) < 30)
        return 0;
    const std::vector<double> x = windowed(samples, count);
    double best = 0, bestPower = -1;
    // With the defaults: 100 to 3000 Hz in 5 Hz steps, 581 candidates. Only strictly greater power
    // wins, so ties keep the lower frequency.
    for (double f = lowHz; f <= highHz; f += stepHz) {
        const double p = goertzelPower(x, sampleRate, f);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

double energyShare(const qint16 *samples, qsizetype count, int sampleRate, double frequencyHz,
                   double bandHz)
{
    if (count < 2)
        return 0;
    const std::vector<double> x = windowed(samples, count);
    double energy = 0;
    for (const double v : x)
        energy += v * v;
    if (energy <= 0)
        return 0;
    // Parseval: the DFT bins of a real signal hold N times its energy, half
    // of it in the positive frequencies.
    const double binHz = double(sampleRate) / double(count);
    // Example: 11025 samples at 44100 Hz give 4 Hz bins, so ±20 Hz covers about ten bins.
    double band = 0;
    // Starts at the first bin inside the band. Bin 0 and negative bins are skipped.
    for (qsizetype k = qsizetype(std::ceil((frequencyHz - bandHz) / binHz));
         k * binHz <= frequencyHz + bandHz; ++k) {
        if (k > 0)
            band += goertzelPower(x, sampleRate, k * binHz);
    }
    // Clamped to 1 so rounding cannot report more than the whole energy.
    return std::min(1.0, 2.0 * band / (double(count) * energy));
}

} // namespace ToneAnalysis
