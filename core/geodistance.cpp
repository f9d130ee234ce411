/*
 * Computes great-circle distances with the haversine formula, tells real coordinates apart from
 * the unknown 0,0, and words a distance for a list row with less precision as it grows.
 */
#include "core/geodistance.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace GeoDistance {

double kilometres(double latitude1, double longitude1, double latitude2, double longitude2)
{
    constexpr double rad = M_PI / 180.0;
    const double dLat = std::sin((latitude2 - latitude1) * rad / 2);
    const double dLong = std::sin((longitude2 - longitude1) * rad / 2);
    const double a = dLat * dLat + std::cos(latitude1 * rad) * std::cos(latitude2 * rad) * dLong * dLong;
    // Rounding can push sqrt(a) just above 1 for nearly antipodal points; the clamp keeps asin
    // inside its domain.
    return 2 * earthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

bool isPosition(double latitude, double longitude)
{
    return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90
        && std::abs(longitude) <= 180 && !(latitude == 0 && longitude == 0);
}

QString awayText(double km)
{
    if (!std::isfinite(km) || km < 0)
        return {};
    if (km < 1) {
        // Whole tens of metres.
        const int metres = int(std::lround(km * 100)) * 10;
        if (metres < 1000)
            return QCoreApplication::translate("GeoDistance", "%1 m away").arg(metres);
    }
    // Below 9.95, one decimal never rounds up to "10.0". From 9.95 on, whole kilometres give "10
    // km".
    if (km < 9.95)
        return QCoreApplication::translate("GeoDistance", "%1 km away").arg(km, 0, 'f', 1);
    return QCoreApplication::translate("GeoDistance", "%1 km away").arg(std::lround(km));
}

} // namespace GeoDistance
