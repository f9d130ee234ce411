// The main window opens as it was left: its place and size, maximised or
// not, and its tab, kept in the real preference file of a temporary data
// folder; a place on a screen that is gone falls back to the primary one.
// Started again, it comes to the front.
#include "app/mainwindow.h"
#include "app/talvexapplication.h"
#include "app/windowmemory.h"
#include "core/appconfig.h"
#include "core/preferencestore.h"
#include "library/preferencekeys.h"
#include "screens/favourites/favouritesviewcontroller.h"
#include "screens/settings/settingsviewcontroller.h"
#include "support/testsupport.h"
#include "widgets/viewcontroller.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

const QRect primary(0, 0, 1920, 1050);     // under a panel at the bottom
const QRect leftScreen(-1280, 0, 1280, 1024);

} // namespace

class TestWindowMemory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ViewController::setAnimationsEnabled(false); }

    void place_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("expected");
        const QList<QRect> both{primary, leftScreen};
        const QList<QRect> primaryOnly{primary};
        QTest::newRow("on the primary screen") << QRect(300, 200, 400, 820) << both << QRect(300, 200, 400, 820);
        QTest::newRow("on a screen that is still there")
            << QRect(-1000, 100, 400, 820) << both << QRect(-1000, 100, 400, 820);
        QTest::newRow("on a screen that is gone: centred on the primary")
            << QRect(-1000, 100, 400, 820) << primaryOnly << QRect(760, 115, 400, 820);
        QTest::newRow("far off every screen") << QRect(9000, 9000, 640, 480) << both << QRect(640, 285, 640, 480);
        QTest::newRow("over an edge: moved onto its screen")
            << QRect(1700, 600, 400, 820) << both << QRect(1520, 230, 400, 820);
        QTest::newRow("taller than its screen: shrunk to it")
            << QRect(-900, 50, 400, 1400) << both << QRect(-900, 0, 400, 1024);
        QTest::newRow("gone and larger than the primary")
            << QRect(-1200, 0, 2400, 1200) << primaryOnly << QRect(0, 0, 1920, 1050);
    }

    void place()
    {
        QFETCH(QRect, saved);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, expected);
        QCOMPARE(WindowMemory::place(saved, screens, primary), expected);
    }

    // What is kept reads back the same from the file; text that is no place
    // or tab reads as nothing kept.
    void keptInThePreferenceFile()
    {
        TempDataDir data;
        const QString file = data.filePath(QStringLiteral("preferences.ini"));
        {
            SettingsPreferenceStore preferences(file);
            WindowMemory memory(preferences);
            QCOMPARE(memory.load(), WindowMemory::State{});
            QVERIFY(memory.save({QRect(12, 34, 500, 700), true, MainWindow::FavouritesTab}));
        }
        SettingsPreferenceStore preferences(file);
        WindowMemory memory(preferences);
        QCOMPARE(memory.load(), (WindowMemory::State{QRect(12, 34, 500, 700), true, MainWindow::FavouritesTab}));
        QCOMPARE(preferences.data(PreferenceKeys::lastTab), std::optional<QByteArray>("favourites"));

        preferences.setData(PreferenceKeys::windowGeometry, "12,34,wide,700");
        preferences.setData(PreferenceKeys::lastTab, "radio");
        QCOMPARE(memory.load().geometry, std::nullopt);
        QCOMPARE(memory.load().tab, int(MainWindow::HomeTab));
    }

    // The whole app, closed and started again over the same data folder:
    // the window comes back at its place and size with the tab it showed,
    // whose screen is the real one and has appeared although the other tabs'
    // screens are only built after the first paint.
    void theAppOpensAsItWasLeft_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QRect>("left");
        QTest::addColumn<bool>("onScreen");
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QTest::newRow("Favourites, on the screen")
            << int(MainWindow::FavouritesTab) << QRect(screen.topLeft() + QPoint(40, 30), QSize(420, 500)) << true;
        QTest::newRow("Settings, on a screen that is gone")
            << int(MainWindow::SettingsTab) << QRect(screen.right() + 2000, 40, 420, 500) << false;
        QTest::newRow("Home") << int(MainWindow::HomeTab) << QRect(screen.topLeft() + QPoint(10, 10), QSize(380, 520))
                              << true;
    }

    void theAppOpensAsItWasLeft()
    {
        QFETCH(int, tab);
        QFETCH(QRect, left);
        QFETCH(bool, onScreen);
        TempDataDir data;
        TestHttpServer directory;
        QVERIFY(directory.listen());
        directory.setDefaultResponse(ScriptedResponse{200, QByteArrayLiteral("[]")});
        AppConfig config;
        config.apiBaseUrl = directory.url(QStringLiteral("/API/"));
        config.apiKey = QStringLiteral("window-test-key");
        config.mapTileUrlTemplate.clear();

        {
            TalvexApplication app(config);
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
            app.window().setGeometry(left);
            app.window().tabs()->setCurrentIndex(tab);
            QTRY_COMPARE(app.window().geometry(), left);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        TalvexApplication app(config);
        app.show();
        MainWindow &window = app.window();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        if (onScreen) {
            QCOMPARE(window.geometry(), left);
        } else {
            QCOMPARE(window.size(), left.size());
            QCOMPARE(window.geometry().center(), available.center());
        }
        QCOMPARE(window.tabs()->currentIndex(), tab);
        auto *screen = qobject_cast<ViewController *>(window.tabs()->currentWidget());
        QVERIFY2(screen, "the tab shows a placeholder, not its screen");
        QVERIFY(screen->isAppeared());
        QVERIFY(screen->isVisible());
    }

    // Started again, the app brings its window back from the taskbar.
    void raisedWhenStartedAgain()
    {
        TempDataDir data;
        AppConfig config;
        config.apiBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9/API/"));
        config.apiKey = QStringLiteral("window-test-key");
        config.mapTileUrlTemplate.clear();
        TalvexApplication app(config);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
        app.window().showMinimized();
        QTRY_VERIFY(app.window().isMinimized());
        app.raiseWindow();
        QTRY_VERIFY(!app.window().isMinimized());
        QVERIFY(app.window().isVisible());
    }
};

QTEST_MAIN(TestWindowMemory)
#include "tst_windowmemory.moc"
