#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QWidget>

// Base of the row views the feed lists put into their list views (as index
// widgets): a black content panel over the row's own background, a fill from
// the row's model index, and a tap on the row outside its buttons.
class ListRowView : public QWidget
{
    Q_OBJECT
public:
    explicit ListRowView(QWidget *parent = nullptr);

    // Sets the labels (and play image) from the row's model data.
    virtual void fill(const QModelIndex &index) = 0;

    int row() const { return m_row; }

    // Whether a press on the row stays with it (the list behind neither
    // takes the focus nor moves its current row), or goes on to the list
    // too (the default).
    void setKeepsPresses(bool keeps) { m_keepsPresses = keeps; }

    // How a screen reader announces a feed's row:
    // "Cedar Coast Ambulance, Cedar Coast District, 156 listeners".
    static QString spokenFeed(const QString &title, const QString &place, const QString &listeners);

    QWidget *contentView = nullptr;

Q_SIGNALS:
    void tapped(int row);

protected:
    void setRow(int row) { m_row = row; }
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_row = -1;
    bool m_pressed = false;
    bool m_keepsPresses = false;
};
