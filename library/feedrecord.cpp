/*
 * Builds FeedRecords from a player screen's fields or from a Feed, turns them back into Feeds, and
 * holds the key table that FeedRecordCodec walks to read and write the JSON form.
 */
#include "library/feedrecord.h"

#include "directory/coordinatetext.h"


// These key strings are what stored data holds; the codec ignores unknown keys, so renaming one
// would make existing values read as absent.
const std::array<FeedRecord::Field, 8> FeedRecord::fields{{
    {"liveFeedName", &FeedRecord::liveFeedName},
    {"liveFeedLocation", &FeedRecord::liveFeedLocation},
    {"liveFeedType", &FeedRecord::liveFeedType},
    {"liveFeedUrl", &FeedRecord::liveFeedUrl},
    {"liveFeedListeners", &FeedRecord::liveFeedListeners},
    {"liveFeedLattitude", &FeedRecord::liveFeedLattitude},
    {"liveFeedLongitude", &FeedRecord::liveFeedLongitude},
    {"liveFeedCountry", &FeedRecord::liveFeedCountry},
}};

std::optional<FeedRecord> FeedRecord::fromPlayerFields(
    const std::optional<QString> &channelTitle, const std::optional<QString> &location,
    const std::optional<QString> &department, const std::optional<QString> &streamURL,
    const std::optional<QString> &listener, double lat, double lon,
    const std::optional<QString> &locationString)
{
    // Only these five are required; an absent locationString stays absent in the record.
    if (!channelTitle || !location || !department || !streamURL || !listener)
        return std::nullopt;
    FeedRecord r;
    r.liveFeedName = channelTitle;
    r.liveFeedLocation = location;
    r.liveFeedType = department;
    r.liveFeedUrl = streamURL;
    r.liveFeedListeners = listener;
    // The coordinates arrive as doubles, so they are always present in the result.
    r.liveFeedLattitude = shortestDecimalText(lat);
    r.liveFeedLongitude = shortestDecimalText(lon);
    r.liveFeedCountry = locationString;
    return r;
}

QString FeedRecord::shortestDecimalText(double value)
{
    // The same text the coordinates travel as in directory requests
    // ("33.0" for a whole number), so stored and sent positions agree.
    return coordinateText(value);
}

FeedRecord FeedRecord::fromFeed(const Feed &feed)
{
    FeedRecord record;
    record.liveFeedName = feed.title;
    record.liveFeedLocation = feed.place;
    record.liveFeedType = feed.department;
    record.liveFeedUrl = feed.streamUrl;
    record.liveFeedListeners = feed.listeners;
    // The coordinates are copied as the text the Feed holds, without reformatting.
    record.liveFeedLattitude = feed.latitude;
    record.liveFeedLongitude = feed.longitude;
    record.liveFeedCountry = feed.locationString;
    return record;
}

Feed FeedRecord::toFeed() const
{
    Feed feed;
    // Absent fields and empty text both become empty text here, so fromFeed(toFeed()) has every
    // field present and differs from a record that had absent fields.
    feed.title = liveFeedName.value_or(QString());
    feed.place = liveFeedLocation.value_or(QString());
    feed.department = liveFeedType.value_or(QString());
    feed.streamUrl = liveFeedUrl.value_or(QString());
    feed.listeners = liveFeedListeners.value_or(QString());
    feed.latitude = liveFeedLattitude.value_or(QString());
    feed.longitude = liveFeedLongitude.value_or(QString());
    feed.locationString = liveFeedCountry.value_or(QString());
    return feed;
}
