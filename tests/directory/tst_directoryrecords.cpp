/*
 * Checks the app's own decoders for country, state, county and feed answers against a reference
 * decoding done with the full JSON parser, and checks the result of each row against expected
 * rows. Records are flattened to lists of strings so that the two optional results compare
 * directly, with nullopt standing for a rejected answer. Place rows come from one template that
 * splices each kind's name into its keys. Feed rows pin down per-field defaults, and a last group
 * checks coordinateText formatting and that finite results parse back to the same double.
 */
#include "directory/browsecountyfeed.h"
#include "directory/coordinatetext.h"
#include "directory/countrylist.h"
#include "directory/countylist.h"
#include "directory/recorddecoding.h"
#include "directory/statelist.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <limits>

using Rows = QList<QStringList>;

namespace {

// Applies `fields` to each record in order. A rejected answer stays nullopt, so an empty array (an
// empty Rows) and a failure remain distinct when compared.
template <typename Record, typename Fields>
std::optional<Rows> flatten(const std::optional<QList<Record>> &records, Fields fields)
{
    if (!records)
        return std::nullopt;
    Rows rows;
    for (const Record &r : *records)
        rows.append(fields(r));
    return rows;
}

// The answer decoded as `kind`, by the app's decoder and by the reference
// decoding with the full JSON parser; the two must agree.
std::pair<std::optional<Rows>, std::optional<Rows>> decodePlaces(const QString &kind, const QByteArray &body)
{
    using namespace RecordDecoding;
    // Any kind besides "country" or "state" is decoded as a county answer.
    if (kind == QLatin1String("country")) {
        // Each lambda takes the id first and the name second, matching the column order of the
        // expected rows.
        auto f = [](const countryList &r) { return QStringList{r.countryId, r.countryName}; };
        return {flatten(countryList::decodeList(body), f), flatten(decodeArrayWithParser<countryList>(body), f)};
    }
    if (kind == QLatin1String("state")) {
        auto f = [](const StateList &r) { return QStringList{r.stateId, r.stateName}; };
        return {flatten(StateList::decodeList(body), f), flatten(decodeArrayWithParser<StateList>(body), f)};
    }
    auto f = [](const CountyList &r) { return QStringList{r.countyId, r.countyName}; };
    return {flatten(CountyList::decodeList(body), f), flatten(decodeArrayWithParser<CountyList>(body), f)};
}

// This order fixes what each index means for defaultsWith: 0 is feedId, 1 feedLatitude, 2
// feedListeners, 3 feedLocation, 4 feedLongitude, 5 feedTitle, 6 feedType, 7 feedUrl, 8
// feedBackLocation.
QStringList feedFields(const browseCountyFeed &f)
{
    return {f.feedId, f.feedLatitude, f.feedListeners, f.feedLocation, f.feedLongitude,
            f.feedTitle, f.feedType, f.feedUrl, f.feedBackLocation};
}

// What each feed field decodes to when its key is absent or its value is not a string, in
// feedFields order.
const QStringList kDefaults{QStringLiteral("007"), QStringLiteral("34.7239731"), QStringLiteral("200"),
                            QStringLiteral("Unknown"), QStringLiteral("-86.4996546"), QStringLiteral("UnKnown"),
                            QStringLiteral("Unknown"), QStringLiteral("UnKnown"), QStringLiteral("...")};

// For example, defaultsWith(6, QString()) is every default except feedType, which becomes the
// empty string.
QStringList defaultsWith(int index, const QString &value)
{
    QStringList fields = kDefaults;
    fields[index] = value;
    return fields;
}

} // namespace

// Decoding of the directory's place and feed answers: place records demand
// every field as text, feeds fall back to defaults, answers are all or nothing.
class TestDirectoryRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placeAnswers_data();
    void placeAnswers();
    void feedAnswers_data();
    void feedAnswers();
    void singleValues();
    void coordinateText_data();
    void coordinateText();
};

