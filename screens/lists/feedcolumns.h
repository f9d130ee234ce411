#pragma once

#include "directory/browsecountyfeed.h"
#include "directory/directoryanswers.h"

#include <QList>
#include <QStringList>

// The nine parallel text columns of one feed list, row i at index i of each.
// The title column decides the row count; the others are read with value()
// so a shorter column (a Top 100 answer object without some key) gives empty
// text instead of reading past its end.
struct FeedColumns
{
    QStringList title;          // feedTitle
    QStringList place;          // feedLocation
    QStringList department;     // feedType
    QStringList listeners;      // feedListeners
    QStringList streamUrl;      // feedUrl
    QStringList latitude;       // feedLatitude
    QStringList longitude;      // feedLongitude
    QStringList feedId;         // feedId
    QStringList locationString; // feedBackLocation

    int rowCount() const { return int(title.size()); }

    void append(const browseCountyFeed &feed)
    {
        title.append(feed.feedTitle);
        place.append(feed.feedLocation);
        department.append(feed.feedType);
        listeners.append(feed.feedListeners);
        streamUrl.append(feed.feedUrl);
        latitude.append(feed.feedLatitude);
        longitude.append(feed.feedLongitude);
        feedId.append(feed.feedId);
        locationString.append(feed.feedBackLocation);
    }

    static FeedColumns fromTop100(const Top100Columns &answer)
    {
        FeedColumns columns;
        columns.title = answer.feedTitle;
        columns.place = answer.feedLocation;
        columns.department = answer.feedType;
        columns.listeners = answer.feedListeners;
        columns.streamUrl = answer.feedUrl;
        columns.latitude = answer.feedLatitude;
        columns.longitude = answer.feedLongitude;
        columns.feedId = answer.feedId;
        columns.locationString = answer.feedBackLocation;
        return columns;
    }

    bool operator==(const FeedColumns &) const = default;
};
