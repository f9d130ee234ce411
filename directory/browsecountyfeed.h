#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <span>

// One live feed of the directory (the feeds of a county and the feeds near
// the device). Every field falls back to a fixed default when the answer
// lacks it or sends something other than a JSON string, so only an element
// that is not an object makes a feed fail.
struct browseCountyFeed
{
    QString feedId = defaultFeedId();
    QString feedLatitude = defaultFeedLatitude();
    QString feedListeners = defaultFeedListeners();
    QString feedLocation = defaultFeedLocation();
    QString feedLongitude = defaultFeedLongitude();
    QString feedTitle = defaultFeedTitle();
    QString feedType = defaultFeedType();
    QString feedUrl = defaultFeedUrl();
    QString feedBackLocation = defaultFeedBackLocation();

    static QLatin1String defaultFeedId() { return QLatin1String("007"); }
    static QLatin1String defaultFeedLatitude() { return QLatin1String("34.7239731"); }
    static QLatin1String defaultFeedListeners() { return QLatin1String("200"); }
    static QLatin1String defaultFeedLocation() { return QLatin1String("Unknown"); }
    static QLatin1String defaultFeedLongitude() { return QLatin1String("-86.4996546"); }
    static QLatin1String defaultFeedTitle() { return QLatin1String("UnKnown"); }
    static QLatin1String defaultFeedType() { return QLatin1String("Unknown"); }
    static QLatin1String defaultFeedUrl() { return QLatin1String("UnKnown"); }
    static QLatin1String defaultFeedBackLocation() { return QLatin1String("..."); }

    // The record, or nothing when `value` is not a JSON object.
    static std::optional<browseCountyFeed> decode(const QJsonValue &value);
    // A whole answer body: a JSON array whose every element is an object.
    static std::optional<QList<browseCountyFeed>> decodeList(const QByteArray &body);

    // The JSON keys in field order, and the record from their string values
    // (a missing one takes its default).
    static constexpr std::array<const char *, 9> jsonKeys{
        "feedId", "feedLatitude", "feedListeners", "feedLocation", "feedLongitude",
        "feedTitle", "feedType", "feedUrl", "feedBackLocation"};
    static std::optional<browseCountyFeed> fromTexts(std::span<std::optional<QString>> values);

    bool operator==(const browseCountyFeed &) const = default;
};
