// The window's message area: one row per message, its action and its close
// button, and the main window showing it above the tabs.
#include "app/mainwindow.h"
#include "core/messagecenter.h"
#include "widgets/messagebanner.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

// Checks that a MessageBanner adds one row per message shown through a MessageCenter and removes
// it on close, and that the MainWindow places the banner above its tabs. Rows are found by object
// names built from the message cause, and their label, action and close button by fixed child
// names. The banner must start hidden, appear with the first message and hide again once every row
// is dismissed.
class TestMessageBanner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowsFollowTheMessages()
    {
        MessageCenter messages;
        MainWindow window;
        auto *banner = new MessageBanner(messages);
        window.setMessageArea(banner);
        window.show();
        QVERIFY(!banner->isVisible());

        int retried = 0;
        messages.show({MessageCenter::Cause::DirectoryUnreachable, QStringLiteral("Cannot reach the feed directory"),
                       QStringLiteral("Retry"), [&retried] { ++retried; }});
        QVERIFY(banner->isVisible());
        // QRect::bottom() is top + height - 1, so the + 1 lets a banner that touches the tabs
        // pass.
        QVERIFY(banner->geometry().bottom() < window.tabs()->geometry().top() + 1); // above the tabs
        QWidget *row = banner->findChild<QWidget *>(QStringLiteral("directoryUnreachableMessage"));
        QVERIFY(row);
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("messageText"))->text(),
                 QStringLiteral("Cannot reach the feed directory"));
        row->findChild<QPushButton *>(QStringLiteral("messageAction"))->click();
        // QTRY_COMPARE spins the event loop, so the retry callback may run after the click
        // returns.
        QTRY_COMPARE(retried, 1);

        // With no action text and no callback, the row must be built without an action button.
        messages.show({MessageCenter::Cause::NoAudioOutput, QStringLiteral("No sound output"), {}, {}});
        QVERIFY(banner->findChild<QWidget *>(QStringLiteral("noAudioOutputMessage")));
        QVERIFY(!banner->findChild<QWidget *>(QStringLiteral("noAudioOutputMessage"))
                     ->findChild<QPushButton *>(QStringLiteral("messageAction")));

        // Closing both hides the area.
        for (const char *name : {"directoryUnreachableMessage", "noAudioOutputMessage"}) {
            QWidget *r = banner->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY(r);
            // Dismissing the first row must leave the second row in place, so each row is looked
            // up again by name.
            r->findChild<QPushButton *>(QStringLiteral("messageDismiss"))->click();
            // Polls because the row may disappear only once events are processed.
            QTRY_VERIFY(!banner->findChild<QWidget *>(QString::fromLatin1(name)));
        }
        QVERIFY(!banner->isVisible());
    }
};

QTEST_MAIN(TestMessageBanner)
#include "tst_messagebanner.moc"
