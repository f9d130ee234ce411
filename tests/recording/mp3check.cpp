/*
 * Decodes MP3 data to mono 16-bit samples at kRate by running the external mpg123 program, then
 * measures windows of those samples: length, pitch from zero crossings, the energy at one
 * frequency and the mean loudness. decodeBytes passes through a temporary file into decode. The
 * three measures each turn their window in seconds into sample indices with the shared range
 * helper, so a window outside the samples shrinks instead of overrunning.
 */
#include "mp3check.h"

#include <QProcess>
#include <QTemporaryFile>

#include <cmath>

namespace Mp3Check {

QList<qint16> decode(const QString &mp3Path, QString *error)
{
    QProcess mpg123;
    mpg123.start(QStringLiteral("mpg123"),
                 {QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("-m"),
                  QStringLiteral("-r"), QString::number(kRate), mp3Path});
    // A decoder that fails to start, runs past 30 s or exits non-zero gives an empty list, with
    // mpg123's standard error plus the process error text in `error`.
    if (!mpg123.waitForFinished(30000) || mpg123.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(mpg123.readAllStandardError()) + mpg123.errorString();
        return {};
    }
    const QByteArray raw = mpg123.readAllStandardOutput();
    // Two bytes per sample; an odd trailing byte is dropped.
    QList<qint16> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.constData(), size_t(samples.size()) * 2);
    return samples;
}

QList<qint16> decodeBytes(const QByteArray &mp3, QString *error)
{
    QTemporaryFile file;
    if (!file.open() || file.write(mp3) != mp3.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return {};
    }
    return decode(file.fileName(), error);
}

double seconds(const QList<qint16> &samples)
{
    return double(samples.size()) / kRate;
}

namespace {

std::pair<qsizetype, qsizetype> range(const QList<qint16> &samples, double from, double to)
{
    // Seconds become sample indices, e.g. 0.2 s gives 8820. b is clamped to at least a, so a
    // reversed or out-of-range window comes out empty.
    const qsizetype a = std::clamp<qsizetype>(qsizetype(from * kRate), 0, samples.size());
    const qsizetype b = std::clamp<qsizetype>(qsizetype(to * kRate), a, samples.size());
    return {a, b};
}

} // namespace

double zeroCrossingFrequency(const QList<qint16> &samples, double from, double to)
{
    const auto [a, b] = range(samples, from, to);
    qsizetype first = -1;
    qsizetype last = -1;
    int crossings = 0;
    for (qsizetype k = a + 1; k < b; ++k) {
        // Only upward crossings count. The first one marks the start and each later one closes a
        // full period, so 11 crossings spanning 1002 samples give 10 × 44100 / 1002 ≈ 440 Hz.
        // Fewer than two crossings return 0.
        if (samples[k - 1] < 0 && samples[k] >= 0) {
            if (first < 0)
                first = k;
            else
                ++crossings;
            last = k;
        }
    }
    if (crossings == 0)
        return 0;
    return crossings * double(kRate) / double(last - first);
}

double energyAt(const QList<qint16> &samples, double frequency, double from, double to)
{
    const auto [a, b] = range(samples, from, to);
    const double w = 2 * M_PI * frequency / kRate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (qsizetype k = a; k < b; ++k) {
        const double s = samples[k] / 32768.0 + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Goertzel power divided by the window length; the max keeps an empty window from dividing by
    // zero.
    return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / std::max<qsizetype>(1, b - a);
}

double level(const QList<qint16> &samples, double from, double to)
{
    const auto [a, b] = range(samples, from, to);
    double sum = 0;
    for (qsizetype k = a; k < b; ++k)
        sum += std::abs(samples[k]);
    return b > a ? sum / double(b - a) : 0;
}

} // namespace Mp3Check
