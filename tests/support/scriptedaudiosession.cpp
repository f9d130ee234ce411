/*
 * Each setter either stores its value or, when its fail flag is set, keeps the old state and
 * reports a fixed error text.
 */
#include "support/scriptedaudiosession.h"

namespace {

// Writes the text only when an error pointer was given. It always returns false, so callers can
// return its result directly.
bool refuse(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool ScriptedAudioSession::setCategory(Category category, int options, QString *error)
{
    if (failCategory)
        return refuse(error, QStringLiteral("category refused"));
    m_category = category;
    m_options = options;
    return true;
}

bool ScriptedAudioSession::setActive(bool active, QString *error)
{
    // Counted before the failure check, so refused activations are counted too.
    ++activateCalls;
    if (failActive)
        return refuse(error, QStringLiteral("activation refused"));
    m_active = active;
    return true;
}

bool ScriptedAudioSession::overrideOutputAudioPort(OutputPort port, QString *error)
{
    // Counted before the failure check, like activateCalls.
    ++overrides;
    if (failOverride)
        return refuse(error, QStringLiteral("The operation couldn't be completed."));
    m_port = port;
    return true;
}
