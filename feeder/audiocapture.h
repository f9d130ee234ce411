#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class QAudioSource;
class QIODevice;

// Captures one input (a PulseAudio source: the scanner's line out into the
// sound card, or any monitor) as mono float samples for the feeder, on the
// main thread: each wake-up carries tens of milliseconds of audio and the
// work per sample is small, so no capture thread is needed.
class AudioCapture : public QObject
{
    Q_OBJECT
public:
    using Receiver = std::function<void(const float *samples, qsizetype count)>;

    explicit AudioCapture(QObject *parent = nullptr);
    // Stops capture before the audio objects go (the PulseAudio client
    // library has aborted at exit when they went in another order).
    ~AudioCapture() override;

    // The input whose id or description is `name`; the default input when
    // `name` is empty. Qt's default ignores PulseAudio's choice, so an
    // explicit name is the reliable way.
    static std::optional<QAudioDevice> findDevice(const QString &name, QString *error);
    static QString describeDevices();

    bool start(const QAudioDevice &device, int sampleRate, Receiver receiver, QString *error);
    void stop();
    int sampleRate() const { return m_format.sampleRate(); }

Q_SIGNALS:
    // Capture stopped on its own (the device went away).
    void failed(const QString &reason);

private:
    void readAvailable();

    QAudioSource *m_source = nullptr;
    QIODevice *m_io = nullptr;
    QAudioFormat m_format;
    Receiver m_receiver;
    QByteArray m_pending; // an incomplete frame from the last read
    std::vector<float> m_samples;
};
