/*
 * An event filter that turns events on watched widgets into swipedLeft and swipedRight signals. It
 * handles two kinds of input: a left-button press and release pair on the same widget, measured in
 * global coordinates, and a finished Qt swipe gesture. One recorded press serves all watched
 * widgets, so a release on a different widget from the press is ignored.
 */
#include "screens/feeds/swiperecognizer.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QSwipeGesture>
#include <QWidget>

#include <cstdlib>

SwipeRecognizer::SwipeRecognizer(QObject *parent)
    : QObject(parent)
{}

void SwipeRecognizer::watch(QWidget *widget)
{
    // The gesture grab is needed for Gesture events to reach the filter, and installing the filter
    // lets it see the widget's mouse events before the widget does.
    widget->grabGesture(Qt::SwipeGesture);
    widget->installEventFilter(this);
}

bool SwipeRecognizer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressedOn = watched;
            // The global position is used, so the measured distance stays right even if the widget
            // under the pointer moves or scrolls during the drag.
            m_pressPosition = mouse->globalPosition().toPoint();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || m_pressedOn != watched)
            break;
        // The press is used up here, so a second release cannot reuse it.
        m_pressedOn = nullptr;
        const QPoint delta = mouse->globalPosition().toPoint() - m_pressPosition;
        // The drag must move at least threshold pixels sideways and at least twice as far sideways
        // as vertically. For example, dx = -80, dy = 30 counts, since 80 >= 60 and 80 >= 60, and
        // emits swipedLeft. dx = 70, dy = 40 does not count, since 70 < 80, and the release passes
        // on.
        if (std::abs(delta.x()) < threshold || std::abs(delta.x()) < 2 * std::abs(delta.y()))
            break;
        if (delta.x() < 0)
            Q_EMIT swipedLeft(watched);
        else
            Q_EMIT swipedRight(watched);
        // Returning true keeps the release from the widget, so the row under the drag is not also
        // activated.
        return true;
    }
    case QEvent::Gesture: {
        auto *gestures = static_cast<QGestureEvent *>(event);
        auto *swipe = static_cast<QSwipeGesture *>(gestures->gesture(Qt::SwipeGesture));
        if (!swipe || swipe->state() != Qt::GestureFinished)
            break;
        if (swipe->horizontalDirection() == QSwipeGesture::Left)
            Q_EMIT swipedLeft(watched);
        else if (swipe->horizontalDirection() == QSwipeGesture::Right)
            Q_EMIT swipedRight(watched);
        // A finished gesture is accepted and consumed even when its horizontal direction is
        // neither left nor right, and in that case no signal is emitted.
        gestures->accept(swipe);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
