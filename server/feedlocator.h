#pragma once

#include <QList>
#include <vector>

// Finds the feeds nearest to a position. Each feed is kept as a point on the
// unit sphere, where the nearest great-circle distance is the largest dot
// product: no trigonometry per feed and per request.
class FeedLocator
{
public:
    void clear() { m_points.clear(); }
    void add(qint64 id, double latitude, double longitude);
    // Ids of at most `limit` feeds, nearest first (ties by id).
    QList<qint64> nearest(double latitude, double longitude, int limit) const;
    bool isEmpty() const { return m_points.empty(); }

private:
    struct Point
    {
        double x, y, z;
        qint64 id;
    };
    std::vector<Point> m_points;
};
