/*
 * Recognises an uploaded call's audio from its bytes and gives its kind, the bytes to store and
 * its length in milliseconds. fromUpload tries WAV, then M4A, then ADTS, then MP3, in that order;
 * only WAV is re-encoded, through encodeWav and LAME. The two helpers read lengths from container
 * metadata (M4A) or by walking frame headers (ADTS), and MP3 length comes from Mp3FrameReader.
 */
#include "callaudio.h"

#include "mp3framereader.h"

#include <QtEndian>
#include <cstring>
#include <lame/lame.h>
#include <memory>
#include <vector>

namespace {

quint32 le32(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

quint16 le16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 be32(const QByteArray &b, qsizetype at)
{
    return qFromBigEndian<quint32>(b.constData() + at);
}

// The movie length from an M4A file's moov/mvhd box; 0 when not found.
qint64 mp4DurationMs(const QByteArray &b)
{
    // Scans sibling boxes in [from, to) and returns the payload range of the first one of `type`,
    // or {-1, -1}. A size of 1 means a 64-bit size follows the type, making the header 16 bytes; a
    // size of 0 runs the box to `to`. A size smaller than its header or running past `to` ends the
    // scan, so a broken file cannot loop or read out of range.
    auto findBox = [&b](qsizetype from, qsizetype to, const char *type) -> std::pair<qsizetype, qsizetype> {
        qsizetype at = from;
        while (at + 8 <= to) {
            qint64 size = be32(b, at);
            qsizetype header = 8;
            if (size == 1 && at + 16 <= to) {
                size = qint64(qFromBigEndian<quint64>(b.constData() + at + 8));
                header = 16;
            } else if (size == 0) {
                size = to - at;
            }
            if (size < header || at + size > to)
                return {-1, -1};
            if (std::memcmp(b.constData() + at + 4, type, 4) == 0)
                return {at + header, at + qsizetype(size)};
            at += qsizetype(size);
        }
        return {-1, -1};
    };
    const auto moov = findBox(0, b.size(), "moov");
    if (moov.first < 0)
        return 0;
    const auto mvhd = findBox(moov.first, moov.second, "mvhd");
    // The 32-byte minimum covers the version-0 fields read below, and version 1 reads at most up
    // to byte 32.
    if (mvhd.first < 0 || mvhd.second - mvhd.first < 32)
        return 0;
    // Version 1 has 64-bit creation and modification times, which pushes timescale to byte 20 and
    // makes duration 64-bit. Version 0 keeps everything 32-bit, with timescale at 12 and duration
    // at 16.
    const int version = quint8(b.at(mvhd.first));
    quint64 timescale, duration;
    if (version == 1) {
        timescale = be32(b, mvhd.first + 20);
        duration = qFromBigEndian<quint64>(b.constData() + mvhd.first + 24);
    } else {
        timescale = be32(b, mvhd.first + 12);
        duration = be32(b, mvhd.first + 16);
    }
    // Duration is in timescale units, so timescale 44100 and duration 441000 give 10000 ms.
    return timescale ? qint64(duration * 1000 / timescale) : 0;
}

// The length of an ADTS stream from its frame headers; 0 when it is not one.
qint64 adtsDurationMs(const QByteArray &b)
{
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData());
    qsizetype at = 0;
    qint64 samples = 0;
    int rate = 0;
    while (at + 7 <= b.size()) {
        // Every frame must start with the same sync pattern fromUpload checks; any other byte
        // means this is not a clean ADTS stream.
        if (p[at] != 0xFF || (p[at + 1] & 0xF6) != 0xF0)
            return 0;
        const int rateIndex = (p[at + 2] >> 2) & 0xF;
        if (rateIndex > 12)
            return 0;
        rate = kRates[rateIndex];
        // The 13-bit frame length spans bytes 3 to 5 and includes the header. Anything under 7
        // would not advance past the header.
        const int length = ((p[at + 3] & 3) << 11) | (p[at + 4] << 3) | (p[at + 5] >> 5);
        if (length < 7)
            return 0;
        // Each raw data block holds 1024 samples. For example, 43 single-block frames at 44100 Hz
        // give 44032 samples, which is 998 ms. The sample rate of the last frame read is the one
        // used.
        samples += 1024 * ((p[at + 6] & 3) + 1);
        at += length;
    }
    return rate ? samples * 1000 / rate : 0;
}

} // namespace

bool CallAudio::fromUpload(const QByteArray &bytes, CallAudio *out, QString *error)
{
    if (bytes.isEmpty()) {
        *error = QStringLiteral("the audio file is empty");
        return false;
    }
    // A RIFF/WAVE file is typed Mp3 because what is stored is its encoded form.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE") {
        out->kind = Kind::Mp3;
        return encodeWav(bytes, &out->data, &out->durationMs, error);
    }
    // M4A is recognised by its leading ftyp box, whose type sits at bytes 4 to 7.
    if (bytes.mid(4, 4) == "ftyp") {
        const qint64 ms = mp4DurationMs(bytes);
        if (ms <= 0) {
            *error = QStringLiteral("the M4A audio has no readable length");
            return false;
        }
        *out = {Kind::Aac, bytes, ms};
        return true;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    if (bytes.size() >= 7 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0) {
        const qint64 ms = adtsDurationMs(bytes);
        // When ADTS parsing yields no length, the bytes fall through to the MP3 check rather than
        // being refused.
        if (ms > 0) {
            *out = {Kind::Aac, bytes, ms};
            return true;
        }
    }
    Mp3FrameReader mp3;
    QString why;
    // At least a few frames in a row, so that noise with a stray sync word
    // does not pass for MP3.
    if (mp3.read(bytes, &why) && mp3.frames().size() >= 3) {
        *out = {Kind::Mp3, bytes, mp3.durationUs() / 1000};
        return true;
    }
    *error = QStringLiteral("the audio is not MP3, AAC/M4A or WAV");
    return false;
}

