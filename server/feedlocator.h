#pragma once

#include <QList>
#include <vector>

// Finds the feeds nearest to a position. Each feed is kept as a point on the
// unit sphere, where the nearest great-circle distance is the largest dot
// product, and a radius is a least dot product: no trigonometry per feed and
// per request.
class FeedLocator
{
public:
    // The mean radius of the Earth, which distances are measured on.
    static constexpr double earthRadiusKm = 6371.0088;

    // Whether a coordinate is a position at all: finite, within range and
    // not 0,0, which feeds without a known position carry (a call feed whose
    // uploader gave none) and which no feed really broadcasts from.
    static bool isPosition(double latitude, double longitude);

    void clear() { m_points.clear(); }
    // A feed without a position is never found.
    void add(qint64 id, double latitude, double longitude);
    // Ids of at most `limit` feeds within `radiusKm` great-circle kilometres
    // (0: at any distance), nearest first (ties by id).
    QList<qint64> nearest(double latitude, double longitude, int limit, double radiusKm = 0) const;
    bool isEmpty() const { return m_points.empty(); }

private:
    struct Point
    {
        double x, y, z;
        qint64 id;
    };
    std::vector<Point> m_points;
};
