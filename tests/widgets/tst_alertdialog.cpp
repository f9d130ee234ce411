// The real alert dialog, offscreen: Return presses the alert's default
// action (never "Open" or "Show in Folder" on an alert that reports a file
// saved), and every alert is a dialog of the window it is shown over, with
// no minimise or maximise button and room for its whole title.
#include "core/alertpresenter.h"
#include "widgets/alertdialog.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>

// Uses the real DialogAlertPresenter over a shown, active window.
class TestAlertDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void returnPressesTheDefaultAction_data();
    void returnPressesTheDefaultAction();
    void aDialogOfTheWindow();
};

// Each row gives action titles, their styles, the preferredAction index (-1 for none) and the
// title Return should run. Row one picks OK by index over two Default-style actions, row two picks
// the Default-style action, and row three, with Cancel and Destructive, picks Cancel.
void TestAlertDialog::returnPressesTheDefaultAction_data()
{
    using S = AlertAction::Style;
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<int>>("styles");
    QTest::addColumn<int>("preferred");
    QTest::addColumn<QString>("pressed");
    QTest::newRow("a file saved: OK, not Open or Show in Folder")
        << QStringList{QStringLiteral("Open"), QStringLiteral("Show in Folder"), QStringLiteral("OK")}
        << QList<int>{int(S::Default), int(S::Default), int(S::Cancel)} << 2 << QStringLiteral("OK");
    QTest::newRow("no network: Settings, the Default-style one")
        << QStringList{QStringLiteral("Cancel"), QStringLiteral("Settings")}
        << QList<int>{int(S::Cancel), int(S::Default)} << -1 << QStringLiteral("Settings");
    QTest::newRow("a removal to confirm: Cancel")
        << QStringList{QStringLiteral("Cancel"), QStringLiteral("Remove")}
        << QList<int>{int(S::Cancel), int(S::Destructive)} << -1 << QStringLiteral("Cancel");
}

void TestAlertDialog::returnPressesTheDefaultAction()
{
    QFETCH(QStringList, titles);
    QFETCH(QList<int>, styles);
    QFETCH(int, preferred);
    QFETCH(QString, pressed);

    QWidget window;
    window.resize(400, 600);
    // The window must be shown and active for the dialog to open over it and take focus.
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QStringList ran;
    Alert alert;
    alert.title = QStringLiteral("Clip Saved");
    alert.message = QStringLiteral("/tmp/clip.ogg");
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const QString title = titles[i];
        // ran is captured by reference and title by value, so each action appends its own title.
        alert.actions.append({title, AlertAction::Style(styles[i]), [&ran, title] { ran.append(title); }});
    }
    alert.preferredAction = preferred;
    DialogAlertPresenter().present(&window, alert);
    // The dialog is found by object name as a child of the window, which also checks its parent.
    auto *dialog = window.findChild<QDialog *>(QStringLiteral("alert"));
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // Waits until focus is inside the dialog, so the key click reaches it.
    QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Exactly one action ran, and it was the expected one.
    QCOMPARE(ran, QStringList{pressed});
    // Pressing an action closes the dialog.
    QVERIFY(!dialog->isVisible());
}

void TestAlertDialog::aDialogOfTheWindow()
{
    QWidget window;
    window.resize(400, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QString title = QStringLiteral("Feed Recording Not Saved");
    Alert alert;
    alert.title = title;
    alert.message = QStringLiteral("Nothing could be written.");
    // An action with an empty handler; only the dialog's shape is checked.
    alert.actions.append({QStringLiteral("OK"), AlertAction::Style::Default, {}});

    // Shown over a widget of the window, or over nothing while it is active.
    for (QWidget *over : {static_cast<QWidget *>(&window), static_cast<QWidget *>(nullptr)}) {
        // The null case relies on the window being active, as the comment above says.
        DialogAlertPresenter().present(over, alert);
        auto *dialog = window.findChild<QDialog *>(QStringLiteral("alert"));
        QVERIFY(dialog);
        // In both cases the parent is the window itself.
        QCOMPARE(dialog->parentWidget(), &window);
        QVERIFY(dialog->isModal());
        const Qt::WindowFlags flags = dialog->windowFlags();
        // The window type bits alone must be Qt::Dialog.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QCOMPARE(dialog->windowTitle(), title);
        // The dialog must be wider than its title text in its own font.
        QVERIFY(dialog->width() > QFontMetrics(dialog->font()).horizontalAdvance(title));
        // Deleted so the next iteration's findChild cannot return this dialog.
        delete dialog;
    }
}

QTEST_MAIN(TestAlertDialog)
#include "tst_alertdialog.moc"
