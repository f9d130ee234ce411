/*
 * Runs the screen lifecycle and presentation of one screen over a window. The begin/end pairs wrap
 * the virtual hooks and track m_appeared. present() reparents a screen to the presenter's
 * top-level window, links the two through QPointers, lets the screen filter the window's events to
 * follow its size, and slides it in from below. dismiss() slides the screen out, unlinks it, emits
 * dismissed() and deletes it later. One flag shared by all screens turns the slides off.
 */
#include "widgets/viewcontroller.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPropertyAnimation>

namespace {
// Shared by every instance; when false, present() and dismiss() complete immediately.
bool g_animationsEnabled = true;
}

ViewController::ViewController(QWidget *parent)
    : QWidget(parent)
{}

ViewController::~ViewController()
{
    // The presented screen's parent is the window, not this screen, so it would outlive its
    // presenter without this delete. The QPointer is null if it is already gone.
    if (m_presented)
        delete m_presented.data();
}

void ViewController::setAnimationsEnabled(bool enabled)
{
    g_animationsEnabled = enabled;
}

bool ViewController::animationsEnabled()
{
    return g_animationsEnabled;
}

void ViewController::loadViewIfNeeded()
{
    if (m_loaded)
        return;
    // The flag is set before the hook runs, so a call back into this method from viewDidLoad()
    // does not load twice.
    m_loaded = true;
    viewDidLoad();
}

void ViewController::beginAppearance()
{
    loadViewIfNeeded();
    viewWillAppear();
}

void ViewController::endAppearance()
{
    m_appeared = true;
    viewDidAppear();
}

void ViewController::beginDisappearance()
{
    viewWillDisappear();
}

void ViewController::endDisappearance()
{
    m_appeared = false;
    viewDidDisappear();
}

void ViewController::present(ViewController *screen, bool animated)
{
    if (!screen)
        return;
    // Only one screen is presented at a time. A different one is dismissed without animation
    // first, while presenting the same screen again reuses it.
    if (m_presented && m_presented != screen)
        m_presented->dismiss(false);
    QWidget *host = window();
    screen->setParent(host);
    screen->m_presenting = this;
    m_presented = screen;
    // The screen receives the window's resize events through eventFilter() and keeps covering the
    // whole window.
    host->installEventFilter(screen);
    screen->loadViewIfNeeded();
    const QRect target(QPoint(0, 0), host->size());
    screen->setGeometry(target);
    screen->beginAppearance();
    screen->show();
    screen->raise();
    // Keys (Escape, Return) go to the screen on top, not to the one it covers.
    screen->setFocus(Qt::OtherFocusReason);
    if (animated && g_animationsEnabled) {
        auto *slide = new QPropertyAnimation(screen, "pos", screen);
        slide->setDuration(kAnimationMs);
        slide->setStartValue(QPoint(0, target.height()));
        slide->setEndValue(QPoint(0, 0));
        slide->setEasingCurve(QEasingCurve::OutCubic);
        // endAppearance() waits for the slide to end. The animation is a child of the screen, so
        // it is destroyed with it.
        connect(slide, &QPropertyAnimation::finished, screen, [screen] { screen->endAppearance(); });
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        screen->endAppearance();
    }
}

void ViewController::dismiss(bool animated)
{
    // A second dismiss during the slide-out is ignored, so `finish` runs only once.
    if (m_dismissing)
        return;
    m_dismissing = true;
    ViewController *presenter = m_presenting;
    beginDisappearance();
    auto finish = [this, presenter] {
        hide();
        endDisappearance();
        // The presenter may already have presented another screen, so only a link that still
        // points here is cleared.
        if (presenter && presenter->m_presented == this)
            presenter->m_presented = nullptr;
        if (window())
            window()->removeEventFilter(this);
        Q_EMIT dismissed();
        // deleteLater() is used because `finish` can run from this object's own animation signal.
        deleteLater();
    };
    // A hidden screen skips the slide and finishes at once.
    if (animated && g_animationsEnabled && isVisible()) {
        auto *slide = new QPropertyAnimation(this, "pos", this);
        slide->setDuration(kAnimationMs);
        slide->setStartValue(pos());
        slide->setEndValue(QPoint(0, height()));
        slide->setEasingCurve(QEasingCurve::InCubic);
        connect(slide, &QPropertyAnimation::finished, this, finish);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        finish();
    }
}

void ViewController::keyPressEvent(QKeyEvent *event)
{
    // Escape closes only a presented screen; any other screen passes the key on to QWidget.
    if (event->key() == Qt::Key_Escape && m_presenting) {
        dismiss(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ViewController::eventFilter(QObject *watched, QEvent *event)
{
    // A presented screen follows its window's size.
    if (event->type() == QEvent::Resize && watched == parentWidget() && m_presenting)
        setGeometry(QRect(QPoint(0, 0), parentWidget()->size()));
    return QWidget::eventFilter(watched, event);
}
