#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// What the window's message area says about problems the user must know of
// but no alert covers: the directory cannot be reached or refuses the key, no
// sound can be played, no microphone, preferences that cannot be saved, no
// position. One message per cause: a cause set again replaces its text; a
// message the user dismissed stays hidden until its cause has cleared.
class MessageCenter : public QObject
{
    Q_OBJECT
public:
    enum class Cause {
        DirectoryUnreachable,
        KeyRefused,
        NoAudioOutput,
        NoMicrophone,
        DataNotWritable,
    };

    struct Message
    {
        Cause cause = Cause::DirectoryUnreachable;
        QString text;
        // An optional button beside the text ("Retry", ...).
        QString actionTitle;
        std::function<void()> action;
    };

    explicit MessageCenter(QObject *parent = nullptr);

    void show(const Message &message);
    // A message without an action.
    void show(Cause cause, const QString &text) { show(Message{cause, text, {}, {}}); }
    void clear(Cause cause);
    // The user closed it: hidden until the cause clears and comes back.
    void dismiss(Cause cause);

    // What is on screen, in the order of the causes above.
    QList<Message> visibleMessages() const;
    bool isVisible(Cause cause) const;

    static QString objectNameOf(Cause cause);

Q_SIGNALS:
    void changed();

private:
    struct Entry
    {
        Message message;
        bool dismissed = false;
    };
    QList<Entry> m_entries;
};
