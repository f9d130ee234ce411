// Cost of one waveform frame on the player screen: a 390 x 200 view with
// its three waves grown to full height, drawn into an image (as a paint
// would), against the curve evaluations alone (the floor no painting can
// beat). The player screen draws about 11 frames a second.
#include "widgets/siriwaveline.h"
#include "widgets/siriwaveview.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

namespace {

// A clock that stands still at the spawn time keeps every curve alive and
// at its final height: the costliest steady state.
SiriWaveLine::Clock frozenClock()
{
    return [] { return qint64(1'700'000'000'000); };
}

std::unique_ptr<SiriWaveView> grownView()
{
    auto view = std::make_unique<SiriWaveView>(QSize(390, 200), nullptr,
                                               SiriWaveLine::defaultRandomSource(), frozenClock());
    view->amplitude = 5; // what the player screen's level feed settles on
    QImage scratch(390, 200, QImage::Format_ARGB32_Premultiplied);
    for (int k = 0; k < 60; ++k) {
        QPainter painter(&scratch);
        view->draw(painter);
    }
    return view;
}

void waveformDraw(benchmark::State &state)
{
    auto view = grownView();
    // As on the player screen: an opaque view painting its panel's colour
    // into an opaque backing store.
    view->setOpaqueBackground(QColor(40, 40, 40));
    QImage image(390, 200, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        view->draw(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(waveformDraw)->Unit(benchmark::kMillisecond);

void waveformFloor(benchmark::State &state)
{
    auto view = grownView();
    for (auto _ : state) {
        for (const auto &line : view->lines)
            benchmark::DoNotOptimize(line->advance(view->amplitude, view->speed));
    }
}
BENCHMARK(waveformFloor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
