#include "widgets/siriwaveview.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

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
    , m_random(std::move(random))
    , m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("siriWaveView"));
    resize(frame);
    build(m_random, m_clock);
}

SiriWaveView::SiriWaveView(QWidget *parent)
    : SiriWaveView(QSize(390, 200), parent)
{
}

SiriWaveView::~SiriWaveView() = default;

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

namespace {

// Premultiplied 8-bit colour channels as integers.
struct Premultiplied
{
    int r = 0, g = 0, b = 0, a = 0;
};

Premultiplied premultiplied(const QColor &color, double alpha)
{
    const double a = color.alphaF() * alpha;
    return {int(color.redF() * a * 255 + 0.5), int(color.greenF() * a * 255 + 0.5),
            int(color.blueF() * a * 255 + 0.5), int(a * 255 + 0.5)};
}

inline int mul255(int x, int y)
{
    const int t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// Lighten: max(S·Da, D·Sa) + S·(1 − Da) + D·(1 − Sa), per premultiplied
// channel; alpha is Sa + Da − Sa·Da.
inline QRgb lighten(QRgb d, const Premultiplied &s)
{
    const int da = qAlpha(d);
    if (da == 0)
        return qRgba(s.r, s.g, s.b, s.a);
    const int ia = 255 - s.a;
    const int ida = 255 - da;
    auto channel = [&](int sc, int dc) {
        return std::min(255, std::max(mul255(sc, da), mul255(dc, s.a)) + mul255(sc, ida) +
                                 mul255(dc, ia));
    };
    return qRgba(channel(s.r, qRed(d)), channel(s.g, qGreen(d)), channel(s.b, qBlue(d)),
                 s.a + mul255(da, ia));
}

Premultiplied scaled(const Premultiplied &c, double coverage)
{
    const int k = int(coverage * 256 + 0.5);
    return {(c.r * k) >> 8, (c.g * k) >> 8, (c.b * k) >> 8, (c.a * k) >> 8};
}

// Blends one colour into a run of pixels. Runs mostly cross areas of one
// colour (the inside of a wave drawn before), so the last result is reused.
class RunBlender
{
public:
    explicit RunBlender(const Premultiplied &color)
        : m_color(color)
        , m_lastOut(lighten(0, color))
    {
    }
    // `count` pixels `stride` apart. The last input and result live in
    // locals here: kept in the members, they would be read again after every
    // store through `pixel` (the compiler cannot rule out that they alias).
    inline void fullRun(QRgb *pixel, int count, qsizetype stride)
    {
        QRgb lastIn = m_lastIn;
        QRgb lastOut = m_lastOut;
        for (int i = 0; i < count; ++i, pixel += stride) {
            const QRgb in = *pixel;
            if (in != lastIn) {
                lastIn = in;
                lastOut = lighten(in, m_color);
            }
            *pixel = lastOut;
        }
        m_lastIn = lastIn;
        m_lastOut = lastOut;
    }
    inline void partial(QRgb *pixel, double coverage)
    {
        *pixel = lighten(*pixel, scaled(m_color, coverage));
    }

private:
    Premultiplied m_color;
    QRgb m_lastIn = 0;
    QRgb m_lastOut;
};

// The rows a frame touched, first to last (empty while last < first).
struct RowBand
{
    int first = std::numeric_limits<int>::max();
    int last = -1;
    void add(int from, int to)
    {
        first = std::min(first, from);
        last = std::max(last, to);
    }
};

// The rows a fill may touch: [top, bottom).
struct RowClip
{
    int top = 0;
    int bottom = 0;
};

// Fills, for each column fromX + k, the rows between tops[k] and
// bottoms[k] that lie within `clip`, with partial coverage in the first and
// last row.
void fillColumns(QImage &layer, int fromX, const std::vector<float> &tops,
                 const std::vector<float> &bottoms, RunBlender &blender, RowBand &band, RowClip clip)
{
    const qsizetype stride = layer.bytesPerLine() / 4;
    auto *bits = reinterpret_cast<QRgb *>(layer.bits());
    for (size_t k = 0; k < tops.size(); ++k) {
        const float top = std::max(tops[k], float(clip.top));
        const float bottom = std::min(bottoms[k], float(clip.bottom));
        if (bottom <= top)
            continue;
        const int first = int(top);
        const int last = std::min(clip.bottom - 1, int(std::ceil(bottom)) - 1);
        band.add(first, last);
        QRgb *pixel = bits + qsizetype(first) * stride + fromX + qsizetype(k);
        if (first == last) {
            blender.partial(pixel, bottom - top);
            continue;
        }
        blender.partial(pixel, float(first + 1) - top);
        pixel += stride;
        blender.fullRun(pixel, last - first - 1, stride);
        blender.partial(pixel + qsizetype(last - first - 1) * stride, bottom - float(last));
    }
}

// Fills the figure a path "move at x = 0, else line to, then close" makes of
// `points` (x increasing), the way a non-zero fill covers it: per pixel
// column, between the curve and the closing chord.
void fillShape(QImage &layer, const QList<QPointF> &points, const Premultiplied &color, RowBand &band,
               RowClip clip)
{
    qsizetype start = 0;
    for (qsizetype k = 0; k < points.size(); ++k) {
        if (points[k].x() == 0)
            start = k;
    }
    if (points.size() - start < 3)
        return;
    const QPointF first = points[start];
    const QPointF last = points.constLast();
    if (last.x() <= first.x())
        return;
    const double chordSlope = (last.y() - first.y()) / (last.x() - first.x());
    const int fromX = std::max(0, int(std::ceil(first.x() - 0.5)));
    const int toX = std::min(layer.width() - 1, int(std::floor(last.x() - 0.5)));
    if (toX < fromX)
        return;
    std::vector<float> tops(size_t(toX - fromX + 1));
    std::vector<float> bottoms(tops.size());
    qsizetype k = start;
    for (int x = fromX; x <= toX; ++x) {
        const double cx = x + 0.5;
        while (k + 2 < points.size() && points[k + 1].x() < cx)
            ++k;
        const QPointF &a = points[k];
        const QPointF &b = points[k + 1];
        const double t = b.x() > a.x() ? (cx - a.x()) / (b.x() - a.x()) : 0;
        const double curve = a.y() + t * (b.y() - a.y());
        const double chord = first.y() + (cx - first.x()) * chordSlope;
        tops[size_t(x - fromX)] = float(std::min(curve, chord));
        bottoms[size_t(x - fromX)] = float(std::max(curve, chord));
    }
    RunBlender blender(color);
    fillColumns(layer, fromX, tops, bottoms, blender, band, clip);
}

} // namespace

void SiriWaveView::draw(QPainter &context)
{
    // The view composes its own picture in a layer of its own, the way a
    // view's layer starts out clear: the support line and the waves are
    // combined there with the lighten rule at 70 % and the layer then goes
    // over whatever lies behind the view. QPainter's own lighten mode costs
    // twenty times more per pixel than this, too much for 11 frames a second.
    // Only the band of rows the last frame drew is cleared, and only the
    // band this one draws is composed: the rest of the layer stays clear.
    const QSize size = this->size();
    if (m_layer.size() != size) {
        m_layer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_layer.fill(Qt::transparent);
        m_bandFirst = 0;
        m_bandLast = -1;
    }
    if (m_layer.isNull())
        return;
    // Clears rows [from, to] of the layer.
    const auto clearRows = [this](int from, int to) {
        if (to < from)
            return;
        auto *bits = m_layer.bits() + qsizetype(from) * m_layer.bytesPerLine();
        std::fill_n(bits, qsizetype(to - from + 1) * m_layer.bytesPerLine(), uchar(0));
    };

    // The support line: a one-point band across the middle whose gradient
    // runs from its top edge to its bottom edge. The stop locations are not
    // in increasing order (0, 0.1, 1, 0.8, 1); sorted, a later colour at an
    // existing location replaces the earlier one (Qt's rule). A one-pixel
    // band shows the gradient's mean colour, worked out once.
    const double h = size.height();
    if (!m_supportColor.isValid()) {
        QLinearGradient gradient(QPointF(0, h * 0.5 - 0.5), QPointF(0, h * 0.5 + 0.5));
        gradient.setColorAt(0, Qt::transparent);
        gradient.setColorAt(0.1, QColor(12, 249, 34));
        gradient.setColorAt(1, QColor(255, 255, 255, 128));
        gradient.setColorAt(0.8, QColor(255, 255, 255, 128));
        gradient.setColorAt(1, Qt::transparent);
        m_supportColor = meanColor(gradient.stops());
    }
    // The picture is its own mirror image about the middle: each lower shape
    // mirrors its upper one, and the support line is centred. Row y and row
    // height - 1 - y look alike, so the upper half is composed (the support
    // line and the upper shapes, the only ones reaching there) and copied
    // into the lower half. An odd height's middle row is its own mirror
    // and is composed from everything.
    const int rows = size.height();
    const int half = rows / 2;
    const RowClip upper{0, half};
    const RowClip middle{half, half + 1};
    const bool odd = rows % 2 != 0;
    const int composedEnd = odd ? half + 1 : half; // rows below are copies
    // The last frame's rows that are composed again start clear; its copied
    // rows are cleared below where this frame copies none.
    clearRows(m_bandFirst, std::min(m_bandLast, composedEnd - 1));
    const std::vector<float> supportTops(size_t(size.width()), float(h * 0.5 - 0.5));
    const std::vector<float> supportBottoms(size_t(size.width()), float(h * 0.5 + 0.5));
    RowBand band;
    {
        RunBlender support(premultiplied(m_supportColor, 0.7));
        fillColumns(m_layer, 0, supportTops, supportBottoms, support, band, upper);
    }
    for (const auto &line : lines) {
        line->advance(amplitude, speed);
        fillShape(m_layer, line->upperShape(), premultiplied(line->color, 0.7), band, upper);
    }
    int copiedFirst = rows;
    int copiedLast = rows - 1;
    if (band.last >= band.first) {
        // The rows touched, mirrored below.
        for (int y = band.first; y <= band.last; ++y)
            std::memcpy(m_layer.scanLine(rows - 1 - y), m_layer.constScanLine(y), size_t(m_layer.bytesPerLine()));
        copiedFirst = rows - 1 - band.last;
        copiedLast = rows - 1 - band.first;
        band.add(copiedFirst, copiedLast);
    }
    if (m_bandLast >= composedEnd) {
        const int from = std::max(m_bandFirst, composedEnd);
        clearRows(from, std::min(m_bandLast, copiedFirst - 1));
        clearRows(std::max(from, copiedLast + 1), m_bandLast);
    }
    if (odd) {
        RunBlender support(premultiplied(m_supportColor, 0.7));
        fillColumns(m_layer, 0, supportTops, supportBottoms, support, band, middle);
        for (const auto &line : lines) {
            const Premultiplied color = premultiplied(line->color, 0.7);
            fillShape(m_layer, line->upperShape(), color, band, middle);
            fillShape(m_layer, line->lowerShape(), color, band, middle);
        }
    }
    m_bandFirst = band.first;
    m_bandLast = band.last;
    if (m_opaque.isValid())
        context.fillRect(QRect(QPoint(0, 0), size), m_opaque);
    if (band.last >= band.first) {
        const QRect rows(0, band.first, size.width(), band.last - band.first + 1);
        context.drawImage(rows.topLeft(), m_layer, rows);
    }
}

void SiriWaveView::setOpaqueBackground(const QColor &color)
{
    m_opaque = color;
    setAttribute(Qt::WA_OpaquePaintEvent, color.isValid() && color.alpha() == 255);
    update();
}

void SiriWaveView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The waves span the view: a view laid out larger or smaller than it
    // was made grows new waves for its size, centred on its middle.
    if (!size().isEmpty() && size() != m_frame) {
        m_frame = size();
        build(m_random, m_clock);
    }
}

void SiriWaveView::paintEvent(QPaintEvent *)
{
    QPainter context(this);
    draw(context);
}
