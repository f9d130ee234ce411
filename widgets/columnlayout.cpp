/*
 * Centres a fixed-width column once the rectangle, less margins, is wider than that column.
 */
#include "widgets/columnlayout.h"

ColumnLayout::ColumnLayout(QWidget *parent, int columnWidth)
    : QVBoxLayout(parent)
    , m_width(columnWidth)
{
}

int ColumnLayout::contentWidth(int width) const
{
    const QMargins m = contentsMargins();
    return qMax(0, qMin(width - m.left() - m.right(), m_width));
}

void ColumnLayout::setGeometry(const QRect &rect)
{
    const QMargins m = contentsMargins();
    const int spare = rect.width() - m.left() - m.right() - m_width;
    if (spare <= 0) {
        QVBoxLayout::setGeometry(rect);
        return;
    }
    // With 800 wide, no margins and 640 columns, 80 goes on each side.
    QVBoxLayout::setGeometry(rect.adjusted(spare / 2, 0, -(spare - spare / 2), 0));
}
