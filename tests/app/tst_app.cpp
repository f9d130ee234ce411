/*
 * Qt Test cases for launch and the main window. They cover the audio session with and without a
 * reachable sound server, the dark look after launch, the tab bar colours, the window's keys and
 * title, where the now-playing bar sits, the shortcuts page, and the four tabs. Each case builds
 * its own delegate or window on the stack.
 */
#include "app/appdelegate.h"
#include "app/mainwindow.h"
#include "core/alertpresenter.h"
#include "core/console.h"
#include "platform/audiosession.h"
#include "screens/feeds/feedsviewcontroller.h"
#include "screens/settings/shortcutsviewcontroller.h"
#include "support/appservicesfixture.h"
#include "support/fakelocationservice.h"
#include "widgets/alertdialog.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

class TestApp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Launch: the playback category, then activation, on the real Linux
    // session, with the private sound server of the test command and with
    // none to reach ("error" on the console, and the launch goes on).
    void launchConfiguresAudioSession_data()
    {
        // Each row runs launchConfiguresAudioSession once; soundServer says whether a PulseAudio
        // server should be reachable.
        QTest::addColumn<bool>("soundServer");
        QTest::newRow("a sound server") << true;
        QTest::newRow("no sound server") << false;
    }

    void launchConfiguresAudioSession()
    {
        QFETCH(bool, soundServer);
        QTemporaryDir empty;
        // The saved values are put back by the scope guard on every exit, QSKIP included, so later
        // cases see the environment unchanged.
        const QByteArray pulse = qgetenv("PULSE_SERVER");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] {
            qputenv("PULSE_SERVER", pulse);
            qputenv("XDG_RUNTIME_DIR", runtime);
        });
        if (soundServer) {
            if (pulse.isEmpty())
                QSKIP("needs PulseAudio: PULSE_SERVER is not set (source tools/pulse-env.sh; pulse_start)");
        } else {
            // pcmC*D*p names ALSA playback device nodes; with one present the no-server case
            // cannot happen here, so the test skips.
            if (!QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcmC*D*p")}, QDir::System).isEmpty())
                QSKIP("this machine has an ALSA playback device: sound always has somewhere to go");
            // Both variables point into an empty temporary directory where no server listens, so
            // no default socket is found either.
            qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(empty.filePath(QStringLiteral("native"))));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(empty.path()));
        }
        LinuxAudioSession session;
        // The capture exists before the delegate so that messages written during launch are
        // caught.
        ConsoleCapture console;
        AppDelegate delegate(session);
        // Launch must report success even when no server answers.
        QVERIFY(delegate.didFinishLaunching());
        QCOMPARE(session.category(), AudioSession::Category::Playback);
        QCOMPARE(session.categoryOptions(), int(AudioSession::NoOptions));
        // The session is active exactly when a server answered, and "error" reaches the console
        // exactly when none did.
        QCOMPARE(session.isActive(), soundServer);
        QCOMPARE(console.contains(QStringLiteral("error")), !soundServer);
    }

    // After launch every window is dark: an alert, a message box and a list's
    // scroll bar are painted dark with light text, not in the light default.
    void oneDarkLook()
    {
        LinuxAudioSession session;
        // A temporary delegate is enough: the test needs only the look that launch sets.
        AppDelegate(session).didFinishLaunching();

        QWidget window;
        window.resize(400, 600);
        window.show();
        DialogAlertPresenter alerts;
        alerts.present(&window, Alert{QStringLiteral("Error!"), QStringLiteral("The stream could not start."),
                                      {AlertAction{QStringLiteral("OK"), AlertAction::Style::Default, {}}}, {}, {}});
        auto *dialog = window.findChild<QDialog *>(QStringLiteral("alert"));
        QVERIFY(dialog);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Talvex"), QStringLiteral("Something went wrong."),
                        QMessageBox::Ok);
        box.show();
        QListWidget list;
        for (int i = 0; i < 100; ++i)
            list.addItem(QString::number(i));
        list.resize(200, 200);
        list.show();
        QScrollBar *bar = list.verticalScrollBar();
        QTRY_VERIFY(dialog->isVisible() && box.isVisible() && bar->isVisible());

        for (QWidget *w : std::initializer_list<QWidget *>{dialog, &box, bar}) {
            const QImage image = w->grab().toImage();
            // The background at a corner, where no text or handle is drawn.
            const QColor background = image.pixelColor(1, image.height() - 2);
            // A lightness below 80 of 255 counts as dark; a failure message names the widget's
            // class and the colour found.
            QVERIFY2(background.lightness() < 80, qPrintable(QStringLiteral("%1 background %2")
                .arg(QString::fromLatin1(w->metaObject()->className()), background.name())));
            QVERIFY(w->palette().color(QPalette::WindowText).lightness() > 200);
        }
        dialog->close();
    }

    void tabBarColours()
    {
        // 20, 20, 20 is #141414 and 255, 149, 0 is #ff9500, so the style sheet must carry the same
        // colours as the constants.
        QCOMPARE(AppDelegate::tabBarTintColor, QColor(20, 20, 20));
        QCOMPARE(AppDelegate::tabBarSelectedColor, QColor(255, 149, 0));
        const QString sheet = AppDelegate::tabBarStyleSheet();
        QVERIFY(sheet.contains(QStringLiteral("#141414")));
        QVERIFY(sheet.contains(QStringLiteral("#ff9500")));
    }

    void windowKeysAndTitle()
    {
        MainWindow window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Ctrl+3 must select Favourites, then Ctrl+1 Home.
        QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(window.tabs()->currentIndex(), int(MainWindow::FavouritesTab));
        QTest::keyClick(&window, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(window.tabs()->currentIndex(), int(MainWindow::HomeTab));
        // The keys follow into the tab chosen: its first control takes focus.
        auto *settings = new QWidget;
        auto *rows = new QListWidget(settings);
        rows->addItem(QStringLiteral("Privacy Policy"));
        window.setPage(MainWindow::SettingsTab, settings);
        // Focus is put on the tab bar first, so focus reaching rows can only come from the
        // shortcut.
        window.tabs()->tabBar()->setFocus();
        QTest::keyClick(&window, Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(window.tabs()->currentIndex(), int(MainWindow::SettingsTab));
        // QTRY because focus may move only after the event loop runs.
        QTRY_VERIFY(rows->hasFocus());
        QSignalSpy quit(&window, &MainWindow::quitRequested);
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        // One Ctrl+Q must emit quitRequested exactly once.
        QCOMPARE(quit.count(), 1);

        window.setNowPlayingTitle(QStringLiteral("Cedar Coast Ambulance"));
        // A title is joined to the app name with an em dash; an empty title leaves just the app
        // name.
        QCOMPARE(window.windowTitle(), QStringLiteral("Talvex \u2014 Cedar Coast Ambulance"));
        window.setNowPlayingTitle(QString());
        QCOMPARE(window.windowTitle(), QStringLiteral("Talvex"));
    }

    // The now-playing bar sits between the pages and the tab bar, and takes
    // room from the pages only while it is shown.
    void nowPlayingBarAboveTheTabBar()
    {
        MainWindow window;
        auto *bar = new QWidget;
        bar->setFixedHeight(56);
        // The bar is hidden before it is installed, so the first layout gives the page its full
        // height.
        bar->hide();
        window.setNowPlayingBar(bar);
        window.resize(400, 820);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget *page = window.tabs()->currentWidget();
        const QTabBar *tabBar = window.tabs()->tabBar();
        const int fullHeight = page->height();
        QCOMPARE(window.nowPlayingBar(), bar);

        bar->show();
        // QTRY because the layout is updated only after events are processed.
        QTRY_COMPARE(page->height(), fullHeight - 56);
        const QRect barRect(bar->mapTo(&window, QPoint(0, 0)), bar->size());
        const QPoint tabBarTop = tabBar->mapTo(&window, QPoint(0, 0));
        // QRect::bottom is top + height - 1, so + 1 gives the first row below the bar, which must
        // be the tab bar's top.
        QCOMPARE(barRect.bottom() + 1, tabBarTop.y());
        // The page's bottom must meet the bar's top, with no gap between them.
        QCOMPARE(page->mapTo(&window, QPoint(0, page->height())).y(), barRect.top());
        QCOMPARE(bar->width(), page->width());

        bar->hide();
        // Hiding the bar must give its 56 px back to the page.
        QTRY_COMPARE(page->height(), fullHeight);
    }

    // The keyboard shortcuts page lists every key the window and its screens
    // hold a shortcut for, and the keys the lists, the player and the app
    // answer to in code.
    void everyShortcutIsListed()
    {
        QStringList listed;
        for (const ShortcutsViewController::Entry &entry : ShortcutsViewController::entries())
            listed += entry.keys.split(QStringLiteral(", "));
        MainWindow window;
        AppServicesFixture fixture;
        FakeLocationService location;
        auto *feeds = new FeedsViewController(fixture.services, location);
        window.setPage(MainWindow::FeedsTab, feeds);
        // The feeds screen is found under the window after setPage, so its shortcuts are checked
        // too.
        QList<QShortcut *> shortcuts = window.findChildren<QShortcut *>();
        QVERIFY(shortcuts.size() >= 8); // Ctrl+1..4, Ctrl+Q, Ctrl+F, Left, Right
        for (const QShortcut *shortcut : std::as_const(shortcuts)) {
            // NativeText is the form used for the expected texts in the second loop too, so both
            // compare alike.
            const QString keys = shortcut->key().toString(QKeySequence::NativeText);
            QVERIFY2(listed.contains(keys), qPrintable(keys));
        }
        // These keys are handled in code rather than through QShortcut, so they are checked by
        // name.
        for (const char *keys : {"Space", "M", "Return", "Enter", "Up", "Down", "Esc", "Backspace", "Alt+Left",
                                 "Ctrl+Q", "Media Play"}) {
            const QString text = QKeySequence(QString::fromLatin1(keys)).toString(QKeySequence::NativeText);
            QVERIFY2(listed.contains(text), keys);
        }
    }

    void mainWindowHasFourTabs()
    {
        MainWindow window;
        QTabWidget *tabs = window.tabs();
        QCOMPARE(tabs->count(), 4);
        const QStringList expected{QStringLiteral("Home"), QStringLiteral("Feeds"),
                                   QStringLiteral("Favourites"), QStringLiteral("Settings")};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(tabs->tabText(i), expected.at(i));
        auto *page = new QWidget;
        window.setPage(MainWindow::FeedsTab, page);
        // setPage replaces the page at FeedsTab but must keep its tab title.
        QCOMPARE(tabs->widget(MainWindow::FeedsTab), page);
        QCOMPARE(tabs->tabText(MainWindow::FeedsTab), QStringLiteral("Feeds"));
    }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"
