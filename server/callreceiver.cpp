/*
 * Handles recorder call uploads: it parses the multipart form, authenticates the uploader's key,
 * applies a per-uploader token bucket, scope and size limit, checks the audio through CallAudio
 * and stores the call through DirectoryStorage. The stored call is announced with callStored. A
 * timer sweeps calls past retention. DirectoryStorage reports failures through a flag that
 * takeFailure reads and clears, so callers clear it before an operation whose failure they test.
 */
#include "callreceiver.h"

#include "callaudio.h"
#include "callupload.h"
#include "httprequest.h"
#include "multipartform.h"
#include "uploaderkey.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcCalls, "talvex.server.calls", QtWarningMsg)

namespace {

CallReceiver::Answer text(int status, const QString &message)
{
    // Every answer is plain UTF-8 text ending in a newline.
    return {status, message.toUtf8() + '\n'};
}

// The feed a talkgroup's first call makes: named from the labels, typed
// from the talkgroup's group or tag, in the uploader's county.
ManagedFeed feedFor(const CallUpload &u, const UploaderRow &uploader, DirectoryStorage &db)
{
    ManagedFeed f;
    f.source = QStringLiteral("calls");
    f.countyId = uploader.countyId;
    f.latitude = uploader.latitude;
    f.longitude = uploader.longitude;
    // For example, system label "County" with talkgroup label "Fire" gives "County Fire". With no
    // labels, talkgroup 1234 gives "Talkgroup 1234".
    QString title = u.talkgroupLabel.isEmpty() ? QStringLiteral("Talkgroup %1").arg(u.talkgroup) : u.talkgroupLabel;
    if (!u.systemLabel.isEmpty())
        title = u.systemLabel + QStringLiteral(" ") + title;
    f.title = title.left(200);
    f.type = (u.talkgroupGroup.isEmpty() ? u.talkgroupTag : u.talkgroupGroup).left(100);
    if (f.type.isEmpty())
        f.type = QStringLiteral("Scanner");
    // countyPlace fills both location fields from the uploader's county.
    db.countyPlace(f.countyId, &f.location, &f.backLocation);
    return f;
}

} // namespace

CallReceiver::CallReceiver(DirectoryStorage &db, const Limits &limits, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_limits(limits)
{
    m_clock.start();
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CallReceiver::expire);
    // The repeating sweep runs every kExpiryMinutes. The zero-delay single shot makes the first
    // sweep happen once the event loop runs, not inside the constructor.
    timer->start(kExpiryMinutes * 60 * 1000);
    QTimer::singleShot(0, this, &CallReceiver::expire);
}

void CallReceiver::expire()
{
    const qint64 gone = m_db.expireCalls(m_limits.retention, QDateTime::currentMSecsSinceEpoch());
    // Reading the flag here also clears it, so a failed sweep cannot show up as a failure of the
    // next upload's key lookup.
    m_db.takeFailure(); // a failed sweep is tried again at the next one
    if (gone > 0)
        qCInfo(lcCalls) << "dropped" << gone << "calls past their feeds' retention";
}

bool CallReceiver::isUploadPath(const QByteArray &path)
{
    return path == "/api/call-upload" || path == "/api/trunk-recorder-call-upload";
}

bool CallReceiver::takeToken(const UploaderRow &uploader)
{
    // A rate set on the uploader overrides the default, and a rate of zero or less disables
    // limiting.
    const double rate = uploader.rate > 0 ? uploader.rate : m_limits.rate;
    if (rate <= 0)
        return true;
    // Token bucket with a capacity of twice the rate, at least 1. An uploader seen for the first
    // time starts full. For example, at rate 10 the bucket holds 20; after 20 quick uploads it is
    // empty, and 150 ms later it has refilled 1.5 tokens, so one more upload passes.
    const double burst = qMax(1.0, rate * 2);
    // Times come from the monotonic m_clock, so wall-clock changes do not refill buckets.
    const qint64 now = m_clock.elapsed();
    Bucket &b = m_buckets[uploader.id];
    if (b.lastMs < 0)
        b.tokens = burst;
    else
        b.tokens = qMin(burst, b.tokens + (now - b.lastMs) * rate / 1000.0);
    b.lastMs = now;
    if (b.tokens < 1)
        return false;
    b.tokens -= 1;
    return true;
}

