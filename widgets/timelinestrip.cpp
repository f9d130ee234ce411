/*
 * Draws a span of tape time across a horizontal bar and turns presses and drags on it into seek
 * requests. setTape() stores the span, playhead and transmission blocks. xOf() and timeAt() map
 * between nanoseconds and x inside barRect(), and both paintEvent() and the mouse handlers use
 * them. A drag in progress lives in m_dragNs, which is -1 otherwise, and only the release emits
 * seekRequested().
 */
#include "widgets/timelinestrip.h"

#include "widgets/palette.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int kHeight = 26;
constexpr int kMargin = 6;
} // namespace

TimelineStrip::TimelineStrip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("timelineStrip"));
    setAccessibleName(tr("Timeline"));
    setToolTip(tr("The last minutes of the feed: press to play from there"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TimelineStrip::sizeHint() const
{
    return {320, kHeight};
}

QSize TimelineStrip::minimumSizeHint() const
{
    return {120, kHeight};
}

void TimelineStrip::setTape(qint64 startNs, qint64 headNs, qint64 playheadNs,
                            const QList<TransmissionDetector::Transmission> &transmissions)
{
    // Blocks are compared by count and the last block's end only. The check reads the old members,
    // so it must run before they are overwritten below.
    const bool same = m_hasTape && startNs == m_startNs && headNs == m_headNs && playheadNs == m_playheadNs
                      && transmissions.size() == m_transmissions.size()
                      && (transmissions.isEmpty() || transmissions.last().endNs == m_transmissions.last().endNs);
    m_hasTape = true;
    m_startNs = startNs;
    // The head is kept at or after the start, and the playhead inside [start, head]. For example,
    // start 100, head 50 and playhead 200 give head 100 and playhead 100.
    m_headNs = std::max(headNs, startNs);
    m_playheadNs = std::clamp(playheadNs, m_startNs, m_headNs);
    m_transmissions = transmissions;
    if (!same)
        update();
}

void TimelineStrip::clearTape()
{
    if (!m_hasTape)
        return;
    m_hasTape = false;
    m_transmissions.clear();
    update();
}

QRect TimelineStrip::barRect() const
{
    // The bar is inset by kMargin on each side and 7 px top and bottom, so at the 26 px height it
    // is 12 px tall.
    return rect().adjusted(kMargin, 7, -kMargin, -7);
}

qint64 TimelineStrip::timeAt(int x) const
{
    const QRect bar = barRect();
    // An empty bar or a zero-length tape leaves nothing to spread x over, so every x maps to the
    // head.
    if (bar.width() <= 0 || m_headNs <= m_startNs)
        return m_headNs;
    // Presses in the margins clamp to the start or the head. For example, with bar left 6, width
    // 308, start 0 and head 1000, x 160 gives share 0.5 and time 500.
    const double share = std::clamp(double(x - bar.left()) / double(bar.width()), 0.0, 1.0);
    return m_startNs + qint64(share * double(m_headNs - m_startNs));
}

int TimelineStrip::xOf(qint64 ns) const
{
    const QRect bar = barRect();
    // With a zero-length tape, every time sits at the bar's right end.
    if (m_headNs <= m_startNs)
        return bar.right();
    const double share = std::clamp(double(ns - m_startNs) / double(m_headNs - m_startNs), 0.0, 1.0);
    return bar.left() + int(share * bar.width());
}

void TimelineStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::panelGrey);
    const QRect bar = barRect();
    p.fillRect(bar, QColor(0x3a, 0x3a, 0x3c));
    if (!m_hasTape)
        return;
    // What has been heard (up to the playhead) a shade lighter.
    p.fillRect(QRect(bar.left(), bar.top(), xOf(m_playheadNs) - bar.left(), bar.height()), QColor(0x55, 0x55, 0x58));
    for (const auto &t : m_transmissions) {
        const int left = xOf(t.startNs);
        // Each block is at least 2 px wide, so very short transmissions stay visible.
        const int right = std::max(left + 2, xOf(t.endNs));
        p.fillRect(QRect(left, bar.top() + 2, right - left, bar.height() - 4), Palette::highlightOrange);
    }
    // While dragging, the line follows the pointer rather than the stored playhead.
    const int playhead = xOf(m_dragNs >= 0 ? m_dragNs : m_playheadNs);
    p.fillRect(QRect(playhead - 1, 1, 3, height() - 2), Qt::white);
}

void TimelineStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_hasTape) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press only starts the drag; nothing is requested until release.
    m_dragNs = timeAt(event->position().toPoint().x());
    update();
}

void TimelineStrip::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragNs < 0)
        return;
    m_dragNs = timeAt(event->position().toPoint().x());
    update();
}

void TimelineStrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragNs < 0 || event->button() != Qt::LeftButton)
        return;
    const qint64 at = timeAt(event->position().toPoint().x());
    // The playhead is moved at once, so the line stays at the release point until the next
    // setTape().
    m_dragNs = -1;
    m_playheadNs = at;
    update();
    Q_EMIT seekRequested(at);
}
