/*
 * Draws a still map panel whose tiles come from a shared cache. viewport() builds a fresh
 * MapViewport from the stored centre, spans and widget size, and both tile requests and painting
 * go through it, so they always agree. refreshTiles() keeps m_requested equal to the tiles now on
 * screen: it cancels keys that left and asks the cache for the rest. It runs after any change of
 * cache, loading switch, region, size or visibility. updateNotice() picks the overlay label's text
 * from the position, the cache state and recent failures, and placeNotice() sizes and places that
 * label. Input events are ignored so they reach the widgets underneath.
 */
#include "widgets/feedmapview.h"

#include "platform/tilecache.h"
#include "widgets/palette.h"

#include <QFont>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QWheelEvent>

#include <cmath>

namespace {

const QColor kBackground(46, 46, 48);
const QColor kGrid(255, 255, 255, 18);
const QColor kPinColour(255, 59, 48);
// Grid spacing in widget pixels, the same at every zoom.
constexpr qreal kGridStep = 32;

} // namespace

FeedMapView::FeedMapView(QWidget *parent)
    : QWidget(parent)
{
    // Focus never lands here, which fits keyPressEvent passing every key on.
    setFocusPolicy(Qt::NoFocus);
    // The rounded clip leaves the corners unpainted, so Qt must not assume this widget covers its
    // whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // A label, not painted text, so screen readers read it too.
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("mapNoticeLabel"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    // Clicks on the notice fall through to the map, which ignores them in turn.
    m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The 12px side padding here is the 2 * 12 that placeNotice() adds to the text width; change
    // both together.
    m_notice->setStyleSheet(QStringLiteral("color: white; background: rgba(0, 0, 0, 150); border-radius: 6px; "
                                           "padding: 8px 12px;"));
    m_notice->hide();
}

void FeedMapView::placeNotice()
{
    // Without a position it is all the map has to say: in the middle.
    // About missing tiles: at the top, clear of the pin.
    constexpr int margin = 8;
    // At least 40 px even in a very narrow panel; for example a width of 300 leaves 300 - 32 =
    // 268.
    const int available = std::max(40, width() - 4 * margin);
    // One line when it fits (a word-wrapped label's own hint is narrower):
    // the text and the style sheet's padding.
    const int w = std::min(available, m_notice->fontMetrics().horizontalAdvance(m_notice->text()) + 2 * 12 + 4);
    // Wrapped height at width w, capped to the panel minus top and bottom margins and never below
    // 1.
    const int h = std::min(std::max(1, height() - 2 * margin), m_notice->heightForWidth(w));
    m_notice->resize(w, h);
    // With a position the notice sits at the top so it does not cover the pin; without one it is
    // centred.
    m_notice->move((width() - w) / 2, m_hasPosition ? margin : (height() - h) / 2);
}

QString FeedMapView::noPositionText()
{
    return tr("No position for this feed");
}

QString FeedMapView::tilesFailedText()
{
    return tr("Map tiles could not be loaded");
}

QString FeedMapView::tilesOffText()
{
    return tr("Map tiles are turned off");
}

QString FeedMapView::noticeText() const
{
    // Empty while the label is hidden, which is also the state before the first updateNotice().
    return m_notice->isHidden() ? QString() : m_notice->text();
}

FeedMapView::~FeedMapView()
{
    // m_cache is null once the cache is destroyed (see setTileCache), so this never calls into a
    // dead cache.
    if (m_cache)
        m_cache->cancel(m_requested);
}

void FeedMapView::setTileCache(TileCache *cache)
{
    // Setting the same cache again would cancel and then request the same keys for nothing.
    if (cache == m_cache)
        return;
    if (m_cache) {
        // The old cache must drop our pending keys and stop signalling us before the new one is
        // wired up.
        m_cache->cancel(m_requested);
        disconnect(m_cache, nullptr, this, nullptr);
    }
    // The keys belonged to the old cache; refreshTiles() below rebuilds the list for the new one.
    m_requested.clear();
    m_cache = cache;
    if (m_cache) {
        connect(m_cache, &TileCache::tileLoaded, this, &FeedMapView::onTileLoaded);
        connect(m_cache, &TileCache::tileFailed, this, &FeedMapView::onTileFailed);
        // The cache is not owned, so its destruction only forgets it and switches the notice to
        // "tiles off".
        connect(m_cache, &QObject::destroyed, this, [this] {
            m_cache = nullptr;
            m_requested.clear();
            updateNotice();
        });
    }
    refreshTiles();
    update();
}

void FeedMapView::setTileLoadingEnabled(bool enabled)
{
    m_tileLoadingEnabled = enabled;
    // Off: refreshTiles() computes an empty wanted list and cancels every pending key. paintEvent
    // does not check this flag, so tiles already cached are still drawn.
    refreshTiles();
}

void FeedMapView::setRegion(double latitude, double longitude, double latitudeSpan, double longitudeSpan)
{
    // A non-finite centre is ignored as a whole: the old region and m_hasPosition stay as they
    // were.
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        return;
    m_latitude = latitude;
    m_longitude = longitude;
    // A non-finite span falls back to defaultSpan rather than rejecting the call.
    m_latitudeSpan = std::isfinite(latitudeSpan) ? latitudeSpan : defaultSpan;
    m_longitudeSpan = std::isfinite(longitudeSpan) ? longitudeSpan : defaultSpan;
    m_hasPosition = true;
    refreshTiles();
    update();
}

void FeedMapView::clearPosition()
{
    // With no position refreshTiles() wants nothing, so every pending request is cancelled and the
    // notice shows noPositionText().
    m_hasPosition = false;
    m_hasPin = false;
    refreshTiles();
    update();
}

void FeedMapView::setPin(double latitude, double longitude)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        return;
    m_hasPin = true;
    m_pinLatitude = latitude;
    m_pinLongitude = longitude;
    update();
}

