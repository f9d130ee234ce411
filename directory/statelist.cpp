/*
 * Decodes state records from a directory answer in two ways that must agree: decode reads one
 * parsed JSON value, fromTexts takes the fast scanner's values in jsonKeys order, and decodeList
 * lets RecordDecoding choose between them.
 */
#include "directory/statelist.h"

#include "directory/recorddecoding.h"

std::optional<StateList> StateList::decode(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    auto stateId = RecordDecoding::requiredText(object, QLatin1String("stateId"));
    if (!stateId)
        return std::nullopt;
    auto stateName = RecordDecoding::requiredText(object, QLatin1String("stateName"));
    if (!stateName)
        return std::nullopt;
    return StateList{std::move(*stateId), std::move(*stateName)};
}

// values[0] is stateId and values[1] is stateName, following jsonKeys; if either is missing the
// record is rejected.
std::optional<StateList> StateList::fromTexts(std::span<std::optional<QString>> values)
{
    if (!values[0] || !values[1])
        return std::nullopt;
    return StateList{std::move(*values[0]), std::move(*values[1])};
}

std::optional<QList<StateList>> StateList::decodeList(const QByteArray &body)
{
    return RecordDecoding::decodeArray<StateList>(body);
}
