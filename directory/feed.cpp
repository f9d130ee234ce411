/*
 * Copies a directory record field by field into a Feed, and parses a Feed's text coordinates into
 * a position.
 */
#include "directory/feed.h"

#include "core/geodistance.h"
#include "directory/browsecountyfeed.h"

Feed Feed::fromDirectory(const browseCountyFeed &record)
{
    // The braces follow Feed's field order: id, title, place, department, listeners, streamUrl,
    // latitude, longitude, locationString.
    return Feed{record.feedId,        record.feedTitle,    record.feedLocation,
                record.feedType,      record.feedListeners, record.feedUrl,
                record.feedLatitude,  record.feedLongitude, record.feedBackLocation};
}

QList<Feed> Feed::fromDirectory(const QList<browseCountyFeed> &records)
{
    QList<Feed> feeds;
    feeds.reserve(records.size());
    for (const browseCountyFeed &record : records)
        feeds.append(fromDirectory(record));
    return feeds;
}

std::optional<QGeoCoordinate> Feed::position() const
{
    bool okLatitude = false;
    bool okLongitude = false;
    const double lat = latitude.trimmed().toDouble(&okLatitude);
    const double lon = longitude.trimmed().toDouble(&okLongitude);
    if (!okLatitude || !okLongitude || !GeoDistance::isPosition(lat, lon))
        return std::nullopt;
    return QGeoCoordinate(lat, lon);
}
