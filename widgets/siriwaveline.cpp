#include "widgets/siriwaveline.h"

#include <QDateTime>
#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kTwoPi = 6.283185307179586;

} // namespace

SiriWaveLine::RandomSource SiriWaveLine::defaultRandomSource()
{
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

SiriWaveLine::Clock SiriWaveLine::defaultClock()
{
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

SiriWaveLine::SiriWaveLine(const QColor &color, double amplitude, double speed, double pixelDepth,
                           double width, double height, RandomSource random, Clock clock)
    : amplitude(amplitude)
    , speed(speed)
    , pixelDepth(pixelDepth)
    , heightMax(height)
    , width(width)
    , color(color)
    , m_random(random ? std::move(random) : defaultRandomSource())
    , m_clock(clock ? std::move(clock) : defaultClock())
{
    respawnCurves();
}

double SiriWaveLine::randomIn(const QList<double> &range)
{
    return range[0] + m_random() * (range[1] - range[0]);
}

void SiriWaveLine::respawnCurves()
{
    spawnAt = m_clock();
    const int count = int(std::floor(randomIn(NOOFCURVES_RANGES)));
    noOfCurves = count;
    for (QList<double> *list : {&phases, &offsets, &speeds, &finalAmplitudes, &widths, &amplitudes,
                                &despawnTimeouts, &verses})
        list->fill(0.0, count);
    for (int c = 0; c < count; ++c)
        respawnCurve(c);
}

void SiriWaveLine::respawnCurve(int c)
{
    phases[c] = 0;
    amplitudes[c] = 0;
    despawnTimeouts[c] = randomIn(DESPAWN_TIMEOUT_RANGES);
    offsets[c] = randomIn(OFFSET_RANGES);
    speeds[c] = randomIn(SPEED_RANGES);
    finalAmplitudes[c] = randomIn(AMPLITUDE_RANGES);
    widths[c] = randomIn(WIDTH_RANGES);
    verses[c] = 2 * m_random() - 1;
}

double SiriWaveLine::att(double x) const
{
    const double t = ATT_FACTOR / (ATT_FACTOR + x * x);
    if (ATT_FACTOR == 4) {
        // The common case multiplied out: pow() is the single most expensive
        // call of a frame.
        const double t2 = t * t;
        return t2 * t2;
    }
    return std::pow(t, ATT_FACTOR);
}

double SiriWaveLine::relativeHeight(double i) const
{
    const int n = noOfCurves.value_or(0);
    if (n <= 0)
        return 0;
    double sum = 0;
    for (int c = 0; c < n; ++c) {
        const double centre = n > 1 ? 4 * (2.0 * c / (n - 1) - 1) : -4;
        const double xc = i * (1 / widths[c]) - (centre + offsets[c]);
        sum += std::abs(amplitudes[c] * std::sin(verses[c] * xc - phases[c]) * att(xc));
    }
    return sum / n;
}

double SiriWaveLine::advance(double newAmplitude, double newSpeed)
{
    amplitude = newAmplitude;
    speed = newSpeed;

    const int n = noOfCurves.value_or(0);
    const qint64 now = m_clock();
    for (int c = 0; c < n; ++c) {
        if (now < spawnAt + qint64(despawnTimeouts[c]))
            amplitudes[c] += DESPAWN_FACTOR;
        else
            amplitudes[c] -= DESPAWN_FACTOR;
        amplitudes[c] = std::min(std::max(amplitudes[c], 0.0), finalAmplitudes[c]);
        phases[c] = std::fmod(phases[c] + speeds[c] * speed * SPEED_FACTOR, kTwoPi);
    }

    // The lower shape mirrors the upper one exactly, so each sample is
    // evaluated once and used for both.
    m_upper.clear();
    m_lower.clear();
    const double centreY = heightMax * 0.5;
    const double scale = AMPLITUDE_FACTOR * heightMax * amplitude;
    double maxY = -std::numeric_limits<double>::infinity();
    for (double i = -GRAPH_X; i <= GRAPH_X; i += pixelDepth) {
        const double y = scale * relativeHeight(i) * att(2 * i / GRAPH_X);
        const double x = width * (i + GRAPH_X) / (2 * GRAPH_X);
        m_upper.append(QPointF(x, centreY - y));
        m_lower.append(QPointF(x, centreY + y));
        maxY = std::max(maxY, y);
    }

    // A line that has fallen below DEAD_PX and is still falling spawns again.
    // One whose curves are all spent (past their lifetime and faded to 0)
    // spawns too: drawn flat (no level, or hidden while its curves lived)
    // its height never falls, and it would stay flat for good.
    bool spent = n > 0;
    for (int c = 0; c < n && spent; ++c)
        spent = amplitudes[c] == 0 && now >= spawnAt + qint64(despawnTimeouts[c]);
    if (maxY < DEAD_PX && (maxY < prevMaxY || spent))
        respawnCurves();
    prevMaxY = maxY;
    return maxY;
}

namespace {

// Fills one shape the way a path built with "move at x = 0, else line to"
// would: only the points after the last move form the visible figure.
void fillShape(QPainter &context, const QList<QPointF> &points)
{
    qsizetype start = 0;
    for (qsizetype k = 0; k < points.size(); ++k) {
        if (points[k].x() == 0)
            start = k;
    }
    if (points.size() - start < 3)
        return;
    context.drawPolygon(points.constData() + start, int(points.size() - start), Qt::WindingFill);
}

} // namespace

void SiriWaveLine::drawLine(QPainter &context, double newAmplitude, double newSpeed)
{
    advance(newAmplitude, newSpeed);
    context.setPen(Qt::NoPen);
    context.setBrush(color);
    fillShape(context, m_upper);
    fillShape(context, m_lower);
}
