#pragma once

#include <QWidget>

class ImageButton;
class QLabel;
class QMouseEvent;

// One row of the home screen's recently played list: title, place,
// department and listener labels and the row's play/pause button. The
// button's presses are handled by the home screen; the row only lays out
// what the screen puts in it.
class RadioCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 121;

    explicit RadioCell(QWidget *parent = nullptr);

    QLabel *headerTitle = nullptr;
    QLabel *headerLocation = nullptr;
    QLabel *headerDept = nullptr;
    QLabel *listenerCount = nullptr;
    ImageButton *playButton = nullptr;

Q_SIGNALS:
    // The row itself (not its button) was tapped.
    void selected();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
