#pragma once

#include "platform/tilecache.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Web Mercator geometry of a map panel: which tiles a panel of a given size
// shows for a region (centre and span in degrees) and where each one and any
// coordinate lands on screen. No widgets involved, so it is tested alone.
//
// The region is fitted like a phone map does: the whole span is visible and
// the panel's aspect ratio decides how much more shows on the other axis.
// Tiles come from the whole zoom level nearest to that fit and are scaled
// (between about 0.71x and 1.41x) so the span fits exactly.
class MapViewport
{
public:
    static constexpr int tileSize = 256;
    static constexpr int maxTileZoom = 19; // what the OpenStreetMap tile server offers
    static constexpr double maxLatitude = 85.0511287798066;

    struct PlacedTile
    {
        TileKey key;
        QRectF target; // in panel coordinates
    };

    // Position on the Mercator square scaled to [0, 1]; x grows east, y
    // grows south. Latitudes beyond +-maxLatitude are clamped.
    static double mercatorX(double longitude);
    static double mercatorY(double latitude);
    // The tile that holds the coordinate at `zoom` (the usual slippy-map
    // formula); longitudes wrap, latitudes clamp to the grid.
    static TileKey tileFor(double latitude, double longitude, int zoom);
    // The (fractional) zoom at which the span just fits into `size`.
    static double fittingZoom(double latitude, double latitudeSpan, double longitudeSpan,
                              const QSizeF &size);

    MapViewport() = default;
    MapViewport(double latitude, double longitude, double latitudeSpan, double longitudeSpan,
                const QSizeF &size);

    double zoom() const { return m_zoom; }
    int tileZoom() const { return m_tileZoom; }
    // Panel pixels per tile pixel.
    double scale() const { return m_scale; }
    QSizeF size() const { return m_size; }

    // Every tile that covers part of the panel, row by row from the top
    // left. Empty for an empty panel.
    QList<PlacedTile> visibleTiles() const;
    // The distinct tiles of visibleTiles() (a very low zoom can show one
    // tile twice side by side).
    QList<TileKey> visibleKeys() const;
    // Where a coordinate lands in panel coordinates.
    QPointF pointFor(double latitude, double longitude) const;

private:
    double m_latitude = 0;
    double m_longitude = 0;
    QSizeF m_size;
    double m_zoom = 0;
    int m_tileZoom = 0;
    double m_scale = 1;
};
