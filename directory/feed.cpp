#include "directory/feed.h"

#include "directory/browsecountyfeed.h"

Feed Feed::fromDirectory(const browseCountyFeed &record)
{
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