void FeedMapView::clearPin()
{
    m_hasPin = false;
    update();
}

QPointF FeedMapView::pinPoint() const
{
    // Computed from the last stored pin coordinates even while no pin is shown.
    return viewport().pointFor(m_pinLatitude, m_pinLongitude);
}

void FeedMapView::setCornerRadius(qreal radius)
{
    // Negative radii become 0; paintEvent also caps the radius at half the shorter side.
    m_cornerRadius = std::max<qreal>(0, radius);
    update();
}

MapViewport FeedMapView::viewport() const
{
    // Built anew on each call from the current size, so it cannot go stale after a resize.
    return MapViewport(m_latitude, m_longitude, m_latitudeSpan, m_longitudeSpan, QSizeF(size()));
}

QString FeedMapView::coordinateText() const
{
    return QStringLiteral("%1, %2").arg(m_latitude, 0, 'f', 5).arg(m_longitude, 0, 'f', 5);
}

bool FeedMapView::showsAllTiles() const
{
    if (!m_cache)
        return false;
    // An empty panel has no visible keys, so it never counts as showing all tiles.
    const QList<TileKey> keys = viewport().visibleKeys();
    if (keys.isEmpty())
        return false;
    for (const TileKey &key : keys) {
        if (m_cache->cachedTile(key).isNull())
            return false;
    }
    return true;
}

void FeedMapView::refreshTiles()
{
    // Runs even when there is no cache, so the "tiles off" notice still appears.
    updateNotice();
    if (!m_cache)
        return;
    // Only what is on screen now is asked for; tiles that left the screen
    // before their turn are dropped from the queue.
    QList<TileKey> wanted;
    // Hidden, switched off, positionless or zero-sized panels want nothing, so their pending keys
    // are all cancelled below.
    if (isVisible() && m_tileLoadingEnabled && m_hasPosition && !size().isEmpty())
        wanted = viewport().visibleKeys();
    QList<TileKey> gone;
    for (const TileKey &key : std::as_const(m_requested)) {
        if (!wanted.contains(key))
            gone.append(key);
    }
    // Only keys no longer on screen are cancelled; a key that is still wanted stays in the queue.
    m_cache->cancel(gone);
    m_requested = wanted;
    // The whole wanted list is passed again, including keys requested on an earlier refresh.
    if (!wanted.isEmpty())
        m_cache->request(wanted);
    // A tile that failed a moment ago is not asked for again yet: say so now.
    updateNotice();
}

