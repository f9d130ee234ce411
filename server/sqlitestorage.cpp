/*
 * Keeps the catalogue of countries, states, counties and feeds in one SQLite database. open()
 * configures the connection and runs migrate() to bring the schema up to the last kMigrations
 * step, and replaceCatalogue() swaps in imported places and feeds within one transaction. The
 * query methods use statements that are prepared once and cached per Slot by cached(). Single-row
 * reads reset their statement before returning; multi-row reads step to SQLITE_DONE, which also
 * ends their read. nearbyFeeds keeps feed positions in m_locator and rebuilds them only when
 * catalogue_state's generation changes.
 */
#include "sqlitestorage.h"

#include "catalogueimporter.h"
#include "sqlitestatement.h"

#include <QHash>
#include <QLoggingCategory>
#include <iterator>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcDatabase, "talvex.server.db", QtWarningMsg)

namespace {

// The schema, one step per version; schema_migrations records the steps
// taken. Step 1 is written so that it also completes a database made before
// versions were recorded. The PostgreSQL storage keeps the same steps.
const char *const kMigrations[] = {
    R"sql(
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
CREATE TABLE IF NOT EXISTS catalogue_state (
  id INTEGER PRIMARY KEY CHECK (id = 1), generation INTEGER NOT NULL);
INSERT OR IGNORE INTO catalogue_state(id, generation) VALUES (1, 0);
)sql",
    // Feeds by hand and from uploaded calls; uploaders; calls and their audio.
    R"sql(
ALTER TABLE feeds ADD COLUMN source TEXT NOT NULL DEFAULT 'catalogue';
ALTER TABLE feeds ADD COLUMN keep_days INTEGER NOT NULL DEFAULT 0;
ALTER TABLE feeds ADD COLUMN keep_bytes INTEGER NOT NULL DEFAULT 0;
CREATE TABLE uploaders (
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, key_id TEXT NOT NULL UNIQUE,
  salt BLOB NOT NULL, key_hash BLOB NOT NULL, scope TEXT NOT NULL, county_id INTEGER NOT NULL,
  latitude REAL NOT NULL, longitude REAL NOT NULL, max_bytes INTEGER NOT NULL DEFAULT 0,
  rate REAL NOT NULL DEFAULT 0, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE talkgroup_feeds (
  system INTEGER NOT NULL, talkgroup INTEGER NOT NULL,
  feed_id INTEGER NOT NULL REFERENCES feeds(id) ON DELETE CASCADE, PRIMARY KEY (system, talkgroup));
CREATE INDEX talkgroup_feeds_by_feed ON talkgroup_feeds(feed_id);
CREATE TABLE calls (
  id INTEGER PRIMARY KEY AUTOINCREMENT, feed_id INTEGER NOT NULL REFERENCES feeds(id) ON DELETE CASCADE,
  system INTEGER NOT NULL, talkgroup INTEGER NOT NULL, start_ms INTEGER NOT NULL, duration_ms INTEGER NOT NULL,
  received_ms INTEGER NOT NULL, frequency INTEGER NOT NULL, source INTEGER NOT NULL,
  system_label TEXT NOT NULL, talkgroup_label TEXT NOT NULL, talkgroup_group TEXT NOT NULL,
  talkgroup_tag TEXT NOT NULL, mime_type TEXT NOT NULL, audio_bytes INTEGER NOT NULL, uploader_id INTEGER NOT NULL);
CREATE INDEX calls_by_talkgroup ON calls(system, talkgroup, start_ms);
CREATE INDEX calls_by_feed_start ON calls(feed_id, start_ms);
CREATE INDEX calls_by_feed_arrival ON calls(feed_id, id);
CREATE TABLE call_audio (call_id INTEGER PRIMARY KEY REFERENCES calls(id) ON DELETE CASCADE, data BLOB NOT NULL);
)sql",
};

// Columns every feed query selects, in FeedRow order.
#define FEED_COLUMNS \
    "f.id, f.title, f.type, f.location, f.back_location, f.url, f.latitude, f.longitude, f.listeners, f.source"

// Each value indexes m_statements, so each slot holds one prepared statement. A slot must always
// be used with the same SQL, because the text is read only on first use.
enum Slot {
    LiveCounts, Setting, Top, Countries, States, Counties, CountyFeeds, ByIds, AddListener, IsLive, HasAny,
    Positions, Generation, Ping
};

} // namespace

SqliteStorage::SqliteStorage() = default;

// Statements are finalized before sqlite3_close, which fails with SQLITE_BUSY while any prepared
// statement remains.
SqliteStorage::~SqliteStorage()
{
    for (auto &s : m_statements)
        s.reset();
    if (m_db)
        sqlite3_close(m_db);
}

