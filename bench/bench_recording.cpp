// The recorder's encode path (capture bytes -> tap buffers -> LAME, with
// the recorder's settings) against the lame command-line encoder given the
// same 60 s of samples with the same settings. The command-line figure
// includes its process start and file input/output, which a recording also
// has to pay for in its own way (capture thread, atomic file write).
#include "core/console.h"
#include "recording/capturetap.h"
#include "recording/mp3encoder.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 60;

// 60 s of a 440 Hz tone with a little noise, as the capture thread gets it.
const std::vector<float> &samples()
{
    static const std::vector<float> data = [] {
        std::vector<float> out(size_t(kRate) * kSeconds);
        quint32 noise = 12345;
        for (size_t k = 0; k < out.size(); ++k) {
            noise = noise * 1664525u + 1013904223u;
            out[k] = float(0.4 * std::sin(2 * M_PI * 440 * double(k) / kRate) +
                           0.02 * (double(noise >> 8) / double(1 << 24) - 0.5));
        }
        return out;
    }();
    return data;
}

void recorderEncode(benchmark::State &state)
{
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    const auto &pcm = samples();
    const auto *bytes = reinterpret_cast<const char *>(pcm.data());
    const qint64 size = qint64(pcm.size() * sizeof(float));
    // The tap's per-buffer console line would land in the JSON report.
    const Console::Sink previous = Console::setSink([](const QString &) {});
    for (auto _ : state) {
        Mp3Encoder encoder(kRate);
        CaptureTap tap(encoder);
        tap.setFormat(format);
        // Capture hands over about 20 ms at a time.
        constexpr qint64 chunk = 960 * sizeof(float);
        for (qint64 at = 0; at < size; at += chunk)
            tap.receive(bytes + at, std::min(chunk, size - at));
        benchmark::DoNotOptimize(tap.finish());
    }
    Console::setSink(previous);
}
BENCHMARK(recorderEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same samples as the recorder hands them to LAME: each pair of mono
// samples one stereo frame at half the rate, here as a 32-bit float WAV.
QByteArray pairsAsWav()
{
    const auto &pcm = samples();
    const quint32 dataBytes = quint32(pcm.size() * sizeof(float));
    QByteArray wav;
    auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char *>(&v), 2); };
    wav.append("RIFF", 4);
    u32(36 + dataBytes);
    wav.append("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(kRate / 2);
    u32(kRate / 2 * 8);
    u16(8);
    u16(32);
    wav.append("data", 4);
    u32(dataBytes);
    wav.append(reinterpret_cast<const char *>(pcm.data()), qsizetype(dataBytes));
    return wav;
}

void lameCommandLine(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.wav"));
    const QString out = dir.filePath(QStringLiteral("out.mp3"));
    {
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly) || file.write(pairsAsWav()) < 0) {
            state.SkipWithError("cannot write the input file");
            return;
        }
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess lame;
        // -V 4 is LAME's default VBR mode and level; -q 4 the recorder's quality.
        lame.start(QStringLiteral("lame"), {QStringLiteral("--silent"), QStringLiteral("-V"),
                                            QStringLiteral("4"), QStringLiteral("-q"),
                                            QStringLiteral("4"), in, out});
        if (!lame.waitForFinished(60000) || lame.exitCode() != 0) {
            state.SkipWithError("lame failed");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(lameCommandLine)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
