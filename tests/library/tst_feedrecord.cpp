/*
 * Checks the JSON codec for feed records and the helpers beside it. Lists of Recent and Favourite
 * encode and decode back to equal records, and absent fields are left out rather than written
 * empty. Any malformed member, element or byte sequence makes the whole decode yield nullopt.
 * Further tests cover isEncodable rejecting a lone surrogate and shortestDecimalText giving the
 * shortest text that reads back to the same double. The last covers makeFeedRecord, which builds a
 * record only when the five required text arguments are present.
 */
#include "library/favourite.h"
#include "library/feedrecordcodec.h"
#include "library/recent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <array>

#include <limits>

namespace {

// Every field is set, with quotes, an ampersand, non-ASCII letters and a newline, so a round trip
// exercises JSON escaping in several positions.
FeedRecord fullRecord()
{
    FeedRecord r;
    r.liveFeedName = QStringLiteral("Metro Fire \"Dispatch\"");
    r.liveFeedLocation = QStringLiteral("Montréal");
    r.liveFeedType = QStringLiteral("Fire");
    r.liveFeedUrl = QStringLiteral("https://streams.example.net/mf?x=1&y=2");
    r.liveFeedListeners = QStringLiteral("42");
    r.liveFeedLattitude = QStringLiteral("45.5");
    r.liveFeedLongitude = QStringLiteral("-73.56");
    r.liveFeedCountry = QStringLiteral("Québec\nCanada");
    return r;
}

} // namespace

// Registering the type lets FeedRecord serve as a QTest data column in roundTrip_data.
Q_DECLARE_METATYPE(FeedRecord)

