#include "postgresstorage.h"

#include "catalogueimporter.h"
#include "pgpool.h"

#include <QHash>
#include <QLocale>
#include <QLoggingCategory>
#include <iterator>

Q_LOGGING_CATEGORY(lcPostgres, "talvex.server.postgres", QtWarningMsg)

namespace {

// The same schema steps as the SQLite storage, in PostgreSQL's words. Text
// is ordered with COLLATE "C" (byte order of UTF-8, as SQLite's BINARY), so
// both storages list places and feeds in the same order whatever locale the
// database was made with.
const char *const kMigrations[] = {
    R"sql(
CREATE TABLE countries (id bigint PRIMARY KEY, name text NOT NULL);
CREATE TABLE states (
  id bigint PRIMARY KEY, country_id bigint NOT NULL REFERENCES countries(id), name text NOT NULL);
CREATE TABLE counties (
  id bigint PRIMARY KEY, state_id bigint NOT NULL REFERENCES states(id), name text NOT NULL);
CREATE TABLE feeds (
  id bigint PRIMARY KEY, county_id bigint NOT NULL REFERENCES counties(id),
  title text NOT NULL, type text NOT NULL, location text NOT NULL, back_location text NOT NULL,
  url text NOT NULL DEFAULT '', latitude double precision NOT NULL, longitude double precision NOT NULL,
  listeners bigint NOT NULL DEFAULT 0, live boolean NOT NULL DEFAULT true);
CREATE INDEX states_by_country ON states(country_id, name COLLATE "C");
CREATE INDEX counties_by_state ON counties(state_id, name COLLATE "C");
CREATE INDEX feeds_by_county ON feeds(county_id, title COLLATE "C");
CREATE INDEX feeds_by_listeners ON feeds(live, listeners DESC, id);
CREATE TABLE settings (key text PRIMARY KEY, value text NOT NULL);
CREATE TABLE catalogue_state (id integer PRIMARY KEY CHECK (id = 1), generation bigint NOT NULL);
INSERT INTO catalogue_state(id, generation) VALUES (1, 0);
)sql",
    // Feeds by hand and from uploaded calls; uploaders; calls and their audio.
    // The audio is in the database, which every instance reaches: an upload
    // that one instance acknowledged is committed with its audio, so any
    // other serves it, retention drops call and audio together, and a
    // backup of the database holds both.
    R"sql(
ALTER TABLE feeds ADD COLUMN source text NOT NULL DEFAULT 'catalogue';
ALTER TABLE feeds ADD COLUMN keep_days bigint NOT NULL DEFAULT 0;
ALTER TABLE feeds ADD COLUMN keep_bytes bigint NOT NULL DEFAULT 0;
ALTER TABLE feeds ALTER CONSTRAINT feeds_county_id_fkey DEFERRABLE INITIALLY IMMEDIATE;
CREATE TABLE uploaders (
  id bigserial PRIMARY KEY, name text NOT NULL UNIQUE, key_id text NOT NULL UNIQUE,
  salt bytea NOT NULL, key_hash bytea NOT NULL, scope text NOT NULL, county_id bigint NOT NULL,
  latitude double precision NOT NULL, longitude double precision NOT NULL, max_bytes bigint NOT NULL DEFAULT 0,
  rate double precision NOT NULL DEFAULT 0, revoked boolean NOT NULL DEFAULT false);
CREATE TABLE talkgroup_feeds (
  system bigint NOT NULL, talkgroup bigint NOT NULL,
  feed_id bigint NOT NULL REFERENCES feeds(id) ON DELETE CASCADE, PRIMARY KEY (system, talkgroup));
CREATE INDEX talkgroup_feeds_by_feed ON talkgroup_feeds(feed_id);
CREATE TABLE calls (
  id bigserial PRIMARY KEY, feed_id bigint NOT NULL REFERENCES feeds(id) ON DELETE CASCADE,
  system bigint NOT NULL, talkgroup bigint NOT NULL, start_ms bigint NOT NULL, duration_ms bigint NOT NULL,
  received_ms bigint NOT NULL, frequency bigint NOT NULL, source bigint NOT NULL,
  system_label text NOT NULL, talkgroup_label text NOT NULL, talkgroup_group text NOT NULL,
  talkgroup_tag text NOT NULL, mime_type text NOT NULL, audio_bytes bigint NOT NULL, uploader_id bigint NOT NULL);
CREATE INDEX calls_by_talkgroup ON calls(system, talkgroup, start_ms);
CREATE INDEX calls_by_feed_start ON calls(feed_id, start_ms);
CREATE INDEX calls_by_feed_arrival ON calls(feed_id, id);
CREATE TABLE call_audio (call_id bigint PRIMARY KEY REFERENCES calls(id) ON DELETE CASCADE, data bytea NOT NULL);
)sql",
};

