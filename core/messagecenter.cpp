/*
 * Keeps at most one entry per cause, in a list sorted by the causes' enum order, each with a
 * dismissed flag. show, clear and dismiss edit that list and emit changed only when what is on
 * screen would differ; the view then reads visibleMessages.
 */
#include "core/messagecenter.h"

#include <algorithm>

MessageCenter::MessageCenter(QObject *parent)
    : QObject(parent)
{
}

void MessageCenter::show(const Message &message)
{
    // An existing entry for the cause is updated in place and keeps its dismissed flag, so a
    // dismissed message stays hidden even with new text.
    for (Entry &e : m_entries) {
        if (e.message.cause != message.cause)
            continue;
        const bool same = e.message.text == message.text && e.message.actionTitle == message.actionTitle;
        e.message = message;
        // Only text and action title count as a change; a new action alone is stored without a
        // signal.
        if (!same && !e.dismissed)
            Q_EMIT changed();
        return;
    }
    m_entries.append(Entry{message, false});
    // Sorting by enum value keeps the list in cause order, so KeyRefused comes before NoMicrophone
    // whichever was shown first.
    std::sort(m_entries.begin(), m_entries.end(),
              [](const Entry &a, const Entry &b) { return int(a.message.cause) < int(b.message.cause); });
    Q_EMIT changed();
}

void MessageCenter::clear(Cause cause)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [cause](const Entry &e) { return e.message.cause == cause; });
    if (it == m_entries.end())
        return;
    const bool wasVisible = !it->dismissed;
    // Removing the entry also forgets its dismissal, so the next show for this cause is visible
    // again.
    m_entries.erase(it);
    if (wasVisible)
        Q_EMIT changed();
}

void MessageCenter::dismiss(Cause cause)
{
    for (Entry &e : m_entries) {
        if (e.message.cause == cause && !e.dismissed) {
            e.dismissed = true;
            Q_EMIT changed();
        }
    }
}

QList<MessageCenter::Message> MessageCenter::visibleMessages() const
{
    QList<Message> out;
    for (const Entry &e : m_entries) {
        if (!e.dismissed)
            out.append(e.message);
    }
    return out;
}

bool MessageCenter::isVisible(Cause cause) const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [cause](const Entry &e) { return e.message.cause == cause && !e.dismissed; });
}

QString MessageCenter::objectNameOf(Cause cause)
{
    switch (cause) {
    case Cause::DirectoryUnreachable:
        return QStringLiteral("directoryUnreachableMessage");
    case Cause::KeyRefused:
        return QStringLiteral("keyRefusedMessage");
    case Cause::NoAudioOutput:
        return QStringLiteral("noAudioOutputMessage");
    case Cause::NoMicrophone:
        return QStringLiteral("noMicrophoneMessage");
    case Cause::DataNotWritable:
        return QStringLiteral("dataNotWritableMessage");
    }
    // Reached only for a value outside the named causes, which gets an empty name.
    return {};
}
