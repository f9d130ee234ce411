/*
 * Lays a rounded, translucent dark panel with a spinner and an optional label over a view, centred
 * on it. ProgressHud creates the panel on the first show() as a child of the view and tracks it
 * with a QPointer, so the pointer clears if the view deletes it. The text is kept in the hud, so
 * text set before show() appears once the panel exists. A single-shot timer gives a delayed
 * dismiss, and show() cancels it.
 */
#include "widgets/progresshud.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// A turning arc; it only ticks while visible.
class Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(36, 36);
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // Steps of 30 degrees every 80 ms make a full turn in 12 ticks, or 960 ms.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(255, 255, 255, 220), 3.5, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
        // Qt measures arc angles in sixteenths of a degree, and a negative start turns the arc
        // clockwise. The 270-degree sweep leaves a 90-degree gap.
        p.drawArc(r, -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// The rounded dark panel; follows its parent's size to stay centred.
class HudPanel final : public QWidget
{
public:
    explicit HudPanel(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("hud"));
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 18, 20, 16);
        layout->setSpacing(10);
        layout->addWidget(new Spinner(this), 0, Qt::AlignHCenter);
        m_label = new QLabel(this);
        m_label->setObjectName(QStringLiteral("hudText"));
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
        layout->addWidget(m_label);
        // The panel watches its parent's resizes so it can stay centred.
        parent->installEventFilter(this);
    }

    void setText(const QString &text)
    {
        m_label->setText(text);
        // An empty text hides the label, which lets the panel shrink to the spinner alone.
        m_label->setVisible(!text.isEmpty());
        recentre();
    }

    void recentre()
    {
        adjustSize();
        // The panel is never smaller than 100 by 90.
        resize(qMax(width(), 100), qMax(height(), 90));
        if (QWidget *p = parentWidget())
            move((p->width() - width()) / 2, (p->height() - height()) / 2);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            recentre();
        // Returning false passes the resize on to the parent as usual.
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path, QColor(20, 20, 20, 230));
    }

private:
    QLabel *m_label = nullptr;
};

} // namespace

ProgressHud::ProgressHud()
{
    m_dismissTimer.setSingleShot(true);
    QObject::connect(&m_dismissTimer, &QTimer::timeout, &m_dismissTimer, [this] { dismiss(); });
}

ProgressHud::~ProgressHud()
{
    // The QPointer is null if the view already destroyed the panel, and deleting null does
    // nothing.
    delete m_panel.data();
}

void ProgressHud::show(QWidget *view)
{
    // Showing cancels any pending dismissAfter().
    m_dismissTimer.stop();
    if (!view)
        return;
    // A panel that belongs to another view is deleted, which nulls the QPointer so a new one is
    // built on this view.
    if (m_panel && m_panel->parentWidget() != view) {
        delete m_panel.data();
    }
    if (!m_panel)
        m_panel = new HudPanel(view);
    auto *panel = static_cast<HudPanel *>(m_panel.data());
    panel->setText(m_text);
    panel->raise();
    panel->show();
}

void ProgressHud::dismiss()
{
    m_dismissTimer.stop();
    if (m_panel)
        m_panel->hide();
}

void ProgressHud::dismissAfter(int milliseconds)
{
    // Negative delays are clamped to 0, so the dismiss happens on the next pass of the event loop.
    m_dismissTimer.start(qMax(0, milliseconds));
}

void ProgressHud::setText(const QString &text)
{
    m_text = text;
    // Without a panel the text is only stored until the next show().
    if (m_panel)
        static_cast<HudPanel *>(m_panel.data())->setText(text);
}

bool ProgressHud::isVisible() const
{
    // Shown on its view, whether or not the window itself is on screen.
    return m_panel && !m_panel->isHidden();
}
