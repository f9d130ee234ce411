/*
 * Turns FeedRecords into JSON objects and back by walking FeedRecord::fields, and converts the
 * array form to and from compact JSON text.
 */
#include "library/feedrecordcodec.h"

#include <QJsonDocument>
#include <QJsonParseError>

QJsonObject FeedRecordCodec::toObject(const FeedRecord &record)
{
    QJsonObject object;
    for (const FeedRecord::Field &f : FeedRecord::fields) {
        // An absent field gets no member, which keeps absent distinct from empty text when read
        // back.
        if (const std::optional<QString> &value = record.*f.member)
            object.insert(QLatin1String(f.key), *value);
    }
    return object;
}

bool FeedRecordCodec::isEncodable(const FeedRecord &record)
{
    for (const FeedRecord::Field &f : FeedRecord::fields) {
        const std::optional<QString> &value = record.*f.member;
        // Only present fields are checked, so an absent field never fails.
        if (value && !value->isValidUtf16())
            return false;
    }
    return true;
}

std::optional<FeedRecord> FeedRecordCodec::fromObject(const QJsonObject &object)
{
    FeedRecord record;
    for (const FeedRecord::Field &f : FeedRecord::fields) {
        const auto it = object.constFind(QLatin1String(f.key));
        // A missing member and a null both leave the field absent; a number or any other
        // non-string fails the whole record.
        if (it == object.constEnd() || it->isNull())
            continue;
        if (!it->isString())
            return std::nullopt;
        // "\ud800" escapes parse into lone surrogates, which are not text.
        const QString text = it->toString();
        if (!text.isValidUtf16())
            return std::nullopt;
        record.*f.member = text;
    }
    return record;
}

QByteArray FeedRecordCodec::encodeArray(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QJsonArray> FeedRecordCodec::decodeArray(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    // Invalid JSON and a top level that is not an array both fail; "[]" gives an empty array.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return doc.array();
}