void TestDirectoryRecords::placeAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<Rows>("rows");

    // For "state", id is "stateId" and name is "stateName", so object("\"1\"", "\"A\"") yields
    // {"stateId":"1","stateName":"A"}, and row names read like "state: missing id".
    for (const char *kindName : {"country", "state", "county"}) {
        const QString kind = QString::fromLatin1(kindName);
        const QByteArray id = QByteArray(kindName) + "Id";
        const QByteArray name = QByteArray(kindName) + "Name";
        // Returns the row's QTestData with the kind column already filled, so the body, decodes
        // and rows columns stream on after it.
        auto row = [&](const char *label) -> QTestData & { return QTest::addRow("%s: %s", kindName, label) << kind; };
        auto object = [&](const QByteArray &idValue, const QByteArray &nameValue) {
            return "{\"" + id + "\":" + idValue + ",\"" + name + "\":" + nameValue + "}";
        };

        row("empty array") << QByteArray("[]") << true << Rows{};
        row("whitespace around the array") << QByteArray(" \n[ ]\t") << true << Rows{};
        row("two in order") << "[" + object("\"12\"", "\"United States\"") + "," + object("\"7\"", "\"Canada\"") + "]"
                            << true << Rows{{QStringLiteral("12"), QStringLiteral("United States")}, {QStringLiteral("7"), QStringLiteral("Canada")}};
        row("further key ignored") << "[{\"" + id + "\":\"1\",\"extra\":5,\"" + name + "\":\"A\"}]" << true
                                   << Rows{{QStringLiteral("1"), QStringLiteral("A")}};
        row("empty strings kept") << "[" + object("\"\"", "\"\"") + "]" << true << Rows{{QString(), QString()}};
        row("escapes and UTF-8") << "[" + object("\"a\\\"b\\u00e9\"", "\"S\xc3\xa3o Paulo \xe2\x9c\x93\"") + "]" << true
                                 << Rows{{QStringLiteral("a\"b\u00e9"), QStringLiteral("S\u00e3o Paulo \u2713")}};
        // Place records demand text: a numeric id rejects the answer instead of being converted.
        row("id as number fails") << "[" + object("12", "\"A\"") + "]" << false << Rows{};
        // One bad element rejects the whole answer, not just that record, so no partial list comes
        // back.
        row("number among valid ones fails all") << "[" + object("\"1\"", "\"A\"") + "," + object("2", "\"B\"") + "]" << false << Rows{};
        row("missing name") << "[{\"" + id + "\":\"1\"}]" << false << Rows{};
        row("missing id") << "[{\"" + name + "\":\"A\"}]" << false << Rows{};
        row("null") << "[" + object("null", "\"A\"") + "]" << false << Rows{};
        row("boolean") << "[" + object("\"1\"", "true") + "]" << false << Rows{};
        row("array value") << "[" + object("[\"1\"]", "\"A\"") + "]" << false << Rows{};
        row("object value") << "[" + object("\"1\"", "{}") + "]" << false << Rows{};
        // Keys match case-sensitively, so the upper-cased id key counts as a missing id.
        row("key differs in case") << "[{\"" + id.toUpper() + "\":\"1\",\"" + name + "\":\"A\"}]" << false << Rows{};
        row("element not an object") << QByteArray("[\"A\"]") << false << Rows{};
        row("top level object") << object("\"1\"", "\"A\"") << false << Rows{};
        row("top level scalar") << QByteArray("\"A\"") << false << Rows{};
        row("empty body") << QByteArray() << false << Rows{};
        row("not JSON") << QByteArray("<html>oops</html>") << false << Rows{};
        // The closing bracket is left off.
        row("truncated") << "[" + object("\"1\"", "\"A\"") << false << Rows{};
        row("trailing garbage") << "[" + object("\"1\"", "\"A\"") + "] x" << false << Rows{};
        row("invalid UTF-8") << "[" + object("\"1\"", "\"\xff\xfe\"") + "]" << false << Rows{};
        row("unknown escape") << "[" + object("\"1\"", "\"\\q\"") + "]" << false << Rows{};
        // A byte-order mark is skipped only at the very start of the body.
        row("byte-order mark skipped") << "\xEF\xBB\xBF[" + object("\"1\"", "\"A\"") + "]" << true
                                       << Rows{{QStringLiteral("1"), QStringLiteral("A")}};
        // After an escape it is text of the string.
        row("byte-order mark after an escape kept")
            << "[" + object("\"1\"", "\"\\u00e9\xEF\xBB\xBF" "A\"") + "]" << true
            << Rows{{QStringLiteral("1"), QStringLiteral("\u00e9\uFEFF" "A")}};
    }
}

