#include "app/mainwindow.h"

#include <QTabBar>
#include <QTabWidget>

namespace {

struct TabInfo
{
    const char *title;
    const char *objectName;
};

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
    setCentralWidget(m_tabs);
}

void MainWindow::setPage(Tab tab, QWidget *page)
{
    const int index = int(tab);
    QWidget *old = m_tabs->widget(index);
    const QString title = m_tabs->tabText(index);
    const bool current = m_tabs->currentIndex() == index;
    m_tabs->removeTab(index);
    m_tabs->insertTab(index, page, title);
    if (current)
        m_tabs->setCurrentIndex(index);
    delete old;
}
