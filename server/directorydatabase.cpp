#include "directorydatabase.h"

#include "catalogueimporter.h"
#include "sqlitestatement.h"

#include <QHash>
#include <QLoggingCategory>
#include <sqlite3.h>

// Only warnings and above are enabled by default; cached reports statements that fail to prepare
// here.
Q_LOGGING_CATEGORY(lcDatabase, "talvex.server.db", QtWarningMsg)

namespace {

// Every statement uses IF NOT EXISTS, so open can run this against an existing file without
// touching its data. The indexes follow the orders the queries below ask for: states and counties
// by parent then name, feeds by county then title, and live feeds by listeners descending then id.
const char *const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS countries (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS states (
  id INTEGER PRIMARY KEY, country_id INTEGER NOT NULL REFERENCES countries(id), name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS counties (
  id INTEGER PRIMARY KEY, state_id INTEGER NOT NULL REFERENCES states(id), name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS feeds (
  id INTEGER PRIMARY KEY, county_id INTEGER NOT NULL REFERENCES counties(id),
  title TEXT NOT NULL, type TEXT NOT NULL, location TEXT NOT NULL, back_location TEXT NOT NULL,
  url TEXT NOT NULL DEFAULT '', latitude REAL NOT NULL, longitude REAL NOT NULL,
  listeners INTEGER NOT NULL DEFAULT 0, live INTEGER NOT NULL DEFAULT 1);
CREATE INDEX IF NOT EXISTS states_by_country ON states(country_id, name);
CREATE INDEX IF NOT EXISTS counties_by_state ON counties(state_id, name);
CREATE INDEX IF NOT EXISTS feeds_by_county ON feeds(county_id, title);
CREATE INDEX IF NOT EXISTS feeds_by_listeners ON feeds(live, listeners DESC, id);
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

// Columns every feed query selects, in FeedRow order.
#define FEED_COLUMNS "f.id, f.title, f.type, f.location, f.back_location, f.url, f.latitude, f.longitude, f.listeners"

// Indexes into m_statements, one per cached query; the twelve enumerators must stay within kSlots
// in the header, since cached indexes the array directly.
enum Slot {
    LiveCounts, Setting, Top, Countries, States, Counties, CountyFeeds, ByIds, AddListener, IsLive, HasAny,
    Positions
};

} // namespace

DirectoryDatabase::DirectoryDatabase() = default;

// The cached statements are destroyed first, before the connection they were prepared on is
// closed.
DirectoryDatabase::~DirectoryDatabase()
{
    for (auto &s : m_statements)
        s.reset();
    if (m_db)
        sqlite3_close(m_db);
}

bool DirectoryDatabase::open(const QString &path, QString *error)
{
    const QByteArray p = path.toUtf8();
    // When sqlite3_open_v2 fails it can still leave a handle in m_db, which is where
    // sqlite3_errmsg reads the message from; the destructor closes it.
    if (sqlite3_open_v2(p.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        *error = QStringLiteral("cannot open database %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    // Waits up to two seconds for another connection's lock before a statement gives up as busy.
    sqlite3_busy_timeout(m_db, 2000);
    // WAL lets readers run alongside a writer, and foreign_keys has to be switched on per
    // connection for the REFERENCES clauses to be enforced; the schema runs only after these
    // settings.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL")
        || !exec("PRAGMA foreign_keys=ON") || !exec(kSchema)) {
        *error = QStringLiteral("cannot set up database %1: %2").arg(path, m_lastError);
        return false;
    }
    return true;
}

bool DirectoryDatabase::exec(const char *sql)
{
    // Runs SQL that returns no rows; on failure SQLite's message goes to m_lastError, or a fixed
    // text when SQLite gives none, and the message buffer is freed.
    char *msg = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        m_lastError = QString::fromUtf8(msg ? msg : "unknown error");
        sqlite3_free(msg);
        return false;
    }
    return true;
}

SqliteStatement &DirectoryDatabase::cached(int slot, const char *sql)
{
    // The sql text is read only the first time a slot is used, so each slot must always be called
    // with the same query. A statement that fails to prepare stays in its slot and is warned about
    // again on every later call.
    auto &s = m_statements[slot];
    if (!s)
        s = std::make_unique<SqliteStatement>(m_db, sql);
    else
        s->reset();
    if (!s->isValid())
        qCWarning(lcDatabase) << "statement failed to prepare:" << s->error();
    return *s;
}

bool DirectoryDatabase::hasCatalogue()
{
    SqliteStatement &st = cached(HasAny, "SELECT EXISTS(SELECT 1 FROM countries)");
    // EXISTS always yields one row holding 0 or 1, so a failed step is read as no catalogue.
    return st.step() && st.int64(0) != 0;
}

bool DirectoryDatabase::replaceCatalogue(const Catalogue &cat, QString *error)
{
    // IMMEDIATE takes the write lock at the start, so a competing writer makes this step fail
    // rather than an insert halfway through.
    if (!exec("BEGIN IMMEDIATE")) {
        *error = m_lastError;
        return false;
    }
    // Children are deleted before parents so the foreign keys hold at each step; from here ok
    // gates every insert.
    bool ok = exec("DELETE FROM feeds; DELETE FROM counties; DELETE FROM states; DELETE FROM countries;");
    {
        // These statements live only in this block, so they are destroyed before COMMIT or
        // ROLLBACK runs below.
        SqliteStatement country(m_db, "INSERT INTO countries(id, name) VALUES(?1, ?2)");
        SqliteStatement state(m_db, "INSERT INTO states(id, country_id, name) VALUES(?1, ?2, ?3)");
        SqliteStatement county(m_db, "INSERT INTO counties(id, state_id, name) VALUES(?1, ?2, ?3)");
        SqliteStatement feed(m_db,
            "INSERT INTO feeds(id, county_id, title, type, location, back_location, url, latitude, longitude, "
            "listeners, live) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        SqliteStatement setting(m_db, "INSERT OR REPLACE INTO settings(key, value) VALUES(?1, ?2)");
        // An id of zero or less binds NULL so SQLite picks the rowid; lastId then reads back
        // whichever id was used, and children link to it either way.
        auto bindId = [](SqliteStatement &st, qint64 id) {
            if (id > 0)
                st.bind(1, id);
            else
                st.bindNull(1); // the next free rowid
        };
        auto lastId = [this] { return qint64(sqlite3_last_insert_rowid(m_db)); };
        for (const CatalogueCountry &c : cat.countries) {
            if (!ok)
                break;
            country.reset();
            bindId(country, c.id);
            country.bind(2, c.name);
            ok = country.exec();
            // After a failed insert this value is stale, but ok is then false and every inner loop
            // breaks before using it.
            const qint64 countryId = lastId();
            for (const CatalogueState &s : c.states) {
                if (!ok)
                    break;
                state.reset();
                bindId(state, s.id);
                state.bind(2, countryId);
                state.bind(3, s.name);
                ok = state.exec();
                const qint64 stateId = lastId();
                for (const CatalogueCounty &k : s.counties) {
                    if (!ok)
                        break;
                    county.reset();
                    bindId(county, k.id);
                    county.bind(2, stateId);
                    county.bind(3, k.name);
                    ok = county.exec();
                    const qint64 countyId = lastId();
                    // Default text for feeds without their own: county "Kent" in state "Delaware"
                    // gives location "Kent, Delaware", and back_location adds the country name
                    // after another comma.
                    const QString place = k.name + QStringLiteral(", ") + s.name;
                    for (const CatalogueFeed &f : k.feeds) {
                        if (!ok)
                            break;
                        feed.reset();
                        bindId(feed, f.id);
                        feed.bind(2, countyId);
                        feed.bind(3, f.title);
                        feed.bind(4, f.type);
                        feed.bind(5, f.location.isEmpty() ? place : f.location);
                        feed.bind(6, f.backLocation.isEmpty() ? place + QStringLiteral(", ") + c.name
                                                              : f.backLocation);
                        feed.bind(7, f.url);
                        feed.bind(8, f.latitude);
                        feed.bind(9, f.longitude);
                        feed.bind(10, f.listeners);
                        feed.bind(11, qint64(f.live ? 1 : 0));
                        ok = feed.exec();
                    }
                }
            }
        }
        for (auto it = cat.settings.cbegin(); ok && it != cat.settings.cend(); ++it) {
            setting.reset();
            setting.bind(1, it.key());
            setting.bind(2, it.value());
            ok = setting.exec();
        }
        // Reads SQLite's message for the failing insert before ROLLBACK can replace it.
        if (!ok)
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
    }
    // Cleared whether the commit succeeds or not, so the next nearbyFeeds rereads positions from
    // whatever the tables now hold.
    m_locatorLoaded = false;
    if (ok && exec("COMMIT"))
        return true;
    // error is set above only when an insert failed; otherwise COMMIT itself failed and its
    // message is in m_lastError.
    if (error->isEmpty())
        *error = m_lastError;
    exec("ROLLBACK");
    return false;
}

QList<FeedRow> DirectoryDatabase::readFeeds(SqliteStatement &st)
{
    // Columns are read in FEED_COLUMNS order, so every query passed here must select exactly that
    // list; the loop ends at the first step that returns false.
    QList<FeedRow> rows;
    while (st.step()) {
        FeedRow r;
        r.id = st.int64(0);
        r.title = st.text(1);
        r.type = st.text(2);
        r.location = st.text(3);
        r.backLocation = st.text(4);
        r.url = st.text(5);
        r.latitude = st.real(6);
        r.longitude = st.real(7);
        r.listeners = st.int64(8);
        rows.append(std::move(r));
    }
    return rows;
}

QList<PlaceRow> DirectoryDatabase::readPlaces(SqliteStatement &st)
{
    QList<PlaceRow> rows;
    while (st.step())
        rows.append({st.int64(0), st.text(1)});
    return rows;
}

QList<CountryFeedCount> DirectoryDatabase::liveFeedCounts()
{
    // Counts only live feeds, and the inner joins start from feeds, so a country with no live feed
    // is absent; equal counts are ordered by name.
    SqliteStatement &st = cached(LiveCounts,
        "SELECT c.name, COUNT(*) AS n FROM feeds f JOIN counties k ON k.id = f.county_id "
        "JOIN states s ON s.id = k.state_id JOIN countries c ON c.id = s.country_id "
        "WHERE f.live = 1 GROUP BY c.id ORDER BY n DESC, c.name");
    QList<CountryFeedCount> rows;
    while (st.step())
        rows.append({st.text(0), st.int64(1)});
    return rows;
}

QString DirectoryDatabase::setting(const QString &key, const QString &fallback)
{
    SqliteStatement &st = cached(Setting, "SELECT value FROM settings WHERE key = ?1");
    st.bind(1, key);
    // An unknown key, or a failed step, yields fallback.
    return st.step() ? st.text(0) : fallback;
}

QList<FeedRow> DirectoryDatabase::topFeeds(int limit)
{
    // Ordering by id after listeners keeps feeds with equal counts in a fixed order, matching
    // feeds_by_listeners.
    SqliteStatement &st = cached(Top,
        "SELECT " FEED_COLUMNS " FROM feeds f WHERE f.live = 1 ORDER BY f.listeners DESC, f.id LIMIT ?1");
    st.bind(1, qint64(limit));
    return readFeeds(st);
}

QList<PlaceRow> DirectoryDatabase::countries()
{
    SqliteStatement &st = cached(Countries, "SELECT id, name FROM countries ORDER BY name, id");
    return readPlaces(st);
}

QList<PlaceRow> DirectoryDatabase::states(const QString &countryId)
{
    SqliteStatement &st = cached(States, "SELECT id, name FROM states WHERE country_id = ?1 ORDER BY name, id");
    st.bind(1, countryId);
    return readPlaces(st);
}

QList<PlaceRow> DirectoryDatabase::counties(const QString &stateId)
{
    SqliteStatement &st = cached(Counties, "SELECT id, name FROM counties WHERE state_id = ?1 ORDER BY name, id");
    st.bind(1, stateId);
    return readPlaces(st);
}

QList<FeedRow> DirectoryDatabase::countyFeeds(const QString &countyId)
{
    SqliteStatement &st = cached(CountyFeeds,
        "SELECT " FEED_COLUMNS " FROM feeds f WHERE f.county_id = ?1 AND f.live = 1 ORDER BY f.title, f.id");
    st.bind(1, countyId);
    return readFeeds(st);
}

QList<FeedRow> DirectoryDatabase::nearbyFeeds(double latitude, double longitude, int limit)
{
    // Positions change only with a new catalogue, so they are read once and
    // searched in memory; the rows themselves come fresh from the database.
    if (!m_locatorLoaded) {
        m_locator.clear();
        SqliteStatement &st = cached(Positions, "SELECT id, latitude, longitude FROM feeds WHERE live = 1");
        while (st.step())
            m_locator.add(st.int64(0), st.real(1), st.real(2));
        // If reading stopped on an error the partial positions serve this call, and the flag stays
        // false so they are read again next time.
        m_locatorLoaded = st.ok();
    }
    // ids come back in the locator's order, nearest first, and that order is what the caller
    // receives.
    const QList<qint64> ids = m_locator.nearest(latitude, longitude, limit);
    if (ids.isEmpty())
        return {};
    // Builds a JSON array such as [12,7,40] for json_each, so one cached statement serves any
    // number of ids; ids is not empty here, so there is always a trailing comma for the bracket to
    // replace.
    QByteArray idList = "[";
    for (qint64 id : ids)
        idList += QByteArray::number(id) + ',';
    idList.back() = ']';
    SqliteStatement &st = cached(ByIds,
        "SELECT " FEED_COLUMNS " FROM feeds f WHERE f.id IN (SELECT value FROM json_each(?1))");
    st.bind(1, QString::fromLatin1(idList));
    // IN returns rows in no set order, so rows are keyed by id and put back in the locator's
    // order; an id with no matching row is skipped.
    QHash<qint64, FeedRow> byId;
    for (FeedRow &r : readFeeds(st))
        byId.insert(r.id, std::move(r));
    QList<FeedRow> rows;
    rows.reserve(ids.size());
    for (qint64 id : ids) {
        auto it = byId.find(id);
        if (it != byId.end())
            rows.append(std::move(it.value()));
    }
    return rows;
}

bool DirectoryDatabase::addListener(const QString &feedId)
{
    SqliteStatement &st = cached(AddListener, "UPDATE feeds SET listeners = listeners + 1 WHERE id = ?1");
    st.bind(1, feedId);
    // sqlite3_changes tells an unknown id, which updates zero rows, apart from a real update.
    return st.exec() && sqlite3_changes(m_db) > 0;
}

bool DirectoryDatabase::isLiveFeed(qint64 feedId)
{
    SqliteStatement &st = cached(IsLive, "SELECT 1 FROM feeds WHERE id = ?1 AND live = 1");
    st.bind(1, feedId);
    // Any row means live; no row and a failed step both give false.
    return st.step();
}
