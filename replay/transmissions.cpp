/*
 * Turns a sequence of timed level readings into transmission intervals, using a noise floor that
 * adapts to the feed. addLevel judges each level against the threshold from the floor as it stood
 * before that level, then updates the floor, then advances a loud-run state machine that moves
 * finished transmissions into m_done. transmissions() adds the open one on top; forgetBefore and
 * clear trim or reset that state.
 */
#include "replay/transmissions.h"

#include <algorithm>

TransmissionDetector::TransmissionDetector(Settings settings)
    : m_settings(settings)
{
}

double TransmissionDetector::thresholdDb() const
{
    return std::clamp(m_floorDb + m_settings.marginDb, m_settings.minThresholdDb, m_settings.maxThresholdDb);
}

void TransmissionDetector::addLevel(qint64 timeNs, qint64 durationNs, double rmsDb)
{
    const qint64 endNs = timeNs + std::max<qint64>(durationNs, 0);
    // Negative durations count as zero, so a zero-length level ending exactly at the last end is
    // dropped too.
    if (endNs <= m_lastEndNs)
        return;
    const double seconds = double(std::max<qint64>(durationNs, 0)) / 1e9;
    m_lastEndNs = endNs;

    // The very first level only seeds the floor and is never loud.
    const bool loud = m_haveFloor && rmsDb > thresholdDb();
    if (!m_haveFloor) {
        m_floorDb = rmsDb;
        m_haveFloor = true;
    } else if (rmsDb < m_floorDb) {
        // Quickly, yet not at once: a single quiet blip (a decoder starting
        // mid-stream) must not pull the threshold under the hiss.
        m_floorDb += (rmsDb - m_floorDb) * m_settings.floorFallShare;
    } else {
        // Example: floor −60 dB and a 0.1 s level at −40 dB: the floor rises by 0.05 dB to −59.95,
        // and never above the level itself.
        m_floorDb = std::min(rmsDb, m_floorDb + m_settings.floorRiseDbPerS * seconds);
    }

    if (loud) {
        if (m_runStartNs < 0)
            m_runStartNs = timeNs;
        m_runLastLoudEndNs = endNs;
        if (!m_inTransmission && endNs - m_runStartNs >= m_settings.attackNs)
            m_inTransmission = true;
        return;
    }
    if (m_runStartNs < 0)
        return;
    if (!m_inTransmission) {
        // Too short to be a transmission (a click, a squelch tail).
        m_runStartNs = m_runLastLoudEndNs = -1;
        return;
    }
    // Quiet levels inside the release time change nothing. The gap is measured from the end of the
    // last loud level, so each loud level restarts it.
    if (endNs - m_runLastLoudEndNs >= m_settings.releaseNs) {
        m_done.append({m_runStartNs, m_runLastLoudEndNs, false});
        m_runStartNs = m_runLastLoudEndNs = -1;
        m_inTransmission = false;
    }
}

QList<TransmissionDetector::Transmission> TransmissionDetector::transmissions() const
{
    QList<Transmission> all = m_done;
    if (m_inTransmission)
        all.append({m_runStartNs, m_runLastLoudEndNs, true});
    return all;
}

void TransmissionDetector::forgetBefore(qint64 ns)
{
    // The open transmission is never in m_done, so it is never removed here.
    m_done.erase(std::remove_if(m_done.begin(), m_done.end(), [ns](const Transmission &t) { return t.endNs < ns; }),
                 m_done.end());
}

void TransmissionDetector::clear()
{
    m_done.clear();
    // Only the flag is reset; the next level overwrites m_floorDb.
    m_haveFloor = false;
    m_lastEndNs = -1;
    m_runStartNs = m_runLastLoudEndNs = -1;
    m_inTransmission = false;
}
