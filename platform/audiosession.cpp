#include "platform/audiosession.h"

bool LinuxAudioSession::setCategory(Category category, int options, QString *)
{
    m_category = category;
    m_options = options;
    return true;
}

bool LinuxAudioSession::setActive(bool active, QString *)
{
    m_active = active;
    return true;
}

bool LinuxAudioSession::overrideOutputAudioPort(OutputPort port, QString *)
{
    // The "speaker" of a desktop is whatever PulseAudio's default sink is;
    // the players already play there, so the override only records intent.
    m_port = port;
    return true;
}
