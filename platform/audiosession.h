#pragma once

#include <QString>

// The process's audio session: which category the app's audio is in and
// where output goes. Linux has no such object, so the real session keeps the
// state and always routes to the default output; a test double can fail.
class AudioSession
{
public:
    enum class Category { SoloAmbient, Playback, PlayAndRecord };
    enum CategoryOption { NoOptions = 0, MixWithOthers = 1 };
    enum class OutputPort { None, Speaker };

    virtual ~AudioSession() = default;

    // Each returns false and fills `error` (when given) on failure.
    virtual bool setCategory(Category category, int options, QString *error) = 0;
    virtual bool setActive(bool active, QString *error) = 0;
    virtual bool overrideOutputAudioPort(OutputPort port, QString *error) = 0;

    virtual Category category() const = 0;
    virtual int categoryOptions() const = 0;
    virtual bool isActive() const = 0;
    virtual OutputPort outputOverride() const = 0;
};

class LinuxAudioSession final : public AudioSession
{
public:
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
