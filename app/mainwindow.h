#pragma once

#include <QMainWindow>

class QStackedWidget;
class QTabWidget;
class QVBoxLayout;

// The app's one window: a tab bar with Home, Feeds, Favourites and Settings.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum Tab { HomeTab = 0, FeedsTab, FavouritesTab, SettingsTab };

    explicit MainWindow(QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    // Puts `page` in place of the tab's current page (which is deleted).
    void setPage(Tab tab, QWidget *page);
    // The message area, shown above the tabs on every tab.
    void setMessageArea(QWidget *area);
    // The now-playing bar: between every tab's page and the tab bar, taking
    // room from the pages only while it is shown.
    void setNowPlayingBar(QWidget *bar);
    QWidget *nowPlayingBar() const { return m_bar; }
    // "Talvex — <feed>" while a feed plays, "Talvex" otherwise.
    void setNowPlayingTitle(const QString &feedTitle);

Q_SIGNALS:
    // Ctrl+Q (the desktop's Quit keys).
    void quitRequested();
    // The window was moved, resized, maximised or restored.
    void placementChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusFirstIn(QWidget *page);
    // Screens of the tabs get will/did appear and disappear as the user
    // switches tabs; the first one appears when the window is first shown.
    void onCurrentChanged(int index);
    void placeNowPlayingBar();

    QTabWidget *m_tabs;
    QVBoxLayout *m_column = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_bar = nullptr;
    int m_current = -1;
    bool m_shown = false;
};
