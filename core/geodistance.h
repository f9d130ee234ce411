#pragma once

#include <QString>

// Distances between places on the Earth, taken as a sphere of its mean
// radius, and what counts as a place at all.
namespace GeoDistance {

inline constexpr double earthRadiusKm = 6371.0088;

// The great-circle distance in kilometres (haversine: exact for small
// distances too, and across the date line and the poles).
double kilometres(double latitude1, double longitude1, double latitude2, double longitude2);

// Whether a coordinate is a position: finite, within -90..90 / -180..180,
// and not 0,0, which directories give a feed whose position is unknown (a
// call feed whose uploader gave none) and where no feed broadcasts from.
bool isPosition(double latitude, double longitude);

// How far a feed is, for a list row: "850 m away", "8.4 km away",
// "123 km away".
QString awayText(double kilometres);

} // namespace GeoDistance
