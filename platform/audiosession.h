#pragma once

#include <QString>

#include <functional>

// The process's audio session: which category the app's audio is in and
// where output goes.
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

// Linux has no session object: the category is kept as said, and output
// always goes to the default output of the sound server. Activating the
// session and routing to the speaker need one to play to: they fail, saying
// so, when no sound server (PulseAudio or PipeWire) and no ALSA playback
// device can be reached.
class LinuxAudioSession final : public AudioSession
{
public:
    using OutputProbe = std::function<bool()>;

    // `probe` answers whether sound can go anywhere; by default
    // soundOutputReachable().
    explicit LinuxAudioSession(OutputProbe probe = soundOutputReachable);

    bool setCategory(Category category, int options, QString *error) override;
    bool setActive(bool active, QString *error) override;
    bool overrideOutputAudioPort(OutputPort port, QString *error) override;

    Category category() const override { return m_category; }
    int categoryOptions() const override { return m_options; }
    bool isActive() const override { return m_active; }
    OutputPort outputOverride() const override { return m_port; }

    // A sound server's socket that accepts a connection (PULSE_SERVER's, else
    // $XDG_RUNTIME_DIR/pulse/native, which PipeWire serves too), or an ALSA
    // playback device. Cheap enough for the launch path: no audio library
    // is loaded.
    static bool soundOutputReachable();
    static QString noOutputError();

private:
    OutputProbe m_probe;
    Category m_category = Category::SoloAmbient;
    int m_options = NoOptions;
    bool m_active = false;
    OutputPort m_port = OutputPort::None;
};
