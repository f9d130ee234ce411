/*
 * Checks GeoDistance::kilometres against known great-circle distances, including rows that cross
 * the date line and a pole. It also checks that swapping the endpoints gives the identical result
 * and that awayText words each distance as expected. Each distance row carries both the expected
 * kilometres and the expected text, so both are tested from one computed value. feedPositions then
 * checks which latitude and longitude texts Feed::position accepts.
 */
#include "core/geodistance.h"
#include "directory/feed.h"

#include <QTest>

// Great-circle distances, what counts as a position, and how far a row
// says its feed is.
class TestGeoDistance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void distances_data()
    {
        QTest::addColumn<double>("lat1");
        QTest::addColumn<double>("lon1");
        QTest::addColumn<double>("lat2");
        QTest::addColumn<double>("lon2");
        // Expected distance; distances() allows 0.5 km plus 0.01% of it, so pole to pole (20015.1
        // km) may be off by about 2.5 km.
        QTest::addColumn<double>("km");
        QTest::addColumn<QString>("away");
        QTest::newRow("the same place") << 32.7767 << -96.797 << 32.7767 << -96.797 << 0.0 << QStringLiteral("0 m away");
        // Below one kilometre the text is in metres: 0.2805 km reads "280 m away".
        QTest::newRow("a few hundred metres") << 32.7767 << -96.797 << 32.7767 << -96.8 << 0.2805 << QStringLiteral("280 m away");
        QTest::newRow("one degree of latitude") << 50.0 << 10.0 << 51.0 << 10.0 << 111.1951 << QStringLiteral("111 km away");
        QTest::newRow("Dallas to a Plano feed") << 32.7767 << -96.797 << 33.0062 << -96.5503 << 34.3776
                                                << QStringLiteral("34 km away");
        // 5.5598 km keeps one decimal and reads 5.6 km, while 34.3776 km further down reads 34 km,
        // so longer distances drop the decimal.
        QTest::newRow("short, one decimal") << 0.0 << 10.0 << 0.0 << 10.05 << 5.5598 << QStringLiteral("5.6 km away");
        // Longitudes 179.9 and -179.8 are 0.3 degrees apart across the ±180 line, not 359.7, which
        // gives about 33 km.
        QTest::newRow("over the date line") << 0.5 << 179.9 << 0.5 << -179.8 << 33.3573 << QStringLiteral("33 km away");
        // Longitudes 0 and 180 lie on opposite sides of the pole, so the path is 0.1 plus 0.5
        // degrees of latitude over it, about 67 km.
        QTest::newRow("over the north pole") << 89.9 << 0.0 << 89.5 << 180.0 << 66.717 << QStringLiteral("67 km away");
        QTest::newRow("pole to pole") << 90.0 << 0.0 << -90.0 << 0.0 << 20015.1144 << QStringLiteral("20015 km away");
        QTest::newRow("Dallas to London") << 32.7767 << -96.797 << 51.5074 << -0.1278 << 7641.197 << QStringLiteral("7641 km away");
    }

    void distances()
    {
        QFETCH(double, lat1);
        QFETCH(double, lon1);
        QFETCH(double, lat2);
        QFETCH(double, lon2);
        QFETCH(double, km);
        QFETCH(QString, away);
        const double there = GeoDistance::kilometres(lat1, lon1, lat2, lon2);
        // Compared within tolerance, not exactly; on failure the computed value is printed to four
        // places.
        QVERIFY2(std::abs(there - km) < 0.5 + km * 1e-4, qPrintable(QString::number(there, 'f', 4)));
        // Swapped arguments must give the exact same double, not merely a close one.
        QCOMPARE(GeoDistance::kilometres(lat2, lon2, lat1, lon1), there);
        QCOMPARE(GeoDistance::awayText(there), away);
    }

    // A feed's position from its texts: numbers within range, and 0,0 is
    // none (what directories give a feed whose position is unknown).
    void feedPositions_data()
    {
        QTest::addColumn<QString>("latitude");
        QTest::addColumn<QString>("longitude");
        QTest::addColumn<bool>("position");
        QTest::newRow("a place") << QStringLiteral("33.0062") << QStringLiteral("-96.5503") << true;
        QTest::newRow("spaces around") << QStringLiteral(" 51.5 ") << QStringLiteral(" -0.12") << true;
        QTest::newRow("on the equator") << QStringLiteral("0") << QStringLiteral("10") << true;
        QTest::newRow("on the prime meridian") << QStringLiteral("51.48") << QStringLiteral("0") << true;
        QTest::newRow("the south pole") << QStringLiteral("-90") << QStringLiteral("0") << true;
        QTest::newRow("0,0") << QStringLiteral("0") << QStringLiteral("0") << false;
        // Signed zero counts as zero too, so 0.0,-0.0 is also no position.
        QTest::newRow("0.0,-0.0") << QStringLiteral("0.0") << QStringLiteral("-0.0") << false;
        QTest::newRow("empty") << QString() << QString() << false;
        QTest::newRow("words") << QStringLiteral("north") << QStringLiteral("west") << false;
        // A latitude of 91 is beyond the pole and rejected, though it parses as a number.
        QTest::newRow("out of range") << QStringLiteral("91") << QStringLiteral("10") << false;
        QTest::newRow("not a number") << QStringLiteral("nan") << QStringLiteral("10") << false;
    }

    void feedPositions()
    {
        QFETCH(QString, latitude);
        QFETCH(QString, longitude);
        QFETCH(bool, position);
        Feed feed;
        feed.latitude = latitude;
        feed.longitude = longitude;
        QCOMPARE(feed.position().has_value(), position);
        // Only latitude is compared, against the trimmed text converted the same way, so the
        // spaces must have been ignored when parsing.
        if (position)
            QCOMPARE(feed.position()->latitude(), latitude.trimmed().toDouble());
    }
};

QTEST_GUILESS_MAIN(TestGeoDistance)
#include "tst_geodistance.moc"
