#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <span>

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

    // The JSON keys in field order, and the record from their string values
    // (nothing when one is missing).
    static constexpr std::array<const char *, 2> jsonKeys{"countyId", "countyName"};
    static std::optional<CountyList> fromTexts(std::span<std::optional<QString>> values);

    bool operator==(const CountyList &) const = default;
};
