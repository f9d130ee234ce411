#pragma once

#include "library/feedrecord.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <concepts>
#include <optional>

// The stored JSON form of a list of recents or favourites: an array of
// objects, one member per present field, each a JSON string. Decoding takes
// any subset of the keys (null counts as absent) and ignores unknown ones;
// anything else (a non-string member, an element that is not an object,
// text that is not an array) fails the whole list, so a damaged value is
// never half-read.
class FeedRecordCodec
{
public:
    static QJsonObject toObject(const FeedRecord &record);
    // False when some field is not valid UTF-16 (a lone surrogate): such text
    // cannot be written as JSON without changing it.
    static bool isEncodable(const FeedRecord &record);
    static std::optional<FeedRecord> fromObject(const QJsonObject &object);

    template<std::derived_from<FeedRecord> Record>
    static QByteArray encodeList(const QList<Record> &records)
    {
        QJsonArray array;
        for (const Record &r : records)
            array.append(toObject(r));
        return encodeArray(array);
    }

    template<std::derived_from<FeedRecord> Record>
    static bool isEncodable(const QList<Record> &records)
    {
        for (const Record &r : records) {
            if (!isEncodable(r))
                return false;
        }
        return true;
    }

    template<std::derived_from<FeedRecord> Record>
    static std::optional<QList<Record>> decodeList(const QByteArray &data)
    {
        const std::optional<QJsonArray> array = decodeArray(data);
        if (!array)
            return std::nullopt;
        QList<Record> records;
        records.reserve(array->size());
        for (const QJsonValue &element : *array) {
            if (!element.isObject())
                return std::nullopt;
            const std::optional<FeedRecord> fields = fromObject(element.toObject());
            if (!fields)
                return std::nullopt;
            records.append(Record(*fields));
        }
        return records;
    }

private:
    static QByteArray encodeArray(const QJsonArray &array);
    static std::optional<QJsonArray> decodeArray(const QByteArray &data);
};
