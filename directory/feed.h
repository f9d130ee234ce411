#pragma once

#include <QGeoCoordinate>
#include <QList>
#include <QString>

#include <optional>

struct browseCountyFeed;

// One live feed as the app carries it, from the directory's answer to a list
// row, the recents and favourites, and the player screen. The directory's
// records (browseCountyFeed, a Top 100 element) and the stored records
// (Recent, Favourite) are only its forms on the wire and on disk.
struct Feed
{
    QString id;             // feedId; recents and favourites keep none
    QString title;          // feedTitle, liveFeedName
    QString place;          // feedLocation, liveFeedLocation
    QString department;     // feedType, liveFeedType
    QString listeners;      // feedListeners, liveFeedListeners
    QString streamUrl;      // feedUrl, liveFeedUrl
    QString latitude;       // feedLatitude, liveFeedLattitude
    QString longitude;      // feedLongitude, liveFeedLongitude
    QString locationString; // feedBackLocation, liveFeedCountry

    static Feed fromDirectory(const browseCountyFeed &record);
    static QList<Feed> fromDirectory(const QList<browseCountyFeed> &records);

    // Where the feed is: nothing when its coordinates are no numbers, out of
    // range, or 0,0 (the directory's word for a feed whose position is
    // unknown).
    std::optional<QGeoCoordinate> position() const;

    bool operator==(const Feed &) const = default;
};
