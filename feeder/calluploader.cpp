/*
 * Uploads queued calls as multipart form posts, one request at a time. sendNext() takes the oldest
 * pending call not in m_skip, reads it and posts it. finished() then acts on the status: it
 * removes the call on 2xx, defers it with a growing delay on no answer, 408, 429 or 5xx, and moves
 * it to rejected/ otherwise, then goes on. While m_reply (a request in flight) or m_retry (a
 * waiting retry) is set, kick() sends nothing; stop() clears both.
 */
#include "feeder/calluploader.h"

#include "feeder/callqueue.h"
#include "feeder/feederlog.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace {

// The form's text fields in the order recorders send them; any other
// stored field follows.
const QStringList kFieldOrder = {
    QStringLiteral("audioName"), QStringLiteral("audioType"), QStringLiteral("dateTime"),
    QStringLiteral("frequency"), QStringLiteral("source"), QStringLiteral("system"),
    QStringLiteral("systemLabel"), QStringLiteral("talkgroup"), QStringLiteral("talkgroupLabel"),
    QStringLiteral("talkgroupGroup"), QStringLiteral("talkgroupTag"),
};

QHttpPart textPart(const QString &name, const QByteArray &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value);
    return part;
}

// A file name fit for a quoted header value.
QString safeFileName(const QString &name)
{
    // Any character other than a letter, digit, '-', '.' or '_' becomes '_', so quotes and line
    // breaks cannot leave the header: `a b".mp3` gives `a_b_.mp3`.
    QString safe;
    for (const QChar c : name)
        safe += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('_'))
                    ? c : QLatin1Char('_');
    return safe.isEmpty() ? QStringLiteral("call.mp3") : safe;
}

QString shortAnswer(const QByteArray &body)
{
    // At most the first 300 bytes, whitespace runs folded to one space.
    QString text = QString::fromUtf8(body.left(300)).simplified();
    return text.isEmpty() ? QStringLiteral("(no text)") : text;
}

} // namespace

CallUploader::CallUploader(CallQueue &queue, const Settings &settings, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_settings(settings)
    , m_network(new QNetworkAccessManager(this))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &CallUploader::sendNext);
    // A redirect is reported, not followed: a form post must not turn into
    // something else on the way, and the key goes only where it was set.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

CallUploader::~CallUploader()
{
    stop();
}

void CallUploader::kick()
{
    // Also undoes a stop().
    m_stopped = false;
    if (!m_reply && !m_retry.isActive())
        sendNext();
}

void CallUploader::stop()
{
    m_stopped = true;
    m_retry.stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->abort();
        reply->deleteLater();
    }
}

