#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <span>

// One country of the browse hierarchy, as the directory sends it. Both
// fields are required JSON strings.
struct countryList
{
    QString countryId;
    QString countryName;

    // The record, or nothing when `value` is not an object holding both keys
    // as JSON strings.
    static std::optional<countryList> decode(const QJsonValue &value);
    // A whole answer body: a JSON array of countries, all of them valid.
    static std::optional<QList<countryList>> decodeList(const QByteArray &body);

    // The JSON keys in field order, and the record from their string values
    // (nothing when one is missing).
    static constexpr std::array<const char *, 2> jsonKeys{"countryId", "countryName"};
    static std::optional<countryList> fromTexts(std::span<std::optional<QString>> values);

    bool operator==(const countryList &) const = default;
};
