/*
 * Wraps one LAME handle. The constructor creates and configures it, encode() turns float samples
 * into MP3 bytes through the fixed mp3buf, flush() drains what LAME still holds, and the
 * destructor closes it. When lame_init fails, the handle stays null and both calls return -1
 * without touching the data.
 */
#include "recording/mp3encoder.h"

#include "core/logging.h"

#include <lame/lame.h>

namespace {

// LAME asks for at least 7200 bytes to take the last frames.
constexpr int kFlushBufferSize = 8192;

} // namespace

Mp3Encoder::Mp3Encoder(int captureSampleRate)
    : mp3buf(mp3bufSize, '\0')
    , m_captureSampleRate(captureSampleRate)
{
    lame = lame_init();
    if (!lame) {
        qCWarning(lcRecording) << "lame_init failed";
        return;
    }
    // At a 48000 Hz capture, LAME gets 24000 pairs per second, so 4096 samples (2048 pairs) still
    // last 4096/48000 s.
    lame_set_in_samplerate(lame, captureSampleRate / 2);
    lame_set_VBR(lame, vbr_mtrh); // 4, LAME's default VBR mode
    // 0 lets LAME pick the output rate.
    lame_set_out_samplerate(lame, 0);
    lame_set_quality(lame, 4);
    // A failure here is only logged; the handle is kept and encode() still calls into it.
    if (lame_init_params(lame) < 0)
        qCWarning(lcRecording) << "lame_init_params failed for rate" << captureSampleRate;
}

Mp3Encoder::~Mp3Encoder()
{
    if (lame)
        lame_close(lame);
}

int Mp3Encoder::encode(const float *samples, int frameLength, QByteArray &file)
{
    if (!lame)
        return -1;
    auto *out = reinterpret_cast<unsigned char *>(mp3buf.data());
    // frameLength / 2 rounds down, so an odd last sample is not passed on.
    const int r = lame_encode_buffer_interleaved_ieee_float(lame, samples, frameLength / 2, out,
                                                            mp3bufSize);
    if (r < 0) {
        qCWarning(lcRecording) << "LAME encode error" << r << "for" << frameLength << "samples";
        return r;
    }
    file.append(mp3buf.constData(), r);
    return r;
}

int Mp3Encoder::flush(QByteArray &file)
{
    if (!lame)
        return -1;
    // A fresh buffer per flush keeps mp3buf's size out of the 7200-byte need.
    QByteArray last(kFlushBufferSize, '\0');
    const int r = lame_encode_flush(lame, reinterpret_cast<unsigned char *>(last.data()),
                                    kFlushBufferSize);
    if (r < 0) {
        qCWarning(lcRecording) << "LAME flush error" << r;
        return r;
    }
    file.append(last.constData(), r);
    return r;
}
