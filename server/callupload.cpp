/*
 * Turns a recorder's multipart upload into a CallUpload and stops at the first missing or bad
 * field, leaving a message for the uploader in *error. Both forms check key, audio and system
 * first, in that order. The trunk-recorder form then reads talkgroup, time, frequency, source and
 * labels from the "meta" JSON part, and the field form reads them from separate text fields.
 * Numbers go through the wholeNumber helpers and times through parseTime. Values are written into
 * *out as they pass, so after a failure *out may be partly filled.
 */
#include "callupload.h"

#include "multipartform.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// Non-negative whole numbers, as text; JSON numbers too for trunk-recorder's
// meta file. Frequencies may come with a fraction ("851012500.0").
bool wholeNumber(const QString &text, qint64 *out)
{
    // The text is first tried as an integer so that large values keep full precision. Only when
    // that fails or gives a negative is it read as a double and rounded: "851012500.0" gives
    // 851012500, and "2.5" gives 3 because llround rounds halves away from zero.
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (ok && v >= 0) {
        *out = v;
        return true;
    }
    const double d = text.trimmed().toDouble(&ok);
    // 9e15 is just under 2^53, the range in which doubles still hold every whole number exactly,
    // and it is well inside qint64 for the cast. NaN and infinities are refused as well.
    if (!ok || !std::isfinite(d) || d < 0 || d > 9e15)
        return false;
    *out = qint64(std::llround(d));
    return true;
}

bool wholeNumber(const QJsonValue &v, qint64 *out)
{
    // A JSON number is rounded directly, and a JSON string goes through the text parser, so 1234
    // and "1234" are both accepted. Any other JSON type, such as bool, null or object, fails.
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d < 0 || d > 9e15)
            return false;
        *out = qint64(std::llround(d));
        return true;
    }
    return v.isString() && wholeNumber(v.toString(), out);
}

QString missing(const char *field)
{
    return QStringLiteral("Incomplete call data: no %1").arg(QLatin1String(field));
}

QString wrong(const char *field)
{
    return QStringLiteral("Invalid call data: %1").arg(QLatin1String(field));
}

} // namespace

// Numeric text is taken as seconds and rounded to milliseconds: "12.3456" gives 12346. Values of
// 1e11 or more return -1, so a millisecond count passed here is refused rather than read as
// seconds. Only text that is not a number is tried as ISO 8601. Callers test for < 0 or <= 0.
qint64 CallUpload::parseTime(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return -1;
    bool ok = false;
    const double seconds = t.toDouble(&ok);
    if (ok)
        return std::isfinite(seconds) && seconds >= 0 && seconds < 1e11 ? qint64(std::llround(seconds * 1000)) : -1;
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        return -1;
    if (dt.timeSpec() == Qt::LocalTime)
        dt.setTimeSpec(Qt::UTC); // a time without a zone is taken as UTC, whatever this machine's zone
    return dt.toMSecsSinceEpoch();
}

