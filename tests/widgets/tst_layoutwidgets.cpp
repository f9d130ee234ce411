// The two pieces every screen's layout uses to fit a window of any size: the
// eliding label of a row (a small phone) and the column that keeps content
// readable (a desktop window); and the running clock label, which must never
// make the screen lay out or repaint more than its changed digits.
#include "widgets/clocklabel.h"
#include "widgets/columnlayout.h"
#include "widgets/elidinglabel.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QRegion>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>

class TestLayoutWidgets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A name too long for its room ends in "…"; whatever the room, the label
    // keeps the whole name as its text, what a screen reader reads and, while
    // it is cut, its tooltip.
    void elidingLabel_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("elided");
        QTest::newRow("room to spare") << 600 << false;
        QTest::newRow("too narrow") << 120 << true;
        QTest::newRow("room for the ellipsis alone") << 1 << true;
    }

    void elidingLabel()
    {
        QFETCH(int, width);
        QFETCH(bool, elided);
        const QString name = QStringLiteral("Copperline Police Department");
        QWidget window;
        auto *label = new ElidingLabel(&window);
        label->setText(name);
        label->resize(qMax(width, label->minimumSizeHint().width()), label->sizeHint().height());
        window.resize(700, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(label->isElided(), elided);
        QCOMPARE(label->text(), name);
        if (elided) {
            QVERIFY2(label->shownText().endsWith(QChar(0x2026)), qPrintable(label->shownText()));
            QVERIFY(label->fontMetrics().horizontalAdvance(label->shownText()) <= label->width());
        } else {
            QCOMPARE(label->shownText(), name);
        }
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(label);
        QVERIFY(spoken);
        QCOMPARE(spoken->text(QAccessible::Name), name);

        QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), label->mapToGlobal(QPoint(1, 1)));
        QCoreApplication::sendEvent(label, &help);
        QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), elided ? name : QString());
        QToolTip::hideText();
    }

    // The label asks only for the ellipsis' width, so a layout can squeeze
    // it instead of pushing the widgets beside it off the window.
    void elidingLabelGivesWayInALayout()
    {
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        auto *title = new ElidingLabel;
        title->setText(QStringLiteral("Pine Hollow Regional Police Department Dispatch"));
        auto *button = new QLabel(QStringLiteral("Play"));
        button->setFixedWidth(48);
        layout->addWidget(title, 1);
        layout->addWidget(button);
        row.resize(200, 40);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QVERIFY(row.minimumSizeHint().width() < 200);
        QVERIFY(button->geometry().right() < row.width());
        QVERIFY(title->geometry().right() < button->geometry().left());
        QVERIFY(title->isElided());
    }

    // Up to the column's width the content takes the whole widget; past it
    // the content stays that wide, centred.
    void columnLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("contentLeft");
        QTest::addColumn<int>("contentWidth");
        QTest::newRow("small phone") << 320 << 10 << 300;
        QTest::newRow("column exactly") << 660 << 10 << 640;
        QTest::newRow("desktop") << 1280 << 320 << 640;
        QTest::newRow("odd room to spare") << 1281 << 320 << 640;
    }

    void columnLayout()
    {
        QFETCH(int, width);
        QFETCH(int, contentLeft);
        QFETCH(int, contentWidth);
        QWidget screen;
        auto *layout = new ColumnLayout(&screen);
        layout->setContentsMargins(10, 0, 10, 0);
        auto *content = new QWidget;
        layout->addWidget(content);
        screen.resize(width, 300);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QTRY_COMPARE(content->width(), contentWidth);
        QCOMPARE(content->x(), contentLeft);
        QCOMPARE(layout->contentWidth(width), contentWidth);
    }

    // The room to spare is no part of the minimum size: a window made wide
    // and then narrow again shrinks back.
    void columnShrinksBack()
    {
        QWidget screen;
        auto *layout = new ColumnLayout(&screen);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *content = new QLabel(QStringLiteral("Top 100"));
        layout->addWidget(content);
        const int minimum = screen.minimumSizeHint().width();
        screen.resize(1280, 300);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QTRY_COMPARE(content->width(), ColumnLayout::defaultWidth);
        QCOMPARE(screen.minimumSizeHint().width(), minimum);
        screen.resize(320, 300);
        QTRY_COMPARE(content->width(), 320);
    }

    // A tick repaints the cells whose digits changed, nothing around them;
    // text() is the whole new text; the size never moves.
    void clockRepaintsWhatChanged()
    {
        struct PaintSpy : QObject
        {
            QRegion painted;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    painted += static_cast<QPaintEvent *>(event)->region();
                return false;
            }
        };
        QWidget screen;
        auto *layout = new QHBoxLayout(&screen);
        auto *clock = new ClockLabel(QStringLiteral("00:00:00:00"));
        layout->addWidget(clock);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        const QSize size = clock->size();
        PaintSpy spy;
        clock->installEventFilter(&spy);
        const int cell = clock->fontMetrics().horizontalAdvance(QLatin1Char('0'));

        const struct
        {
            const char *text;
            int changedCells; // digits (colons are narrower)
        } ticks[] = {{"00:00:00:07", 1}, {"00:00:00:93", 2}, {"00:00:01:00", 4}, {"00:00:01:00", 0}};
        for (const auto &tick : ticks) {
            spy.painted = QRegion();
            clock->setText(QString::fromLatin1(tick.text));
            QCoreApplication::processEvents();
            QCOMPARE(clock->text(), QString::fromLatin1(tick.text));
            const QRect r = spy.painted.boundingRect();
            QVERIFY2(r.width() <= tick.changedCells * (cell + 1),
                     qPrintable(QStringLiteral("%1: %2 px repainted").arg(QLatin1String(tick.text)).arg(r.width())));
            QVERIFY(r.isEmpty() || r.right() < clock->width());
            QCOMPARE(clock->size(), size);
        }
    }
};

QTEST_MAIN(TestLayoutWidgets)
#include "tst_layoutwidgets.moc"
