/*
 * Stores each feed's position once as a unit vector in add(). nearest() then scans all points with
 * a dot product against the query's vector, drops those below the radius threshold, and partially
 * sorts the rest.
 */
#include "feedlocator.h"

#include <algorithm>
#include <cmath>

namespace {

void toUnit(double latitude, double longitude, double *x, double *y, double *z)
{
    // Each result has length 1, so the dot product of two such vectors is the cosine of the angle
    // between the positions.
    constexpr double rad = M_PI / 180.0;
    const double la = latitude * rad, lo = longitude * rad;
    *x = std::cos(la) * std::cos(lo);
    *y = std::cos(la) * std::sin(lo);
    *z = std::sin(la);
}

} // namespace

bool FeedLocator::isPosition(double latitude, double longitude)
{
    // Both bounds are inclusive, so ±90 and ±180 pass. NaN and infinities fail, as does the exact
    // pair 0,0.
    return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90
        && std::abs(longitude) <= 180 && !(latitude == 0 && longitude == 0);
}

void FeedLocator::add(qint64 id, double latitude, double longitude)
{
    if (!isPosition(latitude, longitude))
        return;
    Point p{0, 0, 0, id};
    toUnit(latitude, longitude, &p.x, &p.y, &p.z);
    m_points.push_back(p);
}

QList<qint64> FeedLocator::nearest(double latitude, double longitude, int limit, double radiusKm) const
{
    double x, y, z;
    toUnit(latitude, longitude, &x, &y, &z);
    // The cosine of the angle the radius spans at the centre: a feed lies
    // within it when its dot product is at least that.
    const double angle = radiusKm / earthRadiusKm;
    // A 100 km radius spans about 0.0157 rad, so the least dot is about 0.99988. A zero radius, or
    // one at least half the Earth's circumference, gives -2, which every dot (never below -1)
    // passes.
    const double least = radiusKm > 0 && angle < M_PI ? std::cos(angle) : -2.0;
    std::vector<std::pair<double, qint64>> scored;
    scored.reserve(m_points.size());
    for (const Point &p : m_points) {
        const double dot = p.x * x + p.y * y + p.z * z;
        if (dot >= least)
            scored.emplace_back(-dot, p.id);
    }
    // A zero or negative limit gives n = 0 and an empty list.
    const auto n = std::min<std::size_t>(std::size_t(std::max(0, limit)), scored.size());
    std::partial_sort(scored.begin(), scored.begin() + qsizetype(n), scored.end());
    QList<qint64> ids;
    ids.reserve(qsizetype(n));
    for (std::size_t i = 0; i < n; ++i)
        ids.append(scored[i].second);
    return ids;
}
