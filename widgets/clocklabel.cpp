/*
 * Draws a clock text in fixed cells: one width shared by all digits, one for the colon, and each
 * other character's own width. The run of cells is centred in a label sized once from the sample
 * text. `setText` repaints only the span from the first changed character to the last.
 * `paintEvent` blits digits and colons from cached images, while other characters are drawn as
 * text.
 */
#include "widgets/clocklabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kMargin = 6;   // each side
constexpr int kLeading = 4;  // added to the font's height

int glyphIndex(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    // Gives 0–9 for digits and 10 for the colon, the slots of `m_glyphs`. Everything else gets -1,
    // which means "draw as text".
    return c == QLatin1Char(':') ? 10 : -1;
}

} // namespace

ClockLabel::ClockLabel(const QString &sample, QWidget *parent)
    : QLabel(parent)
    , m_sample(sample)
{
    setWordWrap(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    QLabel::setText(sample);
    fitToSample();
}

void ClockLabel::fitToSample()
{
    const QFontMetrics metrics(font());
    m_digitWidth = 0;
    for (char d = '0'; d <= '9'; ++d)
        m_digitWidth = std::max(m_digitWidth, metrics.horizontalAdvance(QLatin1Char(d)));
    m_colonWidth = metrics.horizontalAdvance(QLatin1Char(':'));
    int width = 0;
    for (QChar c : std::as_const(m_sample))
        width += cellWidth(c);
    // For example, with 8-pixel digits and a 4-pixel colon, "00:03" is 4×8+4 = 36 wide, plus 12 of
    // margin.
    setFixedSize(width + 2 * kMargin, metrics.height() + kLeading);
    // The cached images were drawn in the old font and cell sizes, so all of them are dropped.
    m_glyphs.fill(QImage());
}

int ClockLabel::cellWidth(QChar c) const
{
    if (glyphIndex(c) == 10)
        return m_colonWidth;
    if (glyphIndex(c) >= 0)
        return m_digitWidth;
    return QFontMetrics(font()).horizontalAdvance(c);
}

int ClockLabel::cellLeft(qsizetype index) const
{
    const QString shown = text();
    int total = 0;
    for (QChar c : shown)
        total += cellWidth(c);
    // The current text may be shorter than the sample, so its cells are centred: a width of 100
    // and a text of 80 starts the first cell at 10.
    int x = (width() - total) / 2;
    for (qsizetype i = 0; i < index && i < shown.size(); ++i)
        x += cellWidth(shown.at(i));
    return x;
}

void ClockLabel::setText(const QString &text)
{
    const QString old = QLabel::text();
    if (text == old)
        return;
    if (text.size() != old.size()) {
        QLabel::setText(text); // a new length moves every cell
        return;
    }
    qsizetype first = 0;
    while (first < text.size() && text.at(first) == old.at(first))
        ++first;
    qsizetype last = text.size() - 1;
    // The texts differ and have the same length, so `first` is a real index. For "00:03:07:45"
    // changing to "00:03:07:46", `first` and `last` are both 10.
    while (last > first && text.at(last) == old.at(last))
        --last;
    // Stores the text (for text(), accessibility and the size hint) with
    // the label's own whole repaint held back, then repaints the cells that
    // changed.
    setAttribute(Qt::WA_UpdatesDisabled, true);
    QLabel::setText(text);
    setAttribute(Qt::WA_UpdatesDisabled, false);
    const int left = cellLeft(first);
    const int right = cellLeft(last) + cellWidth(text.at(last));
    update(QRect(left, 0, right - left, height()));
}

const QImage &ClockLabel::glyph(QChar c)
{
    const qreal ratio = devicePixelRatioF();
    // A move to a screen with another pixel ratio makes every cached image the wrong resolution.
    if (ratio != m_glyphRatio) {
        m_glyphs.fill(QImage());
        m_glyphRatio = ratio;
    }
    // Only characters with glyphIndex ≥ 0 may reach this line, as `paintEvent` checks; -1 would
    // index out of range.
    QImage &image = m_glyphs[size_t(glyphIndex(c))];
    if (image.isNull()) {
        const QSize cell(cellWidth(c), height());
        image = QImage(cell * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // The image is filled with the background because the widget paints opaquely and nothing
        // behind it shows through.
        image.fill(palette().color(backgroundRole()));
        QPainter painter(&image);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(QRect(QPoint(0, 0), cell), Qt::AlignCenter, QString(c));
    }
    return image;
}

void ClockLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToSample();
    else if (event->type() == QEvent::PaletteChange)
        m_glyphs.fill(QImage());
}

void ClockLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(backgroundRole()));
    const QString shown = text();
    int x = cellLeft(0);
    for (QChar c : shown) {
        const int w = cellWidth(c);
        // Cells outside the dirty rectangle are skipped, which is what makes a one-cell `update()`
        // cheap.
        if (x < event->rect().right() + 1 && x + w > event->rect().left()) {
            if (glyphIndex(c) >= 0) {
                painter.drawImage(QPoint(x, 0), glyph(c));
            } else {
                painter.setPen(palette().color(foregroundRole()));
                painter.drawText(QRect(x, 0, w, height()), Qt::AlignCenter, QString(c));
            }
        }
        x += w;
    }
}
