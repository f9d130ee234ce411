// Favourites written to and read from real files: the JSON of the stored
// records, M3U playlists and OPML, merged into a real preference file in a
// temporary data directory. Broken files say why and change nothing.
#include "core/preferencestore.h"
#include "library/favouritesexchange.h"
#include "library/feedrecordcodec.h"
#include "library/librarystore.h"
#include "library/preferencekeys.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

namespace {

// Joins a bare fixture name to the favourites fixture folder and hands the relative path to
// sourcePath. brokenFileChangesNothing_data resolves its rows in the table instead, so its
// missing-file and damaged rows can carry a path or marker of their own.
QString fixture(const QString &name)
{
    return sourcePath(QStringLiteral("tests/fixtures/favourites/") + name);
}

// All eight fields are set. Comparing the first stored record with a fresh metroFire() therefore
// checks that an import leaves an existing favourite whole, and the JSON round trip checks that
// every field survives. Its name is the one each import fixture repeats, which produces the
// "already a favourite" skip.
Favourite metroFire()
{
    Favourite f;
    f.liveFeedName = QStringLiteral("Metro Fire Dispatch");
    f.liveFeedLocation = QStringLiteral("Dallas, TX");
    f.liveFeedType = QStringLiteral("Fire");
    f.liveFeedUrl = QStringLiteral("http://127.0.0.1:9/metro-fire");
    f.liveFeedListeners = QStringLiteral("12");
    f.liveFeedLattitude = QStringLiteral("32.7767");
    f.liveFeedLongitude = QStringLiteral("-96.797");
    f.liveFeedCountry = QStringLiteral("Dallas County, TX");
    return f;
}

// Only four fields are set and the name holds a comma and double quotes. The playlist round trip
// must carry that title intact, and the JSON round trip must keep the other fields absent rather
// than empty.
Favourite harbour()
{
    Favourite f;
    f.liveFeedName = QStringLiteral("Harbour Patrol, \"night\"");
    f.liveFeedLocation = QStringLiteral("Oakland, CA");
    f.liveFeedType = QStringLiteral("Marine");
    f.liveFeedUrl = QStringLiteral("https://streams.example.net/harbour");
    return f;
}

// A library over the preference file of its own temporary data directory.
struct Library
{
    // Members initialise in declaration order. The data directory is therefore in place before
    // prefs asks for the default file path, and prefs is built before the store made over it and
    // destroyed after it.
    TempDataDir dataDir;
    SettingsPreferenceStore prefs{SettingsPreferenceStore::defaultFilePath()};
    LibraryStore store{prefs};

    // Reads back through loadFavourites on each call rather than from a cache, so it shows what is
    // stored; a record without a name shows as an empty string.
    QStringList names() const
    {
        QStringList out;
        for (const Favourite &f : store.loadFavourites().records)
            out.append(f.liveFeedName.value_or(QString()));
        return out;
    }
    // Raw bytes under the favourites key, or nullopt when the key is missing; compared byte for
    // byte to show that a failed import wrote nothing.
    std::optional<QByteArray> stored() const { return prefs.data(PreferenceKeys::fav); }
};

} // namespace

class TestFavouritesExchange : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void importMerges_data();
    void importMerges();
    void brokenFileChangesNothing_data();
    void brokenFileChangesNothing();
    void roundTrip_data();
    void roundTrip();
    void exportWritesWholeFilesOnly();
};

// Each row gives a fixture, the full list of names expected after the import (the seeded favourite
// first, then those added) and the exact skip reasons in report order.
void TestFavouritesExchange::importMerges_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("skipped");

    const QString already = QStringLiteral("Metro Fire Dispatch: already a favourite");
    QTest::newRow("JSON of stored records") << QStringLiteral("two-feeds.json")
                                            << QStringList{QStringLiteral("Metro Fire Dispatch"), QStringLiteral("County Sheriff")}
                                            << QStringList{already};
    // The skip list is compared whole, so order counts: the ftp entry's reason must come before
    // the duplicate's.
    QTest::newRow("M3U playlist") << QStringLiteral("playlist.m3u")
                                  << QStringList{QStringLiteral("Metro Fire Dispatch"), QStringLiteral("Harbour Patrol")}
                                  << QStringList{QStringLiteral("ftp://example.net/not-a-stream: not an http or https stream"), already};
    QTest::newRow("OPML audio outlines") << QStringLiteral("feeds.opml")
                                         << QStringList{QStringLiteral("Metro Fire Dispatch"), QStringLiteral("Airport Tower")}
                                         << QStringList{already};
}