// Any constant will do; it only has to be the same in every instance.
constexpr const char *kMigrationLock = "SELECT pg_advisory_xact_lock(7410731)";

#define FEED_COLUMNS \
    "f.id, f.title, f.type, f.location, f.back_location, f.url, f.latitude, f.longitude, f.listeners, f.source"

// Explicit identifiers are kept; a missing one (null) takes the next after
// the largest, as SQLite does for a null INTEGER PRIMARY KEY.
const QList<PgStatement> kStatements{
    {"has_catalogue", "SELECT EXISTS(SELECT 1 FROM countries)"},
    {"live_counts",
     "SELECT c.name, COUNT(*) AS n FROM feeds f JOIN counties k ON k.id = f.county_id "
     "JOIN states s ON s.id = k.state_id JOIN countries c ON c.id = s.country_id "
     "WHERE f.live GROUP BY c.id, c.name ORDER BY n DESC, c.name COLLATE \"C\", c.id"},
    {"setting", "SELECT value FROM settings WHERE key = $1"},
    {"top", "SELECT " FEED_COLUMNS " FROM feeds f WHERE f.live ORDER BY f.listeners DESC, f.id LIMIT $1"},
    {"countries", "SELECT id, name FROM countries ORDER BY name COLLATE \"C\", id"},
    {"states", "SELECT id, name FROM states WHERE country_id = $1 ORDER BY name COLLATE \"C\", id"},
    {"counties", "SELECT id, name FROM counties WHERE state_id = $1 ORDER BY name COLLATE \"C\", id"},
    {"county_feeds",
     "SELECT " FEED_COLUMNS " FROM feeds f WHERE f.county_id = $1 AND f.live ORDER BY f.title COLLATE \"C\", f.id"},
    // The catalogue's generation comes with the rows (always one row, even
    // with no feeds), so a nearby search is one round trip when nothing
    // changed, and positions and generation are read in one snapshot.
    {"nearby_rows",
     "SELECT g.generation, " FEED_COLUMNS " FROM catalogue_state g LEFT JOIN feeds f ON f.id = ANY($1::bigint[]) "
     "WHERE g.id = 1"},
    {"add_listener", "UPDATE feeds SET listeners = listeners + 1 WHERE id = $1"},
    {"is_live", "SELECT 1 FROM feeds WHERE id = $1 AND live"},
    {"positions",
     "SELECT g.generation, f.id, f.latitude, f.longitude FROM catalogue_state g LEFT JOIN feeds f ON f.live "
     "WHERE g.id = 1"},
    {"ping", "SELECT 1"},
    {"insert_country",
     "INSERT INTO countries(id, name) VALUES (COALESCE($1::bigint, (SELECT COALESCE(MAX(id), 0) + 1 FROM countries)), "
     "$2) RETURNING id"},
    {"insert_state",
     "INSERT INTO states(id, country_id, name) VALUES (COALESCE($1::bigint, (SELECT COALESCE(MAX(id), 0) + 1 FROM "
     "states)), $2, $3) RETURNING id"},
    {"insert_county",
     "INSERT INTO counties(id, state_id, name) VALUES (COALESCE($1::bigint, (SELECT COALESCE(MAX(id), 0) + 1 FROM "
     "counties)), $2, $3) RETURNING id"},
    {"insert_feed",
     "INSERT INTO feeds(id, county_id, title, type, location, back_location, url, latitude, longitude, listeners, "
     "live) VALUES (COALESCE($1::bigint, (SELECT COALESCE(MAX(id), 0) + 1 FROM feeds)), $2, $3, $4, $5, $6, $7, $8, "
     "$9, $10, $11)"},
    {"upsert_setting",
     "INSERT INTO settings(key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value"},
};

