/*
 * Runs parec as a child process and appends its raw output to one growing sample buffer. Each
 * delivery is stamped with a CLOCK_MONOTONIC time. onReadyRead is the only writer of the samples,
 * the pending bytes and the block stamps. start and waitForSamples spin the event loop so that
 * onReadyRead can run. firstSoundAfter finds where sound begins by sample index, and monotonicNsOf
 * turns such an index into a time using the block stamps. start clears everything, so indices from
 * an earlier recording mean nothing afterwards.
 */
#include "support/sinkrecorder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>

#include <cmath>
#include <cstring>
#include <ctime>

SinkRecorder::SinkRecorder(QObject *parent)
    : QObject(parent)
{
    // parec output reaches onReadyRead only while an event loop is running.
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SinkRecorder::onReadyRead);
}

SinkRecorder::~SinkRecorder()
{
    stop();
}

bool SinkRecorder::available()
{
    return qEnvironmentVariableIsSet("PULSE_SERVER")
        && !QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty();
}

qint64 SinkRecorder::monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Example: 2 s and 500 ns give 2000000500 ns.
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool SinkRecorder::start(const QString &device, int timeoutMs)
{
    // Clearing m_pending as well keeps a stray byte from an earlier run from shifting every new
    // sample by one byte.
    stop();
    m_samples.clear();
    m_blocks.clear();
    m_pending.clear();
    // These flags must match onReadyRead, which copies the bytes straight into qint16 samples: one
    // channel at sampleRate, two bytes each.
    m_process.start(QStringLiteral("parec"),
                    {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"), device,
                     QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                     QStringLiteral("--channels=1"), QStringLiteral("--raw")});
    if (!m_process.waitForStarted(3000))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    // First data, then half a second more: from then on the sink runs in
    // small blocks and new sound shows up at once.
    while (m_samples.isEmpty() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The loop above also ends when parec exits or the deadline passes. In either case no data
    // means failure.
    if (m_samples.isEmpty())
        return false;
    // Half a second is 22050 samples, waited for within what is left of the same deadline, clamped
    // to at least 1 ms.
    return waitForSamples(sampleRate / 2, int(std::max<qint64>(deadline.remainingTime(), 1)));
}

void SinkRecorder::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Polite termination first. If parec is still running after 2 s, it is killed.
    m_process.terminate();
    if (!m_process.waitForFinished(2000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool SinkRecorder::waitForSamples(qint64 count, int timeoutMs)
{
    // The target counts from the current total, so only newly arrived samples satisfy it.
    const qint64 target = m_samples.size() + count;
    const QDeadlineTimer deadline(timeoutMs);
    while (m_samples.size() < target && !deadline.hasExpired()
           && m_process.state() == QProcess::Running)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return m_samples.size() >= target;
}

void SinkRecorder::onReadyRead()
{
    const qint64 now = monotonicNs();
    m_pending += m_process.readAllStandardOutput();
    // A read can end mid-sample. Example: 5 pending bytes give 2 samples, and 1 byte stays for the
    // next read.
    const qsizetype whole = m_pending.size() / 2;
    if (whole == 0)
        return;
    const qsizetype at = m_samples.size();
    m_samples.resize(at + whole);
    std::memcpy(m_samples.data() + at, m_pending.constData(), size_t(whole) * 2);
    m_pending.remove(0, whole * 2);
    // Each block holds the total sample count after this read and the read's time. endIndex
    // therefore only grows from block to block.
    m_blocks.append({m_samples.size(), now});
}

qint64 SinkRecorder::firstSoundAfter(qint64 from, double rmsThreshold) const
{
    // 441 samples (10 ms). Windows advance by 220, so they overlap by half.
    constexpr qint64 window = sampleRate / 100;
    for (qint64 start = std::max<qint64>(from, 0); start + window <= m_samples.size(); start += window / 2) {
        double sum = 0;
        for (qint64 i = start; i < start + window; ++i)
            sum += double(m_samples[i]) * m_samples[i];
        if (std::sqrt(sum / window) > rmsThreshold) {
            // The first loud sample inside the window.
            for (qint64 i = start; i < start + window; ++i) {
                // The first sample whose magnitude alone passes the threshold. If none does, the
                // window start is returned.
                if (std::abs(m_samples[i]) > rmsThreshold)
                    return i;
            }
            return start;
        }
    }
    return -1;
}

qint64 SinkRecorder::monotonicNsOf(qint64 index) const
{
    for (const Block &b : m_blocks) {
        // Assumes the last sample of a block played at its arrival time and steps back by the play
        // time of the samples after index. Example: endIndex 44100 and index 22050 give arrivalNs
        // minus 0.5 s.
        if (index < b.endIndex)
            return b.arrivalNs - (b.endIndex - index) * 1000000000LL / sampleRate;
    }
    // Indices past every block get the last arrival time. With no blocks the result is 0.
    return m_blocks.isEmpty() ? 0 : m_blocks.constLast().arrivalNs;
}
