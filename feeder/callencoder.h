#pragma once

#include "feeder/callcutter.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

class Mp3Encoder;

// Encodes each call a CallCutter passes on to MP3 with LAME as its audio
// arrives and hands the MP3 on as it comes, so a long call costs no burst
// of encoding at its end (which would stall the capture) and what was heard
// is on disk before the call ends. One encoder serves every call; each end
// flushes it, so a call keeps its last audio and the next one starts clean.
class CallEncoder : public CallSink
{
public:
    struct Output
    {
        std::function<void(qint64 startNs)> started;
        std::function<void(const QByteArray &mp3)> mp3;
        std::function<void(qint64 startNs, qint64 endNs)> ended;
    };

    CallEncoder(int sampleRate, Output output);
    ~CallEncoder() override;

    bool isValid() const;

    void callStarted(qint64 startNs) override;
    void callAudio(const float *samples, qsizetype count) override;
    void callEnded(qint64 endNs) override;

private:
    void encodeBuffer();
    void handOn();

    std::unique_ptr<Mp3Encoder> m_encoder;
    Output m_output;
    std::vector<float> m_buffer;
    QByteArray m_mp3;
    qint64 m_startNs = 0;
};
