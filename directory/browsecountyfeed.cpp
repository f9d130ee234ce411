/*
 * Builds directory feed records from a JSON object, from a list of already extracted strings, or
 * from a whole answer body. Every path fills each of the nine fields and uses that field's default
 * when a value is absent.
 */
#include "directory/browsecountyfeed.h"

#include "directory/recorddecoding.h"

std::optional<browseCountyFeed> browseCountyFeed::decode(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    using RecordDecoding::textOr;
    // Past the object check a record always comes back; this is aggregate initialisation, so the
    // order here must match the struct's member order.
    browseCountyFeed feed{
        textOr(object, QLatin1String("feedId"), defaultFeedId()),
        textOr(object, QLatin1String("feedLatitude"), defaultFeedLatitude()),
        textOr(object, QLatin1String("feedListeners"), defaultFeedListeners()),
        textOr(object, QLatin1String("feedLocation"), defaultFeedLocation()),
        textOr(object, QLatin1String("feedLongitude"), defaultFeedLongitude()),
        textOr(object, QLatin1String("feedTitle"), defaultFeedTitle()),
        textOr(object, QLatin1String("feedType"), defaultFeedType()),
        textOr(object, QLatin1String("feedUrl"), defaultFeedUrl()),
        textOr(object, QLatin1String("feedBackLocation"), defaultFeedBackLocation()),
    };
    return feed;
}

std::optional<browseCountyFeed> browseCountyFeed::fromTexts(std::span<std::optional<QString>> values)
{
    // Index i follows jsonKeys order. A present string is moved out, so the caller's span is left
    // holding moved-from strings, and the span must have at least nine entries.
    auto take = [&values](std::size_t i, QLatin1String fallback) {
        return values[i] ? std::move(*values[i]) : QString(fallback);
    };
    return browseCountyFeed{
        take(0, defaultFeedId()),
        take(1, defaultFeedLatitude()),
        take(2, defaultFeedListeners()),
        take(3, defaultFeedLocation()),
        take(4, defaultFeedLongitude()),
        take(5, defaultFeedTitle()),
        take(6, defaultFeedType()),
        take(7, defaultFeedUrl()),
        take(8, defaultFeedBackLocation()),
    };
}

std::optional<QList<browseCountyFeed>> browseCountyFeed::decodeList(const QByteArray &body)
{
    return RecordDecoding::decodeArray<browseCountyFeed>(body);
}
