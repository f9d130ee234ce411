#pragma once

#include <QWidget>

class MessageCenter;
class QVBoxLayout;

// The window's message area under its title: one dark row per message of the
// MessageCenter, each with its text, an optional action and a close button.
// Hidden when there is nothing to say.
class MessageBanner : public QWidget
{
    Q_OBJECT
public:
    explicit MessageBanner(MessageCenter &messages, QWidget *parent = nullptr);

private:
    void rebuild();

    MessageCenter &m_messages;
    QVBoxLayout *m_rows;
};
