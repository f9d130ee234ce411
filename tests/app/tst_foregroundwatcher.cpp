/*
 * Checks which window and session events make ForegroundWatcher emit enteredForeground, counting
 * emissions with a QSignalSpy on a shown QWidget. Window events are sent or triggered
 * synchronously, so those counts are read at once. The screen-saver case is broadcast over the
 * session bus, after watchSession has been called, and is polled because delivery goes through the
 * event loop.
 */
#include "app/foregroundwatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

// When the app counts as back in front of the user: a restored window, an
// unlocked screen; never a mere focus change.
class TestForegroundWatcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void focusChangesAreNotAReturn()
    {
        QWidget window;
        window.show();
        ForegroundWatcher watcher(&window);
        QSignalSpy returned(&watcher, &ForegroundWatcher::enteredForeground);
        // Three rounds of nine events; if any one of them counted as a return, the count would be
        // above zero.
        for (int i = 0; i < 3; ++i) {
            // What a dialog opening and closing over the window sends.
            QEvent deactivate(QEvent::WindowDeactivate);
            QCoreApplication::sendEvent(&window, &deactivate);
            QEvent activate(QEvent::WindowActivate);
            QCoreApplication::sendEvent(&window, &activate);
            QEvent focusIn(QEvent::FocusIn);
            QCoreApplication::sendEvent(&window, &focusIn);
        }
        QCOMPARE(returned.count(), 0);
    }

    void restoredWindowReturnsOnce()
    {
        QWidget window;
        window.show();
        ForegroundWatcher watcher(&window);
        QSignalSpy returned(&watcher, &ForegroundWatcher::enteredForeground);
        // Minimising alone is not a return and must not emit.
        window.setWindowState(Qt::WindowMinimized);
        QCOMPARE(returned.count(), 0);
        window.setWindowState(Qt::WindowNoState);
        window.show();
        // The count is read straight after show, so the signal must come during the restore
        // itself.
        QCOMPARE(returned.count(), 1);

        // Hiding and showing again counts as a second return; the watcher does not emit only once.
        window.hide();
        window.show();
        QCOMPARE(returned.count(), 2);
    }

    void unlockedScreenReturns()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no D-Bus session bus (the test command runs one)");
        QWidget window;
        window.show();
        ForegroundWatcher watcher(&window);
        watcher.watchSession();
        QSignalSpy returned(&watcher, &ForegroundWatcher::enteredForeground);
        const auto screenSaver = [&bus](bool active) {
            // The signal has no destination, so the watcher receives it from the bus like one sent
            // by a real screen saver.
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                             QStringLiteral("org.freedesktop.ScreenSaver"),
                                                             QStringLiteral("ActiveChanged"));
            signal << active;
            // A failed send returns only from the lambda, but the failure is still recorded.
            QVERIFY(bus.send(signal));
        };
        screenSaver(false); // not locked before: nothing to come back from
        screenSaver(true);
        screenSaver(false);
        QTRY_COMPARE(returned.count(), 1);
        // The extra wait catches a late duplicate emission that the first check could miss.
        QTest::qWait(100);
        QCOMPARE(returned.count(), 1);
    }
};

QTEST_MAIN(TestForegroundWatcher)
#include "tst_foregroundwatcher.moc"
