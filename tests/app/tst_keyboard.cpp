// The whole app's keys, offscreen over a temporary data folder: Ctrl+F
// reaches the feeds' search field from anywhere on the Feeds tab (the tab
// bar included), and letters typed there are text, never the window's
// single-key shortcuts (M mutes, Space plays or pauses), which still work
// everywhere else.
#include "app/mainwindow.h"
#include "app/talvexapplication.h"
#include "core/appconfig.h"
#include "playback/sharedplayer.h"
#include "screens/feeds/feedsviewcontroller.h"
#include "support/testsupport.h"
#include "widgets/viewcontroller.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

class TestKeyboard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ViewController::setAnimationsEnabled(false); }
    void typingInSearchIsText();
};

void TestKeyboard::typingInSearchIsText()
{
    TempDataDir data;
    TestHttpServer directory;
    QVERIFY(directory.listen());
    directory.setDefaultResponse(ScriptedResponse{200, QByteArrayLiteral("[]")});
    AppConfig config;
    config.apiBaseUrl = directory.url(QStringLiteral("/API/"));
    config.apiKey = QStringLiteral("keyboard-test-key");
    config.mapTileUrlTemplate.clear();

    TalvexApplication app(config);
    app.show();
    MainWindow &window = app.window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTabWidget *tabs = window.tabs();
    QTRY_VERIFY(qobject_cast<FeedsViewController *>(tabs->widget(MainWindow::FeedsTab)));
    auto *feeds = qobject_cast<FeedsViewController *>(tabs->widget(MainWindow::FeedsTab));
    QLineEdit *search = feeds->searchField;

    // On another tab Ctrl+F does nothing.
    tabs->setCurrentIndex(MainWindow::HomeTab);
    tabs->tabBar()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tabs->tabBar(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!search->hasFocus());

    // On Feeds, with a tab button holding the focus.
    tabs->setCurrentIndex(MainWindow::FeedsTab);
    tabs->tabBar()->setFocus(Qt::TabFocusReason);
    QVERIFY(tabs->tabBar()->hasFocus());
    QTest::keyClick(tabs->tabBar(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(search->hasFocus());

    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("montreal police"));
    QCOMPARE(search->text(), QStringLiteral("montreal police"));
    QVERIFY(!app.player().isMuted());

    // Away from the field, M is the mute key again.
    tabs->tabBar()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tabs->tabBar(), Qt::Key_M);
    QVERIFY(app.player().isMuted());
    QCOMPARE(search->text(), QStringLiteral("montreal police"));
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
