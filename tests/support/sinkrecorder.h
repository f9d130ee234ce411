#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QVector>

// Records what reaches the speaker: the PulseAudio null sink's monitor,
// through parec, as 44.1 kHz mono 16-bit samples, each block stamped with
// its arrival time (CLOCK_MONOTONIC) so sound can be placed in time.
// The idle null sink renders in blocks of up to two seconds; start() waits
// until recording runs steadily, so start it before the player.
class SinkRecorder : public QObject
{
    Q_OBJECT
public:
    static constexpr int sampleRate = 44100;

    explicit SinkRecorder(QObject *parent = nullptr);
    ~SinkRecorder() override;

    // Whether PULSE_SERVER is set and parec is installed.
    static bool available();

    // Starts parec on `device` and waits (event loop running, bounded) until
    // it has delivered data for half a second. False when it could not.
    bool start(const QString &device = QStringLiteral("null.monitor"), int timeoutMs = 8000);
    void stop();

    qint64 sampleCount() const { return m_samples.size(); }
    const QVector<qint16> &samples() const { return m_samples; }
    // Runs the event loop until `count` more samples than now arrived (or
    // the time is up).
    bool waitForSamples(qint64 count, int timeoutMs);

    // The first sample at or after `from` whose 10 ms neighbourhood is
    // louder than `rmsThreshold` (full scale 32768); -1 when none.
    qint64 firstSoundAfter(qint64 from, double rmsThreshold = 300.0) const;
    // When sample `index` was played at the sink, in CLOCK_MONOTONIC
    // nanoseconds, from the arrival time of its block.
    qint64 monotonicNsOf(qint64 index) const;

    static qint64 monotonicNs();

private:
    void onReadyRead();

    struct Block
    {
        qint64 endIndex;
        qint64 arrivalNs;
    };

    QProcess m_process;
    QByteArray m_pending;
    QVector<qint16> m_samples;
    QList<Block> m_blocks;
};