using Param = std::optional<QByteArray>;

Param num(qint64 v)
{
    return QByteArray::number(v);
}

Param num(double v)
{
    return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

Param txt(const QString &s)
{
    return s.toUtf8();
}

Param idOrNull(qint64 id)
{
    return id > 0 ? num(id) : Param();
}

} // namespace

PostgresStorage::PostgresStorage() = default;
PostgresStorage::~PostgresStorage() = default;

bool PostgresStorage::open(const QString &location, QString *error)
{
    if (!migrate(location, error))
        return false;
    m_pool = std::make_unique<PgPool>(location, kStatements);
    // One connection now, so a wrong location fails at start-up.
    PgPool::Lease lease(*m_pool);
    if (!lease) {
        *error = lease.error();
        return false;
    }
    return true;
}

// Instances that start together take turns through an advisory lock, so
// each step runs once.
bool PostgresStorage::migrate(const QString &location, QString *error)
{
    PgConnection c;
    if (!c.connect(location, {}, error))
        return false;
    PgResult r = c.run("BEGIN");
    if (r.ok())
        r = c.run(kMigrationLock);
    if (r.ok())
        r = c.run("CREATE TABLE IF NOT EXISTS schema_migrations ("
                  "version integer PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())");
    qint64 current = 0;
    if (r.ok()) {
        r = c.run("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
        current = r.rows() == 1 ? r.int64(0, 0) : 0;
    }
    const qint64 known = qint64(std::size(kMigrations));
    if (r.ok() && current > known) {
        c.run("ROLLBACK");
        *error = QStringLiteral("the database has schema version %1; this program knows up to %2")
                     .arg(current)
                     .arg(known);
        return false;
    }
    for (qint64 v = current + 1; r.ok() && v <= known; ++v) {
        r = c.run(kMigrations[v - 1]);
        if (r.ok())
            r = c.execParams("INSERT INTO schema_migrations(version) VALUES ($1)", {num(v)});
    }
    if (r.ok())
        r = c.run("COMMIT");
    if (!r.ok()) {
        *error = QStringLiteral("cannot set up the database schema: %1").arg(r.error());
        c.run("ROLLBACK");
        return false;
    }
    return true;
}

PgResult PostgresStorage::query(const char *statement, const QList<Param> &params, bool retry)
{
    PgResult r;
    for (int attempt = 0; attempt < 2; ++attempt) {
        PgPool::Lease c(*m_pool);
        if (!c) {
            report(QStringLiteral("no database connection: ") + c.error());
            setFailed();
            return {};
        }
        r = c->exec(statement, params);
        // A connection that was idle through a database restart fails its
        // first query; a read goes once more on a new connection.
        if (r.ok() || c->isOk() || !retry)
            break;
    }
    if (!r.ok()) {
        report(QLatin1String(statement) + QStringLiteral(" failed: ") + r.error());
        setFailed();
    } else {
        m_lastReport.clear();
    }
    return r;
}

// While the database is away every request fails the same way: the
// warning is written once, and again when the reason changes or after the
// database was back.
void PostgresStorage::report(const QString &what)
{
    if (what == m_lastReport)
        return;
    m_lastReport = what;
    qCWarning(lcPostgres).noquote() << what;
}

QList<FeedRow> PostgresStorage::readFeeds(const PgResult &r, int first) const
{
    QList<FeedRow> rows;
    rows.reserve(r.rows());
    for (int i = 0; i < r.rows(); ++i) {
        if (r.isNull(i, first))
            continue; // the one row of an outer join that found no feed
        FeedRow f;
        f.id = r.int64(i, first);
        f.title = r.text(i, first + 1);
        f.type = r.text(i, first + 2);
        f.location = r.text(i, first + 3);
        f.backLocation = r.text(i, first + 4);
        f.url = r.text(i, first + 5);
        f.latitude = r.real(i, first + 6);
        f.longitude = r.real(i, first + 7);
        f.listeners = r.int64(i, first + 8);
        f.fromCalls = r.text(i, first + 9) == QLatin1String("calls");
        rows.append(std::move(f));
    }
    return rows;
}

QList<PlaceRow> PostgresStorage::placesOf(const char *statement, const QString &parentId)
{
    const auto id = idFromText(parentId);
    if (!id)
        return {};
    const PgResult r = query(statement, {num(*id)});
    QList<PlaceRow> rows;
    for (int i = 0; i < r.rows(); ++i)
        rows.append({r.int64(i, 0), r.text(i, 1)});
    return rows;
}

bool PostgresStorage::hasCatalogue()
{
    const PgResult r = query("has_catalogue");
    return r.rows() == 1 && r.text(0, 0) == QLatin1String("t");
}

bool PostgresStorage::replaceCatalogue(const Catalogue &cat, QString *error)
{
    PgPool::Lease c(*m_pool);
    if (!c) {
        *error = c.error();
        return false;
    }
    QString failure;
    auto step = [&](const PgResult &r) {
        if (!r.ok() && failure.isEmpty())
            failure = r.error();
        return r.ok();
    };
    bool ok = step(c->run("BEGIN"))
        // Imports wait for each other; listener reports wait for the import.
        && step(c->run("LOCK TABLE countries, states, counties, feeds IN SHARE ROW EXCLUSIVE MODE"))
        // Feeds added by hand or made from calls stay; the places they are
        // in must come back with the new catalogue (checked at the commit).
        && step(c->run("SET CONSTRAINTS feeds_county_id_fkey DEFERRED"))
        && step(c->run("DELETE FROM feeds WHERE source = 'catalogue'; DELETE FROM counties; DELETE FROM states; "
                       "DELETE FROM countries; UPDATE catalogue_state SET generation = generation + 1"));
    for (const CatalogueCountry &country : cat.countries) {
        if (!ok)
            break;
        PgResult rc = c->exec("insert_country", {idOrNull(country.id), txt(country.name)});
        ok = step(rc);
        const Param countryId = ok ? num(rc.int64(0, 0)) : Param();
        for (const CatalogueState &s : country.states) {
            if (!ok)
                break;
            PgResult rs = c->exec("insert_state", {idOrNull(s.id), countryId, txt(s.name)});
            ok = step(rs);
            const Param stateId = ok ? num(rs.int64(0, 0)) : Param();
            for (const CatalogueCounty &k : s.counties) {
                if (!ok)
                    break;
                PgResult rk = c->exec("insert_county", {idOrNull(k.id), stateId, txt(k.name)});
                ok = step(rk);
                const Param countyId = ok ? num(rk.int64(0, 0)) : Param();
                const QString place = k.name + QStringLiteral(", ") + s.name;
                for (const CatalogueFeed &f : k.feeds) {
                    if (!ok)
                        break;
                    ok = step(c->exec("insert_feed",
                        {idOrNull(f.id), countyId, txt(f.title), txt(f.type),
                         txt(f.location.isEmpty() ? place : f.location),
                         txt(f.backLocation.isEmpty() ? place + QStringLiteral(", ") + country.name : f.backLocation),
                         txt(f.url), num(f.latitude), num(f.longitude), num(f.listeners),
                         Param(f.live ? "true" : "false")}));
                }
            }
        }
    }
    for (auto it = cat.settings.cbegin(); ok && it != cat.settings.cend(); ++it)
        ok = step(c->exec("upsert_setting", {txt(it.key()), txt(it.value())}));
    if (ok) {
        const PgResult orphan = c->run("SELECT id, title FROM feeds WHERE county_id NOT IN (SELECT id FROM counties) "
                                       "ORDER BY id LIMIT 1");
        ok = step(orphan);
        if (ok && orphan.rows() == 1) {
            ok = false;
            failure = QStringLiteral("feed %1 (\"%2\"), added by hand or made from calls, is in a county the new "
                                     "catalogue leaves out; move it (feeds set %1 --county ID) or remove it first")
                          .arg(orphan.int64(0, 0))
                          .arg(orphan.text(0, 1));
        }
    }
    if (ok && step(c->run("COMMIT")))
        return true;
    c->run("ROLLBACK");
    *error = failure;
    return false;
}

QList<CountryFeedCount> PostgresStorage::liveFeedCounts()
{
    const PgResult r = query("live_counts");
    QList<CountryFeedCount> rows;
    for (int i = 0; i < r.rows(); ++i)
        rows.append({r.text(i, 0), r.int64(i, 1)});
    return rows;
}

QString PostgresStorage::setting(const QString &key, const QString &fallback)
{
    const PgResult r = query("setting", {txt(key)});
    return r.rows() == 1 ? r.text(0, 0) : fallback;
}

QList<FeedRow> PostgresStorage::topFeeds(int limit)
{
    return readFeeds(query("top", {num(qint64(limit))}), 0);
}

QList<PlaceRow> PostgresStorage::countries()
{
    const PgResult r = query("countries");
    QList<PlaceRow> rows;
    for (int i = 0; i < r.rows(); ++i)
        rows.append({r.int64(i, 0), r.text(i, 1)});
    return rows;
}

QList<PlaceRow> PostgresStorage::states(const QString &countryId)
{
    return placesOf("states", countryId);
}

QList<PlaceRow> PostgresStorage::counties(const QString &stateId)
{
    return placesOf("counties", stateId);
}

QList<FeedRow> PostgresStorage::countyFeeds(const QString &countyId)
{
    const auto id = idFromText(countyId);
    if (!id)
        return {};
    return readFeeds(query("county_feeds", {num(*id)}), 0);
}

QList<FeedRow> PostgresStorage::nearbyFeeds(double latitude, double longitude, int limit, double radiusKm)
{
    // The positions in memory are searched first; the answer says which
    // catalogue generation it comes from, and when that is not the one the
    // positions were read from, they are read again and the search repeats.
    for (int pass = 0;; ++pass) {
        const QList<qint64> ids = m_locator.nearest(latitude, longitude, limit, radiusKm);
        QByteArray idArray = "{";
        for (qint64 id : ids)
            idArray += QByteArray::number(id) + ',';
        if (idArray.size() > 1)
            idArray.chop(1);
        idArray += '}';
        const PgResult r = query("nearby_rows", {idArray});
        if (r.rows() == 0)
            return {}; // failed (the generation row is always there)
        const qint64 generation = r.int64(0, 0);
        if (generation == m_locatorGeneration || pass == 2) {
            QHash<qint64, FeedRow> byId;
            for (FeedRow &f : readFeeds(r, 1))
                byId.insert(f.id, std::move(f));
            QList<FeedRow> rows;
            rows.reserve(ids.size());
            for (qint64 id : ids) {
                auto it = byId.find(id);
                if (it != byId.end())
                    rows.append(std::move(it.value()));
            }
            return rows;
        }
        const PgResult positions = query("positions");
        if (positions.rows() == 0)
            return {};
        m_locator.clear();
        for (int i = 0; i < positions.rows(); ++i) {
            if (!positions.isNull(i, 1))
                m_locator.add(positions.int64(i, 1), positions.real(i, 2), positions.real(i, 3));
        }
        m_locatorGeneration = positions.int64(0, 0);
    }
}

bool PostgresStorage::addListener(const QString &feedId)
{
    const auto id = idFromText(feedId);
    if (!id)
        return false;
    // Not tried again when the connection breaks: the update may have been
    // made, and a report must not count twice.
    return query("add_listener", {num(*id)}, false).affected() > 0;
}

bool PostgresStorage::isLiveFeed(qint64 feedId)
{
    return query("is_live", {num(feedId)}).rows() > 0;
}

bool PostgresStorage::ping()
{
    return query("ping").ok();
}
