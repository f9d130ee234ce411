#pragma once

#include "feeder/callcutter.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

class Mp3Encoder;

// Encodes each call a CallCutter passes on to MP3 with LAME as its audio
// arrives, so a long call costs no burst of encoding at its end (which would
// stall the capture). One encoder serves every call; each end flushes it,
// so a call keeps its last audio and the next one starts clean.
class CallEncoder : public CallSink
{
public:
    struct Call
    {
        qint64 startNs = 0;
        qint64 endNs = 0;
        QByteArray mp3;
    };
    using Done = std::function<void(const Call &call)>;

    CallEncoder(int sampleRate, Done done);
    ~CallEncoder() override;

    bool isValid() const;

    void callStarted(qint64 startNs) override;
    void callAudio(const float *samples, qsizetype count) override;
    void callEnded(qint64 endNs) override;

private:
    void encodeBuffer();

    std::unique_ptr<Mp3Encoder> m_encoder;
    Done m_done;
    std::vector<float> m_buffer;
    Call m_call;
};
