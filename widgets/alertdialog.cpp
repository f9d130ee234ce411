/*
 * Builds and opens a window-modal dialog for an Alert on the window of `over`, or on the active
 * window when `over` is null. The title, message and optional detail are stacked as centred labels
 * above a row of buttons, one per action. Each button closes the dialog before running its
 * action's handler. The `closed` callback is shared by two signal connections so that it runs once
 * however the dialog goes away. The dialog deletes itself on close, so `present` keeps no pointer
 * to it.
 */
#include "widgets/alertdialog.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <utility>

void DialogAlertPresenter::present(QWidget *over, const Alert &alert)
{
    // Always a dialog of a window of ours, never a free-standing window.
    QWidget *parent = over ? over->window() : QApplication::activeWindow();
    auto *dialog = new QDialog(parent);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowCloseButtonHint);
    dialog->setObjectName(QStringLiteral("alert"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality blocks input to the parent window only, so other top-level windows stay
    // usable while the alert is up.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(alert.title);
    dialog->setAccessibleName(alert.title);

    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(alert.title, dialog);
    title->setObjectName(QStringLiteral("alertTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    auto *message = new QLabel(alert.message, dialog);
    message->setObjectName(QStringLiteral("alertMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(message);
    if (!alert.detail.isEmpty()) {
        auto *detail = new QLabel(alert.detail, dialog);
        detail->setObjectName(QStringLiteral("alertDetail"));
        detail->setWordWrap(true);
        detail->setAlignment(Qt::AlignCenter);
        layout->addWidget(detail);
    }

    if (alert.closed) {
        // A dialog closed by Escape is rejected rather than destroyed at once.
        auto closed = std::make_shared<std::function<void()>>(alert.closed);
        // Both `finished` and `destroyed` may fire for one dialog. `std::exchange` empties the
        // shared copy before calling it, so whichever signal comes second finds it empty and does
        // nothing.
        const auto once = [closed] {
            if (*closed)
                std::exchange(*closed, {})();
        };
        QObject::connect(dialog, &QDialog::finished, dialog, once);
        // This connection has no context object, because the dialog is the object being destroyed.
        QObject::connect(dialog, &QObject::destroyed, once);
    }

    auto *buttons = new QHBoxLayout;
    const int defaultIndex = alert.defaultActionIndex();
    QPushButton *defaultButton = nullptr;
    for (qsizetype i = 0; i < alert.actions.size(); ++i) {
        const AlertAction &action = alert.actions[i];
        auto *button = new QPushButton(action.title, dialog);
        button->setObjectName(action.title);
        button->setAccessibleName(action.title);
        if (i == defaultIndex) {
            button->setDefault(true);
            defaultButton = button;
        }
        auto handler = action.handler;
        // The dialog is closed before the handler runs, so a handler that presents a new alert
        // does not open it behind this one.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, handler] {
            dialog->close();
            if (handler)
                handler();
        });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // The whole title fits, with room for the title bar's close button.
    const int titleWidth = QFontMetrics(dialog->font()).horizontalAdvance(alert.title);
    // For example, a 100-pixel title gets the 280 floor, while a 250-pixel title gets 370.
    dialog->setMinimumWidth(qMax(280, titleWidth + 120));
    dialog->open();
    // Return goes to the button with the focus: the default one at first.
    if (defaultButton)
        defaultButton->setFocus(Qt::OtherFocusReason);
}
