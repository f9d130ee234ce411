/*
 * Runs the feeder. Captured samples go through a CallCutter into a CallEncoder, whose started, mp3
 * and ended outputs write each call into the CallQueue, and the CallUploader sends committed
 * calls. takeSamples also tracks the wall-clock time of sample 0, so call times can be turned into
 * dates. start opens the queue before the capture, and stop stops the capture before finishing the
 * cutter so a call in progress still reaches the queue.
 */
#include "feeder/callfeeder.h"

#include "feeder/audiocapture.h"
#include "feeder/callcutter.h"
#include "feeder/callencoder.h"
#include "feeder/callqueue.h"
#include "feeder/calluploader.h"
#include "feeder/feederlog.h"

#include <QDateTime>

namespace {

constexpr int kSampleRate = 48000;
// Sound cards drift from the system clock by well under 1 ms a second.
constexpr qint64 kDriftMsPerS = 1;

} // namespace

CallFeeder::CallFeeder(const FeederOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_queue(std::make_unique<CallQueue>(options.queueRoot))
{
    CallUploader::Settings upload;
    upload.url = options.uploadUrl;
    upload.key = options.key;
    m_uploader = new CallUploader(*m_queue, upload, this);
}

CallFeeder::~CallFeeder()
{
    stop();
}

bool CallFeeder::start(QString *error)
{
    if (!m_queue->open(error))
        return false;
    const int waiting = int(m_queue->pending().size());
    if (waiting > 0)
        qCInfo(lcFeeder).noquote() << waiting << "call(s) waiting in" << m_queue->queueDir();
    // Calls left from an earlier run are sent even if the capture below fails to start.
    m_uploader->kick();

    const std::optional<QAudioDevice> device = AudioCapture::findDevice(m_options.device, error);
    if (!device)
        return false;
    m_capture = new AudioCapture(this);
    connect(m_capture, &AudioCapture::failed, this, &CallFeeder::failed);
    if (!m_capture->start(*device, kSampleRate,
                          [this](const float *s, qsizetype n) {
                              takeSamples(s, n, QDateTime::currentMSecsSinceEpoch());
                          },
                          error))
        return false;
    // The settings are copied and the sample rate is replaced with the capture's rate, which the
    // encoder also takes.
    CallCutterSettings cutter = m_options.cutter;
    cutter.sampleRate = m_capture->sampleRate();
    CallEncoder::Output output;
    output.started = [this](qint64 startNs) { beginCall(startNs); };
    output.mp3 = [this](const QByteArray &mp3) { appendCall(mp3); };
    output.ended = [this](qint64 startNs, qint64 endNs) { endCall(startNs, endNs); };
    m_encoder = std::make_unique<CallEncoder>(cutter.sampleRate, output);
    if (!m_encoder->isValid()) {
        *error = QStringLiteral("the MP3 encoder (LAME) does not start");
        return false;
    }
    // Created last: takeSamples drops audio until the cutter exists.
    m_cutter = std::make_unique<CallCutter>(cutter, *m_encoder);
    qCInfo(lcFeeder).noquote() << "listening to" << device->description() << "- uploading to"
                               << m_options.uploadUrl.toDisplayString();
    return true;
}

void CallFeeder::stop()
{
    // Capture stops first so that no samples arrive while finish flushes an open call through the
    // encoder into the queue.
    if (m_capture)
        m_capture->stop();
    if (m_cutter)
        m_cutter->finish();
    m_uploader->stop();
}

void CallFeeder::takeSamples(const float *samples, qsizetype count, qint64 wallMs)
{
    if (!m_cutter)
        return;
    const qint64 endMs = m_cutter->sampleToNs(m_cutter->samplesTaken() + count) / 1'000'000;
    // This is the wall time of sample 0 if this chunk's last sample arrived just now; since
    // delivery can only be late, a smaller estimate is a better one.
    const qint64 epochMs = wallMs - endMs;
    if (!m_haveEpoch) {
        m_epochMs = epochMs;
        m_haveEpoch = true;
    } else {
        const qint64 creep = std::max<qint64>(0, wallMs - m_lastWallMs) * kDriftMsPerS / 1000;
        // The epoch can fall at any time but can rise only by the creep: a 2000 ms gap between
        // callbacks lets it rise by 2 ms, and gaps under a second add nothing.
        m_epochMs = std::min(m_epochMs + creep, epochMs);
    }
    m_lastWallMs = wallMs;
    m_cutter->addSamples(samples, count);
}

QDateTime CallFeeder::wallTime(qint64 ns) const
{
    return QDateTime::fromMSecsSinceEpoch(m_epochMs + ns / 1'000'000, Qt::UTC);
}

// The call goes to disk from its first MP3 frame: a kill in the middle of
// it leaves what was heard, which the next start queues.
void CallFeeder::beginCall(qint64 startNs)
{
    const QDateTime start = wallTime(startNs);
    QMap<QString, QString> fields = m_options.callFields;
    fields.insert(QStringLiteral("audioName"), QStringLiteral("%1-%2.mp3").arg(fields.value(QStringLiteral("talkgroup")),
                                                                                QString::number(start.toSecsSinceEpoch())));
    fields.insert(QStringLiteral("audioType"), QStringLiteral("audio/mpeg"));
    fields.insert(QStringLiteral("dateTime"), start.toString(Qt::ISODateWithMs));
    m_callBytes = 0;
    QString error;
    // appendCall and endCall do nothing while the queue has no call open.
    if (!m_queue->beginCall(fields, &error))
        lose(startNs, error);
}

void CallFeeder::appendCall(const QByteArray &mp3)
{
    if (!m_queue->callOpen())
        return;
    QString error;
    if (!m_queue->appendAudio(mp3, &error)) {
        m_queue->discardCall();
        // No start time is at hand here, so -1 leaves it out of the message.
        lose(-1, error);
        return;
    }
    m_callBytes += mp3.size();
}

void CallFeeder::endCall(qint64 startNs, qint64 endNs)
{
    if (!m_queue->callOpen())
        return;
    // A call that produced no MP3 bytes is dropped rather than queued empty.
    if (m_callBytes == 0) {
        m_queue->discardCall();
        return;
    }
    QString error;
    const QString name = m_queue->commitCall(&error);
    if (name.isEmpty()) {
        lose(startNs, error);
        return;
    }
    // The size in KiB rounds up, so 1500 bytes shows as 2 KiB.
    qCInfo(lcFeeder).noquote() << "call" << name << "queued:" << QString::number(double(endNs - startNs) / 1e9, 'f', 2)
                               << "s from" << wallTime(startNs).toString(Qt::ISODateWithMs)
                               << QStringLiteral("(%1 KiB)").arg((m_callBytes + 1023) / 1024);
    Q_EMIT callQueued(name);
    // Wakes the uploader so the new call goes out without waiting.
    m_uploader->kick();
}

void CallFeeder::lose(qint64 startNs, const QString &error)
{
    // Nowhere to keep it: said loudly, the owner must free the disk.
    const QString when = startNs >= 0 ? QStringLiteral(" from %1").arg(wallTime(startNs).toString(Qt::ISODateWithMs)) : QString();
    qCCritical(lcFeeder).noquote() << QStringLiteral("a call%1 is lost: it cannot be queued: %2").arg(when, error);
}
