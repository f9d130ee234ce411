#include "feeder/callencoder.h"

#include "recording/mp3encoder.h"

namespace {

// Samples per LAME call; even, since the encoder takes them in pairs.
constexpr size_t kBufferSamples = 4096;

} // namespace

CallEncoder::CallEncoder(int sampleRate, Done done)
    : m_encoder(std::make_unique<Mp3Encoder>(sampleRate))
    , m_done(std::move(done))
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
    m_call = Call{startNs, startNs, {}};
    m_buffer.clear();
}

void CallEncoder::callAudio(const float *samples, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        m_buffer.push_back(samples[i]);
        if (m_buffer.size() == kBufferSamples)
            encodeBuffer();
    }
}

void CallEncoder::encodeBuffer()
{
    // An odd last sample has no partner to form a pair; it is a fraction
    // of a millisecond.
    const int even = int(m_buffer.size() & ~size_t(1));
    if (even > 0)
        m_encoder->encode(m_buffer.data(), even, m_call.mp3);
    m_buffer.clear();
}

void CallEncoder::callEnded(qint64 endNs)
{
    encodeBuffer();
    m_encoder->flush(m_call.mp3);
    m_call.endNs = endNs;
    Call done = std::move(m_call);
    m_call = Call{};
    if (!done.mp3.isEmpty() && m_done)
        m_done(done);
}
