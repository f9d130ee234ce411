#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One MPEG audio frame inside a file's bytes.
struct Mp3Frame
{
    qsizetype offset = 0;
    int size = 0;
    qint64 endUs = 0; // play time at the end of this frame, from the first frame
};

// Splits an MP3 file into its frames from the frame headers, so a stream can
// be paced at the rate the audio plays. Tags (ID3v2 before, ID3v1 after) and
// the encoder's Xing/Info header frame are left out so that the audio loops
// without a gap.
class Mp3FrameReader
{
public:
    bool read(const QByteArray &data, QString *error);

    const QByteArray &data() const { return m_data; }
    const QList<Mp3Frame> &frames() const { return m_frames; }
    qint64 durationUs() const { return m_frames.isEmpty() ? 0 : m_frames.constLast().endUs; }
    int bitrateKbps() const { return m_bitrateKbps; }
    int sampleRate() const { return m_sampleRate; }

    struct Header
    {
        int size = 0;
        int samples = 0;
        int sampleRate = 0;
        int bitrateKbps = 0;
        int sideInfoBytes = 0;
    };
    // Decodes the 4-byte header at p; false when it is not a valid header.
    static bool parseHeader(const unsigned char *p, Header *h);

private:
    QByteArray m_data;
    QList<Mp3Frame> m_frames;
    int m_bitrateKbps = 0;
    int m_sampleRate = 0;
};
