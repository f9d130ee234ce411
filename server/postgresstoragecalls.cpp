// The PostgreSQL storage's uploaders, feeds by hand and calls.
#include "pgpool.h"
#include "postgresstorage.h"

#include <QLocale>

namespace {

using Param = std::optional<QByteArray>;

// Formats an integer parameter in decimal text, the form the parameters of every statement here
// are passed in.
Param num(qint64 v)
{
    return QByteArray::number(v);
}

// Uses the shortest text that reads back as the same double, so coordinates and rates keep their
// full value without trailing digits.
Param real(double v)
{
    return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

// Text parameters go to the database as UTF-8.
Param txt(const QString &s)
{
    return s.toUtf8();
}

// Builds PostgreSQL's hex input form for bytea, a backslash, an x and two hex digits per byte;
// bytes 0x01 0xff become \x01ff.
Param bytea(const QByteArray &b)
{
    return "\\x" + b.toHex();
}

// Reverses bytea(): text in hex output form is decoded after its two-character prefix, and
// anything else is returned unchanged.
QByteArray fromBytea(const QByteArray &text)
{
    return text.startsWith("\\x") ? QByteArray::fromHex(text.mid(2)) : text;
}

// Transactions of different instances that touch one feed's calls take
// turns through this lock (class 1, the feed's id); making a feed for a new
// talkgroup takes the lock of class 2.
constexpr const char *kFeedLock = "SELECT pg_advisory_xact_lock(1, $1::integer)";
// Class 2 has a single key, 0, so all instances creating feeds queue on one lock; addFeed() and
// storeCall() both take it before kInsertFeed, which keeps the MAX(id) + 1 below from being
// computed twice at once.
constexpr const char *kNewFeedLock = "SELECT pg_advisory_xact_lock(2, 0)";

// readManaged() reads columns by position and managedParams() fills them in this order, so all
// three must change together.
#define MANAGED_COLUMNS \
    "id, county_id, title, type, location, back_location, url, source, latitude, longitude, listeners, live, " \
    "keep_days, keep_bytes"

// Row `i` of a result selected with MANAGED_COLUMNS; the boolean `live` comes back as text, "t"
// for true.
ManagedFeed readManaged(const PgResult &r, int i)
{
    ManagedFeed f;
    f.id = r.int64(i, 0);
    f.countyId = r.int64(i, 1);
    f.title = r.text(i, 2);
    f.type = r.text(i, 3);
    f.location = r.text(i, 4);
    f.backLocation = r.text(i, 5);
    f.url = r.text(i, 6);
    f.source = r.text(i, 7);
    f.latitude = r.real(i, 8);
    f.longitude = r.real(i, 9);
    f.listeners = r.int64(i, 10);
    f.live = r.text(i, 11) == QLatin1String("t");
    f.keepDays = r.int64(i, 12);
    f.keepBytes = r.int64(i, 13);
    return f;
}

// A feed's columns after the id, in MANAGED_COLUMNS order ($2 to $14).
QList<Param> managedParams(qint64 id, const ManagedFeed &f)
{
    // An id of zero or less becomes SQL NULL, so kInsertFeed's COALESCE picks the next id; with
    // feeds 1, 2 and 7 present, a new feed gets 8.
    return {id > 0 ? num(id) : Param(), num(f.countyId), txt(f.title), txt(f.type), txt(f.location),
            txt(f.backLocation), txt(f.url), txt(f.source), real(f.latitude), real(f.longitude), num(f.listeners),
            Param(f.live ? "true" : "false"), num(f.keepDays), num(f.keepBytes)};
}

// Returns the id actually used, which callers copy back into the feed or the call.
constexpr const char *kInsertFeed =
    "INSERT INTO feeds(" MANAGED_COLUMNS ") VALUES (COALESCE($1::bigint, (SELECT COALESCE(MAX(id), 0) + 1 FROM "
    "feeds)), $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14) RETURNING id";

// readUploader() depends on this column order.
#define UPLOADER_COLUMNS \
    "id, name, key_id, salt, key_hash, scope, county_id, latitude, longitude, max_bytes, rate, revoked"

// The salt and key hash are bytea columns and are decoded from hex here.
UploaderRow readUploader(const PgResult &r, int i)
{
    UploaderRow u;
    u.id = r.int64(i, 0);
    u.name = r.text(i, 1);
    u.keyId = r.text(i, 2);
    u.salt = fromBytea(r.bytes(i, 3));
    u.keyHash = fromBytea(r.bytes(i, 4));
    u.scope = r.text(i, 5);
    u.countyId = r.int64(i, 6);
    u.latitude = r.real(i, 7);
    u.longitude = r.real(i, 8);
    u.maxBytes = r.int64(i, 9);
    u.rate = r.real(i, 10);
    u.revoked = r.text(i, 11) == QLatin1String("t");
    return u;
}

// readCalls() reads these sixteen columns by position.
#define CALL_COLUMNS \
    "id, feed_id, system, talkgroup, start_ms, duration_ms, received_ms, frequency, source, system_label, " \
    "talkgroup_label, talkgroup_group, talkgroup_tag, mime_type, audio_bytes, uploader_id"

// Turns every row of a CALL_COLUMNS result into a record; a result with no rows gives an empty
// list.
QList<CallRecord> readCalls(const PgResult &r)
{
    QList<CallRecord> rows;
    for (int i = 0; i < r.rows(); ++i) {
        CallRecord c;
        c.id = r.int64(i, 0);
        c.feedId = r.int64(i, 1);
        c.system = r.int64(i, 2);
        c.talkgroup = r.int64(i, 3);
        c.startMs = r.int64(i, 4);
        c.durationMs = r.int64(i, 5);
        c.receivedMs = r.int64(i, 6);
        c.frequency = r.int64(i, 7);
        c.source = r.int64(i, 8);
        c.systemLabel = r.text(i, 9);
        c.talkgroupLabel = r.text(i, 10);
        c.talkgroupGroup = r.text(i, 11);
        c.talkgroupTag = r.text(i, 12);
        c.mimeType = r.bytes(i, 13);
        c.audioBytes = r.int64(i, 14);
        c.uploaderId = r.int64(i, 15);
        rows.append(std::move(c));
    }
    return rows;
}

// Runs `work` between BEGIN and COMMIT on one connection; a failure rolls
// everything back and names the first error.
bool transaction(PgPool &pool, const std::function<bool(PgConnection &, QString *)> &work, QString *error)
{
    // The lease holds one connection for the whole transaction, since BEGIN, the work and COMMIT
    // must run on the same session.
    PgPool::Lease c(pool);
    if (!c) {
        *error = c.error();
        return false;
    }
    // If BEGIN fails nothing has started, so there is nothing to roll back.
    PgResult r = c->run("BEGIN");
    if (!r.ok()) {
        *error = r.error();
        return false;
    }
    QString why;
    // Passes the leased connection itself, not the pool, so every statement of `work` joins this
    // transaction.
    if (work(*c.operator->(), &why)) {
        r = c->run("COMMIT");
        if (r.ok())
            return true;
        // A failed COMMIT also falls through to ROLLBACK and reports the COMMIT error.
        why = r.error();
    }
    // When `work` returns false without setting `why`, as storeCall() does for a duplicate, *error
    // ends up empty.
    c->run("ROLLBACK");
    *error = why;
    return false;
}

// Checks one step of a transaction, keeping the first error.
bool step(const PgResult &r, QString *why)
{
    // Later failures in the same transaction are usually consequences of the first one, so only
    // the first message is kept.
    if (!r.ok() && why->isEmpty())
        *why = r.error();
    return r.ok();
}

} // namespace

// Unlike transaction(), any failure here is reported and marks the storage failed, and a missing
// connection returns a default-constructed result.
PgResult PostgresStorage::runSql(const char *sql, const QList<Param> &params)
{
    PgPool::Lease c(*m_pool);
    if (!c) {
        report(QStringLiteral("no database connection: ") + c.error());
        setFailed();
        return {};
    }
    PgResult r = c->execParams(sql, params);
    if (!r.ok()) {
        report(QStringLiteral("query failed: ") + r.error());
        setFailed();
    }
    return r;
}

// Builds "county, state" into `location` and "county, state, country" into `backLocation`;
// anything but one joined row leaves both untouched and returns false.
bool PostgresStorage::countyPlace(qint64 countyId, QString *location, QString *backLocation)
{
    const PgResult r = runSql("SELECT k.name, s.name, c.name FROM counties k JOIN states s ON s.id = k.state_id "
                              "JOIN countries c ON c.id = s.country_id WHERE k.id = $1",
                              {num(countyId)});
    if (r.rows() != 1)
        return false;
    *location = r.text(0, 0) + QStringLiteral(", ") + r.text(0, 1);
    *backLocation = *location + QStringLiteral(", ") + r.text(0, 2);
    return true;
}

// Runs on its own lease rather than runSql(), so a rejected insert is returned to the caller
// without marking the whole storage failed.
bool PostgresStorage::addUploader(UploaderRow &u, QString *error)
{
    PgPool::Lease c(*m_pool);
    if (!c) {
        *error = c.error();
        return false;
    }
    const PgResult r = c->execParams(
        "INSERT INTO uploaders(name, key_id, salt, key_hash, scope, county_id, latitude, longitude, max_bytes, rate) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) RETURNING id",
        {txt(u.name), txt(u.keyId), bytea(u.salt), bytea(u.keyHash), txt(u.scope), num(u.countyId), real(u.latitude),
         real(u.longitude), num(u.maxBytes), real(u.rate)});
    // A violation of the unique name constraint is turned into a readable message; every other
    // error passes through as the database gave it.
    if (!r.ok()) {
        *error = r.error().contains(QLatin1String("uploaders_name_key"))
            ? QStringLiteral("an uploader named \"%1\" exists already").arg(u.name)
            : r.error();
        return false;
    }
    // The generated id is written back into the caller's row.
    u.id = r.int64(0, 0);
    return true;
}

// An already revoked uploader still matches the UPDATE, so revoking it again succeeds; only an
// unknown name counts as an error.
bool PostgresStorage::revokeUploader(const QString &name, QString *error)
{
    const PgResult r = runSql("UPDATE uploaders SET revoked = true WHERE name = $1", {txt(name)});
    if (!r.ok()) {
        *error = r.error();
        return false;
    }
    // Zero affected rows means no uploader has this name.
    if (r.affected() == 0) {
        *error = QStringLiteral("no uploader named \"%1\"").arg(name);
        return false;
    }
    return true;
}

QList<UploaderRow> PostgresStorage::uploaders()
{
    // COLLATE "C" orders by byte value, so the listing is the same whatever locale the database
    // uses.
    const PgResult r = runSql("SELECT " UPLOADER_COLUMNS " FROM uploaders ORDER BY name COLLATE \"C\"");
    QList<UploaderRow> rows;
    for (int i = 0; i < r.rows(); ++i)
        rows.append(readUploader(r, i));
    return rows;
}

// Revoked uploaders are never found, so a revoked key fails to authenticate; anything but exactly
// one row gives no uploader.
std::optional<UploaderRow> PostgresStorage::uploaderByKeyId(const QString &keyId)
{
    const PgResult r = runSql("SELECT " UPLOADER_COLUMNS " FROM uploaders WHERE key_id = $1 AND NOT revoked",
                              {txt(keyId)});
    if (r.rows() != 1)
        return std::nullopt;
    return readUploader(r, 0);
}

// Takes the new-feed lock so its MAX(id) + 1 cannot race storeCall() creating a feed for a new
// talkgroup.
bool PostgresStorage::addFeed(ManagedFeed &f, QString *error)
{
    return transaction(*m_pool, [&](PgConnection &c, QString *why) {
        PgResult r = c.execParams(kNewFeedLock, {});
        if (!step(r, why))
            return false;
        r = c.execParams(kInsertFeed, managedParams(f.id, f));
        if (!step(r, why))
            return false;
        // The id used, given or generated, replaces the caller's.
        f.id = r.int64(0, 0);
        // Moving the generation on inside the same transaction makes every instance reload its
        // nearby-search positions once the feed is committed.
        return step(c.run("UPDATE catalogue_state SET generation = generation + 1"), why);
    }, error);
}

// `f.id` is $1, and an id of zero or less becomes NULL, which matches no row and ends in "no
// feed".
bool PostgresStorage::updateFeed(const ManagedFeed &f, QString *error)
{
    return transaction(*m_pool, [&](PgConnection &c, QString *why) {
        const PgResult r = c.execParams(
            "UPDATE feeds SET county_id = $2, title = $3, type = $4, location = $5, back_location = $6, url = $7, "
            "source = $8, latitude = $9, longitude = $10, listeners = $11, live = $12, keep_days = $13, "
            "keep_bytes = $14 WHERE id = $1",
            managedParams(f.id, f));
        if (!step(r, why))
            return false;
        // Zero affected rows rolls back, so the generation does not move for a missing feed.
        if (r.affected() == 0) {
            *why = QStringLiteral("no feed %1").arg(f.id);
            return false;
        }
        return step(c.run("UPDATE catalogue_state SET generation = generation + 1"), why);
    }, error);
}

// Deleting a feed also bumps the generation, so nearby searches stop offering it.
bool PostgresStorage::removeFeed(qint64 id, QString *error)
{
    return transaction(*m_pool, [&](PgConnection &c, QString *why) {
        const PgResult r = c.execParams("DELETE FROM feeds WHERE id = $1", {num(id)});
        if (!step(r, why))
            return false;
        if (r.affected() == 0) {
            *why = QStringLiteral("no feed %1").arg(id);
            return false;
        }
        return step(c.run("UPDATE catalogue_state SET generation = generation + 1"), why);
    }, error);
}

std::optional<ManagedFeed> PostgresStorage::feed(qint64 id)
{
    // Anything but one row, including a failed query, gives no feed.
    const PgResult r = runSql("SELECT " MANAGED_COLUMNS " FROM feeds WHERE id = $1", {num(id)});
    if (r.rows() != 1)
        return std::nullopt;
    return readManaged(r, 0);
}

QList<ManagedFeed> PostgresStorage::feeds()
{
    // Every feed in id order, whatever its source.
    const PgResult r = runSql("SELECT " MANAGED_COLUMNS " FROM feeds ORDER BY id");
    QList<ManagedFeed> rows;
    for (int i = 0; i < r.rows(); ++i)
        rows.append(readManaged(r, i));
    return rows;
}

QList<ManagedFeed> PostgresStorage::callFeeds()
{
    // Only feeds whose source is 'calls', the ones storeCall() creates and files calls under.
    const PgResult r = runSql("SELECT " MANAGED_COLUMNS " FROM feeds WHERE source = 'calls' ORDER BY id");
    QList<ManagedFeed> rows;
    for (int i = 0; i < r.rows(); ++i)
        rows.append(readManaged(r, i));
    return rows;
}

bool PostgresStorage::mapTalkgroup(qint64 system, qint64 talkgroup, qint64 feedId, QString *error)
{
    // An upsert: an existing mapping for this system and talkgroup is pointed at the new feed
    // instead of failing.
    const PgResult r = runSql("INSERT INTO talkgroup_feeds(system, talkgroup, feed_id) VALUES ($1, $2, $3) "
                              "ON CONFLICT (system, talkgroup) DO UPDATE SET feed_id = EXCLUDED.feed_id",
                              {num(system), num(talkgroup), num(feedId)});
    if (!r.ok())
        *error = r.error();
    return r.ok();
}

DirectoryStorage::StoreResult PostgresStorage::storeCall(CallRecord &call, const QByteArray &audio,
                                                          const ManagedFeed &newFeed,
                                                          const RetentionDefaults &retention, QString *error)
{
    // Set inside the transaction so a duplicate can be told apart from a failure after the
    // rollback.
    bool duplicate = false;
    const bool ok = transaction(*m_pool, [&](PgConnection &c, QString *why) {
        // Looked up twice, before and after the new-feed lock, so the common case of a known
        // talkgroup never takes that lock.
        const char *find = "SELECT feed_id FROM talkgroup_feeds WHERE system = $1 AND talkgroup = $2";
        PgResult r = c.execParams(find, {num(call.system), num(call.talkgroup)});
        if (!step(r, why))
            return false;
        // Zero rows means a feed must be made, but only under the lock.
        if (r.rows() == 0) {
            // Another instance may be making the same feed right now: the
            // lock makes it wait, and the second look finds its feed.
            if (!step(c.execParams(kNewFeedLock, {}), why))
                return false;
            r = c.execParams(find, {num(call.system), num(call.talkgroup)});
            if (!step(r, why))
                return false;
        }
        // After the lock, still no row means this transaction makes the feed itself.
        if (r.rows() == 1) {
            call.feedId = r.int64(0, 0);
        } else {
            // A zero id makes kInsertFeed choose the next free id for the new feed.
            r = c.execParams(kInsertFeed, managedParams(0, newFeed));
            if (!step(r, why))
                return false;
            call.feedId = r.int64(0, 0);
            // The mapping and the generation bump commit together with the feed, or not at all.
            if (!step(c.execParams("INSERT INTO talkgroup_feeds(system, talkgroup, feed_id) VALUES ($1, $2, $3)",
                                   {num(call.system), num(call.talkgroup), num(call.feedId)}),
                      why)
                || !step(c.run("UPDATE catalogue_state SET generation = generation + 1"), why))
                return false;
        }
        // Calls of one feed are stored one after the other, so their ids
        // follow the order in which they became visible.
        if (!step(c.execParams(kFeedLock, {num(call.feedId % 2147483647)}), why))
            return false;
        // Another call of the same talkgroup starting within 999 ms either side counts as the same
        // call; for startMs 5000, any start from 4001 to 5999 matches.
        r = c.execParams("SELECT 1 FROM calls WHERE system = $1 AND talkgroup = $2 AND start_ms > $3::bigint - 1000 "
                         "AND start_ms < $3::bigint + 1000",
                         {num(call.system), num(call.talkgroup), num(call.startMs)});
        if (!step(r, why))
            return false;
        // Returning false rolls back any feed made above; the flag makes the result Duplicate
        // rather than Failed.
        if (r.rows() > 0) {
            duplicate = true;
            return false;
        }
        // The call row holds only metadata and the audio size; the audio goes to call_audio next.
        r = c.execParams(
            "INSERT INTO calls(feed_id, system, talkgroup, start_ms, duration_ms, received_ms, frequency, source, "
            "system_label, talkgroup_label, talkgroup_group, talkgroup_tag, mime_type, audio_bytes, uploader_id) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15) RETURNING id",
            {num(call.feedId), num(call.system), num(call.talkgroup), num(call.startMs), num(call.durationMs),
             num(call.receivedMs), num(call.frequency), num(call.source), txt(call.systemLabel),
             txt(call.talkgroupLabel), txt(call.talkgroupGroup), txt(call.talkgroupTag), Param(call.mimeType),
             num(audio.size()), num(call.uploaderId)});
        if (!step(r, why))
            return false;
        call.id = r.int64(0, 0);
        // The stored size is the byte count of the audio actually given, whatever the record held
        // before.
        call.audioBytes = audio.size();
        // Inserted after the call so it can refer to the call's new id.
        if (!step(c.execParams("INSERT INTO call_audio(call_id, data) VALUES ($1, $2)", {num(call.id), bytea(audio)}),
                  why))
            return false;
        // Age retention uses the feed's own keep_days when above zero and the default days
        // otherwise; with 0 and a default of 7, calls starting more than 604800000 ms before
        // receivedMs go.
        const Param feedId = num(call.feedId);
        // Size retention adds up audio bytes newest first and deletes each call whose running
        // total passes the limit; sizes 40, 50, 30 with a limit of 100 give 40, 90, 120, so the
        // oldest goes.
        return step(c.execParams("DELETE FROM calls WHERE feed_id = $1 AND start_ms < $2::bigint - 86400000 * "
                                 "(SELECT CASE WHEN keep_days > 0 THEN keep_days ELSE $3::bigint END FROM feeds "
                                 "WHERE id = $1)",
                                 {feedId, num(call.receivedMs), num(retention.days)}),
                    why)
            && step(c.execParams("DELETE FROM calls WHERE id IN (SELECT id FROM (SELECT id, SUM(audio_bytes) OVER "
                                 "(ORDER BY start_ms DESC, id DESC) AS kept FROM calls WHERE feed_id = $1) k WHERE "
                                 "kept > (SELECT CASE WHEN keep_bytes > 0 THEN keep_bytes ELSE $2::bigint END FROM "
                                 "feeds WHERE id = $1))",
                                 {feedId, num(retention.bytes)}),
                    why);
    }, error);
    // A duplicate is not an error, so it is neither reported nor marks the storage failed.
    if (duplicate)
        return StoreResult::Duplicate;
    // Any other failure has already been rolled back by transaction().
    if (!ok) {
        report(QStringLiteral("storing a call failed: ") + *error);
        setFailed();
    }
    return ok ? StoreResult::Stored : StoreResult::Failed;
}

// Only calls starting strictly after `sinceMs`, oldest first, with the id breaking ties between
// equal start times.
QList<CallRecord> PostgresStorage::calls(qint64 feedId, qint64 sinceMs, int limit)
{
    return readCalls(runSql("SELECT " CALL_COLUMNS " FROM calls WHERE feed_id = $1 AND start_ms > $2 "
                            "ORDER BY start_ms, id LIMIT $3",
                            {num(feedId), num(sinceMs), num(limit)}));
}

QList<CallRecord> PostgresStorage::callsAfter(qint64 feedId, qint64 afterId, int limit)
{
    // With no position yet, only the newest call is returned and `limit` is ignored, so a new
    // follower starts at the present.
    if (afterId <= 0)
        return readCalls(runSql("SELECT " CALL_COLUMNS " FROM calls WHERE feed_id = $1 ORDER BY id DESC LIMIT 1",
                                {num(feedId)}));
    // Ids follow the order in which calls were committed, so paging by id skips none.
    return readCalls(runSql("SELECT " CALL_COLUMNS " FROM calls WHERE feed_id = $1 AND id > $2 ORDER BY id LIMIT $3",
                            {num(feedId), num(afterId), num(limit)}));
}

std::optional<QByteArray> PostgresStorage::callAudio(qint64 callId, QByteArray *mimeType)
{
    // A call whose audio row is absent gives no result, the same as an unknown id.
    const PgResult r = runSql(
        "SELECT c.mime_type, a.data FROM calls c JOIN call_audio a ON a.call_id = c.id WHERE c.id = $1", {num(callId)});
    if (r.rows() != 1)
        return std::nullopt;
    *mimeType = r.bytes(0, 0);
    // bytea comes back in hex text form and is decoded here.
    return fromBytea(r.bytes(0, 1));
}

QString PostgresStorage::feedSource(qint64 feedId)
{
    // An empty string stands for an unknown feed or a failed query.
    const PgResult r = runSql("SELECT source FROM feeds WHERE id = $1", {num(feedId)});
    return r.rows() == 1 ? r.text(0, 0) : QString();
}

// The same age rule as storeCall(), applied to every feed at once and measured from `nowMs`.
qint64 PostgresStorage::expireCalls(const RetentionDefaults &r, qint64 nowMs)
{
    const PgResult res = runSql("DELETE FROM calls c USING feeds f WHERE f.id = c.feed_id AND c.start_ms < "
                                "$1::bigint - 86400000 * (CASE WHEN f.keep_days > 0 THEN f.keep_days ELSE $2::bigint END)",
                                {num(nowMs), num(r.days)});
    // -1 tells a failed delete from one that removed nothing; runSql() has already reported the
    // failure.
    return res.ok() ? res.affected() : -1;
}