void FeedMapView::onTileLoaded(const TileKey &key)
{
    // The cache is shared, so signals for other views' keys are ignored here.
    if (m_requested.contains(key)) {
        updateNotice();
        update();
    }
}

void FeedMapView::onTileFailed(const TileKey &key)
{
    // A failure leaves nothing new to draw; only the notice may change.
    if (m_requested.contains(key))
        updateNotice();
}

void FeedMapView::updateNotice()
{
    QString text;
    // No position wins over every tile message; tile messages are checked only for a non-empty
    // panel that lacks some tile.
    if (!m_hasPosition) {
        text = noPositionText();
    } else if (!size().isEmpty() && !showsAllTiles()) {
        // Tiles on their way say nothing; tiles that cannot come say why.
        if (!m_cache || !m_cache->isNetworkEnabled() || !m_tileLoadingEnabled) {
            // Without a cache, with the cache's network off, or with loading off, no missing tile
            // can arrive.
            text = tilesOffText();
        } else {
            const QList<TileKey> keys = viewport().visibleKeys();
            // Only a visible tile that is still absent and failed recently counts; tiles still on
            // their way leave the text empty and the notice hidden.
            const bool failed = std::any_of(keys.cbegin(), keys.cend(), [this](const TileKey &key) {
                return m_cache->cachedTile(key).isNull() && m_cache->failedRecently(key);
            });
            if (failed)
                text = tilesFailedText();
        }
    }
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
    // Placed after setText() because the width is measured from the new text.
    placeNotice();
}

void FeedMapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new size changes which tiles are visible and where the notice goes.
    refreshTiles();
}

void FeedMapView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshTiles();
}

void FeedMapView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Once hidden, isVisible() is false, so refreshTiles() cancels every pending request.
    refreshTiles();
}

// Ignored events go on to the parent widget.
void FeedMapView::mousePressEvent(QMouseEvent *event) { event->ignore(); }
void FeedMapView::mouseMoveEvent(QMouseEvent *event) { event->ignore(); }
void FeedMapView::mouseReleaseEvent(QMouseEvent *event) { event->ignore(); }
void FeedMapView::mouseDoubleClickEvent(QMouseEvent *event) { event->ignore(); }
void FeedMapView::wheelEvent(QWheelEvent *event) { event->ignore(); }
void FeedMapView::keyPressEvent(QKeyEvent *event) { event->ignore(); }

void FeedMapView::drawPin(QPainter &p, const QPointF &tip) const
{
    // A teardrop whose point sits on the coordinate.
    constexpr qreal r = 9;
    constexpr qreal height = 30;
    // The circle's centre is height - r = 21 px above the tip, so with a tip at (100, 100) the
    // centre is (100, 79) and the top of the head is at y 70, 30 px in all. The curves run from
    // the tip to the circle's left and right sides, and the arc, with a negative sweep from 180
    // degrees, goes over the top.
    const QPointF centre(tip.x(), tip.y() - height + r);
    QPainterPath path;
    path.moveTo(tip);
    path.cubicTo(tip.x() - r * 0.3, tip.y() - r * 0.9, centre.x() - r, centre.y() + r * 0.9, centre.x() - r, centre.y());
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 180, -180);
    path.cubicTo(centre.x() + r, centre.y() + r * 0.9, tip.x() + r * 0.3, tip.y() - r * 0.9, tip.x(), tip.y());
    path.closeSubpath();

    // Saved and restored so the pin's pen and brush do not leak into the text drawn after it.
    p.save();
    p.setPen(QPen(QColor(0, 0, 0, 110), 1));
    p.setBrush(kPinColour);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // White dot of radius about 3.4 px (0.38 * 9) in the head.
    p.drawEllipse(centre, r * 0.38, r * 0.38);
    p.restore();
}

