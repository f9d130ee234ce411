/*
 * Captures one audio input as mono float samples and hands them to a callback on each read.
 * findDevice and describeDevices resolve and list the inputs. start picks a format, opens the
 * source and wires its signals, and readAvailable turns raw bytes into floats, carrying a partial
 * frame over to the next read. stop tears everything down; start calls it first, so a restart
 * replaces the old source.
 */
#include "feeder/audiocapture.h"

#include <QAudioSource>
#include <QMediaDevices>

#include <cstring>

AudioCapture::AudioCapture(QObject *parent)
    : QObject(parent)
{
}

AudioCapture::~AudioCapture()
{
    stop();
}

std::optional<QAudioDevice> AudioCapture::findDevice(const QString &name, QString *error)
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    if (name.isEmpty()) {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            *error = QStringLiteral("there is no audio input");
            return std::nullopt;
        }
        return device;
    }
    // The id is tried across every input before any description, so an id beats a description that
    // happens to equal it; the first match wins.
    for (const QAudioDevice &d : inputs) {
        if (QString::fromUtf8(d.id()) == name)
            return d;
    }
    for (const QAudioDevice &d : inputs) {
        if (d.description() == name)
            return d;
    }
    *error = QStringLiteral("no audio input is called \"%1\" (--list-devices shows them)").arg(name);
    return std::nullopt;
}

QString AudioCapture::describeDevices()
{
    QString out;
    const QAudioDevice fallback = QMediaDevices::defaultAudioInput();
    for (const QAudioDevice &d : QMediaDevices::audioInputs()) {
        out += QString::fromUtf8(d.id()) + QLatin1Char('\t') + d.description();
        if (d.id() == fallback.id())
            out += QStringLiteral("\t(default)");
        out += QLatin1Char('\n');
    }
    return out;
}

bool AudioCapture::start(const QAudioDevice &device, int sampleRate, Receiver receiver, QString *error)
{
    stop();
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    // Float is preferred and Int16 is the fallback; readAvailable converts either one.
    if (!device.isFormatSupported(format))
        format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        *error = QStringLiteral("%1 cannot deliver mono audio at %2 Hz").arg(device.description()).arg(sampleRate);
        return false;
    }
    m_format = format;
    m_receiver = std::move(receiver);
    m_source = new QAudioSource(device, format, this);
    // Audio arrives every 40 ms, which dates calls to within that (the
    // sound server keeps far more than that for a main loop that is late).
    m_source->setBufferSize(format.bytesForDuration(40'000));
    m_io = m_source->start();
    // On failure, stop deletes the half-opened source, which leaves the object as it was before
    // start.
    if (!m_io || m_source->error() != QAudio::NoError) {
        *error = QStringLiteral("cannot open %1").arg(device.description());
        stop();
        return false;
    }
    connect(m_io, &QIODevice::readyRead, this, &AudioCapture::readAvailable);
    // stop() disconnects this handler before stopping, so only a stop that the source reports with
    // an error reaches failed.
    connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError)
            Q_EMIT failed(QStringLiteral("capture stopped (error %1)").arg(int(m_source->error())));
    });
    return true;
}

void AudioCapture::stop()
{
    if (m_source) {
        if (m_io)
            m_io->disconnect(this);
        m_source->disconnect(this);
        m_source->stop();
        delete m_source;
    }
    m_source = nullptr;
    m_io = nullptr;
    // A partial frame from the old stream must not be put in front of the next one.
    m_pending.clear();
}

void AudioCapture::readAvailable()
{
    if (!m_io)
        return;
    QByteArray data = m_pending + m_io->readAll();
    const int frameBytes = m_format.bytesPerFrame();
    // For example, Int16 mono has 2-byte frames: 7 bytes give 3 frames and 1 byte stays pending.
    const qsizetype frames = data.size() / frameBytes;
    m_pending = data.mid(frames * frameBytes);
    if (frames == 0)
        return;
    m_samples.resize(size_t(frames));
    if (m_format.sampleFormat() == QAudioFormat::Float) {
        // A mono float frame is exactly one float, so the bytes copy straight in.
        std::memcpy(m_samples.data(), data.constData(), size_t(frames) * sizeof(float));
    } else {
        for (qsizetype i = 0; i < frames; ++i) {
            qint16 v;
            std::memcpy(&v, data.constData() + i * 2, sizeof v);
            // Scaling by 1/32768 maps -32768 to -1.0 and 32767 to just under 1.0.
            m_samples[size_t(i)] = float(v) / 32768.0f;
        }
    }
    // m_samples is reused on every read, so the pointer is valid only during this call.
    if (m_receiver)
        m_receiver(m_samples.data(), frames);
}
