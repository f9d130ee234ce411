#pragma once

#include "mp3framereader.h"

#include <QString>

// One feed's looping audio, read once from its MP3 file. Like a radio mount
// it has a live position that runs with the clock, so listeners who join at
// the same moment hear the same audio.
class StreamMount
{
public:
    bool load(const QString &path, QString *error);

    const Mp3FrameReader &audio() const { return m_audio; }
    // Index of the frame that plays at `us` into the loop (wrapped).
    int frameAt(qint64 us) const;
    qint64 frameDurationUs(int index) const;
    QByteArray frameBytes(int index) const;
    int frameCount() const { return int(m_audio.frames().size()); }

private:
    Mp3FrameReader m_audio;
};
