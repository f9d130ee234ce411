/*
 * A label that draws the Browse path as separate pieces: each chosen name, a " > " separator after
 * all but the last, and the next prompt. layoutFor flows these pieces into the widget's width and
 * is run again for every size query, hit test and paint, so nothing is cached between calls. Mouse
 * events use stepAt to turn a point into a level, which drives the hover underline and the
 * stepPressed signal. setPath resets the press and hover state, because the old levels may no
 * longer exist.
 */
#include "screens/feeds/stageindicator.h"

#include "widgets/palette.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

const QString kSeparator = QStringLiteral(" > ");

} // namespace

StageIndicator::StageIndicator(QWidget *parent)
    : QLabel(parent)
{
    // Mouse tracking sends move events without a button held, which the hover underline and
    // pointing cursor need.
    setMouseTracking(true);
    // An Ignored horizontal policy lets the layout give the label any width, and the text wraps
    // through heightForWidth instead of widening the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void StageIndicator::setPath(const QStringList &names, const QString &prompt)
{
    m_names = names;
    m_prompt = prompt;
    m_pressed = -1;
    m_hovered = -1;
    // The label text is the plain joined path, such as "Canada > Texas > Select County", while
    // paintEvent draws the pieces itself.
    QStringList parts = names;
    if (!prompt.isEmpty())
        parts.append(prompt);
    setText(parts.join(kSeparator));
    setToolTip(names.isEmpty() ? QString() : tr("Press a name to choose again there; Backspace goes one level up"));
    unsetCursor();
    updateGeometry();
    update();
}

// Pieces for names {"Canada", "Texas"} and prompt "Select County" are: Canada (level 0), " > ",
// Texas (level 1), " > ", Select County (-1). With no names, only the prompt is left. With an
// empty prompt, no separator follows the last name.
QList<StageIndicator::Piece> StageIndicator::layoutFor(int width, int *height) const
{
    const QMargins margins = contentsMargins();
    // The usable width is held to at least 1, so a zero or negative width still elides text
    // instead of dividing space badly.
    const qreal available = std::max(1, width - margins.left() - margins.right());
    const QFontMetricsF fm(font());
    const qreal lineHeight = fm.height();
    QList<Piece> pieces;
    for (int i = 0; i < m_names.size(); ++i) {
        pieces.append({m_names.at(i), i, {}});
        if (i + 1 < m_names.size() || !m_prompt.isEmpty())
            pieces.append({kSeparator, -1, {}});
    }
    if (!m_prompt.isEmpty())
        pieces.append({m_prompt, -1, {}});

    qreal x = 0;
    qreal y = 0;
    for (Piece &piece : pieces) {
        qreal w = fm.horizontalAdvance(piece.text);
        // The x > 0 test keeps a piece on the first line even when it is too wide, so no line is
        // left empty. Such a piece is then cut down by eliding below.
        if (x > 0 && x + w > available) {
            // A new line starts with the next name, not with a space.
            x = 0;
            y += lineHeight;
            if (piece.level < 0 && piece.text == kSeparator) {
                piece.text = QStringLiteral("> ");
                w = fm.horizontalAdvance(piece.text);
            }
        }
        // A piece wider than the whole line, even alone, is cut with an ellipsis to fit.
        if (w > available) {
            piece.text = fm.elidedText(piece.text, Qt::ElideRight, available);
            w = fm.horizontalAdvance(piece.text);
        }
        piece.rect = QRectF(margins.left() + x, margins.top() + y, w, lineHeight);
        x += w;
    }
    if (height)
        *height = int(std::ceil(y + lineHeight)) + margins.top() + margins.bottom();
    return pieces;
}

int StageIndicator::heightForWidth(int width) const
{
    int height = 0;
    layoutFor(width, &height);
    return height;
}

QSize StageIndicator::sizeHint() const
{
    // The width falls back to 100 before the widget has a real width, so the hint height is worked
    // out for a plausible width.
    const int w = std::max(width(), 100);
    return {w, heightForWidth(w)};
}

QSize StageIndicator::minimumSizeHint() const
{
    return {40, heightForWidth(std::max(width(), 40))};
}

QRect StageIndicator::stepRect(int level) const
{
    // The layout is worked out for the current width, so the rectangle matches what paintEvent
    // draws now.
    for (const Piece &piece : layoutFor(width(), nullptr)) {
        if (piece.level == level)
            return piece.rect.toAlignedRect();
    }
    return {};
}

int StageIndicator::stepAt(const QPointF &point) const
{
    for (const Piece &piece : layoutFor(width(), nullptr)) {
        // Separators and the prompt have level -1 and are never hit.
        if (piece.level >= 0 && piece.rect.contains(point))
            return piece.level;
    }
    return -1;
}

void StageIndicator::setHovered(int level)
{
    // Returning early on an unchanged level avoids a repaint and a cursor reset on every mouse
    // move within one name.
    if (level == m_hovered)
        return;
    m_hovered = level;
    if (level >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

void StageIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    const QFontMetricsF fm(font());
    for (const Piece &piece : layoutFor(width(), nullptr)) {
        if (piece.level >= 0) {
            // The names are what can be pressed: orange, underlined under
            // the pointer.
            QFont f = font();
            f.setUnderline(piece.level == m_hovered);
            p.setFont(f);
            p.setPen(Palette::highlightOrange);
        } else {
            p.setFont(font());
            p.setPen(palette().color(QPalette::WindowText));
        }
        // Text is drawn at its baseline, the piece's top plus the font ascent, because the
        // rectangles are measured from the line top.
        p.drawText(QPointF(piece.rect.left(), piece.rect.top() + fm.ascent()), piece.text);
    }
}

void StageIndicator::mousePressEvent(QMouseEvent *event)
{
    // Only a left press on a name is kept; any other press goes on to QLabel.
    m_pressed = event->button() == Qt::LeftButton ? stepAt(event->position()) : -1;
    if (m_pressed < 0)
        QLabel::mousePressEvent(event);
}

void StageIndicator::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressed;
    m_pressed = -1;
    // A click counts only when the left button is released over the same name it was pressed on,
    // so dragging off a name cancels it.
    if (pressed >= 0 && event->button() == Qt::LeftButton && stepAt(event->position()) == pressed) {
        Q_EMIT stepPressed(pressed);
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void StageIndicator::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(stepAt(event->position()));
    QLabel::mouseMoveEvent(event);
}

void StageIndicator::leaveEvent(QEvent *event)
{
    // Leaving the widget clears the underline and cursor, which no move event would do.
    setHovered(-1);
    QLabel::leaveEvent(event);
}
