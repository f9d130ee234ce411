/*
 * Gives a list view keyboard handling and a painted ring over its current row. One event filter
 * covers both the view and its viewport. On the view, Return and Enter are consumed and call the
 * stored action with the current row's number, and focus changes reposition the ring. On the
 * viewport, resize and layout events reposition it. Scroll and current-row signals move the ring
 * at once, while model changes go through a zero-delay timer so the ring is raised again after the
 * rows are rebuilt. The filter object and the ring are children of the view and its viewport, so
 * they are destroyed with it.
 */
#include "screens/lists/rowkeyboard.h"

#include "widgets/palette.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

namespace {

// Two orange pixels inside the row's edge, as the app's focus ring on its
// fields and buttons.
class FocusRing final : public QWidget
{
public:
    explicit FocusRing(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("rowFocusRing"));
        // Clicks pass through to the row widget beneath. NoFocus means placing the ring never
        // takes focus from the view, and the view's focus decides whether the ring shows.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::highlightOrange, 2));
        painter.setBrush(Qt::NoBrush);
        // Half of the 2-pixel pen lies outside the path, so insetting by 1 keeps the whole stroke
        // inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
};

} // namespace

RowKeyboard *RowKeyboard::attach(QAbstractItemView *view, Action enter)
{
    // The constructor makes the view the parent, so the caller never deletes the returned object.
    return new RowKeyboard(view, std::move(enter));
}

RowKeyboard::RowKeyboard(QAbstractItemView *view, Action enter)
    : QObject(view)
    , m_view(view)
    , m_enter(std::move(enter))
    , m_ring(new FocusRing(view->viewport()))
{
    m_ring->hide();
    // The view delivers key and focus events, and its viewport delivers resize and layout events,
    // which the filter's else branch handles.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // Scrolling moves rows without changing the current index, so the ring follows the scroll bar
    // directly.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &RowKeyboard::placeRing);
    // New rows get new row views laid over the ring: it goes back on top
    // once they are there. (The view has its model by now.)
    if (QAbstractItemModel *model = view->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &RowKeyboard::placeRingLater);
        connect(model, &QAbstractItemModel::layoutChanged, this, &RowKeyboard::placeRingLater);
        connect(model, &QAbstractItemModel::rowsInserted, this, &RowKeyboard::placeRingLater);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &RowKeyboard::placeRingLater);
    }
    // Without a selection model, changes of the current row are not followed here, and the ring
    // moves only on the other triggers.
    if (view->selectionModel())
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, &RowKeyboard::placeRing);
}

void RowKeyboard::placeRingLater()
{
    // The timer is owned by this object, so the call is dropped if the object is deleted first.
    QTimer::singleShot(0, this, &RowKeyboard::placeRing);
}

void RowKeyboard::placeRing()
{
    // The ring is held by a QPointer, so if it has been deleted nothing is placed.
    if (!m_ring)
        return;
    const QModelIndex current = m_view->currentIndex();
    const QRect row = current.isValid() ? m_view->visualRect(current) : QRect();
    // An invalid current index gives an empty rect, so having no current row and having an
    // unfocused view both hide the ring.
    if (!m_view->hasFocus() || row.isEmpty()) {
        m_ring->hide();
        return;
    }
    m_ring->setGeometry(row);
    m_ring->show();
    // The row widgets are also viewport children, and raise keeps the ring above them.
    m_ring->raise();
}

bool RowKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            const QModelIndex current = m_view->currentIndex();
            // Only Return or Enter on a valid current row is consumed; arrow keys, Home and End
            // fall through to the view's own navigation.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid()) {
                if (m_enter)
                    m_enter(current.row());
                // The key is consumed even when no action is set, so the view never also handles
                // it.
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // Deferred so that hasFocus is read after the focus change has finished.
            placeRingLater();
            break;
        default:
            break;
        }
    } else if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
        placeRingLater();
    }
    // Every event except the consumed Return and Enter still reaches its target.
    return QObject::eventFilter(watched, event);
}
