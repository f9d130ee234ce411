#pragma once

#include "platform/audiosession.h"

#include <QString>

// An audio session whose steps can be made to fail, counting the
// activations and output overrides it was asked for.
class ScriptedAudioSession final : public AudioSession
{
public:
    bool failCategory = false;
    bool failActive = false;
    bool failOverride = false;
    int activateCalls = 0;
    int overrides = 0;

    bool setCategory(Category category, int options, QString *error) override;
    bool setActive(bool active, QString *error) override;
    bool overrideOutputAudioPort(OutputPort port, QString *error) override;
    Category category() const override { return m_category; }
    int categoryOptions() const override { return m_options; }
    bool isActive() const override { return m_active; }
    OutputPort outputOverride() const override { return m_port; }

private:
    Category m_category = Category::SoloAmbient;
    int m_options = NoOptions;
    bool m_active = false;
    OutputPort m_port = OutputPort::None;
};
