#pragma once

#include "widgets/mapviewport.h"

#include <QList>
#include <QPointF>
#include <QWidget>

class QLabel;
class TileCache;

// The map panel of the player screen: a still map of a small region around
// a feed's position with one pin, which the user cannot pan or zoom. Tiles
// come from an injected TileCache and are asked for only while the panel is
// visible; without tiles (offline, no cache, loading off) it draws a dark
// grid, the pin and the coordinates, and says why the tiles are missing. A
// feed without a position gets no pin and no tiles, only the words
// "No position for this feed".
class FeedMapView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius)
    Q_PROPERTY(bool tileLoadingEnabled READ isTileLoadingEnabled WRITE setTileLoadingEnabled)

public:
    static constexpr double defaultSpan = 0.005;

    explicit FeedMapView(QWidget *parent = nullptr);
    ~FeedMapView() override;

    // Not owned; may be null (no tiles). Usually one cache for the app.
    void setTileCache(TileCache *cache);
    TileCache *tileCache() const { return m_cache; }
    bool isTileLoadingEnabled() const { return m_tileLoadingEnabled; }
    // Off: no tile is requested; tiles already cached are still drawn.
    void setTileLoadingEnabled(bool enabled);

    void setRegion(double latitude, double longitude, double latitudeSpan = defaultSpan,
                   double longitudeSpan = defaultSpan);
    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    double latitudeSpan() const { return m_latitudeSpan; }
    double longitudeSpan() const { return m_longitudeSpan; }

    // No position to show: no pin, no tiles, and the notice says so. The
    // next setRegion() shows a place again.
    void clearPosition();
    bool hasPosition() const { return m_hasPosition; }

    // What the map says over itself: why there is no pin or no tiles, or
    // nothing.
    QString noticeText() const;
    static QString noPositionText();
    static QString tilesFailedText();
    static QString tilesOffText();

    // The one pin of the panel (no title).
    void setPin(double latitude, double longitude);
    void clearPin();
    bool hasPin() const { return m_hasPin; }
    // Where the pin's tip points, in widget coordinates.
    QPointF pinPoint() const;

    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

    MapViewport viewport() const;
    // True when every tile on screen is drawn from the cache.
    bool showsAllTiles() const;
    // "33.00620, -96.55028"
    QString coordinateText() const;

    QSize sizeHint() const override { return {320, 240}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // A still map: presses, wheel and keys go to whoever is underneath.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refreshTiles();
    void onTileLoaded(const TileKey &key);
    void onTileFailed(const TileKey &key);
    // Shows, changes or hides the notice for the state of the map now.
    void updateNotice();
    void placeNotice();
    void drawPin(QPainter &p, const QPointF &tip) const;

    TileCache *m_cache = nullptr;
    bool m_tileLoadingEnabled = true;
    double m_latitude = 0;
    double m_longitude = 0;
    double m_latitudeSpan = defaultSpan;
    double m_longitudeSpan = defaultSpan;
    bool m_hasPosition = true;
    bool m_hasPin = false;
    QLabel *m_notice = nullptr;
    double m_pinLatitude = 0;
    double m_pinLongitude = 0;
    qreal m_cornerRadius = 0;
    QList<TileKey> m_requested;
};
