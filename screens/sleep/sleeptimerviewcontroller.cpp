/*
 * Builds a bottom sheet over a host screen: a close strip, a list of six durations from 10 to 60
 * minutes, and Off and Apply buttons, above a half-transparent backdrop painted in paintEvent.
 * Choosing a row stores its minutes in secondsRemaining; Apply, Off, the close mark, a click on
 * the close strip and Escape each report to sleepTimerDelegate (when set) and then dismiss.
 * presentOver() reparents the sheet onto the host, covers the host, and follows its resizes
 * through an event filter; dismiss() removes that filter, emits dismissed() and schedules
 * deletion, so the sheet is used once.
 */
#include "screens/sleep/sleeptimerviewcontroller.h"

#include "sleep/sleeptimer.h"
#include "widgets/columnlayout.h"

#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kPanelGrey(20, 20, 20);

} // namespace

SleepTimerViewController::SleepTimerViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SleepTimerViewController"));
    // The backdrop is painted by paintEvent with m_background rather than by a style sheet.
    setAttribute(Qt::WA_StyledBackground, false);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("sleepTimerPanel"));

    crossView = new QWidget(panel);
    crossView->setObjectName(QStringLiteral("crossView"));
    crossView->setAutoFillBackground(true);
    QPalette crossPalette = crossView->palette();
    crossPalette.setColor(QPalette::Window, kPanelGrey);
    crossView->setPalette(crossPalette);
    // Lets eventFilter treat a click anywhere on the close strip, not only on the mark, as
    // closing.
    crossView->installEventFilter(this);
    crossView->setFixedHeight(44);

    crossButtonAction = new QToolButton(crossView);
    crossButtonAction->setObjectName(QStringLiteral("crossButtonAction"));
    crossButtonAction->setProperty("imageName", QStringLiteral("cross"));
    crossButtonAction->setText(QStringLiteral("\u2715"));
    crossButtonAction->setAutoRaise(true);
    crossButtonAction->setStyleSheet(QStringLiteral("color: white;"));
    connect(crossButtonAction, &QToolButton::clicked, this,
            &SleepTimerViewController::crossButtonPressed);
    auto *crossLayout = new QHBoxLayout(crossView);
    crossLayout->addStretch();
    crossLayout->addWidget(crossButtonAction);

    picker = new QListWidget(panel);
    picker->setObjectName(QStringLiteral("picker"));
    picker->setAccessibleName(tr("Sleep after"));
    picker->setSelectionMode(QAbstractItemView::SingleSelection);
    // The two white lines frame the chosen row with room to spare, so they
    // never run through its text.
    picker->setStyleSheet(QStringLiteral(
        "QListWidget { background: rgb(20, 20, 20); color: white; border: none; border-radius: 5px; outline: 0; }"
        "QListWidget::item { padding: 6px; }"
        "QListWidget::item:selected { color: white; background: rgb(45, 45, 45);"
        " border-top: 1px solid white; border-bottom: 1px solid white; }"));
    picker->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows come from the data-source methods: row 0 is "10 minutes", row 5 is "60 minutes".
    for (int row = 0; row < numberOfRows(); ++row) {
        auto *item = new QListWidgetItem(titleForRow(row), picker);
        item->setTextAlignment(Qt::AlignCenter);
        item->setSizeHint(QSize(0, 40));
    }
    // The list is as tall as its rows: no empty panel under them.
    picker->setFixedHeight(40 * numberOfRows() + 4);
    connect(picker, &QListWidget::currentRowChanged, this, [this](int row) {
        // currentRowChanged reports -1 when no row is current; that must not become a duration of
        // 0 minutes.
        if (row >= 0)
            didSelectRow(row);
    });

    applyButton = new QPushButton(tr("Apply"), panel);
    applyButton->setObjectName(QStringLiteral("applyButton"));
    applyButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: black; background: rgb(255, 149, 0);"
        " border: 1px solid rgb(255, 149, 0); border-radius: 5px; padding: 8px; font-weight: bold; }"
        "QPushButton:focus { border: 2px solid white; }"));
    connect(applyButton, &QPushButton::clicked, this,
            &SleepTimerViewController::applyButtonPressed);

    offButton = new QPushButton(tr("Off"), panel);
    offButton->setObjectName(QStringLiteral("offButton"));
    offButton->setAccessibleName(tr("Turn the sleep timer off"));
    offButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: rgb(45, 45, 45);"
        " border: 1px solid rgb(139, 139, 141); border-radius: 5px; padding: 8px; }"
        "QPushButton:disabled { color: rgb(110, 110, 110); border-color: rgb(60, 60, 60); }"
        "QPushButton:focus { border: 2px solid white; }"));
    // Stays disabled until setCountdownRunning(true) tells the sheet that a countdown runs.
    offButton->setEnabled(false);
    connect(offButton, &QPushButton::clicked, this, &SleepTimerViewController::offButtonPressed);

    // A solid bottom sheet: nothing of the player shows through it.
    panel->setAutoFillBackground(true);
    QPalette panelPalette = panel->palette();
    panelPalette.setColor(QPalette::Window, kPanelGrey);
    panel->setPalette(panelPalette);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(12, 0, 12, 12);
    panelLayout->addWidget(crossView);
    panelLayout->addWidget(picker);
    auto *actions = new QHBoxLayout;
    actions->addWidget(offButton, 1);
    actions->addWidget(applyButton, 2);
    panelLayout->addLayout(actions);

    // In a wide window the sheet is as wide as the screens' column.
    auto *layout = new ColumnLayout(this);
    layout->addStretch();
    layout->addWidget(panel);

    // The 30-minute row is the one chosen when the sheet opens.
    secondsRemaining = 30;
    // Setting row 2 emits currentRowChanged, which stores 10 * 2 + 10 = 30 in secondsRemaining
    // again through didSelectRow.
    picker->setCurrentRow(2);
}

