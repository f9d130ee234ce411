/*
 * Turns typed coordinates into a QGeoCoordinate and back. parse strips an optional geo: scheme and
 * its parameters, matches two decimal numbers with one regular expression and range-checks them.
 */
#include "core/placetext.h"

#include <QRegularExpression>

#include <cmath>

namespace PlaceText {

std::optional<QGeoCoordinate> parse(const QString &text)
{
    QString body = text.trimmed();
    if (body.startsWith(QLatin1String("geo:"), Qt::CaseInsensitive)) {
        body = body.mid(4);
        // "geo:32.7767,-96.797;u=35" becomes "32.7767,-96.797".
        const qsizetype parameters = body.indexOf(QLatin1Char(';'));
        if (parameters >= 0)
            body.truncate(parameters);
    }
    // The separator is a comma with optional spaces, or bare whitespace; exponents and a bare
    // trailing point such as "32." do not match.
    static const QRegularExpression pair(QStringLiteral(R"(^\s*([-+]?\d+(?:\.\d+)?)\s*(?:,\s*|\s+)([-+]?\d+(?:\.\d+)?)\s*$)"));
    const QRegularExpressionMatch m = pair.match(body);
    if (!m.hasMatch())
        return std::nullopt;
    bool okLat = false;
    bool okLong = false;
    const double latitude = m.captured(1).toDouble(&okLat);
    const double longitude = m.captured(2).toDouble(&okLong);
    // The bounds are inclusive: 90 and -180 pass, 90.1 is refused.
    if (!okLat || !okLong || !std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90
        || std::abs(longitude) > 180)
        return std::nullopt;
    return QGeoCoordinate(latitude, longitude);
}

QString format(const QGeoCoordinate &place)
{
    // Up to ten significant digits in 'g' form, so -96.797 prints as -96.797 without trailing
    // zeros.
    return QStringLiteral("%1, %2").arg(place.latitude(), 0, 'g', 10).arg(place.longitude(), 0, 'g', 10);
}

} // namespace PlaceText