void TestFavouritesExchange::importMerges()
{
    QFETCH(QString, file);
    QFETCH(QStringList, names);
    QFETCH(QStringList, skipped);

    // The seeded favourite turns each fixture's copy of it into a duplicate, so added is one less
    // than the expected names. Every row lists two names, giving 1, which matches the fixed
    // "Imported 1 favourite" prefix below.
    Library lib;
    QVERIFY(lib.store.addFavourite(metroFire(), false));
    const FavouritesExchange::Report report = FavouritesExchange::importFromFile(lib.store, fixture(file));
    QVERIFY2(report.ok, qPrintable(report.message));
    QCOMPARE(report.added, int(names.size()) - 1);
    QCOMPARE(report.skipped, skipped);
    QVERIFY2(report.message.startsWith(QStringLiteral("Imported 1 favourite from ")), qPrintable(report.message));
    // The count in the message equals the number of reasons, for example "skipped 2" in the M3U
    // row.
    QVERIFY2(report.message.contains(QStringLiteral("skipped %1").arg(skipped.size())), qPrintable(report.message));
    QCOMPARE(lib.names(), names);
    // The favourite that was there keeps every field.
    QCOMPARE(lib.store.loadFavourites().records.constFirst(), metroFire());

    // A second import of the same file adds nothing.
    const FavouritesExchange::Report again = FavouritesExchange::importFromFile(lib.store, fixture(file));
    QVERIFY(again.ok);
    QCOMPARE(again.added, 0);
    QCOMPARE(lib.names(), names);
}

// Each row pairs a path with a phrase that must follow "Nothing imported: ". The OPML row fixes
// only the start of the position text, and the last row holds a marker rather than a path.
void TestFavouritesExchange::brokenFileChangesNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("why");

    QTest::newRow("JSON cut short") << fixture(QStringLiteral("truncated.json")) << QStringLiteral("it is not valid JSON");
    QTest::newRow("JSON field not text") << fixture(QStringLiteral("wrong-type.json"))
                                         << QStringLiteral("its JSON is not a list of feed records");
    QTest::newRow("JSON object, not a list") << fixture(QStringLiteral("object.json"))
                                             << QStringLiteral("its JSON is not a list of feeds");
    QTest::newRow("OPML not well-formed") << fixture(QStringLiteral("broken.opml"))
                                          << QStringLiteral("it is not well-formed OPML (line 3");
    QTest::newRow("plain words") << fixture(QStringLiteral("words.txt"))
                                 << QStringLiteral("it is neither a JSON list of feeds, an M3U playlist nor OPML");
    QTest::newRow("empty file") << fixture(QStringLiteral("empty.json")) << QStringLiteral("it is empty");
    QTest::newRow("missing file") << QStringLiteral("/nonexistent/favourites.json") << QStringLiteral("cannot be read");
    // The marker selects a valid fixture but damages the stored favourites first, so the failure
    // must come from reading the store rather than the file.
    QTest::newRow("stored favourites damaged") << QStringLiteral("<damaged>")
                                               << QStringLiteral("the stored favourites cannot be read");
}

void TestFavouritesExchange::brokenFileChangesNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, why);

    Library lib;
    QVERIFY(lib.store.addFavourite(metroFire(), false));
    if (file == QLatin1String("<damaged>")) {
        QVERIFY(lib.prefs.setData(PreferenceKeys::fav, QByteArrayLiteral("{damaged")));
        file = fixture(QStringLiteral("two-feeds.json"));
    }
    const std::optional<QByteArray> before = lib.stored();
    // The whole preference file is snapshotted as well as the one key, which catches a write under
    // any other key; an unreadable file yields empty bytes.
    const QByteArray iniBefore = [] {
        QFile ini(SettingsPreferenceStore::defaultFilePath());
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    }();

    const FavouritesExchange::Report report = FavouritesExchange::importFromFile(lib.store, file);
    QVERIFY(!report.ok);
    QCOMPARE(report.added, 0);
    QVERIFY2(report.message.startsWith(QStringLiteral("Nothing imported: ")), qPrintable(report.message));
    QVERIFY2(report.message.contains(why), qPrintable(report.message));
    QCOMPARE(lib.stored(), before);
    QFile ini(SettingsPreferenceStore::defaultFilePath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), iniBefore);
}

