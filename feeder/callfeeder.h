#pragma once

#include "feeder/feederoptions.h"

#include <QDateTime>
#include <QObject>

#include <memory>

class AudioCapture;
class CallCutter;
class CallEncoder;
class CallQueue;
class CallUploader;

// talvex-feeder's upload mode: the capture cut into calls on squelch, each
// call encoded to MP3, queued on disk and uploaded to the directory in
// order. A call is written to the queue while it is heard and queued the
// moment it ends, so what the directory has not taken yet survives a
// restart, a kill or a directory that is down.
class CallFeeder : public QObject
{
    Q_OBJECT
public:
    explicit CallFeeder(const FeederOptions &options, QObject *parent = nullptr);
    ~CallFeeder() override;

    // Opens the queue (sending what an earlier run left there first) and
    // the capture device.
    bool start(QString *error);
    // Queues the call in progress up to its last loud moment, then stops
    // capturing and uploading.
    void stop();

    // Captured audio; `wallMs` is when it arrived (the feeder dates calls
    // from it).
    void takeSamples(const float *samples, qsizetype count, qint64 wallMs);

    CallQueue &queue() { return *m_queue; }
    CallUploader &uploader() { return *m_uploader; }

Q_SIGNALS:
    void callQueued(const QString &name);
    void failed(const QString &reason);

private:
    void beginCall(qint64 startNs);
    void appendCall(const QByteArray &mp3);
    void endCall(qint64 startNs, qint64 endNs);
    void lose(qint64 startNs, const QString &error);
    QDateTime wallTime(qint64 ns) const;

    FeederOptions m_options;
    std::unique_ptr<CallQueue> m_queue;
    std::unique_ptr<CallEncoder> m_encoder;
    std::unique_ptr<CallCutter> m_cutter;
    CallUploader *m_uploader = nullptr;
    AudioCapture *m_capture = nullptr;
    // Wall time (ms since the epoch) of the capture's time 0: the smallest
    // arrival time less capture time seen, i.e. the audio that reached us
    // soonest, allowed to creep up with the sound card's clock drift.
    qint64 m_epochMs = 0;
    qint64 m_lastWallMs = 0;
    bool m_haveEpoch = false;
    qint64 m_callBytes = 0;
};
