/*
 * Checks the feed map panel and the tile machinery behind it. This covers the viewport's
 * slippy-map tile math and how it fits a region into a panel, and the tile cache's URL building,
 * disk layout, revalidation and failure handling. It also covers what the widget draws, which
 * notices it shows and how it treats pointer input. Tests that need a network use a local
 * TestHttpServer that answers with generated PNG tiles, and a TempDataDir so the cache's default
 * directory lies under that test's data directory. The usual path is: build a TileCache from a
 * loopback template, hand it to a FeedMapView, set region and pin, show the view, then inspect the
 * server's request log, the cache counters, the files on disk and the grabbed pixels.
 */
#include "platform/tilecache.h"
#include "support/testsupport.h"
#include "widgets/feedmapview.h"
#include "widgets/mapviewport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Feed default coordinate shared by most tests; at zoom 16 it falls in tile (15191, 26396), per
// the data table below.
constexpr double kLat = 33.006198;
constexpr double kLon = -96.550277;

// Encodes a 256x256 image filled with one colour as PNG bytes, used as the server's tile body so
// grabbed map pixels can be matched against that colour.
QByteArray pngTile(const QColor &colour)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString tileTemplate(const TestHttpServer &server)
{
    return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(server.port());
}

// Turns keys into the request paths the template above yields, e.g. {16, 15191, 26396} becomes
// "/16/15191/26396.png", so the server's recorded paths can be compared as a set.
QSet<QByteArray> pathsOf(const QList<TileKey> &keys)
{
    QSet<QByteArray> paths;
    for (const TileKey &k : keys)
        paths.insert(QStringLiteral("/%1/%2/%3.png").arg(k.z).arg(k.x).arg(k.y).toUtf8());
    return paths;
}

// True when each of red, green and blue differs by at most tolerance; alpha is not compared.
bool closeTo(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Stands behind the map and counts what the map lets through.
class Backdrop : public QWidget
{
public:
    // Counted by mapIgnoresPointerInput: a click on the child map is expected to arrive here.
    int presses = 0;
    int wheels = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void wheelEvent(QWheelEvent *) override { ++wheels; }
};

} // namespace

