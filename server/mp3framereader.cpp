/*
 * Indexes the MPEG layer III frames in an MP3 file's bytes. read skips an ID3v2 tag, steps byte by
 * byte to the first valid header, and drops a leading Xing/Info frame. It then walks from frame to
 * frame using the sizes parseHeader decodes, recording each frame's offset, size and cumulative
 * end time. It stops at the first bad header or truncated frame, and finally derives an average
 * bitrate from the kept frames.
 */
#include "mp3framereader.h"

bool Mp3FrameReader::parseHeader(const unsigned char *p, Header *h)
{
    // A frame starts with eleven set sync bits.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version = (p[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layer = (p[1] >> 1) & 3;   // 1: layer III
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    const int channelMode = p[3] >> 6;
    // Rejects the reserved version, every layer but III, free-format and bad bitrate indexes, and
    // the reserved sample rate.
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static const int kBitratesV1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kBitratesV2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRates[] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    h->bitrateKbps = mpeg1 ? kBitratesV1[bitrateIndex] : kBitratesV2[bitrateIndex];
    // MPEG-2 halves and MPEG-2.5 quarters the MPEG-1 rate: index 0 gives 44100, 22050 or 11025.
    h->sampleRate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    h->samples = mpeg1 ? 1152 : 576;
    // For MPEG-1 at 128 kbps and 44100 Hz: 144 * 128000 / 44100 = 417 in integer arithmetic, plus
    // one padding byte when set.
    h->size = (mpeg1 ? 144 : 72) * h->bitrateKbps * 1000 / h->sampleRate + padding;
    const bool mono = channelMode == 3;
    // The side information follows the header; a Xing or Info tag sits right after it.
    h->sideInfoBytes = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    return true;
}

bool Mp3FrameReader::read(const QByteArray &data, QString *error)
{
    m_data = data;
    m_frames.clear();
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_data.constData());
    const qsizetype n = m_data.size();
    qsizetype pos = 0;
    if (n >= 10 && m_data.startsWith("ID3")) {
        // ID3v2 stores its size in seven bits per byte.
        const qsizetype tagSize = (qsizetype(bytes[6] & 0x7F) << 21) | (qsizetype(bytes[7] & 0x7F) << 14)
            | (qsizetype(bytes[8] & 0x7F) << 7) | qsizetype(bytes[9] & 0x7F);
        // When the footer flag is set, another 10 bytes follow the tag.
        pos = 10 + tagSize + ((bytes[5] & 0x10) ? 10 : 0);
    }
    qint64 samples = 0;
    qint64 bits = 0;
    bool first = true;
    while (pos + 4 <= n) {
        Header h;
        if (!parseHeader(bytes + pos, &h)) {
            if (!m_frames.isEmpty())
                break; // trailing tag or garbage ends the audio
            ++pos;     // resynchronise before the first frame
            continue;
        }
        // A last frame that runs past the data is left out.
        if (pos + h.size > n)
            break;
        if (first) {
            first = false;
            const qsizetype tagAt = pos + 4 + h.sideInfoBytes;
            if (tagAt + 4 <= n) {
                const QByteArray tag = m_data.mid(tagAt, 4);
                if (tag == "Xing" || tag == "Info") {
                    pos += h.size;
                    continue;
                }
            }
        }
        if (m_sampleRate == 0)
            m_sampleRate = h.sampleRate;
        // Timing follows the first frame's sample rate; a file that changes
        // rate midway is not something an encoder produces.
        samples += h.samples;
        bits += qint64(h.size) * 8;
        // endUs is cumulative: the first MPEG-1 frame at 44100 Hz ends at 1152 * 1000000 / 44100 =
        // 26122 us.
        m_frames.append({pos, h.size, samples * 1000000 / m_sampleRate});
        pos += h.size;
    }
    if (m_frames.isEmpty()) {
        *error = QStringLiteral("no MPEG layer III frames found");
        return false;
    }
    // At least 1 us, so the division below cannot be by zero.
    const qint64 d = qMax<qint64>(1, durationUs());
    // Bits times 1000 over microseconds gives kbps, rounded to nearest by adding half the divisor.
    m_bitrateKbps = int((bits * 1000 + d / 2) / d);
    return true;
}
