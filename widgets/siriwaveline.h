#pragma once

#include <QColor>
#include <QList>
#include <QPointF>

#include <functional>
#include <optional>

class QPainter;

// One coloured wave of the player's waveform: the sum of five randomly
// parameterised, bell-damped sine curves that grow, shrink after their own
// lifetime and are re-created once the wave has all but vanished. Each call
// to drawLine() advances the animation by one step. The curve math is kept
// apart from painting (advance()) so it can be checked and timed alone.
class SiriWaveLine
{
public:
    // Uniform numbers in [0, 1).
    using RandomSource = std::function<double()>;
    // Wall-clock milliseconds since 1970.
    using Clock = std::function<qint64()>;

    static RandomSource defaultRandomSource();
    static Clock defaultClock();

    SiriWaveLine(const QColor &color, double amplitude, double speed, double pixelDepth,
                 double width, double height, RandomSource random = {}, Clock clock = {});

    const double GRAPH_X = 25;
    const double AMPLITUDE_FACTOR = 0.8;
    const double SPEED_FACTOR = 1;
    const double DEAD_PX = 2;
    const double ATT_FACTOR = 4;
    const double DESPAWN_FACTOR = 0.02;
    const QList<double> NOOFCURVES_RANGES{5, 5};
    const QList<double> AMPLITUDE_RANGES{0.3, 1};
    const QList<double> OFFSET_RANGES{-3, 3};
    const QList<double> WIDTH_RANGES{1, 3};
    const QList<double> SPEED_RANGES{0.5, 1};
    const QList<double> DESPAWN_TIMEOUT_RANGES{500, 2000};

    qint64 spawnAt = 0;
    std::optional<int> noOfCurves;
    QList<double> phases;
    QList<double> offsets;
    QList<double> speeds;
    QList<double> finalAmplitudes;
    QList<double> widths;
    QList<double> amplitudes;
    QList<double> despawnTimeouts;
    QList<double> verses;
    double prevMaxY = 0;
    double amplitude = 1;
    double speed = 0.4;
    double pixelDepth = 0.4;
    double heightMax = 0;
    double width = 0;
    QColor color;

    void respawnCurves();
    void respawnCurve(int c);

    // One animation step: fade, phase, the shape and the respawn check.
    // Returns the tallest height of this step (maxY).
    double advance(double amplitude, double speed);
    // advance() and then fills the upper and the mirrored lower shape.
    void drawLine(QPainter &context, double amplitude, double speed);

    // The upper shape of the last step, left to right; the lower shape is
    // its mirror about heightMax * 0.5.
    const QList<QPointF> &upperShape() const { return m_upper; }
    const QList<QPointF> &lowerShape() const { return m_lower; }

    // The bell that damps the curves: (ATT_FACTOR / (ATT_FACTOR + x²))^ATT_FACTOR.
    double att(double x) const;
    // Relative height r(i) of the curve sum at sample position i.
    double relativeHeight(double i) const;

private:
    double randomIn(const QList<double> &range);

    RandomSource m_random;
    Clock m_clock;
    QList<QPointF> m_upper;
    QList<QPointF> m_lower;
};
