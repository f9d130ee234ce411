#pragma once

#include "screens/lists/feedlistmodel.h"

#include <QGeoCoordinate>
#include <QHash>

#include <optional>

// The Local list: the feeds near a position, each row also saying how far
// its feed is from the position it was asked for.
class LocalListModel final : public FeedListModel
{
    Q_OBJECT
public:
    // "34 km away"; empty when the feed or the position asked for has no
    // position.
    static constexpr int DistanceRole = LevelRole + 1;

    explicit LocalListModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Adds the feeds of an answer about the feeds near `origin`; nothing for
    // a position that is not the user's own (the fallback before one
    // arrives), whose distances would mislead.
    void appendNear(const QList<Feed> &feeds, const std::optional<QGeoCoordinate> &origin);
    // Kilometres from the position asked for to the feed of row `row`.
    std::optional<double> distanceKm(int row) const;

private:
    static QString keyOf(const Feed &feed);

    QHash<QString, double> m_km;
};