// Only the file name differs between rows, so the format follows from its extension. allFields
// says whether every field must survive or only name and URL.
void TestFavouritesExchange::roundTrip_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("allFields");
    QTest::newRow("JSON") << QStringLiteral("favourites.json") << true;
    QTest::newRow("M3U") << QStringLiteral("favourites.m3u") << false;
    QTest::newRow("M3U8") << QStringLiteral("favourites.m3u8") << false;
}

void TestFavouritesExchange::roundTrip()
{
    QFETCH(QString, fileName);
    QFETCH(bool, allFields);

    QTemporaryDir out;
    const QString path = out.filePath(fileName);
    {
        Library here;
        QVERIFY(here.store.addFavourite(metroFire(), false));
        QVERIFY(here.store.addFavourite(harbour(), true));
        const FavouritesExchange::Report exported = FavouritesExchange::exportToFile(here.store, path);
        QVERIFY2(exported.ok, qPrintable(exported.message));
        QCOMPARE(exported.message, QStringLiteral("Exported 2 favourites to %1.").arg(path));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // For both playlist forms the header and first entry are fixed byte for byte, which also shows
    // entries are written in the order they were added.
    if (!allFields) {
        QVERIFY(written.startsWith("#EXTM3U\n#EXTINF:-1,Metro Fire Dispatch\nhttp://127.0.0.1:9/metro-fire\n"));
    }

    Library there; // another machine
    const FavouritesExchange::Report imported = FavouritesExchange::importFromFile(there.store, path);
    QVERIFY2(imported.ok, qPrintable(imported.message));
    QCOMPARE(imported.added, 2);
    const QList<Favourite> records = there.store.loadFavourites().records;
    QCOMPARE(records.size(), 2);
    if (allFields) {
        // Whole-record equality also checks that the harbour record's absent fields stay absent.
        QCOMPARE(records, (QList<Favourite>{metroFire(), harbour()}));
    } else {
        for (int i = 0; i < 2; ++i) {
            const Favourite expected = i == 0 ? metroFire() : harbour();
            QCOMPARE(records.at(i).liveFeedName, expected.liveFeedName);
            QCOMPARE(records.at(i).liveFeedUrl, expected.liveFeedUrl);
        }
    }
}

void TestFavouritesExchange::exportWritesWholeFilesOnly()
{
    Library lib;
    QVERIFY(lib.store.addFavourite(metroFire(), false));
    QTemporaryDir out;

    // A folder that cannot exist (its parent is a file): a clear failure,
    // and no file anywhere.
    QFile blocker(out.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString impossible = out.filePath(QStringLiteral("blocker/favourites.json"));
    const FavouritesExchange::Report failed = FavouritesExchange::exportToFile(lib.store, impossible);
    QVERIFY(!failed.ok);
    QVERIFY2(failed.message.startsWith(QStringLiteral("Nothing exported: %1 cannot be written").arg(impossible)),
             qPrintable(failed.message));
    // The folder still holds only the blocker, so the failed export left neither a partial nor a
    // temporary file.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{QStringLiteral("blocker")});

    // An export over an older file replaces it whole, leaving no temporary.
    const QString path = out.filePath(QStringLiteral("favourites.json"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // 4096 bytes is longer than the new export, so a write that kept the old tail would leave
    // trailing x bytes and fail the exact comparison.
    old.write(QByteArray(4096, 'x'));
    old.close();
    QVERIFY(FavouritesExchange::exportToFile(lib.store, path).ok);
    QFile now(path);
    QVERIFY(now.open(QIODevice::ReadOnly));
    // The file equals the codec's encoding of the one record exactly, with nothing before or after
    // it.
    QCOMPARE(now.readAll(), FeedRecordCodec::encodeList(QList<Favourite>{metroFire()}));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("blocker"), QStringLiteral("favourites.json")}));
}

QTEST_GUILESS_MAIN(TestFavouritesExchange)
#include "tst_favouritesexchange.moc"
