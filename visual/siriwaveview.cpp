#include "visual/siriwaveview.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPaintEvent>

namespace {

// The average colour of a gradient over its whole length (premultiplied,
// linear between stops).
QColor meanColor(const QGradientStops &stops)
{
    double sum[4] = {0, 0, 0, 0};
    for (qsizetype k = 1; k < stops.size(); ++k) {
        const double span = stops[k].first - stops[k - 1].first;
        for (const QColor &c : {stops[k - 1].second, stops[k].second}) {
            const double a = c.alphaF();
            sum[0] += span * 0.5 * c.redF() * a;
            sum[1] += span * 0.5 * c.greenF() * a;
            sum[2] += span * 0.5 * c.blueF() * a;
            sum[3] += span * 0.5 * a;
        }
    }
    if (sum[3] <= 0)
        return Qt::transparent;
    return QColor::fromRgbF(float(sum[0] / sum[3]), float(sum[1] / sum[3]), float(sum[2] / sum[3]),
                            float(sum[3]));
}

} // namespace

SiriWaveView::SiriWaveView(const QSize &frame, QWidget *parent, SiriWaveLine::RandomSource random,
                           SiriWaveLine::Clock clock)
    : QWidget(parent)
    , m_frame(frame)
{
    setObjectName(QStringLiteral("siriWaveView"));
    resize(frame);
    build(std::move(random), std::move(clock));
}

SiriWaveView::SiriWaveView(QWidget *parent)
    : SiriWaveView(QSize(390, 200), parent)
{
}

void SiriWaveView::build(SiriWaveLine::RandomSource random, SiriWaveLine::Clock clock)
{
    colors = {QColor(246, 103, 103), QColor(249, 213, 187), QColor(211, 86, 86)};
    lines.clear();
    for (const QColor &color : std::as_const(colors)) {
        lines.push_back(std::make_unique<SiriWaveLine>(color, amplitude, speed, pixelDepth,
                                                       m_frame.width(), m_frame.height(), random,
                                                       clock));
    }
}

void SiriWaveView::updateLevel(double level)
{
    amplitude = std::max(level, idleAmplitude);
    redraw();
}

void SiriWaveView::redraw()
{
    update();
}

void SiriWaveView::draw(QPainter &context)
{
    context.save();
    context.setOpacity(0.7);
    context.setCompositionMode(QPainter::CompositionMode_Lighten);
    context.setRenderHint(QPainter::Antialiasing, true);

    // The support line: a one-point band across the middle whose gradient
    // runs from its top edge to its bottom edge. The stop locations are not
    // in increasing order (0, 0.1, 1, 0.8, 1); Qt sorts them and a later
    // colour at an existing location replaces the earlier one.
    const double h = height();
    const QRectF band(0, h * 0.5 - 0.5, width(), 1);
    QLinearGradient gradient(QPointF(0, band.top()), QPointF(0, band.bottom()));
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(0.1, QColor(12, 249, 34));
    gradient.setColorAt(1, QColor(255, 255, 255, 128));
    gradient.setColorAt(0.8, QColor(255, 255, 255, 128));
    gradient.setColorAt(1, Qt::transparent);
    // On a screen with one device pixel per point the gradient would only be
    // sampled at its two transparent ends, leaving no line at all; there the
    // band gets the gradient's mean colour, which is what the band averages
    // to on a denser screen.
    if (context.device() && context.device()->devicePixelRatioF() >= 2)
        context.fillRect(band, gradient);
    else
        context.fillRect(band, meanColor(gradient.stops()));

    for (const auto &line : lines)
        line->drawLine(context, amplitude, speed);
    context.restore();
}

void SiriWaveView::paintEvent(QPaintEvent *)
{
    QPainter context(this);
    draw(context);
}
