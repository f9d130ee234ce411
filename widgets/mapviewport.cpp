/*
 * Converts latitude and longitude into Web Mercator world coordinates between 0 and 1. The
 * constructor picks a fractional zoom that fits the spans into the panel, rounds it to the nearest
 * tile zoom and keeps the remainder as m_scale, so tiles of that zoom are stretched or shrunk to
 * fit. pointFor() and visibleTiles() both measure from the centre in tile-zoom pixels times
 * m_scale, so the pin and the tiles line up. visibleKeys() removes duplicate keys for requests.
 */
#include "widgets/mapviewport.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <cmath>
#include <numbers>

double MapViewport::mercatorX(double longitude)
{
    // -180 maps to 0, 0 to 0.5 and 180 to 1; no wrapping happens here.
    return (longitude + 180.0) / 360.0;
}

double MapViewport::mercatorY(double latitude)
{
    // Clamping keeps tan() finite near the poles; the equator maps to 0.5, and north gives smaller
    // values.
    const double lat = std::clamp(latitude, -maxLatitude, maxLatitude) * std::numbers::pi / 180.0;
    return (1.0 - std::asinh(std::tan(lat)) / std::numbers::pi) / 2.0;
}

TileKey MapViewport::tileFor(double latitude, double longitude, int zoom)
{
    zoom = std::clamp(zoom, 0, 30);
    // n tiles per side, for example 8 at zoom 3.
    const qint64 n = qint64(1) << zoom;
    double mx = mercatorX(longitude);
    // For example 190 east gives 370 / 360 = 1.0278, which wraps to 0.0278.
    mx -= std::floor(mx); // wrap to [0, 1)
    // Without this, 180 (or 540) would wrap to 0 and land in column 0; just under 1 puts it in
    // column n - 1. -180 stays on the west edge.
    if (longitude >= 180.0 && std::fmod(longitude, 360.0) == 180.0)
        mx = 1.0 - 1e-12; // 180 east is the east edge, not the west one
    const double my = mercatorY(latitude);
    TileKey key;
    key.z = zoom;
    key.x = int(std::clamp<qint64>(qint64(std::floor(mx * double(n))), 0, n - 1));
    // The clamp keeps a latitude on the clamped edge (my = 1) in the last row.
    key.y = int(std::clamp<qint64>(qint64(std::floor(my * double(n))), 0, n - 1));
    return key;
}

double MapViewport::fittingZoom(double latitude, double latitudeSpan, double longitudeSpan,
                                const QSizeF &size)
{
    if (size.isEmpty())
        return 0;
    // Near the poles Mercator stretches, so the same latitude span takes more world height.
    const double dx = std::abs(longitudeSpan) / 360.0;
    const double dy = std::abs(mercatorY(latitude - std::abs(latitudeSpan) / 2.0)
                               - mercatorY(latitude + std::abs(latitudeSpan) / 2.0));
    double fit = std::numeric_limits<double>::infinity();
    // fit is how many times the zoom-0 world must be enlarged for the span to fill the panel; log2
    // turns it into a zoom, so a fit of 1024 gives 10.
    if (dx > 0)
        fit = std::min(fit, size.width() / (tileSize * dx));
    if (dy > 0)
        fit = std::min(fit, size.height() / (tileSize * dy));
    // Zero spans leave fit infinite, so the map uses the highest tile zoom.
    if (!std::isfinite(fit))
        return maxTileZoom;
    return std::clamp(std::log2(fit), 0.0, double(maxTileZoom));
}

MapViewport::MapViewport(double latitude, double longitude, double latitudeSpan, double longitudeSpan,
                         const QSizeF &size)
    : m_latitude(std::clamp(latitude, -maxLatitude, maxLatitude))
    , m_longitude(longitude)
    , m_size(size)
{
    m_zoom = fittingZoom(m_latitude, latitudeSpan, longitudeSpan, size);
    // A zoom of 15.4 gives tile zoom 15 with scale 2^0.4 ≈ 1.32; 15.6 gives 16 with scale 2^-0.4 ≈
    // 0.76.
    m_tileZoom = std::clamp(int(std::lround(m_zoom)), 0, maxTileZoom);
    m_scale = std::exp2(m_zoom - m_tileZoom);
}

QPointF MapViewport::pointFor(double latitude, double longitude) const
{
    const double world = tileSize * std::exp2(m_tileZoom);
    const double cx = mercatorX(m_longitude) * world;
    const double cy = mercatorY(m_latitude) * world;
    // The viewport's own centre maps to the middle of the panel.
    return {m_size.width() / 2.0 + (mercatorX(longitude) * world - cx) * m_scale,
            m_size.height() / 2.0 + (mercatorY(latitude) * world - cy) * m_scale};
}

QList<MapViewport::PlacedTile> MapViewport::visibleTiles() const
{
    QList<PlacedTile> tiles;
    if (m_size.isEmpty())
        return tiles;
    const qint64 n = qint64(1) << m_tileZoom;
    const double world = double(tileSize) * double(n);
    const double cx = mercatorX(m_longitude) * world;
    const double cy = mercatorY(m_latitude) * world;
    // Half the panel measured in tile-zoom pixels.
    const double halfW = m_size.width() / 2.0 / m_scale;
    const double halfH = m_size.height() / 2.0 / m_scale;
    // A tile merely touching the panel's edge is not visible.
    constexpr double edge = 1e-6;
    // Columns are not clamped: they may run below 0 or past n - 1 and are wrapped into range
    // below.
    const auto firstX = qint64(std::floor((cx - halfW + edge) / tileSize));
    const auto lastX = qint64(std::floor((cx + halfW - edge) / tileSize));
    // Rows are clamped to 0 … n - 1; the map does not wrap vertically.
    const qint64 firstY = std::max<qint64>(0, qint64(std::floor((cy - halfH + edge) / tileSize)));
    const qint64 lastY = std::min<qint64>(n - 1, qint64(std::floor((cy + halfH - edge) / tileSize)));
    const double side = tileSize * m_scale;
    for (qint64 ty = firstY; ty <= lastY; ++ty) {
        for (qint64 tx = firstX; tx <= lastX; ++tx) {
            PlacedTile t;
            t.key.z = m_tileZoom;
            // Wraps a column into 0 … n - 1, so -1 becomes n - 1; the target below keeps the
            // unwrapped column so positions stay continuous.
            t.key.x = int(((tx % n) + n) % n);
            t.key.y = int(ty);
            t.target = QRectF(m_size.width() / 2.0 + (double(tx) * tileSize - cx) * m_scale,
                              m_size.height() / 2.0 + (double(ty) * tileSize - cy) * m_scale, side, side);
            tiles.append(t);
        }
    }
    return tiles;
}

QList<TileKey> MapViewport::visibleKeys() const
{
    QList<TileKey> keys;
    QSet<TileKey> seen;
    // A wide panel at low zoom can show the same tile twice; each key is kept once, in first-seen
    // order.
    for (const PlacedTile &t : visibleTiles()) {
        if (!seen.contains(t.key)) {
            seen.insert(t.key);
            keys.append(t.key);
        }
    }
    return keys;
}
