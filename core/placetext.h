#pragma once

#include <QGeoCoordinate>
#include <QString>

#include <optional>

// A place the user types: "32.7767, -96.797", "32.7767 -96.797" or a geo:
// URI ("geo:32.7767,-96.797", with or without ";u=..." after it). Degrees,
// latitude first; anything outside -90..90 / -180..180 is refused.
namespace PlaceText {

std::optional<QGeoCoordinate> parse(const QString &text);
// "32.7767, -96.797": what parse() reads back, as stored and shown.
QString format(const QGeoCoordinate &place);

} // namespace PlaceText
