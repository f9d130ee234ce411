/*
 * Tests a sleep countdown that reads time from an injected clock, and the sheet where a user picks
 * its length. A Fixture builds the countdown around a shared millisecond counter. The tests
 * advance that counter by hand and call decrementTimer themselves, so the remaining seconds follow
 * the clock and not the number of ticks. At the end the countdown posts a sleepNotification
 * through the NotificationCenter and runs the pause action. It also runs the close action while
 * that action's object still lives, and emits finished. The sheet tests drive
 * SleepTimerViewController through its picker and buttons and record what reaches a fake player
 * screen through the sleeptimer delegate methods.
 */
#include "core/notificationcenter.h"
#include "screens/sleep/sleeptimerviewcontroller.h"
#include "sleep/sleepcountdown.h"
#include "sleep/sleeptimer.h"

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Stands in for the player screen.
class FakePlayerScreen : public QObject, public sleeptimer
{
public:
    // Each set call appends its minutes, so a test sees both the value and how many calls came.
    QList<int> set;
    int cancelled = 0;
    int turnedOff = 0;
    void sleepTimerSet(int minutes) override { set.append(minutes); }
    void sleepTimerCancelled() override { ++cancelled; }
    void sleepTimerTurnedOff() override { ++turnedOff; }
};

struct Fixture
{
    NotificationCenter notifications;
    // Milliseconds, shared so the clock lambda keeps its own handle and each read sees what tick()
    // or a test added.
    std::shared_ptr<qint64> now = std::make_shared<qint64>(5'000);
    QObject owner;
    // Declared after notifications and now, so both exist when the countdown is built from them.
    SleepCountdown countdown{notifications, nullptr, [n = now] { return *n; }};
    int posted = 0;
    int paused = 0;
    int closed = 0;

    Fixture()
    {
        // owner ties the observer and the pause action to an object that lives as long as the
        // fixture; both only count calls.
        notifications.addObserver(&owner, QStringLiteral("sleepNotification"), [this] { ++posted; });
        countdown.setPauseAction(&owner, [this] { ++paused; });
    }
    // One regular tick: a second passes, the timer fires.
    void tick()
    {
        *now += 1000;
        countdown.decrementTimer();
    }
};

} // namespace

class TestSleepTimer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void countdownEndsAfterItsTicks_data();
    void countdownEndsAfterItsTicks();
    void applyingAgainRestartsFromTheNewDuration();
    void lateTicksDoNotStretchTheCountdown();
    void earlyLastTickStillEndsOnTime();
    void keepsRunningAfterThePlayerScreenIsGone();
    void realTimerDrivesTheCountdown();
    void sheetOffersSixDurationsWithThirtyChosen();
    void sheetReportsTheChosenRow_data();
    void sheetReportsTheChosenRow();
    void closingTheSheetCancels_data();
    void closingTheSheetCancels();
    void sheetWithoutDelegateJustCloses();
    void offStopsTheCountdownWithoutPausing();
};

void TestSleepTimer::countdownEndsAfterItsTicks_data()
{
    QTest::addColumn<int>("minutes");
    QTest::newRow("10 minutes") << 10;
    QTest::newRow("30 minutes (default)") << 30;
    QTest::newRow("60 minutes") << 60;
}

void TestSleepTimer::countdownEndsAfterItsTicks()
{
    QFETCH(int, minutes);
    Fixture f;
    auto screen = std::make_unique<QObject>();
    f.countdown.setCloseAction(screen.get(), [&f] { ++f.closed; });
    QSignalSpy finished(&f.countdown, &SleepCountdown::finished);

    // Before start the count holds 1; start replaces it with minutes * 60, for example 600 for 10
    // minutes.
    QCOMPARE(f.countdown.secondsRemaining, 1);
    f.countdown.start(minutes);
    QCOMPARE(f.countdown.secondsRemaining, minutes * 60);
    QVERIFY(f.countdown.isRunning());
    QCOMPARE(f.countdown.timer.interval(), 1000);

    // After k ticks, k seconds have passed. For 10 minutes the 599th tick leaves 1, with nothing
    // posted or paused yet.
    for (int k = 1; k < minutes * 60; ++k) {
        f.tick();
        QCOMPARE(f.countdown.secondsRemaining, minutes * 60 - k);
    }
    QCOMPARE(f.posted, 0);
    QCOMPARE(f.paused, 0);
    // The 600th tick reaches 0 and does each end step exactly once: notification, pause, close and
    // finished. Then the countdown stops running.
    f.tick();
    QCOMPARE(f.countdown.secondsRemaining, 0);
    QCOMPARE(f.posted, 1);
    QCOMPARE(f.paused, 1);
    QCOMPARE(f.closed, 1);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!f.countdown.isRunning());

    // A stray tick after the end does nothing more.
    f.tick();
    QCOMPARE(f.posted, 1);
    QCOMPARE(f.paused, 1);
}

