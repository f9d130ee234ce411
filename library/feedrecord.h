#pragma once

#include "directory/feed.h"

#include <QString>

#include <array>
#include <optional>

// The eight optional text fields that describe one remembered feed. Recents
// and favourites share them and their JSON form; the distinct record types
// derive from this so one codec serves both. An absent field is different
// from empty text.
struct FeedRecord
{
    std::optional<QString> liveFeedName;
    std::optional<QString> liveFeedLocation;
    std::optional<QString> liveFeedType;
    std::optional<QString> liveFeedUrl;
    std::optional<QString> liveFeedListeners;
    std::optional<QString> liveFeedLattitude; // stored data spells it with "tt"
    std::optional<QString> liveFeedLongitude;
    std::optional<QString> liveFeedCountry;

    bool operator==(const FeedRecord &) const = default;

    // Each field with its JSON key, in field order; the codec walks this so
    // encoding and decoding cannot drift apart.
    struct Field
    {
        const char *key;
        std::optional<QString> FeedRecord::*member;
    };
    static const std::array<Field, 8> fields;

    // The record of the feed a player screen shows: title, place, department,
    // stream URL and listener text must all be present, else there is none.
    // Coordinates become their shortest round-trip decimal text.
    static std::optional<FeedRecord> fromPlayerFields(const std::optional<QString> &channelTitle,
                                                      const std::optional<QString> &location,
                                                      const std::optional<QString> &department,
                                                      const std::optional<QString> &streamURL,
                                                      const std::optional<QString> &listener,
                                                      double lat, double lon,
                                                      const std::optional<QString> &locationString);

    // The stored form of `feed` (every field present; the id is not kept),
    // and back (an absent field reads as empty text).
    static FeedRecord fromFeed(const Feed &feed);
    Feed toFeed() const;

    // Shortest decimal text that reads back to exactly `value`
    // (33.006198 -> "33.006198", 2.0 -> "2").
    static QString shortestDecimalText(double value);
};

// Builds a Recent or a Favourite from a player screen's fields; see
// FeedRecord::fromPlayerFields.
template<typename Record>
std::optional<Record> makeFeedRecord(const std::optional<QString> &channelTitle,
                                     const std::optional<QString> &location,
                                     const std::optional<QString> &department,
                                     const std::optional<QString> &streamURL,
                                     const std::optional<QString> &listener, double lat,
                                     double lon, const std::optional<QString> &locationString)
{
    const std::optional<FeedRecord> fields = FeedRecord::fromPlayerFields(
        channelTitle, location, department, streamURL, listener, lat, lon, locationString);
    if (!fields)
        return std::nullopt;
    return Record(*fields);
}