bool CallAudio::encodeWav(const QByteArray &wav, QByteArray *mp3, qint64 *durationMs, QString *error)
{
    int format = 0, channels = 0, rate = 0, bits = 0;
    qsizetype dataAt = -1, dataSize = 0;
    // Chunks start after the 12-byte RIFF header. Each has an 8-byte id and size header and is
    // padded to an even length. The walk stops at the data chunk, so a fmt chunk after it is never
    // seen and the format check then fails.
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = qsizetype(le32(wav, at + 4));
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= wav.size()) {
            format = le16(wav, body);
            channels = le16(wav, body + 2);
            rate = int(le32(wav, body + 4));
            bits = le16(wav, body + 14);
            if (format == 0xFFFE && size >= 40 && body + 26 <= wav.size())
                format = le16(wav, body + 24); // WAVE_FORMAT_EXTENSIBLE: the sub-format's first field
        } else if (id == "data") {
            dataAt = body;
            // The size is clamped to the bytes present, so a data chunk declaring more than
            // arrived still decodes what is there.
            dataSize = qMin<qsizetype>(size, wav.size() - body); // recorders that stream leave the size open
            break;
        }
        at = body + size + (size & 1);
    }
    const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool ieee = format == 3 && bits == 32;
    if (dataAt < 0 || (!pcm && !ieee) || channels < 1 || channels > 2 || rate < 8000 || rate > 48000) {
        *error = QStringLiteral("the WAV audio must be 8 to 32-bit PCM or 32-bit float, mono or stereo, 8-48 kHz");
        return false;
    }
    const int frameBytes = channels * bits / 8;
    // Trailing bytes short of a whole frame are dropped. For example, stereo 16-bit gives
    // frameBytes 4, so 1002 data bytes make 250 frames.
    const int frames = int(dataSize / frameBytes);
    if (frames == 0) {
        *error = QStringLiteral("the WAV audio has no samples");
        return false;
    }
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    const char *d = wav.constData() + dataAt;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const char *s = d + qsizetype(i) * frameBytes + c * (bits / 8);
            float v;
            if (ieee)
                v = qFromLittleEndian<float>(s);
            else if (bits == 16)
                v = qFromLittleEndian<qint16>(s) / 32768.0f;
            else if (bits == 24)
                v = float(qint32(quint32(quint8(s[0])) << 8 | quint32(quint8(s[1])) << 16
                                 | quint32(quint8(s[2])) << 24)
                          / 2147483648.0);
            else if (bits == 32)
                v = float(qFromLittleEndian<qint32>(s) / 2147483648.0);
            else
                v = (quint8(*s) - 128) / 128.0f;
            (c == 0 ? left : right)[size_t(i)] = v;
        }
    }
    std::unique_ptr<lame_global_flags, int (*)(lame_global_flags *)> lame(lame_init(), lame_close);
    if (!lame) {
        *error = QStringLiteral("the MP3 encoder did not start");
        return false;
    }
    lame_set_num_channels(lame.get(), channels);
    lame_set_in_samplerate(lame.get(), rate);
    lame_set_mode(lame.get(), channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(lame.get(), vbr_off);
    // Constant bitrate of 32 kbit/s for mono and 64 for stereo. With no VBR tag written below, the
    // output is plain frames whose length Mp3FrameReader can sum.
    lame_set_brate(lame.get(), channels == 1 ? 32 : 64);
    lame_set_quality(lame.get(), 5);
    lame_set_bWriteVbrTag(lame.get(), 0);
    if (lame_init_params(lame.get()) < 0) {
        *error = QStringLiteral("the MP3 encoder refused the WAV's format");
        return false;
    }
    // This is the worst-case output size LAME's interface gives for this many samples per channel.
    QByteArray out(int(1.25 * frames + 7200), Qt::Uninitialized);
    // Mono passes the left buffer as both channels.
    const int n = lame_encode_buffer_ieee_float(lame.get(), left.data(), channels == 2 ? right.data() : left.data(),
                                                frames, reinterpret_cast<unsigned char *>(out.data()), int(out.size()));
    if (n < 0) {
        *error = QStringLiteral("the MP3 encoder failed");
        return false;
    }
    const int tail = lame_encode_flush(lame.get(), reinterpret_cast<unsigned char *>(out.data()) + n,
                                       int(out.size()) - n);
    // A negative flush result adds nothing. Duration comes from the sample count, so 44100 frames
    // at 44100 Hz give 1000 ms.
    out.resize(n + qMax(tail, 0));
    *mp3 = out;
    *durationMs = qint64(frames) * 1000 / rate;
    return true;
}