void TestDirectoryRecords::placeAnswers()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    QFETCH(Rows, rows);

    // The two decoders are compared before anything else, so they must agree on rejections as well
    // as on accepted rows. Expected rows are checked only when the answer decoded.
    const auto [decoded, reference] = decodePlaces(kind, body);
    QCOMPARE(decoded, reference);
    QCOMPARE(decoded.has_value(), decodes);
    if (decoded)
        QCOMPARE(*decoded, rows);
}

void TestDirectoryRecords::feedAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<Rows>("rows");

    const QByteArray full = R"({"feedId":"4521","feedLatitude":"33.006198","feedListeners":"87",
        "feedLocation":"Collin County, TX","feedLongitude":"-96.550277","feedTitle":"Plano Police",
        "feedType":"Law Dispatch","feedUrl":"https://audio.example.net/4521",
        "feedBackLocation":"Plano, Texas"})";
    const QStringList fullFields{QStringLiteral("4521"), QStringLiteral("33.006198"), QStringLiteral("87"),
                                 QStringLiteral("Collin County, TX"), QStringLiteral("-96.550277"),
                                 QStringLiteral("Plano Police"), QStringLiteral("Law Dispatch"),
                                 QStringLiteral("https://audio.example.net/4521"), QStringLiteral("Plano, Texas")};

    // Unlike place answers, a feed field of the wrong type falls back to its default and keeps the
    // record. Only a malformed body or an element that is not an object rejects the answer.
    QTest::newRow("empty array") << QByteArray("[]") << true << Rows{};
    QTest::newRow("all nine keys") << "[" + full + "]" << true << Rows{fullFields};
    QTest::newRow("empty object gives the defaults") << QByteArray("[{}]") << true << Rows{kDefaults};
    // A number is not text, so feedId takes its default while the record stays.
    QTest::newRow("feedId number") << QByteArray(R"([{"feedId":5}])") << true << Rows{kDefaults};
    QTest::newRow("feedTitle null") << QByteArray(R"([{"feedTitle":null}])") << true << Rows{kDefaults};
    // An empty string is still a string, so it is kept instead of the default.
    QTest::newRow("feedType empty string kept") << QByteArray(R"([{"feedType":""}])") << true
                                                << Rows{defaultsWith(6, QString())};
    QTest::newRow("boolean, array, object fall back")
        << QByteArray(R"([{"feedUrl":true,"feedLocation":["x"],"feedBackLocation":{"a":"b"}}])") << true << Rows{kDefaults};
    QTest::newRow("key differs in case") << QByteArray(R"([{"FeedTitle":"X","feedtitle":"Y"}])") << true << Rows{kDefaults};
    QTest::newRow("coordinate text not validated") << QByteArray(R"([{"feedLatitude":"north"}])") << true
                                                   << Rows{defaultsWith(1, QStringLiteral("north"))};
    QTest::newRow("no trimming") << QByteArray(R"([{"feedListeners":" 12 "}])") << true
                                 << Rows{defaultsWith(2, QStringLiteral(" 12 "))};
    // The first object gets defaults for everything but feedId. The full object follows it
    // unchanged, so elements keep their order.
    QTest::newRow("further keys ignored, order kept")
        << "[{\"feedId\":\"1\",\"other\":1}," + full + "]" << true << Rows{defaultsWith(0, QStringLiteral("1")), fullFields};
    QTest::newRow("escapes") << QByteArray(R"([{"feedTitle":"a\"b\\c\/d\b\f\n\r\t\u00e9\ud83d\ude00"}])") << true
                             << Rows{defaultsWith(5, QStringLiteral("a\"b\\c/d\b\f\n\r\t\u00e9\U0001F600"))};
    QTest::newRow("UTF-8 text") << QByteArray("[{\"feedLocation\":\"M\xc3\xbcnchen \xe2\x9c\x93 \xf0\x9f\x98\x80\"}]") << true
                                << Rows{defaultsWith(3, QStringLiteral("M\u00fcnchen \u2713 \U0001F600"))};
    // With a repeated key the later value wins.
    QTest::newRow("duplicate key") << QByteArray(R"([{"feedId":"1","feedId":"2"}])") << true << Rows{defaultsWith(0, QStringLiteral("2"))};
    QTest::newRow("nested unknown value") << QByteArray(R"([{"extra":{"a":[1,2]},"feedId":"3"}])") << true
                                          << Rows{defaultsWith(0, QStringLiteral("3"))};
    // Keys are matched after their escapes are decoded, as the expected feedId shows.
    QTest::newRow("escaped key") << QByteArray(R"([{"feed\u0049d":"4"}])") << true << Rows{defaultsWith(0, QStringLiteral("4"))};
    // An unpaired surrogate escape is kept as a single QChar followed by the rest of the text, not
    // rejected.
    QTest::newRow("lone surrogate escape") << QByteArray(R"([{"feedId":"\ud800x"}])") << true
                                           << Rows{defaultsWith(0, QString(QChar(0xd800)) + QLatin1Char('x'))};
    // Qt's parser would take these; they are not JSON.
    QTest::newRow("unknown escape") << QByteArray(R"([{"feedId":"\q"}])") << false << Rows{};
    // The tab byte sits unescaped inside the string, which JSON forbids.
    QTest::newRow("raw control character") << QByteArray("[{\"feedId\":\"a\tb\"}]") << false << Rows{};
    QTest::newRow("number with bare decimal point") << QByteArray(R"([{"feedId":1.}])") << false << Rows{};
    QTest::newRow("byte-order mark skipped") << QByteArray("\xEF\xBB\xBF[{\"feedId\":\"5\"}]") << true
                                             << Rows{defaultsWith(0, QStringLiteral("5"))};
    QTest::newRow("trailing comma") << QByteArray(R"([{},])") << false << Rows{};
    QTest::newRow("missing colon") << QByteArray(R"([{"feedId" "1"}])") << false << Rows{};
    QTest::newRow("top level object") << full << false << Rows{};
    QTest::newRow("array of numbers") << QByteArray("[1,2,3]") << false << Rows{};
    // Empty objects decode, but the null element still rejects the whole answer.
    QTest::newRow("null element") << QByteArray("[{},null]") << false << Rows{};
    QTest::newRow("nested array element") << QByteArray("[[{}]]") << false << Rows{};
    QTest::newRow("not JSON") << QByteArray("Service Unavailable") << false << Rows{};
    QTest::newRow("empty body") << QByteArray() << false << Rows{};
    QTest::newRow("top level string") << QByteArray("\"[]\"") << false << Rows{};
}

