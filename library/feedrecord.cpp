#include "library/feedrecord.h"

#include <charconv>
#include <system_error>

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
    if (!channelTitle || !location || !department || !streamURL || !listener)
        return std::nullopt;
    FeedRecord r;
    r.liveFeedName = channelTitle;
    r.liveFeedLocation = location;
    r.liveFeedType = department;
    r.liveFeedUrl = streamURL;
    r.liveFeedListeners = listener;
    r.liveFeedLattitude = shortestDecimalText(lat);
    r.liveFeedLongitude = shortestDecimalText(lon);
    r.liveFeedCountry = locationString;
    return r;
}

QString FeedRecord::shortestDecimalText(double value)
{
    // to_chars without a precision gives the shortest text that round-trips,
    // independent of the locale.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (result.ec != std::errc())
        return QString::number(value, 'g', 17);
    return QString::fromLatin1(buffer.data(), qsizetype(result.ptr - buffer.data()));
}