void CallUploader::sendNext()
{
    if (m_stopped || m_reply)
        return;
    QStringList pending = m_queue.pending();
    // Calls in m_skip stay on disk but are passed over until the process restarts.
    pending.removeIf([this](const QString &name) { return m_skip.contains(name); });
    if (pending.isEmpty())
        return;
    const QString name = pending.first();
    QString error;
    const std::optional<CallQueue::Call> call = m_queue.read(name, &error);
    if (!call) {
        const QString reason = QStringLiteral("the queued file cannot be read: %1").arg(error);
        qCWarning(lcFeeder).noquote() << "call" << name << "rejected:" << reason;
        setAside(name, reason);
        Q_EMIT rejected(name, reason);
        // Posted to the event loop instead of called directly, so a run of unreadable files does
        // not nest calls.
        QTimer::singleShot(0, this, &CallUploader::sendNext);
        return;
    }

    // The key goes first, then the audio, then the fields in kFieldOrder, then any other field; a
    // missing audioType defaults to audio/mpeg.
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    form->append(textPart(QStringLiteral("key"), m_settings.key));
    QHttpPart audio;
    audio.setHeader(QNetworkRequest::ContentDispositionHeader,
                    QStringLiteral("form-data; name=\"audio\"; filename=\"%1\"")
                        .arg(safeFileName(call->fields.value(QStringLiteral("audioName")))));
    audio.setHeader(QNetworkRequest::ContentTypeHeader,
                    call->fields.value(QStringLiteral("audioType"), QStringLiteral("audio/mpeg")));
    audio.setBody(call->audio);
    form->append(audio);
    for (const QString &field : kFieldOrder) {
        if (call->fields.contains(field))
            form->append(textPart(field, call->fields.value(field).toUtf8()));
    }
    for (auto it = call->fields.begin(); it != call->fields.end(); ++it) {
        if (!kFieldOrder.contains(it.key()))
            form->append(textPart(it.key(), it.value().toUtf8()));
    }

    QNetworkRequest request(m_settings.url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("talvex-feeder/" TALVEX_VERSION));
    request.setTransferTimeout(m_settings.timeoutMs);
    m_sending = name;
    m_reply = m_network->post(request, form);
    // The form is freed with the reply that owns it.
    form->setParent(m_reply);
    QNetworkReply *reply = m_reply;
    // The reply pointer is captured so finished() can tell the current request from one stop()
    // already dropped.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void CallUploader::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return; // aborted by stop()
    m_reply = nullptr;
    const QString name = m_sending;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray body = reply->readAll();

    // No HTTP status: no answer came (connection failure or timeout). Such a call is always
    // retried, never set aside.
    if (!statusAttribute.isValid()) {
        retryLater(name, QStringLiteral("the directory cannot be reached (%1)").arg(reply->errorString()), 0);
        return;
    }
    const int status = statusAttribute.toInt();
    if (status >= 200 && status < 300) {
        if (!m_queue.remove(name)) {
            // Sent, yet still in the queue: never send it again in this run.
            qCCritical(lcFeeder).noquote() << "call" << name << "was uploaded but cannot be removed from"
                                           << m_queue.queueDir() << "- remove it by hand, or it is sent again at the next start";
            m_skip.insert(name);
        }
        // A success resets the backoff, so the next failure starts again from firstRetryMs.
        m_nextDelayMs = 0;
        qCInfo(lcFeeder).noquote() << "call" << name << "uploaded:" << shortAnswer(body);
        Q_EMIT uploaded(name);
        sendNext();
        return;
    }
    const QString reason = QStringLiteral("HTTP %1: %2").arg(status).arg(shortAnswer(body));
    if (status == 408 || status == 429 || status >= 500) {
        bool ok = false;
        // Only whole seconds are read; any other form of Retry-After leaves the normal backoff.
        const int retryAfterS = reply->rawHeader("Retry-After").trimmed().toInt(&ok);
        retryLater(name, QStringLiteral("the directory answered %1").arg(reason), ok ? retryAfterS : 0);
        return;
    }
    // Sending it again would be refused again: keep it aside for the owner.
    qCWarning(lcFeeder).noquote() << QStringLiteral("call %1 rejected by the directory (%2); kept in %3")
                                         .arg(name, reason, m_queue.rejectedDir());
    // A 3xx lands here too, since redirects are not followed.
    setAside(name, QStringLiteral("rejected by %1 with %2").arg(m_settings.url.toDisplayString(), reason));
    m_nextDelayMs = 0;
    Q_EMIT rejected(name, reason);
    sendNext();
}

void CallUploader::setAside(const QString &name, const QString &reason)
{
    if (m_queue.reject(name, reason))
        return;
    // Left in the queue it would be refused again and again: skip it.
    qCCritical(lcFeeder).noquote() << "call" << name << "cannot be moved to" << m_queue.rejectedDir()
                                   << "- it stays in the queue and is skipped until the next start";
    m_skip.insert(name);
}

void CallUploader::retryLater(const QString &name, const QString &reason, int retryAfterS)
{
    // The first failure waits firstRetryMs, then each one waits twice as long up to maxRetryMs;
    // with the defaults that is 2, 4, 8, 16, 32, 60, 60 s. Retry-After replaces only this delay,
    // capped at 600 s, and the doubling still advances.
    m_nextDelayMs = m_nextDelayMs == 0 ? m_settings.firstRetryMs : std::min(m_nextDelayMs * 2, m_settings.maxRetryMs);
    int delayMs = m_nextDelayMs;
    if (retryAfterS > 0)
        delayMs = std::min(retryAfterS, 600) * 1000;
    qCWarning(lcFeeder).noquote() << "call" << name << "kept in the queue:" << reason << "- trying again in"
                                  << QString::number(delayMs / 1000.0, 'f', 1) << "s";
    Q_EMIT deferred(name, reason, delayMs);
    // The timer runs sendNext(), which picks the oldest pending call again, normally the one just
    // deferred.
    m_retry.start(delayMs);
}
