/*
 * Exercises LibraryStore over a real preference file in a temporary data directory, covering the
 * recent list, favourites, stored flags, chosen place and volume. Library::relaunch builds a new
 * preference store and library on the same file, so each check reads back what reached disk rather
 * than what the first store holds in memory. Table-driven tests spell calls as short strings that
 * the test bodies split and replay in order. ConsoleCapture collects the printed lines so they can
 * be compared exactly. Stored values are seeded directly through the codec and the preference
 * store, bypassing the library's own rules.
 */
#include "core/console.h"
#include "core/preferencestore.h"
#include "library/feedrecordcodec.h"
#include "library/librarystore.h"
#include "library/preferencekeys.h"
#include "support/testsupport.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace {

// Stands for "no value under the key" in the tables below.
const QStringList kNothing{QStringLiteral("<nothing stored>")};
// Each sentinel is a one-element list that no row uses as real names. namesOf returns the same
// lists for the two non-loaded statuses, so one column can hold outcomes and names alike.
const QStringList kUndecodable{QStringLiteral("<undecodable>")};
// Not valid JSON; used wherever a stored value must fail to decode.
const QByteArray kGarbage = QByteArrayLiteral("{not json at all");

// Every other field is fixed, so records differ only by name and URL. Without a URL argument the
// URL is derived from the name, which gives distinct names distinct URLs.
FeedRecord feed(const QString &name, const QString &url = {})
{
    FeedRecord r;
    r.liveFeedName = name;
    r.liveFeedLocation = QStringLiteral("Cook");
    r.liveFeedType = QStringLiteral("Police");
    r.liveFeedUrl = url.isEmpty() ? QStringLiteral("https://streams.example.net/") + name : url;
    r.liveFeedListeners = QStringLiteral("7");
    r.liveFeedLattitude = QStringLiteral("41.8");
    r.liveFeedLongitude = QStringLiteral("-87.6");
    r.liveFeedCountry = QStringLiteral("Illinois");
    return r;
}

// Encodes with the codec directly, so seeded values skip LibraryStore: nothing is printed, and
// lists longer than five can be stored.
template<typename Record>
QByteArray encodeNames(const QStringList &names)
{
    QList<Record> list;
    for (const QString &n : names)
        list.append(Record(feed(n)));
    return FeedRecordCodec::encodeList(list);
}

template<typename Record>
QStringList namesOf(const LibraryStore::LoadResult<Record> &result)
{
    // NothingStored and Undecodable map to the sentinels; loaded records map to their names, with
    // an absent name shown as <no name>.
    switch (result.status) {
    case LibraryStore::LoadStatus::NothingStored:
        return kNothing;
    case LibraryStore::LoadStatus::Undecodable:
        return kUndecodable;
    case LibraryStore::LoadStatus::Loaded:
        break;
    }
    QStringList names;
    for (const Record &r : result.records)
        names.append(r.liveFeedName.value_or(QStringLiteral("<no name>")));
    return names;
}

// A library over the real preference file of a temporary data directory.
struct Library
{
    TempDataDir dataDir;
    // Held by unique_ptr so relaunch can destroy and rebuild both; dataDir is declared first, so
    // it is set up before them and outlives them.
    std::unique_ptr<SettingsPreferenceStore> prefs =
        std::make_unique<SettingsPreferenceStore>(SettingsPreferenceStore::defaultFilePath());
    std::unique_ptr<LibraryStore> store = std::make_unique<LibraryStore>(*prefs);

    // What a later launch finds: a new preference store and library on the
    // same file, with empty in-memory lists.
    void relaunch()
    {
        // The store is reset before prefs because it is built over *prefs. Both are then rebuilt
        // on the same default path, so the new library starts with empty in-memory lists.
        store.reset();
        prefs.reset();
        prefs = std::make_unique<SettingsPreferenceStore>(SettingsPreferenceStore::defaultFilePath());
        store = std::make_unique<LibraryStore>(*prefs);
    }
};

