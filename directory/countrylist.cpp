/*
 * Decodes country records and rejects any record that lacks either field as a JSON string.
 */
#include "directory/countrylist.h"

#include "directory/recorddecoding.h"

std::optional<countryList> countryList::decode(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The keys are checked in order; the first one that is missing or not a string ends decoding.
    auto countryId = RecordDecoding::requiredText(object, QLatin1String("countryId"));
    if (!countryId)
        return std::nullopt;
    auto countryName = RecordDecoding::requiredText(object, QLatin1String("countryName"));
    if (!countryName)
        return std::nullopt;
    return countryList{std::move(*countryId), std::move(*countryName)};
}

std::optional<countryList> countryList::fromTexts(std::span<std::optional<QString>> values)
{
    // values must hold at least two entries in jsonKeys order; present strings are moved out of
    // the span.
    if (!values[0] || !values[1])
        return std::nullopt;
    return countryList{std::move(*values[0]), std::move(*values[1])};
}

std::optional<QList<countryList>> countryList::decodeList(const QByteArray &body)
{
    return RecordDecoding::decodeArray<countryList>(body);
}
