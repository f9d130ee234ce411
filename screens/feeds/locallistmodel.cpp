/*
 * Adds a per-row distance to the feed list: appendNear stores kilometres from the origin that was
 * asked for in a hash keyed by feed, and data answers DistanceRole from that hash through
 * distanceKm, leaving every other role to the base model.
 */
#include "screens/feeds/locallistmodel.h"

#include "core/geodistance.h"

LocalListModel::LocalListModel(QObject *parent)
    : FeedListModel(1, parent)
{}

// Id and stream URL together, so two feeds that share an id but not a URL keep separate distances.
QString LocalListModel::keyOf(const Feed &feed)
{
    return feed.id + QLatin1Char('\n') + feed.streamUrl;
}

void LocalListModel::appendNear(const QList<Feed> &feeds, const std::optional<QGeoCoordinate> &origin)
{
    if (allFeeds().isEmpty())
        m_km.clear();
    for (const Feed &feed : feeds) {
        const std::optional<QGeoCoordinate> position = feed.position();
        if (origin && position) {
            m_km.insert(keyOf(feed), GeoDistance::kilometres(origin->latitude(), origin->longitude(),
                                                            position->latitude(), position->longitude()));
        } else {
            // Removed rather than left, so a distance worked out from an earlier origin is not
            // shown for this feed.
            m_km.remove(keyOf(feed));
        }
    }
    appendFeeds(feeds);
}

std::optional<double> LocalListModel::distanceKm(int row) const
{
    const std::optional<Feed> feed = feedAt(row);
    if (!feed)
        return std::nullopt;
    const auto found = m_km.constFind(keyOf(*feed));
    if (found == m_km.constEnd())
        return std::nullopt;
    return *found;
}

QVariant LocalListModel::data(const QModelIndex &index, int role) const
{
    if (role != DistanceRole)
        return FeedListModel::data(index, role);
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const std::optional<double> km = distanceKm(index.row());
    return km ? GeoDistance::awayText(*km) : QString();
}
