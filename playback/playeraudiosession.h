#pragma once

class AudioSession;

// The audio-session steps of the player screen: it plays through the
// speaker while it may record the microphone.
namespace PlayerAudioSession {

// When the player screen loads: play-and-record mixing with others, active,
// output on the speaker. A failed speaker override prints
// "audioSession error: <description>"; loading goes on in every case.
void prepare(AudioSession &session);

// Each time the player screen comes on screen: the speaker override again.
void overrideToSpeaker(AudioSession &session);

} // namespace PlayerAudioSession
