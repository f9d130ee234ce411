/*
 * Tests startup against an audio session that can refuse steps, the tab bar colours and style
 * sheet, and the main window's tabs. The launch test is data-driven: each row sets which step
 * fails, the expected number of activation calls and whether the console shows "error".
 * didFinishLaunching must succeed in every row, so refusals show up only in the console.
 */
#include "app/appdelegate.h"
#include "app/mainwindow.h"
#include "platform/audiosession.h"
#include "platform/console.h"

#include <QTabWidget>
#include <QTest>

namespace {

// An audio session whose steps can be made to fail.
class FailingAudioSession final : public AudioSession
{
public:
    // Set before launch to make setCategory refuse.
    bool failCategory = false;
    bool failActivate = false;
    int activateCalls = 0;

    bool setCategory(Category c, int options, QString *error) override
    {
        if (failCategory) {
            if (error)
                *error = QStringLiteral("category refused");
            return false;
        }
        m_category = c;
        m_options = options;
        return true;
    }
    bool setActive(bool active, QString *error) override
    {
        // Counted before the failure check, so a refused activation still counts as an attempt.
        ++activateCalls;
        if (failActivate) {
            if (error)
                *error = QStringLiteral("activation refused");
            return false;
        }
        m_active = active;
        return true;
    }
    // Never fails. The error pointer is ignored.
    bool overrideOutputAudioPort(OutputPort p, QString *) override
    {
        m_port = p;
        return true;
    }
    Category category() const override { return m_category; }
    int categoryOptions() const override { return m_options; }
    bool isActive() const override { return m_active; }
    OutputPort outputOverride() const override { return m_port; }

private:
    Category m_category = Category::SoloAmbient;
    int m_options = 0;
    bool m_active = false;
    OutputPort m_port = OutputPort::None;
};

} // namespace

class TestApp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void launchConfiguresAudioSession_data()
    {
        QTest::addColumn<bool>("failCategory");
        QTest::addColumn<bool>("failActivate");
        // The row where the category fails expects 0 activations, so activation must not be tried
        // after that failure.
        QTest::addColumn<int>("expectedActivations");
        QTest::addColumn<bool>("expectError");
        QTest::newRow("all well") << false << false << 1 << false;
        QTest::newRow("category fails, no activation") << true << false << 0 << true;
        QTest::newRow("activation fails") << false << true << 1 << true;
    }

    void launchConfiguresAudioSession()
    {
        QFETCH(bool, failCategory);
        QFETCH(bool, failActivate);
        QFETCH(int, expectedActivations);
        QFETCH(bool, expectError);

        FailingAudioSession session;
        session.failCategory = failCategory;
        session.failActivate = failActivate;
        // Constructed before launch, so it is in place while didFinishLaunching runs.
        ConsoleCapture console;
        AppDelegate delegate(session);
        // True is expected even in the failing rows.
        QVERIFY(delegate.didFinishLaunching());
        QCOMPARE(session.activateCalls, expectedActivations);
        QCOMPARE(console.contains(QStringLiteral("error")), expectError);
        // Only the row with no failure checks the resulting category, options and active state.
        if (!expectError) {
            QCOMPARE(session.category(), AudioSession::Category::Playback);
            QCOMPARE(session.categoryOptions(), int(AudioSession::NoOptions));
            QVERIFY(session.isActive());
        }
    }

    void tabBarColours()
    {
        QCOMPARE(AppDelegate::tabBarTintColor, QColor(20, 20, 20));
        QCOMPARE(AppDelegate::tabBarSelectedColor, QColor(255, 149, 0));
        const QString sheet = AppDelegate::tabBarStyleSheet();
        // The same colours in hex: 20 is 0x14 and 149 is 0x95.
        QVERIFY(sheet.contains(QStringLiteral("#141414")));
        QVERIFY(sheet.contains(QStringLiteral("#ff9500")));
    }

    void mainWindowHasFourTabs()
    {
        MainWindow window;
        QTabWidget *tabs = window.tabs();
        QCOMPARE(tabs->count(), 4);
        // Tab order matters: the titles are compared by index.
        const QStringList expected{QStringLiteral("Home"), QStringLiteral("Feeds"),
                                   QStringLiteral("Favourites"), QStringLiteral("Settings")};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(tabs->tabText(i), expected.at(i));
        auto *page = new QWidget;
        // Replacing a page must keep the tab at the same index and keep its title.
        window.setPage(MainWindow::FeedsTab, page);
        QCOMPARE(tabs->widget(MainWindow::FeedsTab), page);
        QCOMPARE(tabs->tabText(MainWindow::FeedsTab), QStringLiteral("Feeds"));
    }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"
