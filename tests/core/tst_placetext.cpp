/*
 * Checks PlaceText::parse on the ways a user may type a place: two numbers separated by a comma or
 * by spaces, or a geo URI in either case of scheme with trailing parameters ignored. Values may be
 * whole or decimal, with an optional sign, and must lie within the latitude and longitude ranges.
 * Every accepted row must also read back unchanged after PlaceText::format.
 */
#include "core/placetext.h"

#include <QTest>

#include <optional>

// The places a user may type for the Local list.
class TestPlaceText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        // QCOMPARE on doubles uses a fuzzy comparison, so each literal is matched without exact
        // binary equality.
        QTest::newRow("comma") << QStringLiteral("32.7767, -96.797") << true << 32.7767 << -96.797;
        QTest::newRow("space") << QStringLiteral(" 51.5  -0.12 ") << true << 51.5 << -0.12;
        QTest::newRow("geo URI") << QStringLiteral("geo:45.42,-75.69") << true << 45.42 << -75.69;
        QTest::newRow("geo URI with uncertainty") << QStringLiteral("GEO:45.42,-75.69;u=35") << true << 45.42 << -75.69;
        QTest::newRow("whole degrees, plus sign") << QStringLiteral("+10, 20") << true << 10.0 << 20.0;
        // The bounds are inclusive: -90 and 180 pass, while 90.5 and -180.01 just outside them
        // fail.
        QTest::newRow("the poles and the date line") << QStringLiteral("-90, 180") << true << -90.0 << 180.0;
        QTest::newRow("latitude out of range") << QStringLiteral("90.5, 0") << false << 0.0 << 0.0;
        QTest::newRow("longitude out of range") << QStringLiteral("0, -180.01") << false << 0.0 << 0.0;
        QTest::newRow("one number") << QStringLiteral("32.7") << false << 0.0 << 0.0;
        QTest::newRow("three numbers") << QStringLiteral("1, 2, 3") << false << 0.0 << 0.0;
        QTest::newRow("words") << QStringLiteral("Dallas, Texas") << false << 0.0 << 0.0;
        // Exponent notation is refused even though 1e1 is 10, which is well within range.
        QTest::newRow("exponent") << QStringLiteral("1e1, 2") << false << 0.0 << 0.0;
        QTest::newRow("empty") << QString() << false << 0.0 << 0.0;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        // The result is an empty optional for every refused text, including an empty one.
        const std::optional<QGeoCoordinate> place = PlaceText::parse(text);
        QCOMPARE(place.has_value(), ok);
        if (!ok)
            return;
        QCOMPARE(place->latitude(), latitude);
        QCOMPARE(place->longitude(), longitude);
        // What is stored reads back as the same place.
        QCOMPARE(PlaceText::parse(PlaceText::format(*place)), place);
    }
};

QTEST_GUILESS_MAIN(TestPlaceText)
#include "tst_placetext.moc"
