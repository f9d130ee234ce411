/*
 * Keeps every now-playing update and the play and pause handlers in separate lists, so a test can
 * later fire the handlers the way the system would. The send methods run the stored handlers only
 * while the matching command is enabled.
 */
#include "support/recordingnowplaying.h"

void RecordingNowPlaying::setNowPlayingInfo(const NowPlayingInfo &info)
{
    m_infos.append(info);
}

void RecordingNowPlaying::addPlayCommandHandler(CommandHandler handler)
{
    // Empty handlers are dropped, so the handler counts include only callable ones and runAll
    // never calls an empty function.
    if (handler)
        m_playHandlers.append(std::move(handler));
}

void RecordingNowPlaying::addPauseCommandHandler(CommandHandler handler)
{
    if (handler)
        m_pauseHandlers.append(std::move(handler));
}

std::optional<NowPlayingInfo> RecordingNowPlaying::info() const
{
    // With no update yet there is no info. Otherwise the latest update wins.
    if (m_infos.isEmpty())
        return std::nullopt;
    return m_infos.constLast();
}

// Calls each handler in registration order and returns one status per handler. An empty list gives
// an empty result.
static QList<NowPlaying::CommandStatus> runAll(const QList<NowPlaying::CommandHandler> &handlers)
{
    QList<NowPlaying::CommandStatus> answers;
    for (const auto &handler : handlers)
        answers.append(handler());
    return answers;
}

QList<NowPlaying::CommandStatus> RecordingNowPlaying::sendPlayCommand()
{
    // A disabled command runs no handler, so its handlers have no effect and the answer list is
    // empty.
    return m_playEnabled ? runAll(m_playHandlers) : QList<CommandStatus>();
}

QList<NowPlaying::CommandStatus> RecordingNowPlaying::sendPauseCommand()
{
    return m_pauseEnabled ? runAll(m_pauseHandlers) : QList<CommandStatus>();
}
