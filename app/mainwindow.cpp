/*
 * The main window: a tab widget with placeholder pages and its tabs at the bottom, set in a
 * vertical column that can also hold a message area on top and a now-playing bar. setPage swaps in
 * the real pages before the window is shown. From the first show on, each tab change drives the
 * appearance calls of the pages that are ViewControllers. The now-playing bar sits over the bottom
 * of the tab widget's page stack and is placed again whenever the stack resizes or the bar shows
 * or hides. Moves, resizes and window state changes all emit placementChanged.
 */
#include "app/mainwindow.h"

#include "widgets/viewcontroller.h"

#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

struct TabInfo
{
    const char *title;
    const char *objectName;
};

// This order fixes each tab's index, which setPage takes from Tab and the Ctrl+number shortcuts
// follow.
constexpr TabInfo kTabs[] = {
    {"Home", "homeTab"},
    {"Feeds", "feedsTab"},
    {"Favourites", "favouritesTab"},
    {"Settings", "settingsTab"},
};

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Talvex"));
    // Phone-shaped by default; freely resizable.
    resize(400, 820);
    m_tabs->setObjectName(QStringLiteral("tabBarController"));
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(true);
    for (const TabInfo &info : kTabs) {
        auto *page = new QWidget;
        page->setObjectName(QString::fromLatin1(info.objectName));
        m_tabs->addTab(page, QString::fromLatin1(info.title));
    }
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("windowColumn"));
    m_column = new QVBoxLayout(central);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(m_tabs, 1);
    setCentralWidget(central);
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::onCurrentChanged);

    // Ctrl+1..4 switch tabs; the Quit keys (Ctrl+Q) end the app.
    for (int i = 0; i < m_tabs->count(); ++i) {
        // Key_1 + i gives Ctrl+1 for the first tab through Ctrl+4 for the fourth. For example, i =
        // 2 is Ctrl+3, which selects Favourites.
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
        connect(shortcut, &QShortcut::activated, this, [this, i] {
            m_tabs->setCurrentIndex(i);
            focusFirstIn(m_tabs->currentWidget());
        });
    }
    // Spelled out: the offscreen and some desktop themes map QKeySequence::Quit to nothing.
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &MainWindow::quitRequested);
}

void MainWindow::focusFirstIn(QWidget *page)
{
    // The keys go on where the eyes go: into the tab just chosen, on its
    // first control (a list, a search field), not left on the tab before.
    if (!page || page->isAncestorOf(QApplication::focusWidget()))
        return;
    // Walks the focus chain from the page and stops when it wraps back to the page or runs out. It
    // takes the first descendant that is visible, enabled and accepts Tab focus; a page with none
    // leaves focus where it was.
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}

void MainWindow::setNowPlayingTitle(const QString &feedTitle)
{
    // An empty title falls back to the plain app name. Otherwise the feed title follows an em
    // dash.
    setWindowTitle(feedTitle.isEmpty() ? QStringLiteral("Talvex") : QStringLiteral("Talvex \u2014 ") + feedTitle);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show starts the page lifecycle. Until m_shown is set, onCurrentChanged
    // ignores tab changes, so changes made while building the window send no appearance calls.
    if (m_shown)
        return;
    m_shown = true;
    onCurrentChanged(m_tabs->currentIndex());
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    Q_EMIT placementChanged();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Q_EMIT placementChanged();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Q_EMIT placementChanged();
}

void MainWindow::onCurrentChanged(int index)
{
    // Nothing happens before the first show, or when the index already matches m_current.
    if (!m_shown || index == m_current)
        return;
    auto *old = qobject_cast<ViewController *>(m_tabs->widget(m_current));
    auto *now = qobject_cast<ViewController *>(m_tabs->widget(index));
    // The old page begins disappearing, then the new one begins appearing, then each ends in the
    // same order. Pages that are not ViewControllers are skipped.
    m_current = index;
    if (old)
        old->beginDisappearance();
    if (now)
        now->beginAppearance();
    if (old)
        old->endDisappearance();
    if (now)
        now->endAppearance();
}

void MainWindow::setMessageArea(QWidget *area)
{
    // Index 0 puts the area above the tabs.
    m_column->insertWidget(0, area);
}

void MainWindow::setNowPlayingBar(QWidget *bar)
{
    // The tab widget keeps its pages in a stack above its tab bar: the bar
    // lives in the stack's bottom margin, so it sits right over the tab bar.
    m_pages = m_tabs->findChild<QStackedWidget *>(QString(), Qt::FindDirectChildrenOnly);
    if (!m_pages) {
        m_column->addWidget(bar);
        return;
    }
    m_bar = bar;
    bar->setParent(m_pages);
    m_pages->installEventFilter(this);
    bar->installEventFilter(this);
    placeNowPlayingBar();
}

void MainWindow::placeNowPlayingBar()
{
    // A hidden bar takes no room. Otherwise its height is the size hint, raised to the minimum
    // size if smaller. For a stack 700 high and a bar of 56, the pages get a 56-pixel bottom
    // margin and the bar spans y 644 to 700 across the full width.
    const int height = m_bar->isHidden() ? 0 : m_bar->sizeHint().expandedTo(m_bar->minimumSize()).height();
    m_pages->setContentsMargins(0, 0, 0, height);
    m_bar->setGeometry(0, m_pages->height() - height, m_pages->width(), height);
    // Keeps the bar stacked above the page widgets it now shares a parent with.
    m_bar->raise();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // A stack resize changes where the bar goes, and showing or hiding the bar changes how much
    // margin the pages need.
    if ((watched == m_pages && type == QEvent::Resize)
        || (watched == m_bar && (type == QEvent::Show || type == QEvent::Hide)))
        placeNowPlayingBar();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::setPage(Tab tab, QWidget *page)
{
    const int index = int(tab);
    QWidget *old = m_tabs->widget(index);
    const QString title = m_tabs->tabText(index);
    const bool current = m_tabs->currentIndex() == index;
    // Swap without lifecycle calls: pages are put in place before the window
    // is shown.
    m_tabs->blockSignals(true);
    m_tabs->removeTab(index);
    m_tabs->insertTab(index, page, title);
    // Removing the current tab moves the selection elsewhere, so it is put back.
    if (current)
        m_tabs->setCurrentIndex(index);
    m_tabs->blockSignals(false);
    // removeTab only takes the page out of the tab widget, so the old page is deleted here.
    delete old;
}
