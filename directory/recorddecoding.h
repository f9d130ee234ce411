#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QString>

#include "core/jsonsyntax.h"
#include "directory/flatarrayscanner.h"

#include <optional>
#include <span>

// The decoding rules shared by the directory records: place records demand
// every field as a JSON string, feed records fall back to fixed defaults, and
// an answer decodes as a whole or not at all.
namespace RecordDecoding {

// The value under `key` when it is a JSON string; keys match case-sensitively.
inline std::optional<QString> requiredText(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The string under `key`, or `fallback` for anything that is not a JSON
// string (missing, null, number, boolean, array, object). An empty string is
// a string and is kept.
inline QString textOr(const QJsonObject &object, QLatin1String key, QLatin1String fallback)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    return QString(fallback);
}

// The reference decoding: parses a body that must be a JSON array with the
// full JSON parser and decodes every element with Record::decode; one failing
// element fails the whole answer. A leading byte-order mark is skipped, and a
// body that breaks the JSON grammar fails even where Qt's parser is lenient.
template <typename Record>
std::optional<QList<Record>> decodeArrayWithParser(const QByteArray &body)
{
    const QByteArrayView text = JsonSyntax::withoutByteOrderMark(body);
    if (!JsonSyntax::isValid(text))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    QList<Record> records;
    records.reserve(array.size());
    for (const QJsonValue &element : array) {
        std::optional<Record> record = Record::decode(element);
        if (!record)
            return std::nullopt;
        records.append(std::move(*record));
    }
    return records;
}

// Decodes an answer: first the fast scanner for the usual array of flat
// string-valued objects, and the reference decoding for anything else (also
// for every failure), so both always give the same result.
template <typename Record>
std::optional<QList<Record>> decodeArray(const QByteArray &body)
{
    QList<Record> records;
    const QByteArrayView text = JsonSyntax::withoutByteOrderMark(body);
    const QByteArray unmarked = text.size() == body.size() ? body : text.toByteArray();
    const bool scanned = FlatArrayScanner::scan(unmarked, Record::jsonKeys, [&records](std::span<std::optional<QString>> values) {
        std::optional<Record> record = Record::fromTexts(values);
        if (!record)
            return false;
        records.append(std::move(*record));
        return true;
    });
    if (scanned)
        return records;
    return decodeArrayWithParser<Record>(body);
}

} // namespace RecordDecoding
