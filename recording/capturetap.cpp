/*
 * Converts raw captured audio bytes into one-channel float samples, collects them into tap buffers
 * of bufferFrames samples and hands each full buffer to the MP3 encoder, whose output piles up in
 * m_file. setFormat() must come before receive(). receive() cuts the bytes into frames and carries
 * an incomplete last frame over to the next call in m_partial. appendFrame() fills the buffer and
 * encodes it when full. finish() encodes what is left, flushes the encoder, and hands over and
 * resets the data for the next recording.
 */
#include "recording/capturetap.h"

#include "core/console.h"
#include "recording/mp3encoder.h"

#include <QString>

#include <cstring>

namespace {

// About a minute of MP3 at the encoder's rates, so the data rarely grows
// inside the audio callback.
constexpr qsizetype kReservedBytes = 1024 * 1024;

// Reads only the first channel's sample at the start of `frame`, scaled to about -1..1. memcpy is
// used because frames in a byte stream need not be aligned for the sample type.
float firstChannelSample(const char *frame, QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, frame, sizeof v);
        return v;
    }
    case QAudioFormat::Int16: {
        qint16 v;
        std::memcpy(&v, frame, sizeof v);
        // For example, -32768 gives -1.0 and 16384 gives 0.5.
        return float(v) / 32768.0f;
    }
    case QAudioFormat::Int32: {
        qint32 v;
        std::memcpy(&v, frame, sizeof v);
        return float(double(v) / 2147483648.0);
    }
    case QAudioFormat::UInt8:
        // Unsigned 8-bit centres on 128: 128 gives 0, 0 gives -1.0 and 255 gives 127/128.
        return (float(quint8(*frame)) - 128.0f) / 128.0f;
    default:
        // Any other sample format yields silence.
        return 0.0f;
    }
}

} // namespace

CaptureTap::CaptureTap(Mp3Encoder &encoder)
    : m_encoder(encoder)
    , m_buffer(bufferFrames, 0.0f)
{
    m_file.reserve(kReservedBytes);
}

void CaptureTap::setFormat(const QAudioFormat &format)
{
    m_format = format;
    m_partial.clear();
}

void CaptureTap::receive(const char *data, qint64 size)
{
    const int frameBytes = m_format.bytesPerFrame();
    if (frameBytes <= 0 || m_format.sampleFormat() == QAudioFormat::Unknown || size <= 0)
        return;
    const QAudioFormat::SampleFormat sampleFormat = m_format.sampleFormat();

    // Completes a frame split across calls. With 8-byte frames, 3 bytes held and 20 received: 5
    // are taken to finish the frame, the 15 left give 1 whole frame, and 7 bytes are kept for next
    // time.
    if (!m_partial.isEmpty()) {
        const qint64 need = frameBytes - m_partial.size();
        const qint64 take = std::min(need, size);
        m_partial.append(data, take);
        data += take;
        size -= take;
        if (m_partial.size() < frameBytes)
            return;
        appendFrame(firstChannelSample(m_partial.constData(), sampleFormat));
        m_partial.clear();
    }
    const qint64 frames = size / frameBytes;
    for (qint64 k = 0; k < frames; ++k)
        appendFrame(firstChannelSample(data + k * frameBytes, sampleFormat));
    const qint64 rest = size - frames * frameBytes;
    if (rest > 0)
        m_partial.append(data + frames * frameBytes, rest);
}

void CaptureTap::appendFrame(float sample)
{
    // m_filled stays below bufferFrames between calls, because a full buffer is encoded and the
    // count restarts at 0.
    m_buffer[size_t(m_filled++)] = sample;
    ++m_framesReceived;
    if (m_filled == bufferFrames) {
        tapBuffer(m_buffer.data(), m_filled);
        m_filled = 0;
    }
}

void CaptureTap::tapBuffer(const float *samples, int frameLength)
{
    const int r = m_encoder.encode(samples, frameLength, m_file);
    // r is the encoder's byte count, or its negative error code.
    Console::print(QString::number(r) + QStringLiteral(" encoded"));
}

QByteArray CaptureTap::finish()
{
    // An odd last sample has no partner to form a pair; it is a fraction of
    // a millisecond.
    if (m_filled >= 2)
        tapBuffer(m_buffer.data(), m_filled);
    m_filled = 0;
    m_partial.clear();
    m_encoder.flush(m_file);
    QByteArray recording = m_file;
    m_file.clear();
    // clear() gives up the old storage, so the room is reserved again for the next recording.
    m_file.reserve(kReservedBytes);
    m_framesReceived = 0;
    return recording;
}