void TestDirectoryRecords::feedAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    QFETCH(Rows, rows);

    // Compared the same way as placeAnswers: app decoder against reference first, then acceptance,
    // then rows.
    const std::optional<Rows> decoded = flatten(browseCountyFeed::decodeList(body), feedFields);
    QCOMPARE(decoded, flatten(RecordDecoding::decodeArrayWithParser<browseCountyFeed>(body), feedFields));
    QCOMPARE(decoded.has_value(), decodes);
    if (decoded)
        QCOMPARE(*decoded, rows);
}

// decode on a single value yields nothing for strings, numbers, booleans, null and arrays, for all
// four record types. The state object decodes as a StateList but not as a CountyList, whose keys
// it lacks. As a feed it decodes with every field defaulted, which must equal a
// default-constructed browseCountyFeed.
void TestDirectoryRecords::singleValues()
{
    // One value at a time: only objects can become records.
    const QList<QJsonValue> notObjects{QJsonValue(), QJsonValue(QStringLiteral("x")), QJsonValue(3),
                                       QJsonValue(true), QJsonValue(QJsonArray{QJsonObject{}})};
    for (const QJsonValue &v : notObjects) {
        QVERIFY(!browseCountyFeed::decode(v));
        QVERIFY(!countryList::decode(v));
        QVERIFY(!StateList::decode(v));
        QVERIFY(!CountyList::decode(v));
    }
    const QJsonObject state{{QStringLiteral("stateId"), QStringLiteral("44")},
                            {QStringLiteral("stateName"), QStringLiteral("Texas")}};
    QCOMPARE(StateList::decode(state), (StateList{QStringLiteral("44"), QStringLiteral("Texas")}));
    QVERIFY(!CountyList::decode(state));
    const std::optional<browseCountyFeed> feed = browseCountyFeed::decode(state);
    QVERIFY(feed);
    QCOMPARE(*feed, browseCountyFeed{});
}

