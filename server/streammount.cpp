/*
 * Holds one MP3 file's frames in memory and maps times and indexes onto them. load reads the whole
 * file, up to 64 MiB, into the frame reader. The other methods index the reader's frame list,
 * whose endUs values are cumulative end times.
 */
#include "streammount.h"

#include <QFile>
#include <algorithm>

namespace {
constexpr qint64 kMaxAudioBytes = 64LL * 1024 * 1024;
}

bool StreamMount::load(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    if (f.size() > kMaxAudioBytes) {
        *error = QStringLiteral("audio file larger than 64 MiB");
        return false;
    }
    return m_audio.read(f.readAll(), error);
}

int StreamMount::frameAt(qint64 us) const
{
    const auto &frames = m_audio.frames();
    const qint64 d = m_audio.durationUs();
    if (d <= 0)
        return 0;
    // The double modulo keeps negative times inside [0, d): with d = 10 s, -0.7 s becomes 9.3 s.
    // upper_bound then finds the first frame that ends after that time, which is the frame playing
    // at it.
    us = ((us % d) + d) % d;
    const auto it = std::upper_bound(frames.cbegin(), frames.cend(), us,
                                     [](qint64 t, const Mp3Frame &f) { return t < f.endUs; });
    return it == frames.cend() ? 0 : int(it - frames.cbegin());
}

qint64 StreamMount::frameDurationUs(int index) const
{
    const auto &frames = m_audio.frames();
    return frames.at(index).endUs - (index > 0 ? frames.at(index - 1).endUs : 0);
}

QByteArray StreamMount::frameBytes(int index) const
{
    const Mp3Frame &f = m_audio.frames().at(index);
    // fromRawData does not copy, so the result points into the reader's buffer and is only valid
    // while this mount lives.
    return QByteArray::fromRawData(m_audio.data().constData() + f.offset, f.size);
}