class TestFeedMapView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Expected keys follow Web Mercator tiles: x = floor((lon + 180) / 360 * 2^z), y from the
    // Mercator projection of lat. Rows also pin the edge rules: latitudes past the projection
    // limit clamp to row 0 or 2^z - 1, longitude 180 lands in the last column, and longitudes
    // outside ±180 wrap (190 acts as -170, column 0 at zoom 2; -200 acts as 160, column 3).
    void tileForCoordinate_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("world") << 0.0 << 0.0 << 0 << 0 << 0;
        // At zoom 1 the origin lies on the corner of four tiles; the row expects the south-east
        // one, (1, 1).
        QTest::newRow("null island z1") << 0.0 << 0.0 << 1 << 1 << 1;
        QTest::newRow("london z10") << 51.5074 << -0.1278 << 10 << 511 << 340;
        QTest::newRow("new york z12") << 40.7128 << -74.0060 << 12 << 1205 << 1540;
        // x = floor(83.449723 / 360 * 65536) = floor(15191.4) = 15191.
        QTest::newRow("feed default z16") << kLat << kLon << 16 << 15191 << 26396;
        QTest::newRow("sydney z15") << -33.8688 << 151.2093 << 15 << 30147 << 19663;
        QTest::newRow("tokyo z18") << 35.6762 << 139.6503 << 18 << 232762 << 103231;
        QTest::newRow("helsinki z19") << 60.1699 << 24.9384 << 19 << 298463 << 151756;
        QTest::newRow("south-east corner") << -85.05 << 179.99 << 3 << 7 << 7;
        QTest::newRow("north-west corner") << 85.0 << -179.99 << 5 << 0 << 0;
        // 89.9 lies beyond the Mercator limit, so y clamps to row 0; x = floor(190 / 360 * 16) =
        // floor(8.44) = 8.
        QTest::newRow("beyond north pole clamps") << 89.9 << 10.0 << 4 << 8 << 0;
        // -90 has no finite Mercator y; it must clamp to the last row, 2^4 - 1 = 15.
        QTest::newRow("beyond south pole clamps") << -90.0 << 10.0 << 4 << 8 << 15;
        // Longitude 180 would compute column 2^2 = 4, one past the grid, and must clamp to 3;
        // latitude 0 gives row 2 of 4.
        QTest::newRow("east edge") << 0.0 << 180.0 << 2 << 3 << 2;
        QTest::newRow("west edge") << 0.0 << -180.0 << 2 << 0 << 2;
        QTest::newRow("longitude wraps") << 0.0 << 190.0 << 2 << 0 << 2;
        QTest::newRow("longitude wraps west") << 0.0 << -200.0 << 2 << 3 << 2;
    }

    // Besides matching the table, each key, including the clamped ones, must report itself valid.
    void tileForCoordinate()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, zoom);
        QFETCH(int, x);
        QFETCH(int, y);
        const TileKey key = MapViewport::tileFor(lat, lon, zoom);
        QCOMPARE(key.z, zoom);
        QCOMPARE(key.x, x);
        QCOMPARE(key.y, y);
        QVERIFY(key.isValid());
    }

    void regionFitsPanel_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QSize>("size");
        QTest::newRow("feed default, wide") << kLat << kLon << QSize(360, 240);
        QTest::newRow("feed default, tall") << kLat << kLon << QSize(200, 400);
        QTest::newRow("equator, square") << 0.0 << 0.0 << QSize(256, 256);
        QTest::newRow("far north") << 70.0 << 25.0 << QSize(300, 300);
        QTest::newRow("southern, small") << -33.8688 << 151.2093 << QSize(120, 90);
    }

    void regionFitsPanel()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QSize, size);
        // The same span in degrees is used for the latitude and the longitude extent.
        const double span = FeedMapView::defaultSpan;
        const MapViewport vp(lat, lon, span, span, QSizeF(size));
        QVERIFY(vp.tileZoom() >= 0 && vp.tileZoom() <= MapViewport::maxTileZoom);
        QVERIFY(vp.scale() > 0.70 && vp.scale() < 1.42);

        // The region's centre maps to the panel's exact centre, within 1e-6 pixels.
        const QPointF centre = vp.pointFor(lat, lon);
        QVERIFY(std::abs(centre.x() - size.width() / 2.0) < 1e-6);
        QVERIFY(std::abs(centre.y() - size.height() / 2.0) < 1e-6);
        // The whole span is on screen and touches the panel on one axis.
        const QPointF nw = vp.pointFor(lat + span / 2, lon - span / 2);
        const QPointF se = vp.pointFor(lat - span / 2, lon + span / 2);
        QVERIFY(nw.x() >= -0.5 && nw.y() >= -0.5);
        QVERIFY(se.x() <= size.width() + 0.5 && se.y() <= size.height() + 0.5);
        // Fitting keeps the aspect: the span fills one axis to within half a pixel and fits inside
        // the other.
        const bool fillsWidth = std::abs((se.x() - nw.x()) - size.width()) < 0.5;
        const bool fillsHeight = std::abs((se.y() - nw.y()) - size.height()) < 0.5;
        QVERIFY(fillsWidth || fillsHeight);

        // The tiles cover the panel, none lies outside, none is listed twice.
        const QList<MapViewport::PlacedTile> tiles = vp.visibleTiles();
        QVERIFY(!tiles.isEmpty());
        const QRectF panel(QPointF(0, 0), QSizeF(size));
        for (const auto &t : tiles) {
            QCOMPARE(t.key.z, vp.tileZoom());
            QVERIFY(t.key.isValid());
            QVERIFY(t.target.intersects(panel));
        }
        // Probing the four corners (0.1 px in) and the centre catches gaps at the panel edges that
        // the per-tile intersection check above would miss.
        for (const QPointF &probe : {QPointF(0.1, 0.1), QPointF(size.width() - 0.1, 0.1),
                                     QPointF(0.1, size.height() - 0.1),
                                     QPointF(size.width() - 0.1, size.height() - 0.1), centre}) {
            bool covered = false;
            for (const auto &t : tiles)
                covered = covered || t.target.contains(probe);
            QVERIFY2(covered, qPrintable(QStringLiteral("%1,%2").arg(probe.x()).arg(probe.y())));
        }
        // visibleKeys must have one entry per placed tile and include the tile under the centre at
        // the chosen zoom.
        QCOMPARE(vp.visibleKeys().size(), tiles.size());
        QVERIFY(vp.visibleKeys().contains(MapViewport::tileFor(lat, lon, vp.tileZoom())));
    }

    void emptyPanelShowsNoTiles()
    {
        // A zero-size panel must produce an empty tile list.
        const MapViewport vp(kLat, kLon, 0.005, 0.005, QSizeF(0, 0));
        QVERIFY(vp.visibleTiles().isEmpty());
    }

    void tileUrlFromTemplate_data()
    {
        QTest::addColumn<QString>("tmpl");
        QTest::addColumn<QString>("expected");
        const TileKey key{16, 15191, 26396};
        Q_UNUSED(key);
        QTest::newRow("osm") << QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png")
                             << QStringLiteral("https://tile.openstreetmap.org/16/15191/26396.png");
        QTest::newRow("loopback http") << QStringLiteral("http://127.0.0.1:8080/t/{z}/{x}/{y}")
                                       << QStringLiteral("http://127.0.0.1:8080/t/16/15191/26396");
        QTest::newRow("plain http elsewhere refused") << QStringLiteral("http://tiles.example.org/{z}/{x}/{y}.png")
                                                      << QString();
        QTest::newRow("other scheme refused") << QStringLiteral("file:///tmp/{z}/{x}/{y}.png") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("not a url") << QStringLiteral("{z}/{x}/{y}") << QString();
    }

    void tileUrlFromTemplate()
    {
        QFETCH(QString, tmpl);
        QFETCH(QString, expected);
        QCOMPARE(TileCache::tileUrl(tmpl, TileKey{16, 15191, 26396}).toString(), expected);
        // Keys outside the grid never make a URL.
        QVERIFY(TileCache::tileUrl(tmpl, TileKey{2, 4, 0}).isEmpty());
        QVERIFY(TileCache::tileUrl(tmpl, TileKey{2, 0, -1}).isEmpty());
    }

    void cacheDirectoryFollowsDataDir()
    {
        // While data is alive the default tile directory must be its cache/tiles. The second
        // constructor argument sets the directory instead, and files sit at z/x/y.tile beneath it.
        TempDataDir data;
        QCOMPARE(QDir::cleanPath(TileCache::defaultDirectory()),
                 QDir::cleanPath(data.filePath(QStringLiteral("cache/tiles"))));
        TileCache cache(QString(), data.path());
        QCOMPARE(QDir::cleanPath(cache.filePath(TileKey{3, 2, 1})),
                 QDir::cleanPath(data.filePath(QStringLiteral("3/2/1.tile"))));
    }

    // Loading switched off, no template, or no cache at all: the panel still
    // draws its pin on the neutral map and nothing reaches the network.
    void withoutTilesDrawsPinAndMakesNoRequest_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("loading off") << QStringLiteral("off");
        QTest::newRow("empty template") << QStringLiteral("empty");
        QTest::newRow("no cache") << QStringLiteral("none");
    }

    void withoutTilesDrawsPinAndMakesNoRequest()
    {
        QFETCH(QString, mode);
        TempDataDir data;
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setDefaultResponse({200, pngTile(Qt::blue), "image/png", false});

        // "none" makes no cache object, so the view gets a null pointer.
        std::unique_ptr<TileCache> cache;
        // "off" has a working template but disables loading on the view; "empty" has a cache
        // without a template, which must report the network as disabled.
        if (mode == QLatin1String("off") )
            cache = std::make_unique<TileCache>(tileTemplate(server));
        else if (mode == QLatin1String("empty"))
            cache = std::make_unique<TileCache>(QString());
        if (mode == QLatin1String("empty"))
            QVERIFY(!cache->isNetworkEnabled());

        FeedMapView view;
        view.resize(300, 200);
        view.setCornerRadius(5);
        if (mode == QLatin1String("off"))
            view.setTileLoadingEnabled(false);
        view.setTileCache(cache.get());
        view.setRegion(kLat, kLon);
        view.setPin(kLat, kLon);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Gives any request the view might start time to reach the server before the log is
        // checked.
        QTest::qWait(200);
        QCOMPARE(server.requests().size(), 0);
        if (cache) {
            QCOMPARE(cache->inFlightCount(), 0);
            QCOMPARE(cache->queuedCount(), 0);
        }
        // With no tiles the view must not claim full coverage.
        QVERIFY(!view.showsAllTiles());

        // Region and pin share the coordinate, so the pin sits at the centre of the 300x200 panel.
        QCOMPARE(view.pinPoint(), QPointF(150, 100));
        const QImage image = view.grab().toImage();
        // Pin head just above the centre, neutral dark map around it.
        QVERIFY(closeTo(image.pixel(150, 100 - 10), QColor(255, 59, 48), 30));
        QVERIFY(closeTo(image.pixel(150, 100 - 27), QColor(255, 59, 48), 30));
        QVERIFY(!closeTo(image.pixel(150, 100 + 5), QColor(255, 59, 48), 30));
        // A point well away from the pin reads the map background; without tiles it must be dark
        // (lightness under 70).
        const QColor background(image.pixel(60, 50));
        QVERIFY(background.lightness() < 70);
        // Five decimals, rounded: -96.550277 becomes -96.55028.
        QCOMPARE(view.coordinateText(), QStringLiteral("33.00620, -96.55028"));
        // And it says why there are no tiles.
        QCOMPARE(view.noticeText(), FeedMapView::tilesOffText());
        // Rounded corner: the very corner pixel is not map.
        QVERIFY(!closeTo(image.pixel(0, 0), background, 4));
        // With corner radius 5, pixel (0,0) lies outside the rounded edge while (6,6) lies inside
        // the map.
        QVERIFY(closeTo(image.pixel(6, 6), background, 4));
    }

    void fetchesVisibleTilesOnceAndServesThemFromDisk()
    {
        TempDataDir data;
        TestHttpServer server;
        QVERIFY(server.listen());
        const QColor tileColour(30, 90, 200);
        server.setDefaultResponse({200, pngTile(tileColour), "image/png", false});

        auto cache = std::make_unique<TileCache>(tileTemplate(server));
        // Counts every tile the cache finishes loading.
        QSignalSpy loaded(cache.get(), &TileCache::tileLoaded);
        auto view = std::make_unique<FeedMapView>();
        view->resize(300, 200);
        view->setTileCache(cache.get());
        view->setRegion(kLat, kLon);
        view->setPin(kLat, kLon);
        // The keys come from the layout alone, before the view is shown.
        const QList<TileKey> expected = view->viewport().visibleKeys();
        QVERIFY(expected.size() > 2);
        // Hidden panels ask for nothing.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);

        view->show();
        // Never more than two requests at a time.
        QCOMPARE(cache->inFlightCount(), 2);
        // show() starts fetching at once: right after it two requests are in flight and the rest
        // wait, e.g. with 6 visible tiles 2 run and 4 are queued.
        QCOMPARE(cache->queuedCount(), expected.size() - 2);
        // Every visible tile must load within five seconds; showsAllTiles then turns true.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), expected.size(), 5000);
        QTRY_VERIFY(view->showsAllTiles());

        QList<QByteArray> paths;
        // Each request must be a GET with the cache's User-Agent, and the paths must match the
        // visible keys one to one, so no tile is fetched twice.
        for (const RecordedRequest &r : server.requests()) {
            QCOMPARE(r.method, QByteArray("GET"));
            QCOMPARE(r.header("User-Agent"), TileCache::userAgent());
            paths.append(r.path);
        }
        QCOMPARE(paths.size(), expected.size());
        QCOMPARE(QSet<QByteArray>(paths.begin(), paths.end()), pathsOf(expected));
        // The User-Agent has a fixed product prefix and ends with a contact URL in parentheses.
        QVERIFY(TileCache::userAgent().startsWith("Talvex/"));
        QVERIFY(TileCache::userAgent().endsWith(" (+https://talvex.example.org/)"));
        // Each fetched tile is written to disk under the test's data directory.
        for (const TileKey &k : expected) {
            QVERIFY(QFileInfo::exists(cache->filePath(k)));
            QVERIFY(cache->filePath(k).startsWith(data.path()));
        }

        const QImage image = view->grab().toImage();
        // (20,20) is away from the pin, so it shows the served tile colour.
        QVERIFY(closeTo(image.pixel(20, 20), tileColour));
        QVERIFY(closeTo(image.pixel(150, 100 - 10), QColor(255, 59, 48), 30));

        // A second panel with a fresh cache object reads everything from disk.
        view.reset();
        // The view goes before the cache it was handed as a raw pointer; then the log is cleared
        // so only the second panel's requests count.
        cache.reset();
        server.clearRequests();
        // A new cache object on the same default directory finds the files, so the second panel is
        // complete with zero requests.
        TileCache second(tileTemplate(server));
        FeedMapView again;
        again.resize(300, 200);
        again.setTileCache(&second);
        again.setRegion(kLat, kLon);
        again.setPin(kLat, kLon);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTest::qWait(200);
        QCOMPARE(server.requests().size(), 0);
        QVERIFY(again.showsAllTiles());
        QVERIFY(closeTo(again.grab().toImage().pixel(20, 20), tileColour));
    }

    void staleTileIsRevalidated()
    {
        TempDataDir data;
        TestHttpServer server;
        QVERIFY(server.listen());
        // Every request gets 304 with an empty body, so only a conditional revalidation can
        // succeed.
        server.setDefaultResponse({304, {}, "image/png", false});
        TileCache cache(tileTemplate(server));
        const TileKey key{16, 15191, 26396};
        // Plants a tile file by hand and back-dates it eight days, old enough that a request for
        // it goes to the server.
        QDir().mkpath(QFileInfo(cache.filePath(key)).absolutePath());
        {
            QFile f(cache.filePath(key));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(pngTile(Qt::green));
            f.flush();
            const QDateTime old = QDateTime::currentDateTime().addDays(-8);
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        // Still shown while old.
        QVERIFY(!cache.cachedTile(key).isNull());
        // The request must be conditional (If-Modified-Since), and the 304 must bring the file's
        // modification time up to now (under 60 s old).
        cache.request({key});
        QVERIFY(server.waitForRequests(1));
        QVERIFY(!server.requests().first().header("If-Modified-Since").isEmpty());
        QTRY_COMPARE(cache.inFlightCount(), 0);
        QVERIFY(QFileInfo(cache.filePath(key)).lastModified().secsTo(QDateTime::currentDateTime()) < 60);
        // Fresh again: no further request.
        cache.request({key});
        // With a fresh time the second request is answered from disk, so the server still counts
        // one request.
        QTest::qWait(100);
        QCOMPARE(server.requests().size(), 1);
    }

    void badAnswersStoreNothingAndAreNotRetriedAtOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::newRow("not found") << 404 << QByteArray("no tile") << false;
        QTest::newRow("not an image") << 200 << QByteArray("<html>blocked</html>") << false;
        // A 200 whose body exceeds maxTileBytes must be rejected like the other bad answers.
        QTest::newRow("too big") << 200 << QByteArray(TileCache::maxTileBytes + 10, 'x') << false;
        QTest::newRow("dropped") << 200 << QByteArray() << true;
    }

    // Each bad answer must emit tileFailed once and tileLoaded never, leave no file and nothing in
    // the cache. A repeat request right away must not reach the server, so the failure is
    // remembered for a while.
    void badAnswersStoreNothingAndAreNotRetriedAtOnce()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        TempDataDir data;
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setDefaultResponse({status, body, "image/png", drop});
        TileCache cache(tileTemplate(server));
        QSignalSpy failed(&cache, &TileCache::tileFailed);
        QSignalSpy loaded(&cache, &TileCache::tileLoaded);
        const TileKey key{5, 7, 12};
        cache.request({key});
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
        QCOMPARE(loaded.count(), 0);
        // Qt's network layer may resend a GET once on a dropped connection.
        const qsizetype sent = server.requests().size();
        QVERIFY(sent >= 1 && sent <= 2);
        QVERIFY(!QFileInfo::exists(cache.filePath(key)));
        QVERIFY(cache.cachedTile(key).isNull());
        // A second request straight after the failure sends nothing new.
        cache.request({key});
        QTest::qWait(100);
        QCOMPARE(server.requests().size(), sent);
    }

    // Tiles that cannot come are named over the map, whichever way they
    // fail; tiles that came leave the map without words.
    void saysWhenTilesCannotLoad_data()
    {
        QTest::addColumn<QString>("tiles");
        QTest::addColumn<QString>("notice");
        QTest::newRow("server answers errors") << QStringLiteral("500") << FeedMapView::tilesFailedText();
        QTest::newRow("closed port") << QStringLiteral("closed") << FeedMapView::tilesFailedText();
        QTest::newRow("tiles load") << QStringLiteral("200") << QString();
    }

    void saysWhenTilesCannotLoad()
    {
        QFETCH(QString, tiles);
        QFETCH(QString, notice);
        TempDataDir data;
        TestHttpServer server;
        QVERIFY(server.listen());
        if (tiles == QLatin1String("500"))
            server.setDefaultResponse({500, QByteArray("tile server down"), "text/plain", false});
        else
            server.setDefaultResponse({200, pngTile(Qt::blue), "image/png", false});
        QString url = tileTemplate(server);
        if (tiles == QLatin1String("closed")) {
            // A port that was just free: nothing listens there.
            TestHttpServer gone;
            QVERIFY(gone.listen());
            // gone is destroyed at the end of this block, leaving url pointing at a port with no
            // listener.
            url = tileTemplate(gone);
        }
        TileCache cache(url);
        QSignalSpy failed(&cache, &TileCache::tileFailed);
        QSignalSpy loaded(&cache, &TileCache::tileLoaded);
        FeedMapView view;
        view.resize(300, 200);
        view.setTileCache(&cache);
        view.setRegion(kLat, kLon);
        view.setPin(kLat, kLon);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Waits until every visible tile has failed or loaded; only then does the notice reflect
        // the outcome.
        const int visible = int(view.viewport().visibleKeys().size());
        QTRY_COMPARE_WITH_TIMEOUT(int(failed.count() + loaded.count()), visible, 10000);
        QCOMPARE(view.noticeText(), notice);
        auto *label = view.findChild<QLabel *>(QStringLiteral("mapNoticeLabel"));
        QVERIFY(label);
        // The label is shown only when there is notice text.
        QCOMPARE(label->isVisible(), !notice.isEmpty());
        // The pin stays in sight below the words.
        if (!notice.isEmpty())
            QVERIFY(label->geometry().bottom() < view.pinPoint().y() - 30);

        // Another map of the same place says so at once: the cache does not
        // ask again so soon.
        FeedMapView again;
        // The second view shares the cache. Remembered failures mean its notice is already set
        // right after show(), and tiles that loaded are found in the cache.
        again.resize(300, 200);
        again.setTileCache(&cache);
        again.setRegion(kLat, kLon);
        again.show();
        QCOMPARE(again.noticeText(), notice);
    }

    // A feed without a position: no pin, no tiles asked for, and the words
    // in the middle of the map.
    void noPositionSaysSoInsteadOfAPin()
    {
        TempDataDir data;
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setDefaultResponse({200, pngTile(Qt::blue), "image/png", false});
        TileCache cache(tileTemplate(server));
        FeedMapView view;
        view.resize(300, 200);
        view.setTileCache(&cache);
        view.setRegion(kLat, kLon);
        view.setPin(kLat, kLon);
        // Clearing after setting region and pin drops both, so no tiles are requested even though
        // a cache with a working template is attached.
        view.clearPosition();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::qWait(100);
        QCOMPARE(server.requests().size(), 0);
        QVERIFY(!view.hasPosition());
        QVERIFY(!view.hasPin());
        QCOMPARE(view.noticeText(), QStringLiteral("No position for this feed"));
        auto *label = view.findChild<QLabel *>(QStringLiteral("mapNoticeLabel"));
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("No position for this feed"));
        // The notice covers the panel centre, where the pin would be.
        QVERIFY(label->geometry().contains(QPoint(150, 100)));
        const QImage image = view.grab().toImage();
        for (const QPoint &p : {QPoint(150, 100 - 10), QPoint(150, 100 - 27)})
            QVERIFY(!closeTo(image.pixel(p), QColor(255, 59, 48), 30));

        // A place again: the pin, the tiles and no words.
        view.setRegion(kLat, kLon);
        // A place set again on the shown view starts tile loading and clears the notice.
        view.setPin(kLat, kLon);
        QVERIFY(view.hasPosition());
        QTRY_VERIFY_WITH_TIMEOUT(view.showsAllTiles(), 5000);
        QCOMPARE(view.noticeText(), QString());
    }

    void mapIgnoresPointerInput()
    {
        Backdrop backdrop;
        backdrop.resize(300, 200);
        // The map is a child covering its whole backdrop. A click on it must pass through to the
        // backdrop, leave the map's latitude unchanged, and the map takes no focus.
        auto *view = new FeedMapView(&backdrop);
        view->setGeometry(0, 0, 300, 200);
        view->setRegion(kLat, kLon);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(backdrop.presses, 1);
        QCOMPARE(view->latitude(), kLat);
        QCOMPARE(view->focusPolicy(), Qt::NoFocus);
    }
};

QTEST_MAIN(TestFeedMapView)
#include "tst_feedmapview.moc"
