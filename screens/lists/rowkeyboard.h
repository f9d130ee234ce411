#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractItemView;
class QWidget;

// The keyboard's way into a feed list whose rows are index widgets: Return
// or Enter on the list's current row runs the row's action (for a feed row,
// what pressing its play button does), and while the list has the focus an
// orange ring marks that row, which the rows' own views would otherwise
// hide. The arrow keys, Home and End move the current row as in any list.
class RowKeyboard final : public QObject
{
    Q_OBJECT
public:
    using Action = std::function<void(int row)>;

    // Watches `view` from now on; owned by it.
    static RowKeyboard *attach(QAbstractItemView *view, Action enter);

    // The ring over the current row (objectName "rowFocusRing").
    QWidget *ring() const { return m_ring; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    RowKeyboard(QAbstractItemView *view, Action enter);
    void placeRing();
    void placeRingLater();

    QAbstractItemView *m_view;
    Action m_enter;
    QPointer<QWidget> m_ring;
};