class TestFeedRecord : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<FeedRecord>("record");
        QTest::newRow("all fields, quotes, newline, non-ASCII") << fullRecord();
        FeedRecord partial;
        partial.liveFeedName = QStringLiteral("Only a name");
        QTest::newRow("name only") << partial;
        // A default-constructed QString assigned into the optional still makes the name present,
        // and the URL holds empty text; both must come back present.
        FeedRecord empties;
        empties.liveFeedName = QString();
        empties.liveFeedUrl = QStringLiteral("");
        QTest::newRow("empty text stays empty, not absent") << empties;
        QTest::newRow("nothing present") << FeedRecord();
    }

    void roundTrip()
    {
        QFETCH(FeedRecord, record);
        // The record under test is paired with a full one, so a sparse first element must not
        // disturb the next. decodeList returns an optional that is empty on failure, hence the
        // QVERIFY before dereferencing.
        const QList<Recent> recents{Recent(record), Recent(fullRecord())};
        const auto back = FeedRecordCodec::decodeList<Recent>(FeedRecordCodec::encodeList(recents));
        QVERIFY(back);
        QCOMPARE(back->size(), 2);
        QVERIFY(back->at(0) == recents.at(0));
        QVERIFY(back->at(1) == recents.at(1));
        // Empty text must survive as a present field.
        QCOMPARE(back->at(0).liveFeedName.has_value(), record.liveFeedName.has_value());
    }

    // Only the two fields set are written. The expected keys are alphabetical because QJsonObject
    // keeps its keys sorted, and an empty list encodes to exactly [] with no whitespace.
    void encodingOmitsAbsentFields()
    {
        FeedRecord r;
        r.liveFeedName = QStringLiteral("A");
        r.liveFeedLattitude = QStringLiteral("1.5");
        const QByteArray json = FeedRecordCodec::encodeList(QList<Favourite>{Favourite(r)});
        const QJsonObject object = QJsonDocument::fromJson(json).array().at(0).toObject();
        QCOMPARE(object.keys(), (QStringList{QStringLiteral("liveFeedLattitude"), QStringLiteral("liveFeedName")}));
        QCOMPARE(object.value(QStringLiteral("liveFeedLattitude")).toString(), QStringLiteral("1.5"));
        QCOMPARE(FeedRecordCodec::encodeList(QList<Recent>{}), QByteArray("[]"));
    }

    // presentKeysOfFirst names the fields of the first decoded record that hold a value. A JSON
    // null counts as absent and unknown keys are ignored, but one wrongly typed member anywhere
    // fails the whole list. In the url-is-a-number row the first element is fine, yet the result
    // is nullopt.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("presentKeysOfFirst");

        const QStringList none;
        QTest::newRow("empty array") << QByteArray("[]") << true << 0 << none;
        QTest::newRow("subset of keys")
            << QByteArray(R"([{"liveFeedName":"A","liveFeedUrl":"u"}])") << true << 1
            << QStringList{QStringLiteral("liveFeedName"), QStringLiteral("liveFeedUrl")};
        QTest::newRow("null is absent")
            << QByteArray(R"([{"liveFeedName":"A","liveFeedCountry":null}])") << true << 1
            << QStringList{QStringLiteral("liveFeedName")};
        QTest::newRow("unknown keys ignored")
            << QByteArray(R"([{"liveFeedName":"A","feedId":7,"extra":{"x":[1]}}])") << true << 1
            << QStringList{QStringLiteral("liveFeedName")};
        QTest::newRow("empty object") << QByteArray("[{}]") << true << 1 << none;
        QTest::newRow("url is a number") << QByteArray(R"([{"liveFeedName":"A"},{"liveFeedUrl":5}])") << false << 0 << none;
        QTest::newRow("bool member") << QByteArray(R"([{"liveFeedListeners":true}])") << false << 0 << none;
        QTest::newRow("array member") << QByteArray(R"([{"liveFeedName":["A"]}])") << false << 0 << none;
        QTest::newRow("element not an object") << QByteArray(R"([{"liveFeedName":"A"},"B"])") << false << 0 << none;
        QTest::newRow("null element") << QByteArray("[null]") << false << 0 << none;
        QTest::newRow("top-level object") << QByteArray(R"({"liveFeedName":"A"})") << false << 0 << none;
        QTest::newRow("not JSON") << QByteArray("recent list") << false << 0 << none;
        QTest::newRow("truncated") << QByteArray(R"([{"liveFeedName":"A")") << false << 0 << none;
        QTest::newRow("empty bytes") << QByteArray() << false << 0 << none;
        // A lone high surrogate escape is rejected while a proper surrogate pair decodes; invalid
        // UTF-8 two rows down is rejected as well.
        QTest::newRow("lone surrogate escape") << QByteArray(R"([{"liveFeedName":"\ud800x"}])") << false << 0 << none;
        QTest::newRow("surrogate pair escape") << QByteArray(R"([{"liveFeedName":"\ud83d\udcfb"}])") << true << 1
                                               << QStringList{QStringLiteral("liveFeedName")};
        QTest::newRow("invalid UTF-8") << QByteArray("[{\"liveFeedName\":\"\xff\xfe\"}]") << false << 0 << none;
    }

    void decode()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(int, count);
        QFETCH(QStringList, presentKeysOfFirst);

        // Recent and Favourite decoding must agree on every input.
        const auto recents = FeedRecordCodec::decodeList<Recent>(json);
        const auto favourites = FeedRecordCodec::decodeList<Favourite>(json);
        QCOMPARE(recents.has_value(), ok);
        QCOMPARE(favourites.has_value(), ok);
        if (!ok)
            return;
        QCOMPARE(recents->size(), count);
        if (count == 0)
            return;
        QStringList present;
        // Each entry pairs a JSON key with a pointer to an optional member, and the optional tests
        // true when present. Both lists are sorted because the table's order need not match the
        // row's.
        for (const FeedRecord::Field &f : FeedRecord::fields) {
            if (recents->at(0).*f.member)
                present.append(QLatin1String(f.key));
        }
        present.sort();
        presentKeysOfFirst.sort();
        QCOMPARE(present, presentKeysOfFirst);
    }

    void unencodableText()
    {
        FeedRecord r = fullRecord();
        QVERIFY(FeedRecordCodec::isEncodable(r));
        // One unpaired high surrogate in one field makes the record unencodable, and a list
        // holding it is unencodable even though its other record is fine.
        r.liveFeedCountry = QString(QChar(0xD800));
        QVERIFY(!FeedRecordCodec::isEncodable(r));
        QVERIFY(!FeedRecordCodec::isEncodable(QList<Recent>{Recent(fullRecord()), Recent(r)}));
    }

    void shortestDecimalText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Each text is the shortest decimal that reads back to the same double: 0.1 + 0.2 needs 17
        // significant digits, while whole numbers keep a trailing .0.
        QTest::newRow("latitude") << 33.006198 << QStringLiteral("33.006198");
        QTest::newRow("negative longitude") << -86.4996546 << QStringLiteral("-86.4996546");
        QTest::newRow("sum needs 17 digits") << (0.1 + 0.2) << QStringLiteral("0.30000000000000004");
        QTest::newRow("whole number") << 2.0 << QStringLiteral("2.0");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0.0");
    }

    void shortestDecimalText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        const QString got = FeedRecord::shortestDecimalText(value);
        QCOMPARE(got, text);
        QCOMPARE(got.toDouble(), value);
    }

    void shortestDecimalTextRoundTrips()
    {
        // A spread of coordinates with awkward binary forms.
        for (int i = -1800; i <= 1800; i += 7) {
            const double v = i / 10.0 + 1e-7 * i;
            QCOMPARE(FeedRecord::shortestDecimalText(v).toDouble(), v);
        }
        // denorm_min, the smallest positive subnormal double, must not read back as zero.
        QCOMPARE(FeedRecord::shortestDecimalText(std::numeric_limits<double>::denorm_min()).toDouble(),
                 std::numeric_limits<double>::denorm_min());
    }

    void fromPlayerFields_data()
    {
        QTest::addColumn<int>("missing"); // index of the argument left absent, -1 for none
        QTest::addColumn<bool>("built");
        // Indices follow the argument order title, location, department, stream URL, listeners,
        // country; only the country may be missing and still yield a record.
        QTest::newRow("all present") << -1 << true;
        QTest::newRow("no title") << 0 << false;
        QTest::newRow("no location") << 1 << false;
        QTest::newRow("no department") << 2 << false;
        QTest::newRow("no stream URL") << 3 << false;
        QTest::newRow("no listener") << 4 << false;
        QTest::newRow("no country text is fine") << 5 << true;
    }

    void fromPlayerFields()
    {
        QFETCH(int, missing);
        QFETCH(bool, built);
        std::array<std::optional<QString>, 6> args{QStringLiteral("County Fire"), QStringLiteral("Dallas"),
                                                   QStringLiteral("Fire"), QStringLiteral("https://s/1"),
                                                   QStringLiteral("12"), QStringLiteral("Texas")};
        if (missing >= 0)
            args[size_t(missing)].reset();
        // The two coordinates go in as doubles between the listeners and the country and come out
        // as shortest decimal text: 33.006198 stays 33.006198 and -96.7 stays -96.7.
        const auto fav = makeFeedRecord<Favourite>(args[0], args[1], args[2], args[3], args[4],
                                                   33.006198, -96.7, args[5]);
        const auto recent = makeFeedRecord<Recent>(args[0], args[1], args[2], args[3], args[4],
                                                   33.006198, -96.7, args[5]);
        QCOMPARE(fav.has_value(), built);
        QCOMPARE(recent.has_value(), built);
        if (!built)
            return;
        QCOMPARE(fav->liveFeedName, args[0]);
        QCOMPARE(fav->liveFeedLocation, args[1]);
        QCOMPARE(fav->liveFeedType, args[2]);
        QCOMPARE(fav->liveFeedUrl, args[3]);
        QCOMPARE(fav->liveFeedListeners, args[4]);
        QCOMPARE(fav->liveFeedLattitude, std::optional<QString>(QStringLiteral("33.006198")));
        QCOMPARE(fav->liveFeedLongitude, std::optional<QString>(QStringLiteral("-96.7")));
        QCOMPARE(fav->liveFeedCountry, args[5]);
        // Built from the same arguments, a Favourite and a Recent must agree on their FeedRecord
        // base.
        QVERIFY(static_cast<const FeedRecord &>(*fav) == static_cast<const FeedRecord &>(*recent));
    }
};

QTEST_GUILESS_MAIN(TestFeedRecord)
#include "tst_feedrecord.moc"
