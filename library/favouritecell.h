#pragma once

#include <QWidget>

class ImageButton;
class QLabel;
class QMouseEvent;

// One row of the favourites list: title, place, department and listener
// labels and the row's play/pause button. The favourites screen handles the
// button; the row only lays out what the screen puts in it.
class FavouriteCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 121;

    explicit FavouriteCell(QWidget *parent = nullptr);

    QLabel *favHeadertitle = nullptr;
    QLabel *favLocation = nullptr;
    QLabel *favDept = nullptr;
    QLabel *favListener = nullptr;
    ImageButton *playButton = nullptr;

Q_SIGNALS:
    // The row itself (not its button) was tapped.
    void selected();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
