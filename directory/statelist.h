#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <span>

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

    // The JSON keys in field order, and the record from their string values
    // (nothing when one is missing).
    static constexpr std::array<const char *, 2> jsonKeys{"stateId", "stateName"};
    static std::optional<StateList> fromTexts(std::span<std::optional<QString>> values);

    bool operator==(const StateList &) const = default;
};