CallReceiver::Answer CallReceiver::handle(const HttpRequest &request)
{
    if (request.method != "POST")
        return text(405, QStringLiteral("Use POST"));
    const QByteArray boundary = MultipartForm::boundaryOf(request.header("content-type"));
    if (boundary.isEmpty())
        return text(415, QStringLiteral("Send multipart/form-data"));
    MultipartForm form;
    if (!form.parse(request.body, boundary))
        return text(400, QStringLiteral("Malformed form: ") + form.error());

    const auto kind = request.path == "/api/trunk-recorder-call-upload" ? CallUpload::Form::TrunkRecorder
                                                                         : CallUpload::Form::Fields;
    CallUpload upload;
    QString error;
    // The key is checked before anything else of the call, so an unknown
    // uploader learns nothing about what a good call looks like.
    const QString key = form.text(QStringLiteral("key"));
    if (key.isEmpty())
        return text(401, QStringLiteral("Incomplete call data: no key"));
    const QString keyId = UploaderKey::idOf(key);
    // The flag is cleared first so the check after the lookup reflects this lookup alone. An
    // unparseable key gives an empty id and skips the lookup, ending in 403.
    m_db.takeFailure();
    const std::optional<UploaderRow> uploader = keyId.isEmpty() ? std::nullopt : m_db.uploaderByKeyId(keyId);
    if (m_db.takeFailure())
        return text(503, QStringLiteral("The directory database is unavailable; try again later"));
    if (!uploader || !UploaderKey::matches(uploader->salt, uploader->keyHash, key))
        return text(403, QStringLiteral("Invalid API key"));
    // The rate limit applies before the call's fields are read, so refused uploads cost little
    // work.
    if (!takeToken(*uploader))
        return text(429, QStringLiteral("Too many uploads; slow down"));

    if (!CallUpload::read(form, kind, &upload, &error))
        return text(400, error);
    UploadScope scope;
    if (!scope.parse(uploader->scope, &error) || !scope.allows(upload.system, upload.talkgroup))
        return text(403, QStringLiteral("API key not allowed for system %1 talkgroup %2")
                             .arg(upload.system)
                             .arg(upload.talkgroup));
    const qint64 maxBytes = uploader->maxBytes > 0 ? uploader->maxBytes : m_limits.maxAudioBytes;
    // The limit applies to the bytes as uploaded, before a WAV is encoded.
    if (upload.audio.size() > maxBytes)
        return text(413, QStringLiteral("Audio larger than %1 bytes").arg(maxBytes));

    CallAudio audio;
    if (!CallAudio::fromUpload(upload.audio, &audio, &error))
        return text(415, error);

    CallRecord call;
    call.system = upload.system;
    call.talkgroup = upload.talkgroup;
    call.startMs = upload.startMs;
    call.durationMs = audio.durationMs;
    call.receivedMs = QDateTime::currentMSecsSinceEpoch();
    call.frequency = upload.frequency;
    call.source = upload.source;
    call.systemLabel = upload.systemLabel.left(200);
    call.talkgroupLabel = upload.talkgroupLabel.left(200);
    call.talkgroupGroup = upload.talkgroupGroup.left(200);
    call.talkgroupTag = upload.talkgroupTag.left(200);
    call.mimeType = audio.mimeType();
    call.uploaderId = uploader->id;
    switch (m_db.storeCall(call, audio.data, feedFor(upload, *uploader, m_db), m_limits.retention, &error)) {
    case DirectoryStorage::StoreResult::Stored:
        Q_EMIT callStored(call.feedId);
        return text(200, QStringLiteral("Call imported successfully."));
    // A duplicate also gets 200, differing only in its text.
    case DirectoryStorage::StoreResult::Duplicate:
        return text(200, QStringLiteral("Duplicate call rejected."));
    case DirectoryStorage::StoreResult::Failed:
        // Failure leaves the switch and reaches the log and the 503 below.
        break;
    }
    qCWarning(lcCalls) << "storing a call of uploader" << uploader->name << "failed:" << error;
    return text(503, QStringLiteral("The call could not be stored; try again later"));
}
