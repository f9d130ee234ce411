#pragma once

#include "replay/transmissions.h"

#include <QList>
#include <QWidget>

// The feed's tape as a strip: its kept part from oldest (left) to newest
// (right), each transmission a block, the playhead a line. Pressing or
// dragging on it asks to play from that place.
class TimelineStrip : public QWidget
{
    Q_OBJECT
public:
    explicit TimelineStrip(QWidget *parent = nullptr);

    void setTape(qint64 startNs, qint64 headNs, qint64 playheadNs,
                 const QList<TransmissionDetector::Transmission> &transmissions);
    void clearTape();

    qint64 startNs() const { return m_startNs; }
    qint64 headNs() const { return m_headNs; }
    qint64 playheadNs() const { return m_playheadNs; }
    // The tape time at x (clamped to the strip).
    qint64 timeAt(int x) const;
    // Where `ns` lies on the strip.
    int xOf(qint64 ns) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void seekRequested(qint64 ns);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRect barRect() const;

    qint64 m_startNs = 0;
    qint64 m_headNs = 0;
    qint64 m_playheadNs = 0;
    QList<TransmissionDetector::Transmission> m_transmissions;
    bool m_hasTape = false;
    // While dragging, the place the pointer is at.
    qint64 m_dragNs = -1;
};
