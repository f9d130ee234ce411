#pragma once

#include <QVBoxLayout>

// A screen's top-to-bottom layout that keeps its content in a column no
// wider than a reading width, centred, however wide the window grows: the
// content stays as wide as on a large phone, so a row's button stays next
// to its title, and the room to either side is the widget's own background.
// Up to that width it is a plain QVBoxLayout. The room to spare is never
// part of the layout's minimum size, so a window made wide and then narrow
// again shrinks back.
class ColumnLayout : public QVBoxLayout
{
    Q_OBJECT
public:
    // Wide enough for a feed row and its button, narrow enough to take in a
    // row at a glance.
    static constexpr int defaultWidth = 640;

    explicit ColumnLayout(QWidget *parent = nullptr, int columnWidth = defaultWidth);

    int columnWidth() const { return m_width; }
    // How wide the content is when the layout is given `width` (margins
    // included).
    int contentWidth(int width) const;

    void setGeometry(const QRect &rect) override;

private:
    int m_width;
};
