#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One county (second-level region) of a state, as the directory sends it.
// Both fields are required JSON strings.
struct CountyList
{
    QString countyId;
    QString countyName;

    // The record, or nothing when `value` is not an object holding both keys
    // as JSON strings.
    static std::optional<CountyList> decode(const QJsonValue &value);
    // A whole answer body: a JSON array of county records, all of them valid.
    static std::optional<QList<CountyList>> decodeList(const QByteArray &body);

    bool operator==(const CountyList &) const = default;
};
