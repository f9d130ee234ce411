#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

// Horizontal swipes on the widgets it watches: a touch swipe gesture, or a
// mouse drag that travels mostly sideways by at least `threshold` pixels.
// A drag that counts as a swipe swallows its release so the row under it is
// not also opened.
class SwipeRecognizer final : public QObject
{
    Q_OBJECT
public:
    static constexpr int threshold = 60;

    explicit SwipeRecognizer(QObject *parent = nullptr);

    // Adds a widget to watch (it also gets the touch swipe gesture).
    void watch(QWidget *widget);

Q_SIGNALS:
    // The content moved leftwards (go to the tab on the right).
    void swipedLeft(QObject *sender);
    void swipedRight(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QObject> m_pressedOn;
    QPoint m_pressPosition;
};
