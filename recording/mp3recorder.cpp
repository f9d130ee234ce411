/*
 * Records audio input to MP3. Mp3Recorder, on the main thread, drives a CaptureWorker on m_thread
 * that owns the QAudioSource and a CaptureTap feeding the one Mp3Encoder. Each call into the
 * worker is a blocking queued invocation, so the main thread waits until start, stop or deletion
 * has finished on the capture thread. prepareRecorder() sets up format, encoder, worker and thread
 * once. startRecording() opens capture, and stopRecording() collects the MP3 data and saves it
 * with QSaveFile. m_session marks a started attempt even when opening failed; m_recording marks a
 * running capture.
 */
#include "recording/mp3recorder.h"

#include "core/console.h"
#include "core/logging.h"
#include "recording/capturetap.h"
#include "recording/mp3encoder.h"

#include <QAudioSource>
#include <QCoreApplication>
#include <QDir>
#include <QIODevice>
#include <QMediaDevices>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Only the first choice: the device may force its preferred format and rate.
constexpr int kCaptureRate = 48000;

} // namespace

// Owns the audio source and the tap on the capture thread. Created on the
// main thread, moved to the capture thread; every call after that is made
// on the capture thread.
class CaptureWorker : public QObject
{
public:
    explicit CaptureWorker(Mp3Encoder &encoder)
        : m_tap(encoder)
    {
    }
    ~CaptureWorker() override { stopSource(); }

    // Empty when capture runs, otherwise why it does not.
    QString start(const QAudioDevice &device, const QAudioFormat &format)
    {
        // Stops any earlier source first, so a new start never leaves the old one running.
        stopSource();
        m_tap.setFormat(format);
        m_source = std::make_unique<QAudioSource>(device, format);
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            qCWarning(lcRecording) << "audio input failed to open:" << m_source->error();
            stopSource();
            return QCoreApplication::translate("Mp3Recorder", "The microphone could not be opened.");
        }
        // readyRead is delivered on the capture thread, where the tap is filled.
        QObject::connect(m_io, &QIODevice::readyRead, this, [this] { drain(); });
        // Errors during recording are only logged; capture goes on and stop() still collects the
        // data.
        QObject::connect(m_source.get(), &QAudioSource::stateChanged, this, [this] {
            if (m_source && m_source->error() != QAudio::NoError)
                qCWarning(lcRecording) << "audio input error while recording:" << m_source->error();
        });
        return {};
    }

    // Ends capture and returns the recording's MP3 data.
    QByteArray stop()
    {
        // Drains first, so bytes that came in since the last readyRead are encoded too.
        drain();
        stopSource();
        return m_tap.finish();
    }

private:
    void drain()
    {
        if (!m_io)
            return;
        const QByteArray bytes = m_io->readAll();
        m_tap.receive(bytes.constData(), bytes.size());
    }

    // The source stops before it is destroyed, and both happen on this
    // thread: PulseAudio's client library has been seen to abort when audio
    // objects are torn down in another order at exit.
    void stopSource()
    {
        if (!m_source)
            return;
        // Disconnects so no readyRead reaches drain() for a device that is about to go away.
        if (m_io)
            QObject::disconnect(m_io, nullptr, this, nullptr);
        m_source->stop();
        m_io = nullptr;
        m_source.reset();
    }

    CaptureTap m_tap;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr;
};

Mp3Recorder::Mp3Recorder(QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("talvex-capture"));
}

Mp3Recorder::~Mp3Recorder()
{
    // m_session also covers a failed start; stopRecording() then only clears it and returns
    // CaptureFailed.
    if (m_session) {
        qCWarning(lcRecording) << "recorder destroyed while recording; saving what was captured";
        stopRecording();
    }
    if (m_worker) {
        // The worker is deleted on its own thread, and its destructor stops the source there,
        // before the thread is quit.
        QMetaObject::invokeMethod(m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
        m_worker = nullptr;
    }
    m_thread.quit();
    m_thread.wait();
}

void Mp3Recorder::setInputDevice(const QAudioDevice &device)
{
    m_device = device;
    m_deviceChosen = true;
}

void Mp3Recorder::setDocumentsDirectory(const QString &path)
{
    m_documents = path;
}

void Mp3Recorder::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
}

bool Mp3Recorder::prepareRecorder()
{
    // Without a chosen device, the system default is looked up again on every call.
    if (!m_deviceChosen)
        m_device = QMediaDevices::defaultAudioInput();
    if (m_device.isNull()) {
        qCWarning(lcRecording) << "no audio input";
        return false;
    }
    // Once prepared, the format is not picked again, even if m_device has just changed.
    if (m_encoder)
        return true;

    QAudioFormat format;
    format.setSampleRate(kCaptureRate);
    // Clamps to 1 or 2 channels: a preferred count of 6 gives 2, and 0 gives 1. The tap keeps only
    // the first channel either way.
    format.setChannelCount(std::max(1, std::min(2, m_device.preferredFormat().channelCount())));
    format.setSampleFormat(QAudioFormat::Float);
    // Falls back from Float to Int16, then to whatever the device prefers.
    if (!m_device.isFormatSupported(format))
        format.setSampleFormat(QAudioFormat::Int16);
    if (!m_device.isFormatSupported(format))
        format = m_device.preferredFormat();
    m_format = format;

    // Uses the chosen format's rate, which is 48000 only when one of the first two formats was
    // accepted.
    m_encoder = std::make_unique<Mp3Encoder>(m_format.sampleRate());
    m_worker = new CaptureWorker(*m_encoder);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    return true;
}

