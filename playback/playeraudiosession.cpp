/*
 * Configures the audio session for the player screen, logging each failed step and going on to the
 * next.
 */
#include "playback/playeraudiosession.h"

#include "core/console.h"
#include "core/logging.h"
#include "platform/audiosession.h"

namespace PlayerAudioSession {

void prepare(AudioSession &session)
{
    QString error;
    if (!session.setCategory(AudioSession::Category::PlayAndRecord, AudioSession::MixWithOthers, &error))
        qCWarning(lcPlayback) << "could not set play-and-record:" << error;
    // Cleared so that a failed activation does not report text left over from the category call.
    error.clear();
    if (!session.setActive(true, &error))
        qCWarning(lcPlayback) << "could not activate the audio session:" << error;
    overrideToSpeaker(session);
}

void overrideToSpeaker(AudioSession &session)
{
    QString error;
    if (!session.overrideOutputAudioPort(AudioSession::OutputPort::Speaker, &error))
        Console::print(QStringLiteral("audioSession error: ") + error);
}

} // namespace PlayerAudioSession
