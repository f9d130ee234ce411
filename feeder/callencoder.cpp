#include "feeder/callencoder.h"

#include "recording/mp3encoder.h"

namespace {

// Samples per LAME call; even, since the encoder takes them in pairs.
constexpr size_t kBufferSamples = 4096;

} // namespace

CallEncoder::CallEncoder(int sampleRate, Output output)
    : m_encoder(std::make_unique<Mp3Encoder>(sampleRate))
    , m_output(std::move(output))
{
    m_buffer.reserve(kBufferSamples);
}

CallEncoder::~CallEncoder() = default;

bool CallEncoder::isValid() const
{
    return m_encoder->isValid();
}

void CallEncoder::callStarted(qint64 startNs)
{
    m_startNs = startNs;
    m_buffer.clear();
    m_mp3.clear();
    if (m_output.started)
        m_output.started(startNs);
}

void CallEncoder::callAudio(const float *samples, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        m_buffer.push_back(samples[i]);
        if (m_buffer.size() == kBufferSamples) {
            encodeBuffer();
            handOn();
        }
    }
}

void CallEncoder::encodeBuffer()
{
    // An odd last sample has no partner to form a pair; it is a fraction
    // of a millisecond.
    const int even = int(m_buffer.size() & ~size_t(1));
    if (even > 0)
        m_encoder->encode(m_buffer.data(), even, m_mp3);
    m_buffer.clear();
}

void CallEncoder::handOn()
{
    if (m_mp3.isEmpty())
        return;
    if (m_output.mp3)
        m_output.mp3(m_mp3);
    m_mp3.clear();
}

void CallEncoder::callEnded(qint64 endNs)
{
    encodeBuffer();
    m_encoder->flush(m_mp3);
    handOn();
    if (m_output.ended)
        m_output.ended(m_startNs, endNs);
}
