#pragma once

#include <QByteArray>
#include <QString>

// The audio of one uploaded call, recognised from its bytes rather than from
// the name or type the recorder claims: MP3 and AAC (an M4A file or an ADTS
// stream) are kept as they came; WAV is encoded to MP3 with LAME, so what is
// stored is always compressed.
struct CallAudio
{
    enum class Kind { Mp3, Aac };
    Kind kind = Kind::Mp3;
    QByteArray data;
    qint64 durationMs = 0;

    QByteArray mimeType() const { return kind == Kind::Mp3 ? "audio/mpeg" : "audio/mp4"; }
    QString extension() const { return kind == Kind::Mp3 ? QStringLiteral("mp3") : QStringLiteral("m4a"); }

    // False, with a reason for the uploader, when the bytes are none of the
    // accepted kinds or are broken.
    static bool fromUpload(const QByteArray &bytes, CallAudio *out, QString *error);
    // 8, 16, 24 or 32-bit PCM, or 32-bit float WAV, mono or stereo, to MP3.
    static bool encodeWav(const QByteArray &wav, QByteArray *mp3, qint64 *durationMs, QString *error);
};
