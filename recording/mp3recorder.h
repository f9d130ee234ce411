#pragma once

class QDir;

#include "recording/recordingresult.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QDateTime>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

class CaptureWorker;
class Mp3Encoder;

// Records the default audio input to an MP3 file in the documents
// directory, for the player screen. Capture and encoding run on a worker
// thread; everything here is called on the main thread. The encoder is set
// up once by prepareRecorder() and serves every recording of this object;
// each stop flushes it so a file keeps its last audio and the next one
// starts clean.
class Mp3Recorder : public QObject
{
    Q_OBJECT
public:
    enum class StartStatus { Started, AlreadyRecording, NoInputDevice, OpenError };

    explicit Mp3Recorder(QObject *parent = nullptr);
    // A recording still running is stopped and saved first; capture ends
    // before the audio objects and the encoder go away.
    ~Mp3Recorder() override;

    // Which input to record; the system default when not set.
    void setInputDevice(const QAudioDevice &device);
    // Where files go; defaultDocumentsDirectory() when not set.
    void setDocumentsDirectory(const QString &path);
    // The time that names the file (tests); the current local time if unset.
    void setClock(std::function<QDateTime()> now);

    // Picks the input and its capture format and sets up the encoder. False
    // when there is no audio input (startRecording() then says so too).
    bool prepareRecorder();
    bool isPrepared() const { return m_encoder != nullptr; }
    QAudioFormat captureFormat() const { return m_format; }

    StartStatus startRecording();
    // Ends capture, then writes the MP3 atomically as
    // "<year>-<month>-<day> <hour>:<minute>:<second>-record.mp3".
    RecordingResult stopRecording();
    bool isRecording() const { return m_recording; }

    static QString fileNameFor(const QDateTime &localTime);
    // The path the recording is saved under: fileNameFor() in `documents`,
    // or the same name with " (2)", " (3)"... when that file exists.
    static QString freePathFor(const QDir &documents, const QDateTime &localTime);
    // TALVEX_DATA_DIR/recordings when that is set, else the user's documents
    // folder's "Talvex" folder; empty when neither can be found.
    static QString defaultDocumentsDirectory();

Q_SIGNALS:
    // A recording was written to `filePath` (by stopRecording, also when
    // the player screen closes while recording).
    void recordingSaved(const QString &filePath);

private:
    QAudioDevice m_device;
    bool m_deviceChosen = false;
    QAudioFormat m_format;
    QString m_documents;
    std::function<QDateTime()> m_now;
    std::unique_ptr<Mp3Encoder> m_encoder;
    QThread m_thread;
    CaptureWorker *m_worker = nullptr; // lives in m_thread
    bool m_session = false;   // between startRecording() and stopRecording()
    bool m_recording = false; // capture is running
    QString m_startError;
};
