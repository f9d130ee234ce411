#pragma once

#include <QWidget>

class ImageButton;
class QLabel;
class QMouseEvent;

// One row of a played-feeds list (home recents, favourites): title, place,
// department and listener labels and the row's play/pause button. The screen
// that owns the list handles the button; the row only lays out what the
// screen puts in it. Each list names the row's widgets its own way.
class FeedRowCell : public QWidget
{
    Q_OBJECT
public:
    // objectNames of the row and its labels (the play button is always
    // "playButton").
    struct Outlets
    {
        const char *cell;
        const char *title;
        const char *location;
        const char *department;
        const char *listeners;
    };

    static constexpr int rowHeight = 121;

    explicit FeedRowCell(const Outlets &outlets, QWidget *parent = nullptr);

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