QString SleepTimerViewController::titleForRow(int row) const
{
    return QString::number(10 * row + 10) + QStringLiteral(" minutes");
}

void SleepTimerViewController::didSelectRow(int row)
{
    // Stores minutes, not seconds: row 3 gives 40.
    secondsRemaining = 10 * row + 10;
}

void SleepTimerViewController::applyButtonPressed()
{
    // Without a delegate the choice is not reported, but the sheet still closes.
    if (sleepTimerDelegate)
        sleepTimerDelegate->sleepTimerSet(secondsRemaining);
    dismiss();
}

void SleepTimerViewController::offButtonPressed()
{
    if (sleepTimerDelegate)
        sleepTimerDelegate->sleepTimerTurnedOff();
    dismiss();
}

void SleepTimerViewController::setCountdownRunning(bool running)
{
    offButton->setEnabled(running);
}

void SleepTimerViewController::crossButtonPressed()
{
    if (sleepTimerDelegate)
        sleepTimerDelegate->sleepTimerCancelled();
    dismiss();
}

void SleepTimerViewController::crossPreseed()
{
    crossButtonPressed();
}

void SleepTimerViewController::dismiss()
{
    // Removed first, so a later resize of the host does not reach a sheet already queued for
    // deletion.
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    hide();
    Q_EMIT dismissed();
    // Deferred deletion lets the signal's receivers and the caller of this method finish before
    // the sheet goes away.
    deleteLater();
}

void SleepTimerViewController::presentOver(QWidget *host)
{
    // Reparenting hides a widget, which is why it is shown again below; a null host leaves the
    // sheet as a top-level window with no resize tracking.
    setParent(host);
    if (host) {
        setGeometry(host->rect());
        host->installEventFilter(this);
    }
    show();
    // Puts the sheet above the host's other children, so it covers the player.
    raise();
    // Escape reaches the sheet, not the player under it.
    picker->setFocus(Qt::OtherFocusReason);
}

void SleepTimerViewController::selectMinutes(int minutes)
{
    // Integer division maps 30 to row 2 and 35 to row 2 as well; because division truncates toward
    // zero, 1 to 9 also give row 0, while 0 (row -1) and 70 (row 6) leave the selection unchanged.
    const int row = (minutes - 10) / 10;
    if (row >= 0 && row < numberOfRows())
        picker->setCurrentRow(row);
}

void SleepTimerViewController::keyPressEvent(QKeyEvent *event)
{
    // Escape behaves like the close mark, and the delegate hears sleepTimerCancelled.
    if (event->key() == Qt::Key_Escape) {
        crossButtonPressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SleepTimerViewController::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

bool SleepTimerViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == crossView && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Counts only a left-button release inside the strip, so pressing there and dragging off
        // does not close; the event is consumed.
        if (mouse->button() == Qt::LeftButton && crossView->rect().contains(mouse->position().toPoint())) {
            crossPreseed();
            return true;
        }
    } else if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // Keeps the sheet covering the host as the host changes size.
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void SleepTimerViewController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole sheet, which covers the host, with the backdrop colour (black at half
    // opacity by default), dimming the player under the panel.
    painter.fillRect(rect(), m_background);
}
