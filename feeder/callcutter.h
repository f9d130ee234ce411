#pragma once

#include "replay/transmissions.h"

#include <QtGlobal>

#include <deque>

// Receives the calls a CallCutter cuts, while they happen: a start, the
// call's audio in order, an end. Audio reaches it only once it is sure to
// belong to the call, so nothing it gets has to be taken back.
class CallSink
{
public:
    virtual ~CallSink() = default;
    virtual void callStarted(qint64 startNs) = 0;
    virtual void callAudio(const float *samples, qsizetype count) = 0;
    virtual void callEnded(qint64 endNs) = 0;
};

// How a CallCutter squelches: the detector's rules (threshold over the
// noise floor, minimum length as its attack, hang time as its release) and
// the longest call before a long transmission is cut into several.
struct CallCutterSettings
{
    TransmissionSettings squelch;
    qint64 maxCallNs = 300'000'000'000;
    int sampleRate = 48000;
};

// Cuts a continuous mono capture into calls, one per transmission, with
// the app's TransmissionDetector on 50 ms levels. Times are nanoseconds of
// the capture's own clock: sample 0 is time 0.
//
// The detector knows a transmission only once it has stayed loud for the
// attack, so the cutter keeps that much audio back while the channel is
// quiet; while a call is open it passes on the audio up to the last loud
// level (the hang after it may still turn out to be the call's end).
class CallCutter
{
public:
    static constexpr qint64 levelNs = 50'000'000;

    CallCutter(const CallCutterSettings &settings, CallSink &sink);

    void addSamples(const float *samples, qsizetype count);
    // Ends an open call at its last loud level (the capture is stopping).
    void finish();

    // What --calibrate shows: the last 50 ms level, the noise floor and the
    // threshold a level must pass, all in dBFS.
    double levelDb() const { return m_levelDb; }
    double noiseFloorDb() const { return m_detector.noiseFloorDb(); }
    double thresholdDb() const { return m_detector.thresholdDb(); }
    bool inCall() const { return m_inCall; }

    qint64 samplesTaken() const { return m_total; }
    qint64 sampleToNs(qint64 sample) const;
    qint64 nsToSample(qint64 ns) const;

private:
    void takeLevel();
    void follow();
    void beginCall(qint64 startNs);
    void sendUntil(qint64 sample);
    void endCall(qint64 endNs);
    void trim();

    CallCutterSettings m_settings;
    CallSink &m_sink;
    TransmissionDetector m_detector;
    qint64 m_levelSamples = 0;

    std::deque<float> m_kept; // samples from m_keptFrom up to m_total
    qint64 m_keptFrom = 0;
    qint64 m_total = 0;
    double m_sumSquares = 0.0;
    qint64 m_levelFill = 0;
    double m_levelDb = -100.0;

    // The call being passed on: where its piece began (a long transmission
    // is cut into pieces), whether the sink has heard of it yet, and how far
    // its audio has gone.
    bool m_inCall = false;
    qint64 m_pieceStartNs = 0;
    bool m_announced = false;
    qint64 m_sentUntil = 0;
};
