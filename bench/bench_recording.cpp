// The recorder's encode path (capture bytes -> tap buffers -> LAME, with
// the recorder's settings) against the lame command-line encoder with the
// same settings, like with like: both read the same 60 s of samples from the
// same WAV file and write an MP3 file beside it, timed from the open of the
// input to the close of the output. The command line pays its own process
// start on top (lame_cli_start_ms, `lame --version`, printed beside).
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

// The input both encoders read: written once per run.
const QString &inputFile();

void recorderEncode(benchmark::State &state)
{
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("ours.mp3"));
    // The tap's per-buffer console line would land in the JSON report.
    const Console::Sink previous = Console::setSink([](const QString &) {});
    for (auto _ : state) {
        QFile in(inputFile());
        if (!in.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the input file");
            break;
        }
        const QByteArray wav = in.readAll();
        constexpr qint64 header = 44;
        Mp3Encoder encoder(kRate);
        CaptureTap tap(encoder);
        tap.setFormat(format);
        // Capture hands over about 20 ms at a time.
        constexpr qint64 chunk = 960 * sizeof(float);
        for (qint64 at = header; at < wav.size(); at += chunk)
            tap.receive(wav.constData() + at, std::min(chunk, wav.size() - at));
        QFile mp3(out);
        if (!mp3.open(QIODevice::WriteOnly) || mp3.write(tap.finish()) <= 0) {
            state.SkipWithError("cannot write the MP3 file");
            break;
        }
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

const QString &inputFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString in = dir.filePath(QStringLiteral("in.wav"));
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly) || file.write(pairsAsWav()) < 0)
            return QString();
        return in;
    }();
    return path;
}

void lameCommandLine(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.mp3"));
    if (inputFile().isEmpty()) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess lame;
        // -V 4 is LAME's default VBR mode and level; -q 4 the recorder's quality.
        lame.start(QStringLiteral("lame"), {QStringLiteral("--silent"), QStringLiteral("-V"),
                                            QStringLiteral("4"), QStringLiteral("-q"),
                                            QStringLiteral("4"), inputFile(), out});
        if (!lame.waitForFinished(60000) || lame.exitStatus() != QProcess::NormalExit || lame.exitCode() != 0) {
            state.SkipWithError("lame failed");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(lameCommandLine)->Unit(benchmark::kMillisecond)->UseManualTime();

// What the command line pays before it encodes anything.
void lameStart(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess lame;
        lame.start(QStringLiteral("lame"), {QStringLiteral("--version")});
        if (!lame.waitForFinished(10000) || lame.exitCode() != 0) {
            state.SkipWithError("lame --version failed");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(lameStart)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