void FeedMapView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    QPainterPath frame;
    // Capped at half the shorter side so the rounded rectangle stays well formed.
    const qreal radius = std::min({m_cornerRadius, width() / 2.0, height() / 2.0});
    frame.addRoundedRect(QRectF(rect()), radius, radius);
    // Everything painted after this, tiles and text included, stays inside the rounded frame.
    p.setClipPath(frame);
    p.fillRect(rect(), kBackground);

    const MapViewport vp = viewport();
    const QPointF centre = vp.pointFor(m_latitude, m_longitude);
    // A faint grid anchored at the centre, so the empty map still reads as one.
    p.setPen(QPen(kGrid, 1));
    // The centre is always the widget's middle, so with a width of 300, 150 mod 32 = 22 and
    // vertical lines fall at 22, 54, … 150, one of them through the centre.
    const qreal ox = std::fmod(centre.x(), kGridStep);
    const qreal oy = std::fmod(centre.y(), kGridStep);
    // The 0.5 offset puts 1 px lines on pixel centres so they stay crisp.
    for (qreal x = ox; x < width(); x += kGridStep)
        p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, height()));
    for (qreal y = oy; y < height(); y += kGridStep)
        p.drawLine(QPointF(0, y + 0.5), QPointF(width(), y + 0.5));

    int drawn = 0;
    int missing = 0;
    // The loading switch is not checked here: cached tiles are drawn even while loading is off.
    if (m_cache && m_hasPosition) {
        // Antialiasing is off for tiles so their edges are not blended with the background.
        p.setRenderHint(QPainter::Antialiasing, false);
        for (const MapViewport::PlacedTile &t : vp.visibleTiles()) {
            const QImage image = m_cache->cachedTile(t.key);
            if (image.isNull()) {
                ++missing;
                continue;
            }
            // Whole-pixel edges so neighbouring scaled tiles leave no seams.
            const QPoint topLeft(qRound(t.target.left()), qRound(t.target.top()));
            const QPoint bottomRight(qRound(t.target.right()), qRound(t.target.bottom()));
            // QRect(topLeft, bottomRight) includes both corners, hence the minus one. A target
            // from 10.4 to 266.4 becomes pixels 10 to 265, and the next tile starts at 266 with no
            // gap and no overlap.
            p.drawImage(QRect(topLeft, bottomRight - QPoint(1, 1)), image);
            ++drawn;
        }
        // Back on for the pin and the text.
        p.setRenderHint(QPainter::Antialiasing, true);
    }

    if (m_hasPin)
        drawPin(p, vp.pointFor(m_pinLatitude, m_pinLongitude));

    QFont small = font();
    // 80 % of the widget font but never below 7 pt; for example 10 pt gives 8 pt, and 8 pt gives 7
    // pt instead of 6.4.
    small.setPointSizeF(std::max<qreal>(7, small.pointSizeF() * 0.8));
    p.setFont(small);
    const QFontMetricsF fm(small);
    // Coordinates are shown whenever the map is not fully tiled, in the bottom-left corner 6 px
    // in.
    if (m_hasPosition && (drawn == 0 || missing > 0)) {
        const QRectF box = QRectF(rect()).adjusted(6, 6, -6, -6);
        p.setPen(Palette::lightStatusText);
        p.drawText(box, Qt::AlignLeft | Qt::AlignBottom, coordinateText());
    }
    // Attribution only while at least one tile is painted, in a box 8 by 2 px larger than the
    // text, pinned to the bottom-right pixel.
    if (drawn > 0 && m_cache && !m_cache->attribution().isEmpty()) {
        const QString credit = m_cache->attribution();
        QRectF box(QPointF(0, 0), fm.size(Qt::TextSingleLine, credit) + QSizeF(8, 2));
        box.moveBottomRight(QPointF(width() - 1, height() - 1));
        p.fillRect(box, QColor(255, 255, 255, 190));
        p.setPen(QColor(40, 40, 40));
        p.drawText(box, Qt::AlignCenter, credit);
    }
}
