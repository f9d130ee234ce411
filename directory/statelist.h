#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One state (first-level region) of a country, as the directory sends it.
// Both fields are required JSON strings.
struct StateList
{
    QString stateId;
    QString stateName;

    // The record, or nothing when `value` is not an object holding both keys
    // as JSON strings.
    static std::optional<StateList> decode(const QJsonValue &value);
    // A whole answer body: a JSON array of state records, all of them valid.
    static std::optional<QList<StateList>> decodeList(const QByteArray &body);

    bool operator==(const StateList &) const = default;
};