// The rows show the rules: the shortest text that reads back exactly, an exponent below 1e-4 and
// from 1e16 upward, ".0" on whole numbers, and a kept sign on negative zero.
void TestDirectoryRecords::coordinateText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("tiny uses exponent") << 0.00005 << QStringLiteral("5e-05");
    QTest::newRow("whole number") << 10.0 << QStringLiteral("10.0");
    QTest::newRow("latitude") << 33.006198 << QStringLiteral("33.006198");
    QTest::newRow("longitude") << -96.550277 << QStringLiteral("-96.550277");
    QTest::newRow("default longitude") << -86.4996546 << QStringLiteral("-86.4996546");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0.0");
    QTest::newRow("negative zero") << -0.0 << QStringLiteral("-0.0");
    QTest::newRow("1e-4 stays positional") << 0.0001 << QStringLiteral("0.0001");
    QTest::newRow("just below 1e-4") << 0.000099 << QStringLiteral("9.9e-05");
    QTest::newRow("negative tiny") << -0.0000123 << QStringLiteral("-1.23e-05");
    QTest::newRow("whole 33") << 33.0 << QStringLiteral("33.0");
    QTest::newRow("negative whole") << -180.0 << QStringLiteral("-180.0");
    QTest::newRow("shortest round trip") << 0.1 << QStringLiteral("0.1");
    QTest::newRow("binary noise kept") << 0.1 + 0.2 << QStringLiteral("0.30000000000000004");
    QTest::newRow("1e15 positional") << 1e15 << QStringLiteral("1000000000000000.0");
    QTest::newRow("1e16 exponent") << 1e16 << QStringLiteral("1e+16");
    QTest::newRow("large with digits") << 1.5e300 << QStringLiteral("1.5e+300");
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << QStringLiteral("5e-324");
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QStringLiteral("nan");
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << QStringLiteral("-inf");
}

void TestDirectoryRecords::coordinateText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(::coordinateText(value), text);
    // Non-finite values skip the round trip, since NaN never compares equal to itself.
    if (std::isfinite(value))
        QCOMPARE(::coordinateText(value).toDouble(), value);
}

QTEST_GUILESS_MAIN(TestDirectoryRecords)
#include "tst_directoryrecords.moc"