void TestSleepTimer::applyingAgainRestartsFromTheNewDuration()
{
    Fixture f;
    // The restart is measured from the clock at the time of start. After 120 ticks into 60
    // minutes, start(10) resets the count to 600, and the end comes after exactly 600 more ticks.
    f.countdown.start(60);
    for (int k = 0; k < 120; ++k)
        f.tick();
    f.countdown.start(10);
    QCOMPARE(f.countdown.secondsRemaining, 600);
    for (int k = 0; k < 599; ++k)
        f.tick();
    QCOMPARE(f.posted, 0);
    f.tick();
    QCOMPARE(f.posted, 1);
    QCOMPARE(f.paused, 1);
}

void TestSleepTimer::lateTicksDoNotStretchTheCountdown()
{
    Fixture f;
    f.countdown.start(10);
    *f.now += 300'000; // five minutes without a tick (busy or suspended)
    // Remaining follows elapsed time: 300 s of 600 have passed, so one tick leaves 300. The next
    // jump of 400 s overshoots, and that single tick ends the run.
    f.countdown.decrementTimer();
    QCOMPARE(f.countdown.secondsRemaining, 300);
    *f.now += 400'000;
    f.countdown.decrementTimer();
    QCOMPARE(f.posted, 1);
    QCOMPARE(f.paused, 1);
}

void TestSleepTimer::earlyLastTickStillEndsOnTime()
{
    Fixture f;
    f.countdown.start(10);
    *f.now += 599'990;
    // Being 10 ms short of 600 s still counts as the end, while in the second fixture being 2 s
    // short leaves 2.
    f.countdown.decrementTimer();
    QCOMPARE(f.posted, 1);

    // But a tick far too early is not the end.
    Fixture g;
    g.countdown.start(10);
    *g.now += 598'000;
    g.countdown.decrementTimer();
    QCOMPARE(g.countdown.secondsRemaining, 2);
    QCOMPARE(g.posted, 0);
}

void TestSleepTimer::keepsRunningAfterThePlayerScreenIsGone()
{
    Fixture f;
    auto screen = std::make_unique<QObject>();
    f.countdown.setCloseAction(screen.get(), [&f] { ++f.closed; });
    // The close action is bound to screen. Once screen is destroyed the countdown skips the close,
    // but it still pauses and posts after 1 + 599 ticks.
    f.countdown.start(10);
    f.tick();
    screen.reset(); // the back button closed the player screen
    for (int k = 0; k < 599; ++k)
        f.tick();
    QCOMPARE(f.posted, 1);
    QCOMPARE(f.paused, 1);
    QCOMPARE(f.closed, 0); // nothing left to close
}

void TestSleepTimer::realTimerDrivesTheCountdown()
{
    Fixture f;
    // One minute is 60 s, and the clock then jumps 61 s, so the first firing of the countdown's
    // own 1000 ms timer must end the run.
    f.countdown.start(1);
    // The clock jumps past the end; the real timer's next tick ends it.
    *f.now += 61'000;
    QSignalSpy finished(&f.countdown, &SleepCountdown::finished);
    // wait spins the event loop that the real timer needs in order to fire; 3000 ms leaves room
    // for more than one interval.
    QVERIFY(finished.wait(3000));
    QCOMPARE(f.posted, 1);
}

void TestSleepTimer::sheetOffersSixDurationsWithThirtyChosen()
{
    SleepTimerViewController sheet;
    QCOMPARE(sheet.numberOfComponents(), 1);
    QCOMPARE(sheet.numberOfRows(), 6);
    QCOMPARE(sheet.picker->count(), 6);
    const QStringList titles{QStringLiteral("10 minutes"), QStringLiteral("20 minutes"),
                             QStringLiteral("30 minutes"), QStringLiteral("40 minutes"),
                             QStringLiteral("50 minutes"), QStringLiteral("60 minutes")};
    for (int row = 0; row < 6; ++row) {
        QCOMPARE(sheet.titleForRow(row), titles[row]);
        QCOMPARE(sheet.picker->item(row)->text(), titles[row]);
    }
    // Row 2 is preselected, and secondsRemaining holds 30 for it, following 10 * row + 10.
    QCOMPARE(sheet.picker->currentRow(), 2);
    QCOMPARE(sheet.secondsRemaining, 30);
    // findChild locates these widgets by objectName, so the names must match exactly.
    for (const char *name : {"picker", "applyButton", "crossView", "crossButtonAction"})
        QVERIFY2(sheet.findChild<QWidget *>(QString::fromLatin1(name)), name);

    // Apply without touching the picker: 30 minutes.
    FakePlayerScreen screen;
    // The delegate is a raw pointer, so screen must outlive any click that calls it.
    sheet.sleepTimerDelegate = &screen;
    sheet.applyButton->click();
    QCOMPARE(screen.set, QList<int>{30});
}