bool CallUpload::read(const MultipartForm &form, Form kind, CallUpload *out, QString *error)
{
    out->key = form.text(QStringLiteral("key"));
    if (out->key.isEmpty()) {
        *error = missing("key");
        return false;
    }
    const MultipartForm::Part *audio = form.part(QStringLiteral("audio"));
    if (!audio || audio->data.isEmpty()) {
        *error = missing("audio");
        return false;
    }
    out->audio = audio->data;
    // An audioName field that is present wins over the audio part's file name, even when the field
    // is empty.
    out->audioName = form.contains(QStringLiteral("audioName")) ? form.text(QStringLiteral("audioName"))
                                                                : audio->fileName;
    const QString system = form.text(QStringLiteral("system"));
    if (system.isEmpty()) {
        *error = missing("system");
        return false;
    }
    if (!wholeNumber(system, &out->system)) {
        *error = wrong("system must be a number");
        return false;
    }

    // In this branch every value except key, audio and system comes from the "meta" JSON object,
    // and the function returns without reading any other form fields.
    if (kind == Form::TrunkRecorder) {
        const MultipartForm::Part *meta = form.part(QStringLiteral("meta"));
        if (!meta) {
            *error = missing("meta");
            return false;
        }
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(meta->data, &pe);
        if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
            *error = wrong("meta is not a JSON object");
            return false;
        }
        const QJsonObject m = doc.object();
        if (!m.contains(QLatin1String("talkgroup"))) {
            *error = missing("talkgroup");
            return false;
        }
        if (!wholeNumber(m.value(QLatin1String("talkgroup")), &out->talkgroup)) {
            *error = wrong("talkgroup must be a number");
            return false;
        }
        const QJsonValue start = m.value(QLatin1String("start_time"));
        // A JSON number is taken as seconds and scaled here directly, while a string goes through
        // parseTime. An absent value is tested after this line so that it is reported as missing
        // rather than wrong. The <= 0 test then rejects zero, negative and unparsable times.
        out->startMs = start.isDouble() ? qint64(std::llround(start.toDouble() * 1000))
                                        : parseTime(start.toString());
        if (start.isUndefined()) {
            *error = missing("start_time");
            return false;
        }
        if (out->startMs <= 0) {
            *error = wrong("start_time");
            return false;
        }
        // freq is optional, and when it is absent the frequency keeps its value.
        if (m.contains(QLatin1String("freq")) && !wholeNumber(m.value(QLatin1String("freq")), &out->frequency)) {
            *error = wrong("freq must be a number");
            return false;
        }
        // Only the first srcList entry's "src" is used. If that value is missing or not a number,
        // the failure is ignored and source is left unchanged, because wholeNumber writes only on
        // success.
        const QJsonArray sources = m.value(QLatin1String("srcList")).toArray();
        if (!sources.isEmpty())
            wholeNumber(sources.first().toObject().value(QLatin1String("src")), &out->source);
        out->systemLabel = m.value(QLatin1String("short_name")).toString();
        out->talkgroupLabel = m.value(QLatin1String("talkgroup_description")).toString();
        // talkgroup_tag stands in for an empty description here and again for an empty group tag
        // below, so one key can fill both labels.
        if (out->talkgroupLabel.isEmpty())
            out->talkgroupLabel = m.value(QLatin1String("talkgroup_tag")).toString();
        out->talkgroupGroup = m.value(QLatin1String("talkgroup_group")).toString();
        out->talkgroupTag = m.value(QLatin1String("talkgroup_group_tag")).toString();
        if (out->talkgroupTag.isEmpty())
            out->talkgroupTag = m.value(QLatin1String("talkgroup_tag")).toString();
        return true;
    }

    const QString talkgroup = form.text(QStringLiteral("talkgroup"));
    if (talkgroup.isEmpty()) {
        *error = missing("talkgroup");
        return false;
    }
    if (!wholeNumber(talkgroup, &out->talkgroup)) {
        *error = wrong("talkgroup must be a number");
        return false;
    }
    // When both fields are present, timestamp wins over dateTime. A fraction such as "1000.6" is
    // rounded by wholeNumber, and zero is refused.
    if (form.contains(QStringLiteral("timestamp"))) {
        // Milliseconds since the epoch.
        qint64 ms = 0;
        if (!wholeNumber(form.text(QStringLiteral("timestamp")), &ms) || ms <= 0) {
            *error = wrong("timestamp must be milliseconds since 1970");
            return false;
        }
        out->startMs = ms;
    } else if (form.contains(QStringLiteral("dateTime"))) {
        out->startMs = parseTime(form.text(QStringLiteral("dateTime")));
        if (out->startMs <= 0) {
            *error = wrong("dateTime must be Unix seconds or an ISO 8601 date and time");
            return false;
        }
    } else {
        *error = missing("dateTime");
        return false;
    }
    // Both fields are optional, and empty text counts as absent. A failure gives a message such as
    // "Invalid call data: frequency must be a number".
    for (const char *f : {"frequency", "source"}) {
        const QString v = form.text(QLatin1String(f));
        if (!v.isEmpty() && !wholeNumber(v, QLatin1String(f) == QLatin1String("frequency") ? &out->frequency
                                                                                           : &out->source)) {
            *error = wrong(f) + QStringLiteral(" must be a number");
            return false;
        }
    }
    // These three fields are only checked to be JSON arrays. Their contents are not stored in
    // *out.
    for (const char *f : {"frequencies", "sources", "patches"}) {
        const QString v = form.text(QLatin1String(f));
        if (v.isEmpty())
            continue;
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(v.toUtf8(), &pe);
        if (pe.error != QJsonParseError::NoError || !doc.isArray()) {
            *error = wrong(f) + QStringLiteral(" must be a JSON array");
            return false;
        }
    }
    out->systemLabel = form.text(QStringLiteral("systemLabel"));
    out->talkgroupLabel = form.text(QStringLiteral("talkgroupLabel"));
    out->talkgroupGroup = form.text(QStringLiteral("talkgroupGroup"));
    out->talkgroupTag = form.text(QStringLiteral("talkgroupTag"));
    return true;
}
