#pragma once

#include <QList>
#include <QtGlobal>

// The squelch rules of TransmissionDetector.
struct TransmissionSettings
{
    double marginDb = 9.0;
    double minThresholdDb = -55.0;
    double maxThresholdDb = -20.0;
    double floorRiseDbPerS = 0.5;
    // The share of the way to a quieter level the floor moves per level.
    double floorFallShare = 0.3;
    qint64 attackNs = 300'000'000;
    qint64 releaseNs = 1'500'000'000;
};

// Finds the transmissions of a feed in its stream of audio levels: the
// bursts of speech between the squelched silences of a dispatch channel.
//
// The squelch threshold follows the feed's own noise floor: the floor falls
// quickly towards quieter levels (`floorFallShare` of the way per level) and
// creeps up slowly (`floorRiseDbPerS`)
// while the audio is louder, so a hissing feed and a digitally silent one
// both work. The threshold is the floor plus `marginDb`, never below
// `minThresholdDb` nor above `maxThresholdDb`. A transmission starts when the
// level stays above the threshold for `attackNs` (it begins at the first
// loud level) and ends once it has stayed below for `releaseNs` (it ends
// where the last loud level ended).
class TransmissionDetector
{
public:
    using Settings = TransmissionSettings;

    struct Transmission
    {
        qint64 startNs = 0;
        qint64 endNs = 0;
        // Still going: its end is the last loud level so far.
        bool open = false;
    };

    explicit TransmissionDetector(Settings settings = Settings());

    // One level measurement of the audio from `timeNs` lasting `durationNs`,
    // in dBFS. Levels must come in time order; one at or before the last
    // taken is ignored (the same audio measured twice).
    void addLevel(qint64 timeNs, qint64 durationNs, double rmsDb);

    // The transmissions found, oldest first (the last one may be open).
    QList<Transmission> transmissions() const;
    // Forgets transmissions that ended before `ns` (the tape dropped them).
    void forgetBefore(qint64 ns);
    void clear();

    double noiseFloorDb() const { return m_floorDb; }
    double thresholdDb() const;
    // The end of the last level taken; -1 before the first.
    qint64 measuredUntilNs() const { return m_lastEndNs; }

private:
    Settings m_settings;
    QList<Transmission> m_done;
    double m_floorDb = 0.0;
    bool m_haveFloor = false;
    qint64 m_lastEndNs = -1;
    // The loud run being watched: where it began, where its last loud level
    // ended; -1 when the audio is quiet.
    qint64 m_runStartNs = -1;
    qint64 m_runLastLoudEndNs = -1;
    bool m_inTransmission = false;
};
