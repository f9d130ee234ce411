#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Decodes MP3 with the mpg123 command-line player and measures the result,
// so the recorder's output is judged by a real decoder.
namespace Mp3Check {

constexpr int kRate = 44100;

// Mono 16-bit samples at kRate; empty (and `error` set) when mpg123 fails.
QList<qint16> decode(const QString &mp3Path, QString *error = nullptr);
QList<qint16> decodeBytes(const QByteArray &mp3, QString *error = nullptr);

double seconds(const QList<qint16> &samples);
// Frequency from upward zero crossings between `from` and `to` seconds.
double zeroCrossingFrequency(const QList<qint16> &samples, double from, double to);
// Energy of one frequency (Goertzel) between `from` and `to` seconds.
double energyAt(const QList<qint16> &samples, double frequency, double from, double to);
// Mean absolute sample value between `from` and `to` seconds.
double level(const QList<qint16> &samples, double from, double to);

} // namespace Mp3Check
