#include "playback/playeraudiosession.h"

#include "platform/audiosession.h"
#include "platform/console.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPlayerAudioSession, "talvex.playback", QtWarningMsg)

namespace PlayerAudioSession {

void prepare(AudioSession &session)
{
    QString error;
    if (!session.setCategory(AudioSession::Category::PlayAndRecord, AudioSession::MixWithOthers, &error))
        qCWarning(lcPlayerAudioSession) << "could not set play-and-record:" << error;
    error.clear();
    if (!session.setActive(true, &error))
        qCWarning(lcPlayerAudioSession) << "could not activate the audio session:" << error;
    overrideToSpeaker(session);
}

void overrideToSpeaker(AudioSession &session)
{
    QString error;
    if (!session.overrideOutputAudioPort(AudioSession::OutputPort::Speaker, &error))
        Console::print(QStringLiteral("audioSession error: ") + error);
}

} // namespace PlayerAudioSession
