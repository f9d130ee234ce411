/*
 * Shows the MessageCenter's visible messages as a styled column of rows, one per message, and
 * hides itself when there are none. The constructor styles the widget and connects the center's
 * changed signal to rebuild(), so the rows always mirror the center. Each rebuild() discards every
 * row and creates them again from scratch. Buttons call back into the center through queued
 * connections, so a click never runs while its own row is being torn down.
 */
#include "widgets/messagebanner.h"

#include "core/messagecenter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MessageBanner::MessageBanner(MessageCenter &messages, QWidget *parent)
    : QWidget(parent)
    , m_messages(messages)
    , m_rows(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("messageBanner"));
    setAccessibleName(QStringLiteral("Messages"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#messageBanner { background: rgb(20, 20, 20); border-bottom: 1px solid rgb(255, 149, 0); }"
        "#messageBanner QLabel { color: white; }"
        "#messageBanner QPushButton { color: rgb(255, 149, 0); background: transparent;"
        " border: 1px solid rgb(255, 149, 0); border-radius: 4px; padding: 3px 8px; }"
        "#messageBanner QPushButton#messageDismiss { border: none; color: rgb(170, 170, 170); }"
        "#messageBanner QPushButton:focus { border: 2px solid rgb(255, 149, 0); }"));
    m_rows->setContentsMargins(12, 6, 6, 6);
    m_rows->setSpacing(6);
    // Every change rebuilds the rows, and the direct call fills them from whatever the center
    // already holds.
    connect(&m_messages, &MessageCenter::changed, this, &MessageBanner::rebuild);
    rebuild();
}

void MessageBanner::rebuild()
{
    // takeAt(0) returns null once the layout is empty, so this removes every row, deleting each
    // row widget along with its layout item.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<MessageCenter::Message> messages = m_messages.visibleMessages();
    for (const MessageCenter::Message &message : messages) {
        auto *row = new QWidget(this);
        row->setObjectName(MessageCenter::objectNameOf(message.cause));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *text = new QLabel(message.text, row);
        text->setObjectName(QStringLiteral("messageText"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text, 1);
        // A button appears only when there is both a title and a callable; otherwise the row shows
        // its text alone.
        if (!message.actionTitle.isEmpty() && message.action) {
            auto *action = new QPushButton(message.actionTitle, row);
            action->setObjectName(QStringLiteral("messageAction"));
            // The lambda keeps its own copy of the callable, and the connection is queued for the
            // same reason as the dismiss button's.
            const auto run = message.action;
            connect(action, &QPushButton::clicked, this, [run] { run(); }, Qt::QueuedConnection);
            layout->addWidget(action, 0, Qt::AlignVCenter);
        }
        auto *close = new QPushButton(QStringLiteral("\u2715"), row);
        close->setObjectName(QStringLiteral("messageDismiss"));
        close->setAccessibleName(QStringLiteral("Dismiss"));
        close->setToolTip(QStringLiteral("Dismiss"));
        const MessageCenter::Cause cause = message.cause;
        // Queued: the row (and this button) is rebuilt by the dismissal.
        connect(close, &QPushButton::clicked, this, [this, cause] { m_messages.dismiss(cause); }, Qt::QueuedConnection);
        layout->addWidget(close, 0, Qt::AlignTop);
        m_rows->addWidget(row);
    }
    // With no messages the whole banner collapses out of the window.
    setVisible(!messages.isEmpty());
}
