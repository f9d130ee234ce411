/*
 * Decodes county records like countries: both the id and the name must be JSON strings, or the
 * record is rejected.
 */
#include "directory/countylist.h"

#include "directory/recorddecoding.h"

std::optional<CountyList> CountyList::decode(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    auto countyId = RecordDecoding::requiredText(object, QLatin1String("countyId"));
    if (!countyId)
        return std::nullopt;
    auto countyName = RecordDecoding::requiredText(object, QLatin1String("countyName"));
    if (!countyName)
        return std::nullopt;
    return CountyList{std::move(*countyId), std::move(*countyName)};
}

std::optional<CountyList> CountyList::fromTexts(std::span<std::optional<QString>> values)
{
    // Requires at least two entries ordered as jsonKeys; either missing one gives nothing, and
    // present strings are moved out of the caller's span.
    if (!values[0] || !values[1])
        return std::nullopt;
    return CountyList{std::move(*values[0]), std::move(*values[1])};
}

std::optional<QList<CountyList>> CountyList::decodeList(const QByteArray &body)
{
    return RecordDecoding::decodeArray<CountyList>(body);
}
