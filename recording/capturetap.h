#pragma once

#include <QAudioFormat>
#include <QByteArray>

#include <vector>

class Mp3Encoder;

// Turns raw capture data into the recorder's tap buffers (4096 frames of
// first-channel float samples) and encodes each one into the growing MP3
// data. Runs on the capture thread; while a recording runs nothing else
// touches the encoder or the data.
class CaptureTap
{
public:
    static constexpr int bufferFrames = 4096;

    explicit CaptureTap(Mp3Encoder &encoder);

    // The layout of the bytes receive() gets. Float, Int16, Int32 and UInt8
    // samples are understood; other formats are dropped.
    void setFormat(const QAudioFormat &format);
    void receive(const char *data, qint64 size);

    // One tap buffer: encodes it and appends the MP3 bytes to the data.
    void tapBuffer(const float *samples, int frameLength);

    // Encodes the part-filled last buffer and flushes the encoder; returns
    // the recording's MP3 data and leaves the tap empty for the next one.
    QByteArray finish();

    const QByteArray &file() const { return m_file; }
    // Captured frames of the recording in progress.
    qint64 framesReceived() const { return m_framesReceived; }

private:
    void appendFrame(float sample);

    Mp3Encoder &m_encoder;
    QAudioFormat m_format;
    std::vector<float> m_buffer;
    int m_filled = 0;
    QByteArray m_partial; // an incomplete frame left from the last receive()
    QByteArray m_file;
    qint64 m_framesReceived = 0;
};