// Console lines without the debug listing that follows a stored favourite.
QStringList withoutListing(const QStringList &lines)
{
    // Drops every line containing " = ", the key = value form that
    // storedFavouritePrintsEveryPreference shows a stored favourite printing; any other message
    // with that text would be dropped too.
    QStringList out;
    for (const QString &l : lines) {
        if (!l.contains(QStringLiteral(" = ")))
            out.append(l);
    }
    return out;
}

} // namespace

class TestLibraryStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recordRecent_data()
    {
        // Stored before the run (kNothing: no key; kUndecodable: garbage),
        // then each call "name|url|flag" on one library, then what a fresh
        // launch reads back and the console lines printed.
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("lines");

        // In these rows a call with flag 0 prints first each time and a repeated name prints dup.
        // A damaged stored value prints decodeError when the next recording meets it, while flag-1
        // calls that add a new name print nothing.
        const QString first = QStringLiteral("first time pressed playButton");
        const QString dup = QStringLiteral("duplicate value found");
        const QString decodeError = QStringLiteral("json decode error");

        QTest::newRow("first recording on a fresh install")
            << kNothing << QStringList{QStringLiteral("A||0")} << QStringList{QStringLiteral("A")}
            << QStringList{first};
        // Five stored plus F: the oldest, A, is dropped and the five newest stay in call order.
        QTest::newRow("sixth distinct feed drops the oldest")
            << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E")}
            << QStringList{QStringLiteral("F||1")}
            << QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("F")}
            << QStringList{};
        QTest::newRow("fewer than five: appended, nothing dropped")
            << QStringList{QStringLiteral("A"), QStringLiteral("B")} << QStringList{QStringLiteral("C||1")}
            << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")} << QStringList{};
        // Duplicates are matched by name alone: A with another URL prints dup, and the stored list
        // stays as it was.
        QTest::newRow("replayed feed is a duplicate and keeps its place")
            << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}
            << QStringList{QStringLiteral("A|https://other.example/a|1")}
            << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")} << QStringList{dup};
        QTest::newRow("names compare case-sensitively")
            << QStringList{QStringLiteral("A")} << QStringList{QStringLiteral("a||1")}
            << QStringList{QStringLiteral("A"), QStringLiteral("a")} << QStringList{};
        // The converse: B carries A's URL yet is appended, since URLs are not compared.
        QTest::newRow("same URL, different title is not a duplicate")
            << QStringList{QStringLiteral("A")}
            << QStringList{QStringLiteral("B|https://streams.example.net/A|1")}
            << QStringList{QStringLiteral("A"), QStringLiteral("B")} << QStringList{};
        QTest::newRow("flag set on each call of a session")
            << kNothing << QStringList{QStringLiteral("A||0"), QStringLiteral("B||1"), QStringLiteral("A||1")}
            << QStringList{QStringLiteral("A"), QStringLiteral("B")} << QStringList{first, dup};
        // Three flag-0 calls each print first; the third, a repeated A, also prints dup and adds
        // nothing.
        QTest::newRow("stale flag: still one entry per name")
            << kNothing << QStringList{QStringLiteral("A||0"), QStringLiteral("B||0"), QStringLiteral("A||0")}
            << QStringList{QStringLiteral("A"), QStringLiteral("B")} << QStringList{first, first, first, dup};
        // Six flag-0 calls print first six times and G prints nothing. Seven names leave C to G,
        // so the cap of five holds whatever the flag.
        QTest::newRow("stale flag: still at most five")
            << kNothing
            << QStringList{QStringLiteral("A||0"), QStringLiteral("B||0"), QStringLiteral("C||0"),
                           QStringLiteral("D||0"), QStringLiteral("E||0"), QStringLiteral("F||0"),
                           QStringLiteral("G||1")}
            << QStringList{QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("F"),
                           QStringLiteral("G")}
            << QStringList{first, first, first, first, first, first};
        // Seven stored, seeded past the store's rules, plus H leave D to H: the list is cut from
        // the front down to five, not by a single entry.
        QTest::newRow("a stored list longer than five is cut back")
            << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                           QStringLiteral("E"), QStringLiteral("F"), QStringLiteral("G")}
            << QStringList{QStringLiteral("H||1")}
            << QStringList{QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("F"), QStringLiteral("G"),
                           QStringLiteral("H")}
            << QStringList{};
        // The undecodable value prints the decode error once and is overwritten with A alone.
        QTest::newRow("undecodable recents are replaced on the next recording")
            << kUndecodable << QStringList{QStringLiteral("A||1")} << QStringList{QStringLiteral("A")}
            << QStringList{decodeError};
        // CORRUPT damages the stored value between calls. B's recording then prints the decode
        // error and writes the session's list, A, plus B.
        QTest::newRow("damaged value replaced by the session list plus the record")
            << kUndecodable << QStringList{QStringLiteral("A||0"), QStringLiteral("CORRUPT"), QStringLiteral("B||1")}
            << QStringList{QStringLiteral("A"), QStringLiteral("B")} << QStringList{first, decodeError};
        // After the decode error the duplicate check still runs against the session's list, so A
        // is not added twice.
        QTest::newRow("damaged value replaced even when the feed is already listed")
            << kUndecodable << QStringList{QStringLiteral("A||0"), QStringLiteral("CORRUPT"), QStringLiteral("A||1")}
            << QStringList{QStringLiteral("A")} << QStringList{first, decodeError, dup};
    }

    void recordRecent()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, lines);

        // Seeding happens before relaunch, so the library under test starts with nothing in
        // memory; the console is captured only for the replayed calls.
        Library lib;
        if (stored == kUndecodable)
            lib.prefs->setData(PreferenceKeys::recent, kGarbage);
        else if (stored != kNothing)
            lib.prefs->setData(PreferenceKeys::recent, encodeNames<Recent>(stored));
        lib.relaunch();

        ConsoleCapture console;
        for (const QString &call : std::as_const(calls)) {
            if (call == QLatin1String("CORRUPT")) {
                lib.prefs->setData(PreferenceKeys::recent, kGarbage);
                continue;
            }
            // "A||0" splits into A, an empty URL that feed() replaces with the derived one, and 0.
            const QStringList parts = call.split(QLatin1Char('|'));
            lib.store->recordRecent(Recent(feed(parts.at(0), parts.at(1))), parts.at(2) == QLatin1String("1"));
        }
        QCOMPARE(console.lines(), lines);

        lib.relaunch();
        // A second relaunch reads the outcome from the file, not from the in-memory list.
        QCOMPARE(namesOf(lib.store->loadRecents()), expected);
    }

    // B is already stored, so recordRecent writes nothing: the stored bytes, including B's
    // original URL, compare equal afterwards.
    void duplicateKeepsStoredEntryUntouched()
    {
        Library lib;
        ConsoleCapture console;
        lib.prefs->setData(PreferenceKeys::recent, encodeNames<Recent>({QStringLiteral("A"), QStringLiteral("B")}));
        const QByteArray before = *lib.prefs->data(PreferenceKeys::recent);
        lib.store->recordRecent(Recent(feed(QStringLiteral("B"), QStringLiteral("https://new.example/b"))), true);
        QCOMPARE(*lib.prefs->data(PreferenceKeys::recent), before);
        // The in-memory list was refreshed from storage all the same.
        QCOMPARE(lib.store->recentsCache().size(), 2);
    }

    void loadRecentsLeavesDamagedValueAlone()
    {
        Library lib;
        lib.prefs->setData(PreferenceKeys::recent, kGarbage);
        // Loading reports the damage and leaves the bytes as they were.
        QCOMPARE(namesOf(lib.store->loadRecents()), kUndecodable);
        QCOMPARE(*lib.prefs->data(PreferenceKeys::recent), kGarbage);
    }

    void load_data()
    {
        // The same bytes go under both keys. absentFieldsOfFirst counts the fields of the first
        // record with no value. The partial row sets name and URL, while its null country and
        // unknown id add nothing, so six of eight are absent.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("absentFieldsOfFirst");

        QTest::newRow("full records") << encodeNames<Recent>({QStringLiteral("A"), QStringLiteral("B")})
                                      << QStringList{QStringLiteral("A"), QStringLiteral("B")} << 0;
        QTest::newRow("partial record: missing fields are absent")
            << QByteArray(R"([{"liveFeedName":"A","liveFeedUrl":"u","liveFeedCountry":null,"id":"9"}])")
            << QStringList{QStringLiteral("A")} << 6;
        // One element with a numeric URL makes the whole list undecodable, not just that element.
        QTest::newRow("liveFeedUrl as a number: whole list undecodable")
            << QByteArray(R"([{"liveFeedName":"A","liveFeedUrl":"u"},{"liveFeedName":"B","liveFeedUrl":12}])")
            << kUndecodable << 0;
        QTest::newRow("an object instead of a list") << QByteArray(R"({"liveFeedName":"A"})") << kUndecodable << 0;
        QTest::newRow("empty list") << QByteArray("[]") << QStringList{} << 0;
    }

    void load()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, names);
        QFETCH(int, absentFieldsOfFirst);

        Library lib;
        // Before seeding, both keys report nothing stored rather than an empty list.
        QCOMPARE(namesOf(lib.store->loadRecents()), kNothing);
        QCOMPARE(namesOf(lib.store->loadFavourites()), kNothing);
        lib.prefs->setData(PreferenceKeys::recent, json);
        lib.prefs->setData(PreferenceKeys::fav, json);
        lib.relaunch();

        const auto recents = lib.store->loadRecents();
        const auto favourites = lib.store->loadFavourites();
        QCOMPARE(namesOf(recents), names);
        QCOMPARE(namesOf(favourites), names);
        if (recents.records.isEmpty())
            return;
        int absent = 0;
        for (const FeedRecord::Field &f : FeedRecord::fields)
            absent += (recents.records.at(0).*f.member).has_value() ? 0 : 1;
        QCOMPARE(absent, absentFieldsOfFirst);
    }

    void favourites_data()
    {
        // Operations on one library: "refresh:N", "add:N:flag", "add:N:flag:url",
        // "remove:N", "CORRUPT" (damage the stored value).
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("lines");

        const QString nothing = QStringLiteral("There is Nothing in User Defaults");
        const QString notFound = QStringLiteral("Channel not found in User default");
        const QString decodeError = QStringLiteral("json decode error");
        const QString noOne = QStringLiteral("still No One pressed Favourite Button");
        const QStringList abc{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

        // On a fresh install refresh prints the noOne message, and an add with flag 0 prints the
        // nothing message yet still stores A.
        QTest::newRow("first favourite on a fresh install")
            << kNothing << QStringList{QStringLiteral("refresh:A"), QStringLiteral("add:A:0")}
            << QStringList{QStringLiteral("A")} << QStringList{noOne, nothing};
        QTest::newRow("added at the end, stored list re-read")
            << QStringList{QStringLiteral("A")} << QStringList{QStringLiteral("refresh:B"), QStringLiteral("add:B:1")}
            << QStringList{QStringLiteral("A"), QStringLiteral("B")} << QStringList{};
        // The cache filled by refresh already holds A, so the add with another URL stores nothing
        // and prints nothing.
        QTest::newRow("name already in the cache: nothing stored")
            << QStringList{QStringLiteral("A")}
            << QStringList{QStringLiteral("refresh:A"), QStringLiteral("add:A:1:https://elsewhere.example/a")}
            << QStringList{QStringLiteral("A")} << QStringList{};
        // Compare the first row: with flag 1 and no stored value, the add leaves the key missing
        // and prints nothing.
        QTest::newRow("flag set but nothing stored: nothing added")
            << kNothing << QStringList{QStringLiteral("add:A:1")} << kNothing << QStringList{};
        // Refresh prints the decode error and the add prints it again, then writes its in-memory
        // list plus A over the garbage.
        QTest::newRow("damaged value replaced by the cache plus the record")
            << kUndecodable << QStringList{QStringLiteral("refresh:A"), QStringLiteral("add:A:1")}
            << QStringList{QStringLiteral("A")} << QStringList{decodeError, decodeError};
        // Removal prints notFound once for each stored favourite whose name differs: two here,
        // three when Z matches none, none when the only one is removed.
        QTest::newRow("remove the first of three")
            << abc << QStringList{QStringLiteral("remove:A")} << QStringList{QStringLiteral("B"), QStringLiteral("C")}
            << QStringList{notFound, notFound};
        QTest::newRow("remove the middle of three")
            << abc << QStringList{QStringLiteral("remove:B")} << QStringList{QStringLiteral("A"), QStringLiteral("C")}
            << QStringList{notFound, notFound};
        QTest::newRow("remove the last of three")
            << abc << QStringList{QStringLiteral("remove:C")} << QStringList{QStringLiteral("A"), QStringLiteral("B")}
            << QStringList{notFound, notFound};
        QTest::newRow("remove a name that is not there")
            << abc << QStringList{QStringLiteral("remove:Z")} << abc << QStringList{notFound, notFound, notFound};
        QTest::newRow("remove the only one leaves an empty list")
            << QStringList{QStringLiteral("A")} << QStringList{QStringLiteral("remove:A")} << QStringList{}
            << QStringList{};
        // With nothing stored, removal creates no key at all.
        QTest::newRow("remove with nothing stored creates nothing")
            << kNothing << QStringList{QStringLiteral("remove:A")} << kNothing << QStringList{};
        // After A and B are stored the value is damaged. Removal prints the decode error, works
        // from the in-memory list and writes B back.
        QTest::newRow("remove over a damaged value keeps the other favourites")
            << kNothing
            << QStringList{QStringLiteral("add:A:0"), QStringLiteral("add:B:0"), QStringLiteral("CORRUPT"),
                           QStringLiteral("remove:A")}
            << QStringList{QStringLiteral("B")} << QStringList{nothing, nothing, decodeError, notFound};
        // Removing the only favourite leaves an empty list stored, so the later refresh prints no
        // message and the flag-1 add is taken.
        QTest::newRow("add, remove, add again")
            << kNothing
            << QStringList{QStringLiteral("add:A:0"), QStringLiteral("remove:A"), QStringLiteral("refresh:A"),
                           QStringLiteral("add:A:1")}
            << QStringList{QStringLiteral("A")} << QStringList{nothing};
    }

    void favourites()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, ops);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, lines);

        Library lib;
        if (stored == kUndecodable)
            lib.prefs->setData(PreferenceKeys::fav, kGarbage);
        else if (stored != kNothing)
            lib.prefs->setData(PreferenceKeys::fav, encodeNames<Favourite>(stored));
        lib.relaunch();

        ConsoleCapture console;
        // Operations run in table order on one library; CORRUPT damages the stored value in place.
        for (const QString &op : std::as_const(ops)) {
            const QStringList p = op.split(QLatin1Char(':'));
            if (p.at(0) == QLatin1String("CORRUPT")) {
                lib.prefs->setData(PreferenceKeys::fav, kGarbage);
            } else if (p.at(0) == QLatin1String("refresh")) {
                lib.store->refreshFavouritesCache(p.at(1));
            } else if (p.at(0) == QLatin1String("add")) {
                // A URL's own colon splits it into two parts, so everything after the flag is
                // rejoined with ':' to rebuild it.
                const QString url = p.size() > 3 ? p.mid(3).join(QLatin1Char(':')) : QString();
                lib.store->addFavourite(Favourite(feed(p.at(1), url)), p.at(2) == QLatin1String("1"));
            } else if (p.at(0) == QLatin1String("remove")) {
                lib.store->removeFavourite(p.at(1));
            } else {
                QFAIL("unknown operation in table");
            }
        }
        // The key = value listing printed after a stored favourite is stripped, leaving only the
        // messages the table lists.
        QCOMPARE(withoutListing(console.lines()), lines);

        lib.relaunch();
        QCOMPARE(namesOf(lib.store->loadFavourites()), expected);
    }

    void refreshFavouritesCache_data()
    {
        QTest::addColumn<QByteArray>("stored"); // null: no key
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("lines");

        const QByteArray ab = encodeNames<Favourite>({QStringLiteral("A"), QStringLiteral("B")});
        QTest::newRow("nothing stored") << QByteArray() << QStringLiteral("A")
                                        << int(LibraryStore::FavouriteState::NotFavourite)
                                        << QStringList{QStringLiteral("still No One pressed Favourite Button")};
        QTest::newRow("a favourite") << ab << QStringLiteral("B") << int(LibraryStore::FavouriteState::Favourite)
                                     << QStringList{};
        // b differs from B only in case and is not a favourite.
        QTest::newRow("not a favourite") << ab << QStringLiteral("b")
                                         << int(LibraryStore::FavouriteState::NotFavourite) << QStringList{};
        QTest::newRow("damaged") << kGarbage << QStringLiteral("A")
                                 << int(LibraryStore::FavouriteState::Undetermined)
                                 << QStringList{QStringLiteral("json decode error")};
        // Valid JSON with a numeric URL is as undetermined as garbage.
        QTest::newRow("url as a number")
            << QByteArray(R"([{"liveFeedName":"A","liveFeedUrl":1}])") << QStringLiteral("A")
            << int(LibraryStore::FavouriteState::Undetermined) << QStringList{QStringLiteral("json decode error")};
    }

    void refreshFavouritesCache()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, name);
        QFETCH(int, state);
        QFETCH(QStringList, lines);

        Library lib;
        if (!stored.isNull())
            lib.prefs->setData(PreferenceKeys::fav, stored);
        ConsoleCapture console;
        QCOMPARE(int(lib.store->refreshFavouritesCache(name)), state);
        QCOMPARE(console.lines(), lines);
        // When the stored list decodes, the cache holds both stored names whichever name was asked
        // about.
        if (state != int(LibraryStore::FavouriteState::Undetermined) && !stored.isNull())
            QCOMPARE(lib.store->favouritesCache().size(), 2);
    }

    void undeterminedRefreshKeepsCache()
    {
        Library lib;
        ConsoleCapture console;
        lib.store->addFavourite(Favourite(feed(QStringLiteral("A"))), false);
        lib.prefs->setData(PreferenceKeys::fav, kGarbage);
        // An undetermined refresh leaves the earlier cache of one name in place.
        QCOMPARE(lib.store->refreshFavouritesCache(QStringLiteral("A")), LibraryStore::FavouriteState::Undetermined);
        QCOMPARE(lib.store->favouritesCache().size(), 1);
        // The cached name still blocks a second add.
        lib.store->addFavourite(Favourite(feed(QStringLiteral("A"))), true);
        // The cached A refuses the flag-1 add, so the garbage is not replaced.
        QCOMPARE(*lib.prefs->data(PreferenceKeys::fav), kGarbage);
    }

    void storedFavouritePrintsEveryPreference()
    {
        Library lib;
        ConsoleCapture console;
        // A recent and showAfter are stored first so the listing has three keys; console.clear
        // drops the recent's own lines.
        lib.store->setShowAfter(true);
        lib.store->recordRecent(Recent(feed(QStringLiteral("R"))), false);
        console.clear();
        lib.store->addFavourite(Favourite(feed(QStringLiteral("F \"x\""))), false);

        const QString favJson = QString::fromUtf8(*lib.prefs->data(PreferenceKeys::fav));
        const QString recentJson = QString::fromUtf8(*lib.prefs->data(PreferenceKeys::recent));
        // The listing follows the nothing message in the order fav, recent, showAfter, each value
        // printed exactly as stored, so the quoted name appears escaped as in the JSON.
        QCOMPARE(console.lines(), (QStringList{QStringLiteral("There is Nothing in User Defaults"),
                                               QStringLiteral("fav = ") + favJson,
                                               QStringLiteral("recent = ") + recentJson,
                                               QStringLiteral("showAfter = true")}));
        // No line may mention API, in any letter case.
        for (const QString &line : console.lines())
            QVERIFY(!line.contains(QStringLiteral("API"), Qt::CaseInsensitive));
    }

    void unencodableRecordIsNotKept()
    {
        Library lib;
        ConsoleCapture console;
        const QString broken = QStringLiteral("Radio ") + QChar(0xD800);
        lib.store->addFavourite(Favourite(feed(broken)), false);
        // The add prints the nothing and decode-error lines and stores no key; the recording that
        // follows stores none either.
        QCOMPARE(console.lines(), (QStringList{QStringLiteral("There is Nothing in User Defaults"),
                                               QStringLiteral("json decode error")}));
        QVERIFY(!lib.store->hasStoredFavourites());
        lib.store->recordRecent(Recent(feed(broken)), false);
        QVERIFY(!lib.store->hasStoredRecents());

        // Later changes store normally.
        lib.store->addFavourite(Favourite(feed(QStringLiteral("A"))), false);
        lib.store->recordRecent(Recent(feed(QStringLiteral("A"))), false);
        lib.relaunch();
        // Only A comes back under each key, so the rejected record was not kept in memory to be
        // written with later changes.
        QCOMPARE(namesOf(lib.store->loadFavourites()), QStringList{QStringLiteral("A")});
        QCOMPARE(namesOf(lib.store->loadRecents()), QStringList{QStringLiteral("A")});
    }

    void recordsKeepTheirKeys()
    {
        // A recent never lands under "fav" and the reverse.
        Library lib;
        ConsoleCapture console;
        // The recent is stored before any favourite exists, so only its key is present at first;
        // after both calls each key holds only its own record.
        lib.store->recordRecent(Recent(feed(QStringLiteral("R"))), false);
        QVERIFY(!lib.store->hasStoredFavourites());
        QVERIFY(lib.store->hasStoredRecents());
        lib.store->addFavourite(Favourite(feed(QStringLiteral("F"))), false);
        lib.relaunch();
        QCOMPARE(namesOf(lib.store->loadRecents()), QStringList{QStringLiteral("R")});
        QCOMPARE(namesOf(lib.store->loadFavourites()), QStringList{QStringLiteral("F")});
    }

    void flags_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("showAfter") << QString(PreferenceKeys::showAfter);
        QTest::newRow("review_on") << QString(PreferenceKeys::reviewOn);
        QTest::newRow("rateUsShown") << QString(PreferenceKeys::rateUsShown);
    }

    void flags()
    {
        QFETCH(QString, key);
        Library lib;
        // get and set pick the accessor by key, so one body checks all three flags.
        auto get = [&] {
            if (key == PreferenceKeys::showAfter)
                return lib.store->showAfter();
            if (key == PreferenceKeys::reviewOn)
                return lib.store->reviewOn();
            return lib.store->rateUsShown();
        };
        auto set = [&](bool v) {
            if (key == PreferenceKeys::showAfter)
                lib.store->setShowAfter(v);
            else if (key == PreferenceKeys::reviewOn)
                lib.store->setReviewOn(v);
            else
                lib.store->setRateUsShown(v);
        };
        QVERIFY(!get()); // fresh install
        // A fresh install reads false and has no key written.
        QVERIFY(!lib.prefs->exists(key));
        set(true);
        QVERIFY(lib.prefs->boolValue(key));
        lib.relaunch();
        QVERIFY(get());
        set(false);
        lib.relaunch();
        QVERIFY(!get());
        // Setting false writes the key rather than removing it.
        QVERIFY(lib.prefs->exists(key));
    }

    void unwritableFolderLosesNothingQuietly()
    {
        // The data folder cannot be made (its path runs through a file): no
        // change is reported saved, and the in-memory lists keep showing
        // what is stored.
        TempDataDir dataDir;
        // An empty file sits where a folder should be, so the preference path beneath it cannot be
        // created.
        const QString blocker = dataDir.filePath(QStringLiteral("not-a-folder"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        SettingsPreferenceStore prefs(blocker + QStringLiteral("/preferences.ini"));
        LibraryStore store(prefs);
        QList<bool> written;
        // Records each write result the store reports, in order.
        store.setWriteResultCallback([&written](bool ok) { written.append(ok); });

        const Favourite favourite(feed(QStringLiteral("A"), QStringLiteral("https://streams.example.net/a")));
        // Each change is refused. The call returns false and the in-memory list stays empty, so
        // nothing shows that was not saved, and no key exists.
        QVERIFY(!store.addFavourite(favourite, false));
        QVERIFY(store.favouritesCache().isEmpty());
        QVERIFY(!prefs.exists(PreferenceKeys::fav));
        QVERIFY(!store.recordRecent(Recent(feed(QStringLiteral("B"), QString())), false));
        QVERIFY(store.recentsCache().isEmpty());
        QVERIFY(!prefs.exists(PreferenceKeys::recent));
        QVERIFY(!store.setChosenPlace(QGeoCoordinate(32.78, -96.8)));
        QVERIFY(!store.chosenPlace());
        // Three attempted writes, three false results, in call order.
        QCOMPARE(written, (QList<bool>{false, false, false}));
    }

    void chosenPlaceRoundTrip()
    {
        Library lib;
        QVERIFY(!lib.store->chosenPlace());
        QVERIFY(lib.store->setChosenPlace(QGeoCoordinate(32.7767, -96.797)));
        lib.relaunch();
        QCOMPARE(lib.store->chosenPlace(), std::optional<QGeoCoordinate>(QGeoCoordinate(32.7767, -96.797)));
        // Setting nullopt clears the place, which reads back as none after relaunch.
        QVERIFY(lib.store->setChosenPlace(std::nullopt));
        lib.relaunch();
        QVERIFY(!lib.store->chosenPlace());
        // A damaged value is no place, not a crash or a position at 0, 0.
        lib.prefs->setData(PreferenceKeys::chosenPlace, "north-ish");
        QVERIFY(!lib.store->chosenPlace());
    }

    // The stream volume is kept across launches; a stored text that is no
    // volume reads as full volume.
    void volumeAcrossLaunches_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<double>("volume");
        QTest::newRow("never set") << QByteArray() << 1.0;
        QTest::newRow("set") << QByteArrayLiteral("0.35") << 0.35;
        QTest::newRow("silent") << QByteArrayLiteral("0") << 0.0;
        QTest::newRow("not a number") << QByteArrayLiteral("loud") << 1.0;
        // Values outside 0 to 1 read as full volume, while 0 itself is kept.
        QTest::newRow("above full") << QByteArrayLiteral("1.5") << 1.0;
        QTest::newRow("negative") << QByteArrayLiteral("-0.2") << 1.0;
    }

    void volumeAcrossLaunches()
    {
        QFETCH(QByteArray, stored);
        QFETCH(double, volume);
        Library lib;
        // A null stored value leaves the key unwritten, giving the never-set case.
        if (!stored.isNull())
            QVERIFY(lib.prefs->setData(PreferenceKeys::volume, stored));
        lib.relaunch();
        QCOMPARE(lib.store->volume(), volume);

        // Whatever was read before, a new volume is stored and survives the next relaunch.
        QVERIFY(lib.store->setVolume(0.42));
        lib.relaunch();
        QCOMPARE(lib.store->volume(), 0.42);
    }
};

QTEST_GUILESS_MAIN(TestLibraryStore)
#include "tst_librarystore.moc"