Mp3Recorder::StartStatus Mp3Recorder::startRecording()
{
    if (m_session)
        return StartStatus::AlreadyRecording;
    // Set before any check, so after a failed start the caller must still call stopRecording(),
    // which reports m_startError; until then, starting again returns AlreadyRecording.
    m_session = true;
    m_startError.clear();
    if (!isPrepared() && !prepareRecorder()) {
        m_startError = tr("No microphone was found.");
        return StartStatus::NoInputDevice;
    }
    QString error;
    // Capturing by reference is fine because the blocking call returns only after the lambda has
    // run.
    QMetaObject::invokeMethod(
        m_worker, [&] { error = m_worker->start(m_device, m_format); },
        Qt::BlockingQueuedConnection);
    if (!error.isEmpty()) {
        m_startError = error;
        return StartStatus::OpenError;
    }
    m_recording = true;
    return StartStatus::Started;
}

RecordingResult Mp3Recorder::stopRecording()
{
    RecordingResult result;
    if (!m_session) {
        result.status = RecordingResult::Status::NotRecording;
        result.errorString = tr("No recording is running.");
        return result;
    }
    m_session = false;
    if (!m_recording) {
        result.status = RecordingResult::Status::CaptureFailed;
        result.errorString = m_startError;
        return result;
    }
    m_recording = false;

    QByteArray file;
    QMetaObject::invokeMethod(
        m_worker, [&] { file = m_worker->stop(); }, Qt::BlockingQueuedConnection);
    // Empty when nothing was encoded, for example when the source delivered no bytes.
    if (file.isEmpty()) {
        result.status = RecordingResult::Status::NoAudio;
        result.errorString = tr("The microphone delivered no sound.");
        return result;
    }

    const QString documents = m_documents.isEmpty() ? defaultDocumentsDirectory() : m_documents;
    // mkpath() also succeeds when the folder already exists.
    if (documents.isEmpty() || !QDir().mkpath(documents)) {
        result.status = RecordingResult::Status::NoDocumentsDirectory;
        result.errorString = tr("The documents folder could not be found or created.");
        Console::print(result.errorString);
        return result;
    }

    const QDateTime now = m_now ? m_now() : QDateTime::currentDateTime();
    const QString path = freePathFor(QDir(documents), now);
    QSaveFile out(path);
    // QSaveFile writes to a temporary file and commit() renames it. Returning without commit()
    // leaves nothing under `path`.
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit()) {
        result.status = RecordingResult::Status::WriteFailed;
        result.errorString = out.errorString();
        qCWarning(lcRecording) << "could not write" << path << out.errorString();
        return result;
    }
    // Printed as a fully encoded file URL, so the space in the name appears as %20.
    Console::print(QStringLiteral("path: ") + QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    result.status = RecordingResult::Status::Saved;
    result.filePath = path;
    result.bytes = file.size();
    Q_EMIT recordingSaved(result.filePath);
    return result;
}

QString Mp3Recorder::freePathFor(const QDir &documents, const QDateTime &localTime)
{
    // Two recordings stopped within the same second would get one name;
    // the later one gets " (2)", " (3)"... so no recording is ever written
    // over another.
    const QString name = fileNameFor(localTime);
    QString path = documents.filePath(name);
    // Takes off the 11-character "-record.mp3" suffix, so the numbered names read "<stem>
    // (2)-record.mp3".
    const QString stem = name.chopped(int(qstrlen("-record.mp3")));
    // Tries " (2)" up to " (999)" in order. The search ends there and returns that last candidate.
    for (int n = 2; QFileInfo::exists(path) && n < 1000; ++n)
        path = documents.filePath(QStringLiteral("%1 (%2)-record.mp3").arg(stem).arg(n));
    return path;
}

QString Mp3Recorder::fileNameFor(const QDateTime &localTime)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    // Numbers are not zero-padded: month 3 and day 7 give "-3-7", and the time part holds colons.
    return QStringLiteral("%1-%2-%3 %4:%5:%6-record.mp3")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second());
}

QString Mp3Recorder::defaultDocumentsDirectory()
{
    // TALVEX_DATA_DIR, when set and not empty, wins over the documents folder.
    const QString data = qEnvironmentVariable("TALVEX_DATA_DIR");
    if (!data.isEmpty())
        return QDir(data).filePath(QStringLiteral("recordings"));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return {};
    return QDir(documents).filePath(QStringLiteral("Talvex"));
}
