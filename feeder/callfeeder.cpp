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
    CallCutterSettings cutter = m_options.cutter;
    cutter.sampleRate = m_capture->sampleRate();
    m_encoder = std::make_unique<CallEncoder>(cutter.sampleRate, [this](const CallEncoder::Call &call) {
        queueCall(call.startNs, call.endNs, call.mp3);
    });
    if (!m_encoder->isValid()) {
        *error = QStringLiteral("the MP3 encoder (LAME) does not start");
        return false;
    }
    m_cutter = std::make_unique<CallCutter>(cutter, *m_encoder);
    qCInfo(lcFeeder).noquote() << "listening to" << device->description() << "- uploading to"
                               << m_options.uploadUrl.toDisplayString();
    return true;
}

void CallFeeder::stop()
{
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
    const qint64 epochMs = wallMs - endMs;
    if (!m_haveEpoch) {
        m_epochMs = epochMs;
        m_haveEpoch = true;
    } else {
        const qint64 creep = std::max<qint64>(0, wallMs - m_lastWallMs) * kDriftMsPerS / 1000;
        m_epochMs = std::min(m_epochMs + creep, epochMs);
    }
    m_lastWallMs = wallMs;
    m_cutter->addSamples(samples, count);
}

void CallFeeder::queueCall(qint64 startNs, qint64 endNs, const QByteArray &mp3)
{
    const qint64 startMs = m_epochMs + startNs / 1'000'000;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC);
    QMap<QString, QString> fields = m_options.callFields;
    fields.insert(QStringLiteral("audioName"),
                  QStringLiteral("%1-%2.mp3").arg(fields.value(QStringLiteral("talkgroup")), QString::number(startMs / 1000)));
    fields.insert(QStringLiteral("audioType"), QStringLiteral("audio/mpeg"));
    fields.insert(QStringLiteral("dateTime"), start.toString(Qt::ISODateWithMs));
    QString error;
    const QString name = m_queue->enqueue(fields, mp3, &error);
    const QString length = QString::number(double(endNs - startNs) / 1e9, 'f', 2);
    if (name.isEmpty()) {
        // Nowhere to keep it: say so loudly, the owner must free the disk.
        qCCritical(lcFeeder).noquote() << "a call of" << length << "s from" << start.toString(Qt::ISODateWithMs)
                                       << "is lost: it cannot be queued:" << error;
        return;
    }
    qCInfo(lcFeeder).noquote() << "call" << name << "queued:" << length << "s from" << start.toString(Qt::ISODateWithMs)
                               << QStringLiteral("(%1 KiB)").arg((mp3.size() + 1023) / 1024);
    Q_EMIT callQueued(name);
    m_uploader->kick();
}