void TestSleepTimer::sheetReportsTheChosenRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("minutes");
    for (int row = 0; row < 6; ++row)
        QTest::addRow("row %d", row) << row << 10 * row + 10;
}

void TestSleepTimer::sheetReportsTheChosenRow()
{
    QFETCH(int, row);
    QFETCH(int, minutes);
    QWidget host;
    host.resize(390, 800);
    FakePlayerScreen screen;
    // QPointer turns null once the sheet deletes itself after apply or close; QTRY_VERIFY polls
    // because that deletion may come after the click returns.
    QPointer<SleepTimerViewController> sheet = new SleepTimerViewController;
    sheet->sleepTimerDelegate = &screen;
    sheet->presentOver(&host);
    // presentOver sizes the sheet to cover the whole host.
    QCOMPARE(sheet->geometry(), host.rect());
    QSignalSpy dismissed(sheet.data(), &SleepTimerViewController::dismissed);

    // Choosing a row updates secondsRemaining at once; row 4, for example, gives 50.
    sheet->picker->setCurrentRow(row);
    QCOMPARE(sheet->secondsRemaining, minutes);
    QTest::mouseClick(sheet->applyButton, Qt::LeftButton);
    QCOMPARE(screen.set, QList<int>{minutes});
    QCOMPARE(screen.cancelled, 0);
    QCOMPARE(dismissed.count(), 1);
    QTRY_VERIFY(sheet.isNull()); // gone after apply
}

void TestSleepTimer::closingTheSheetCancels_data()
{
    QTest::addColumn<bool>("viaCrossView");
    QTest::newRow("close button") << false;
    QTest::newRow("tap on crossView") << true;
}

void TestSleepTimer::closingTheSheetCancels()
{
    QFETCH(bool, viaCrossView);
    QWidget host;
    host.resize(390, 800);
    host.show();
    FakePlayerScreen screen;
    QPointer<SleepTimerViewController> sheet = new SleepTimerViewController;
    sheet->sleepTimerDelegate = &screen;
    sheet->presentOver(&host);
    // A row is chosen first, so the empty set below shows that closing applies nothing even after
    // a choice.
    sheet->picker->setCurrentRow(5);
    if (viaCrossView)
        QTest::mouseClick(sheet->crossView, Qt::LeftButton, {}, QPoint(5, 5));
    else
        QTest::mouseClick(sheet->crossButtonAction, Qt::LeftButton);
    QCOMPARE(screen.cancelled, 1);
    QVERIFY(screen.set.isEmpty());
    QTRY_VERIFY(sheet.isNull());
}

void TestSleepTimer::sheetWithoutDelegateJustCloses()
{
    QPointer<SleepTimerViewController> sheet = new SleepTimerViewController;
    // With no delegate, apply has no one to notify, and the sheet only closes.
    sheet->applyButtonPressed();
    QTRY_VERIFY(sheet.isNull());
}

// "Off" on the sheet reaches the screen only while a countdown runs; the
// countdown it stops pauses nothing and posts nothing, then or later.
void TestSleepTimer::offStopsTheCountdownWithoutPausing()
{
    QWidget host;
    host.resize(390, 800);
    host.show();
    FakePlayerScreen screen;
    QPointer<SleepTimerViewController> sheet = new SleepTimerViewController;
    sheet->sleepTimerDelegate = &screen;
    sheet->presentOver(&host);
    QCOMPARE(sheet->offButton->objectName(), QStringLiteral("offButton"));
    // offButton stays disabled until setCountdownRunning(true) reports a run.
    QVERIFY(!sheet->offButton->isEnabled()); // nothing runs yet
    sheet->setCountdownRunning(true);
    QTest::mouseClick(sheet->offButton, Qt::LeftButton);
    // Off reaches only sleepTimerTurnedOff, not the cancel or set paths.
    QCOMPARE(screen.turnedOff, 1);
    QCOMPARE(screen.cancelled, 0);
    QVERIFY(screen.set.isEmpty());
    QTRY_VERIFY(sheet.isNull());

    Fixture f;
    QSignalSpy stopped(&f.countdown, &SleepCountdown::stopped);
    f.countdown.start(10);
    f.tick();
    // stop ends the run after one tick. The 700 ticks that follow pass the 600 s mark without
    // posting or pausing.
    f.countdown.stop();
    QVERIFY(!f.countdown.isRunning());
    QCOMPARE(stopped.size(), 1);
    for (int i = 0; i < 700; ++i)
        f.tick();
    QCOMPARE(f.posted, 0);
    QCOMPARE(f.paused, 0);
    f.countdown.stop(); // nothing runs: no second report
    QCOMPARE(stopped.size(), 1);
}

// QTEST_MAIN creates a QApplication, which the widget tests need.
QTEST_MAIN(TestSleepTimer)
#include "tst_sleeptimer.moc"
