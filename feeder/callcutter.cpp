#include "feeder/callcutter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr qint64 kNsPerS = 1'000'000'000;
// Digital silence has no level in dB; this is far under any threshold.
constexpr double kSilenceDb = -100.0;

} // namespace

CallCutter::CallCutter(const CallCutterSettings &settings, CallSink &sink)
    : m_settings(settings)
    , m_sink(sink)
    , m_detector(settings.squelch)
    , m_levelSamples(std::max<qint64>(1, qint64(settings.sampleRate) * levelNs / kNsPerS))
{
}

// Split in whole seconds and the rest so that days of samples do not
// overflow the nanoseconds.
qint64 CallCutter::sampleToNs(qint64 sample) const
{
    const qint64 rate = m_settings.sampleRate;
    return sample / rate * kNsPerS + sample % rate * kNsPerS / rate;
}

qint64 CallCutter::nsToSample(qint64 ns) const
{
    const qint64 rate = m_settings.sampleRate;
    return ns / kNsPerS * rate + ns % kNsPerS * rate / kNsPerS;
}

void CallCutter::addSamples(const float *samples, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        const float s = samples[i];
        m_kept.push_back(s);
        ++m_total;
        m_sumSquares += double(s) * double(s);
        if (++m_levelFill == m_levelSamples)
            takeLevel();
    }
}

void CallCutter::takeLevel()
{
    const double rms = std::sqrt(m_sumSquares / double(m_levelFill));
    m_levelDb = rms > 0.0 ? std::max(kSilenceDb, 20.0 * std::log10(rms)) : kSilenceDb;
    const qint64 startNs = sampleToNs(m_total - m_levelFill);
    m_detector.addLevel(startNs, sampleToNs(m_total) - startNs, m_levelDb);
    m_sumSquares = 0.0;
    m_levelFill = 0;
    follow();
    trim();
}

void CallCutter::follow()
{
    const QList<TransmissionDetector::Transmission> found = m_detector.transmissions();
    for (const TransmissionDetector::Transmission &t : found) {
        if (!m_inCall)
            beginCall(t.startNs);
        sendUntil(nsToSample(t.endNs));
        if (!t.open) {
            endCall(t.endNs);
        } else if (m_settings.maxCallNs > 0 && t.endNs - m_pieceStartNs >= m_settings.maxCallNs) {
            // A long transmission goes out in pieces, so an open carrier
            // neither holds its audio back for ever nor grows without end.
            endCall(t.endNs);
            m_inCall = true;
            m_pieceStartNs = t.endNs;
        }
    }
    m_detector.forgetBefore(std::numeric_limits<qint64>::max());
}

void CallCutter::beginCall(qint64 startNs)
{
    m_inCall = true;
    m_announced = false;
    m_pieceStartNs = startNs;
    m_sentUntil = std::max(nsToSample(startNs), m_keptFrom);
}

void CallCutter::sendUntil(qint64 sample)
{
    sample = std::min(sample, m_total);
    if (sample <= m_sentUntil)
        return;
    if (!m_announced) {
        m_sink.callStarted(m_pieceStartNs);
        m_announced = true;
    }
    std::vector<float> run;
    for (qint64 from = m_sentUntil; from < sample;) {
        const qint64 n = std::min<qint64>(sample - from, 4096);
        const auto begin = m_kept.begin() + (from - m_keptFrom);
        run.assign(begin, begin + n);
        m_sink.callAudio(run.data(), n);
        from += n;
    }
    m_sentUntil = sample;
}

void CallCutter::endCall(qint64 endNs)
{
    if (m_announced)
        m_sink.callEnded(endNs);
    m_inCall = false;
    m_announced = false;
}

void CallCutter::trim()
{
    // While quiet, keep what a transmission the detector has not yet
    // confirmed may still claim: its attack and a level to spare.
    qint64 keepFrom = m_total - nsToSample(m_settings.squelch.attackNs + 2 * levelNs);
    if (m_inCall)
        keepFrom = std::min(keepFrom, m_sentUntil);
    keepFrom = std::clamp(keepFrom, m_keptFrom, m_total);
    m_kept.erase(m_kept.begin(), m_kept.begin() + (keepFrom - m_keptFrom));
    m_keptFrom = keepFrom;
}

void CallCutter::finish()
{
    const QList<TransmissionDetector::Transmission> found = m_detector.transmissions();
    for (const TransmissionDetector::Transmission &t : found) {
        if (!t.open)
            continue;
        if (!m_inCall)
            beginCall(t.startNs);
        sendUntil(nsToSample(t.endNs));
        endCall(t.endNs);
    }
    m_detector.clear();
    m_inCall = false;
}