bool SqliteStorage::open(const QString &path, QString *error)
{
    const QByteArray p = path.toUtf8();
    // sqlite3_open_v2 can hand back a connection even when it fails, which is why its error
    // message can still be read here.
    if (sqlite3_open_v2(p.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        *error = QStringLiteral("cannot open database %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    // Waits up to 2000 ms for another connection's lock before a statement gives up with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 2000);
    // foreign_keys must be switched on per connection for the schema's REFERENCES and ON DELETE
    // CASCADE clauses to take effect. WAL lets readers in other processes continue while one
    // connection writes.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL")
        || !exec("PRAGMA foreign_keys=ON") || !migrate()) {
        *error = QStringLiteral("cannot set up database %1: %2").arg(path, m_lastError);
        return false;
    }
    return true;
}

bool SqliteStorage::exec(const char *sql)
{
    char *msg = nullptr;
    // sqlite3_exec runs every statement in a multi-statement string, which the migration steps and
    // the catalogue wipe rely on. Its message is allocated by SQLite and must be released with
    // sqlite3_free.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        m_lastError = QString::fromUtf8(msg ? msg : "unknown error");
        sqlite3_free(msg);
        return false;
    }
    return true;
}

bool SqliteStorage::migrate()
{
    // BEGIN IMMEDIATE takes the write lock at once. Two processes starting together therefore
    // migrate one after the other, and the second sees the version the first recorded.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY)");
    qint64 current = 0;
    if (ok) {
        SqliteStatement st(m_db, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
        ok = st.step();
        current = ok ? st.int64(0) : 0;
    }
    // Versions are 1-based, so version v runs kMigrations[v - 1]. For example, a database at
    // version 1 with two known steps runs only the second step and records version 2.
    const qint64 known = qint64(std::size(kMigrations));
    // A database from a newer schema is refused rather than used with tables this code does not
    // know.
    if (ok && current > known) {
        m_lastError = QStringLiteral("the database has schema version %1; this program knows up to %2")
                          .arg(current)
                          .arg(known);
        ok = false;
    }
    // Each step and its schema_migrations row share the transaction, so any failure rolls back
    // both and the next start retries from the same version.
    for (qint64 v = current + 1; ok && v <= known; ++v) {
        ok = exec(kMigrations[v - 1]);
        if (ok) {
            SqliteStatement record(m_db, "INSERT INTO schema_migrations(version) VALUES(?1)");
            record.bind(1, v);
            ok = record.exec();
            if (!ok)
                m_lastError = record.error();
        }
    }
    if (ok && exec("COMMIT"))
        return true;
    // The reason is saved first, because a failing ROLLBACK would overwrite m_lastError.
    const QString why = m_lastError;
    exec("ROLLBACK");
    m_lastError = why;
    return false;
}


bool SqliteStorage::ping()
{
    SqliteStatement &st = cached(Ping, "SELECT 1");
    const bool ok = st.step();
    st.reset();
    return ok;
}

// A statement read only up to its first row keeps its read transaction, and
// with it an old snapshot, open until it is reset; a later write in this
// process would then fail at once (SQLITE_BUSY_SNAPSHOT) whenever another
// process had written since. So single-row reads reset their statement
// before returning.
SqliteStatement &SqliteStorage::cached(int slot, const char *sql)
{
    // The first use prepares the statement; later uses only reset it, so sql is ignored after the
    // first call. A statement that failed to prepare is still returned, and its step() then
    // reports failure.
    auto &s = m_statements[slot];
    if (!s)
        s = std::make_unique<SqliteStatement>(m_db, sql);
    else
        s->reset();
    if (!s->isValid())
        qCWarning(lcDatabase) << "statement failed to prepare:" << s->error();
    return *s;
}

bool SqliteStorage::hasCatalogue()
{
    SqliteStatement &st = cached(HasAny, "SELECT EXISTS(SELECT 1 FROM countries)");
    const bool any = st.step() && st.int64(0) != 0;
    st.reset();
    return any;
}

bool SqliteStorage::replaceCatalogue(const Catalogue &cat, QString *error)
{
    // The write lock is taken up front so the wipe and all inserts commit or roll back together.
    if (!exec("BEGIN IMMEDIATE")) {
        *error = m_lastError;
        return false;
    }
    // Feeds added by hand or made from calls stay; the places they are in
    // must come back with the new catalogue, which the deferred key check
    // sees to at the commit.
    bool ok = exec("PRAGMA defer_foreign_keys = ON;"
                   "DELETE FROM feeds WHERE source = 'catalogue'; DELETE FROM counties; DELETE FROM states;"
                   "DELETE FROM countries; UPDATE catalogue_state SET generation = generation + 1;");
    {
        // The generation bumped above is what makes nearbyFeeds rebuild its positions, here and in
        // any other process using the same database. These statements exist only in this block, so
        // they are finalized before COMMIT.
        SqliteStatement country(m_db, "INSERT INTO countries(id, name) VALUES(?1, ?2)");
        SqliteStatement state(m_db, "INSERT INTO states(id, country_id, name) VALUES(?1, ?2, ?3)");
        SqliteStatement county(m_db, "INSERT INTO counties(id, state_id, name) VALUES(?1, ?2, ?3)");
        SqliteStatement feed(m_db,
            "INSERT INTO feeds(id, county_id, title, type, location, back_location, url, latitude, longitude, "
            "listeners, live) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        SqliteStatement setting(m_db, "INSERT OR REPLACE INTO settings(key, value) VALUES(?1, ?2)");
        // An id of 0 or less means the file gave none. Binding NULL to an INTEGER PRIMARY KEY
        // makes SQLite pick the next rowid, and lastId reads back whichever id was used, so
        // children link to the right parent either way.
        auto bindId = [](SqliteStatement &st, qint64 id) {
            if (id > 0)
                st.bind(1, id);
            else
                st.bindNull(1); // the next free rowid
        };
        auto lastId = [this] { return qint64(sqlite3_last_insert_rowid(m_db)); };
        // Each loop stops at the first failed insert, and ok stays false so the rollback below
        // runs.
        for (const CatalogueCountry &c : cat.countries) {
            if (!ok)
                break;
            country.reset();
            bindId(country, c.id);
            country.bind(2, c.name);
            ok = country.exec();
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
                    // Missing locations are derived from the places: county A in state B in
                    // country C gives location "A, B" and back location "A, B, C".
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
        // The message comes from the connection, so it describes the insert that failed.
        if (!ok)
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
    }
    if (ok) {
        // With foreign keys deferred, a hand-made or call feed whose county vanished would fail
        // only at COMMIT, with a bare constraint error. This query finds the lowest-id such feed
        // first and names it in the error.
        SqliteStatement orphan(m_db, "SELECT id, title FROM feeds WHERE county_id NOT IN (SELECT id FROM counties) "
                                     "ORDER BY id LIMIT 1");
        if (orphan.step()) {
            ok = false;
            *error = QStringLiteral("feed %1 (\"%2\"), added by hand or made from calls, is in a county the new "
                                    "catalogue leaves out; move it (feeds set %1 --county ID) or remove it first")
                         .arg(orphan.int64(0))
                         .arg(orphan.text(1));
        }
    }
    if (ok && exec("COMMIT"))
        return true;
    // error is still empty when only COMMIT failed, so exec's message is used instead.
    if (error->isEmpty())
        *error = m_lastError;
    exec("ROLLBACK");
    return false;
}

// Reads columns in FEED_COLUMNS order until the statement is exhausted. Stepping to SQLITE_DONE
// also ends the statement's read, so no reset is needed afterwards.
QList<FeedRow> SqliteStorage::readFeeds(SqliteStatement &st)
{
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
        // Any source other than "calls", such as "catalogue", counts as not made from calls.
        r.fromCalls = st.text(9) == QLatin1String("calls");
        rows.append(std::move(r));
    }
    return rows;
}

QList<PlaceRow> SqliteStorage::readPlaces(SqliteStatement &st)
{
    QList<PlaceRow> rows;
    while (st.step())
        rows.append({st.int64(0), st.text(1)});
    return rows;
}

QList<CountryFeedCount> SqliteStorage::liveFeedCounts()
{
    // Counts only live feeds, grouped per country id so that two countries sharing a name stay
    // separate. The largest count comes first, and names break ties.
    SqliteStatement &st = cached(LiveCounts,
        "SELECT c.name, COUNT(*) AS n FROM feeds f JOIN counties k ON k.id = f.county_id "
        "JOIN states s ON s.id = k.state_id JOIN countries c ON c.id = s.country_id "
        "WHERE f.live = 1 GROUP BY c.id ORDER BY n DESC, c.name");
    QList<CountryFeedCount> rows;
    while (st.step())
        rows.append({st.text(0), st.int64(1)});
    // The statement has been stepped to its end, so its ok() state already shows whether the scan
    // ended at SQLITE_DONE.
    return checked(st, rows);
}

QString SqliteStorage::setting(const QString &key, const QString &fallback)
{
    SqliteStatement &st = cached(Setting, "SELECT value FROM settings WHERE key = ?1");
    st.bind(1, key);
    // No row means the key is absent or the step failed; in both cases fallback goes through
    // checked().
    const QString value = st.step() ? st.text(0) : checked(st, fallback);
    st.reset();
    return value;
}

QList<FeedRow> SqliteStorage::topFeeds(int limit)
{
    SqliteStatement &st = cached(Top,
        "SELECT " FEED_COLUMNS " FROM feeds f WHERE f.live = 1 ORDER BY f.listeners DESC, f.id LIMIT ?1");
    st.bind(1, qint64(limit));
    return checked(st, readFeeds(st));
}

QList<PlaceRow> SqliteStorage::countries()
{
    SqliteStatement &st = cached(Countries, "SELECT id, name FROM countries ORDER BY name, id");
    return checked(st, readPlaces(st));
}

QList<PlaceRow> SqliteStorage::states(const QString &countryId)
{
    SqliteStatement &st = cached(States, "SELECT id, name FROM states WHERE country_id = ?1 ORDER BY name, id");
    // The id arrives as text. When compared with the integer column, SQLite converts numeric text
    // such as '42' to a number, so text that is not a number matches nothing.
    st.bind(1, countryId);
    return checked(st, readPlaces(st));
}

QList<PlaceRow> SqliteStorage::counties(const QString &stateId)
{
    SqliteStatement &st = cached(Counties, "SELECT id, name FROM counties WHERE state_id = ?1 ORDER BY name, id");
    st.bind(1, stateId);
    return checked(st, readPlaces(st));
}

QList<FeedRow> SqliteStorage::countyFeeds(const QString &countyId)
{
    SqliteStatement &st = cached(CountyFeeds,
        "SELECT " FEED_COLUMNS " FROM feeds f WHERE f.county_id = ?1 AND f.live = 1 ORDER BY f.title, f.id");
    st.bind(1, countyId);
    return checked(st, readFeeds(st));
}

QList<FeedRow> SqliteStorage::nearbyFeeds(double latitude, double longitude, int limit, double radiusKm)
{
    // Positions change only with a new catalogue, so they are searched in
    // memory and read again when the catalogue's generation moves on (also
    // when another process imported it); the rows come fresh every time.
    SqliteStatement &gen = cached(Generation, "SELECT generation FROM catalogue_state WHERE id = 1");
    // A missing row or a failed step leaves no generation to compare, so no feeds are returned.
    if (!gen.step()) {
        setFailed();
        return {};
    }
    const qint64 generation = gen.int64(0);
    gen.reset();
    // The locator is cleared and refilled with only the live feeds' positions.
    if (generation != m_locatorGeneration) {
        m_locator.clear();
        SqliteStatement &st = cached(Positions, "SELECT id, latitude, longitude FROM feeds WHERE live = 1");
        while (st.step())
            m_locator.add(st.int64(0), st.real(1), st.real(2));
        // A scan that stops on an error leaves m_locatorGeneration unchanged, so the next call
        // clears the partly filled locator and reads it again.
        if (!st.ok()) {
            setFailed();
            return {};
        }
        m_locatorGeneration = generation;
    }
    const QList<qint64> ids = m_locator.nearest(latitude, longitude, limit, radiusKm);
    if (ids.isEmpty())
        return {};
    // The ids go in as one JSON array bound to a single parameter, so the SQL text stays constant
    // whatever the count. Ids 7 and 3 build "[7,3," and the last comma becomes ']', giving
    // "[7,3]". The early return above guarantees that back() exists.
    QByteArray idList = "[";
    for (qint64 id : ids)
        idList += QByteArray::number(id) + ',';
    idList.back() = ']';
    SqliteStatement &st = cached(ByIds,
        "SELECT " FEED_COLUMNS " FROM feeds f WHERE f.id IN (SELECT value FROM json_each(?1))");
    st.bind(1, QString::fromLatin1(idList));
    // IN returns rows in no set order, so they are put back into the locator's order. An id whose
    // feed no longer exists is skipped.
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

bool SqliteStorage::addListener(const QString &feedId)
{
    SqliteStatement &st = cached(AddListener, "UPDATE feeds SET listeners = listeners + 1 WHERE id = ?1");
    st.bind(1, feedId);
    // The feed id is text compared with the integer column, as in states(); exec steps the UPDATE
    // to completion.
    if (!st.exec()) {
        setFailed();
        return false;
    }
    // sqlite3_changes counts the rows the UPDATE touched, so false without an error means no feed
    // has that id.
    return sqlite3_changes(m_db) > 0;
}

bool SqliteStorage::isLiveFeed(qint64 feedId)
{
    SqliteStatement &st = cached(IsLive, "SELECT 1 FROM feeds WHERE id = ?1 AND live = 1");
    st.bind(1, feedId);
    // A row means the feed exists and is live. Otherwise the failed step goes through checked()
    // with false.
    const bool live = st.step() || checked(st, false);
    st.reset();
    return live;
}
