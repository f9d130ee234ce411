#pragma once

#include <QByteArray>

struct lame_global_struct;

// The LAME MP3 encoder as the recorder uses it: set up once for a capture
// rate, fed buffers of mono float samples, flushed at the end of each
// recording and closed with its owner.
//
// The mono samples are handed to LAME as interleaved left/right pairs with
// the input rate set to half the capture rate, which keeps the duration.
// LAME stays at its default of two channels: its interleaved float entry
// point aborts when the encoder is set to one channel.
class Mp3Encoder
{
public:
    // Output bytes per encode call.
    static constexpr int mp3bufSize = 4096;

    explicit Mp3Encoder(int captureSampleRate);
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder &) = delete;
    Mp3Encoder &operator=(const Mp3Encoder &) = delete;

    bool isValid() const { return lame != nullptr; }
    int captureSampleRate() const { return m_captureSampleRate; }

    // Encodes `frameLength` samples (as frameLength / 2 pairs) and appends
    // what LAME gives back to `file`. Returns LAME's result: the number of
    // bytes appended, or a negative error code (nothing is appended).
    int encode(const float *samples, int frameLength, QByteArray &file);
    // Ends the current stream: pads and encodes what LAME still holds and
    // appends the last frames to `file`, so the recording keeps its end and
    // the next one starts clean. Returns LAME's result as encode() does.
    int flush(QByteArray &file);

private:
    lame_global_struct *lame = nullptr;
    QByteArray mp3buf;
    int m_captureSampleRate = 0;
};
