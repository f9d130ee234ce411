// The SQLite storage's uploaders, feeds by hand and calls.
#include "sqlitestatement.h"
#include "sqlitestorage.h"

#include <QDateTime>
#include <sqlite3.h>

namespace {

// The column order here is shared by readManaged, which reads positions 0 to 13, and by
// bindManaged, which binds ?2 to ?14 with the id as ?1. Reordering or inserting a column means
// changing all three together.
#define MANAGED_COLUMNS \
    "id, county_id, title, type, location, back_location, url, source, latitude, longitude, listeners, live, " \
    "keep_days, keep_bytes"

// Reads one feed row by column position in MANAGED_COLUMNS order. live is stored as an integer,
// and any nonzero value counts as true.
ManagedFeed readManaged(const SqliteStatement &st)
{
    ManagedFeed f;
    f.id = st.int64(0);
    f.countyId = st.int64(1);
    f.title = st.text(2);
    f.type = st.text(3);
    f.location = st.text(4);
    f.backLocation = st.text(5);
    f.url = st.text(6);
    f.source = st.text(7);
    f.latitude = st.real(8);
    f.longitude = st.real(9);
    f.listeners = st.int64(10);
    f.live = st.int64(11) != 0;
    f.keepDays = st.int64(12);
    f.keepBytes = st.int64(13);
    return f;
}

// Positions here must match readUploader. salt and key_hash are read back as blobs, and revoked as
// an integer flag.
#define UPLOADER_COLUMNS \
    "id, name, key_id, salt, key_hash, scope, county_id, latitude, longitude, max_bytes, rate, revoked"

UploaderRow readUploader(const SqliteStatement &st)
{
    UploaderRow u;
    u.id = st.int64(0);
    u.name = st.text(1);
    u.keyId = st.text(2);
    u.salt = st.blob(3);
    u.keyHash = st.blob(4);
    u.scope = st.text(5);
    u.countyId = st.int64(6);
    u.latitude = st.real(7);
    u.longitude = st.real(8);
    u.maxBytes = st.int64(9);
    u.rate = st.real(10);
    u.revoked = st.int64(11) != 0;
    return u;
}

// The order here is what readCall's indices 0 to 15 expect.
#define CALL_COLUMNS \
    "id, feed_id, system, talkgroup, start_ms, duration_ms, received_ms, frequency, source, system_label, " \
    "talkgroup_label, talkgroup_group, talkgroup_tag, mime_type, audio_bytes, uploader_id"

CallRecord readCall(const SqliteStatement &st)
{
    CallRecord c;
    c.id = st.int64(0);
    c.feedId = st.int64(1);
    c.system = st.int64(2);
    c.talkgroup = st.int64(3);
    c.startMs = st.int64(4);
    c.durationMs = st.int64(5);
    c.receivedMs = st.int64(6);
    c.frequency = st.int64(7);
    c.source = st.int64(8);
    c.systemLabel = st.text(9);
    c.talkgroupLabel = st.text(10);
    c.talkgroupGroup = st.text(11);
    c.talkgroupTag = st.text(12);
    // mime_type is kept as text and converted back to Latin-1 bytes, mirroring the fromLatin1 used
    // when the call is inserted.
    c.mimeType = st.text(13).toLatin1();
    c.audioBytes = st.int64(14);
    c.uploaderId = st.int64(15);
    return c;
}

// Binds a feed's columns from ?2 on, in MANAGED_COLUMNS order after the id.
void bindManaged(SqliteStatement &st, const ManagedFeed &f)
{
    st.bind(2, f.countyId);
    st.bind(3, f.title);
    st.bind(4, f.type);
    st.bind(5, f.location);
    st.bind(6, f.backLocation);
    st.bind(7, f.url);
    st.bind(8, f.source);
    st.bind(9, f.latitude);
    st.bind(10, f.longitude);
    st.bind(11, f.listeners);
    // The flag is stored as 0 or 1 so that readManaged's nonzero test round-trips it.
    st.bind(12, qint64(f.live ? 1 : 0));
    st.bind(13, f.keepDays);
    st.bind(14, f.keepBytes);
}

} // namespace

bool SqliteStorage::inTransaction(const std::function<bool(QString *)> &work, QString *error)
{
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so a busy database fails here, before
    // work runs. That failure marks the whole storage failed, while a failure inside work or at
    // COMMIT only rolls back and leaves marking to the caller.
    if (!exec("BEGIN IMMEDIATE")) {
        *error = m_lastError;
        setFailed();
        return false;
    }
    QString why;
    if (work(&why) && exec("COMMIT"))
        return true;
    // The reason work gave takes priority. If it gave none (for example, a bare false from a
    // failed step), this falls back to the last exec error, then to SQLite's current message.
    if (why.isEmpty())
        why = m_lastError.isEmpty() ? QString::fromUtf8(sqlite3_errmsg(m_db)) : m_lastError;
    // The rollback's own result is ignored, and the chosen reason is what the caller sees.
    exec("ROLLBACK");
    *error = why;
    return false;
}

bool SqliteStorage::bumpGeneration()
{
    // Callers run this inside the same transaction as the feed change, so the new generation and
    // the change commit or roll back together.
    return exec("UPDATE catalogue_state SET generation = generation + 1");
}

// Builds "county, state" into location and "county, state, country" into backLocation. For names
// A, B and C, that gives "A, B" and "A, B, C". An unknown county returns false and leaves both
// outputs untouched. Only a failed step marks the storage failed.
bool SqliteStorage::countyPlace(qint64 countyId, QString *location, QString *backLocation)
{
    SqliteStatement st(m_db,
        "SELECT k.name, s.name, c.name FROM counties k JOIN states s ON s.id = k.state_id "
        "JOIN countries c ON c.id = s.country_id WHERE k.id = ?1");
    st.bind(1, countyId);
    if (!st.step()) {
        if (!st.ok())
            setFailed();
        return false;
    }
    *location = st.text(0) + QStringLiteral(", ") + st.text(1);
    *backLocation = *location + QStringLiteral(", ") + st.text(2);
    return true;
}

bool SqliteStorage::addUploader(UploaderRow &u, QString *error)
{
    SqliteStatement st(m_db,
        "INSERT INTO uploaders(name, key_id, salt, key_hash, scope, county_id, latitude, longitude, max_bytes, "
        "rate) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    st.bind(1, u.name);
    st.bind(2, u.keyId);
    st.bindBlob(3, u.salt);
    st.bindBlob(4, u.keyHash);
    st.bind(5, u.scope);
    st.bind(6, u.countyId);
    st.bind(7, u.latitude);
    st.bind(8, u.longitude);
    st.bind(9, u.maxBytes);
    st.bind(10, u.rate);
    // A failure whose message names uploaders.name is reported as a duplicate name. Any other
    // error is passed through as SQLite worded it.
    if (!st.exec()) {
        *error = st.error().contains(QLatin1String("uploaders.name"))
            ? QStringLiteral("an uploader named \"%1\" exists already").arg(u.name)
            : st.error();
        return false;
    }
    // On success the caller's row gets its new id. The revoked column is not bound, so the insert
    // leaves it to the table.
    u.id = sqlite3_last_insert_rowid(m_db);
    return true;
}

bool SqliteStorage::revokeUploader(const QString &name, QString *error)
{
    SqliteStatement st(m_db, "UPDATE uploaders SET revoked = 1 WHERE name = ?1");
    st.bind(1, name);
    if (!st.exec()) {
        *error = st.error();
        return false;
    }
    // SQLite counts every row the UPDATE matched, so revoking an already revoked uploader still
    // succeeds. Only an unknown name is an error.
    if (sqlite3_changes(m_db) == 0) {
        *error = QStringLiteral("no uploader named \"%1\"").arg(name);
        return false;
    }
    return true;
}

QList<UploaderRow> SqliteStorage::uploaders()
{
    SqliteStatement st(m_db, "SELECT " UPLOADER_COLUMNS " FROM uploaders ORDER BY name");
    QList<UploaderRow> rows;
    while (st.step())
        rows.append(readUploader(st));
    return checked(st, rows);
}

std::optional<UploaderRow> SqliteStorage::uploaderByKeyId(const QString &keyId)
{
    // Revoked uploaders are never found, so a revoked key is treated the same as an unknown one. A
    // failed step also returns nullopt but marks the storage failed.
    SqliteStatement st(m_db, "SELECT " UPLOADER_COLUMNS " FROM uploaders WHERE key_id = ?1 AND revoked = 0");
    st.bind(1, keyId);
    if (st.step())
        return readUploader(st);
    checked(st, 0);
    return std::nullopt;
}

bool SqliteStorage::addFeed(ManagedFeed &f, QString *error)
{
    return inTransaction([&](QString *why) {
        SqliteStatement st(m_db,
            "INSERT INTO feeds(" MANAGED_COLUMNS ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
        // A positive id is inserted as given. Otherwise NULL leaves the choice to SQLite, and
        // last_insert_rowid reports it back into f.id either way.
        if (f.id > 0)
            st.bind(1, f.id);
        else
            st.bindNull(1);
        bindManaged(st, f);
        if (!st.exec()) {
            *why = st.error();
            return false;
        }
        f.id = sqlite3_last_insert_rowid(m_db);
        return bumpGeneration();
    }, error);
}

bool SqliteStorage::updateFeed(const ManagedFeed &f, QString *error)
{
    return inTransaction([&](QString *why) {
        SqliteStatement st(m_db,
            "UPDATE feeds SET county_id = ?2, title = ?3, type = ?4, location = ?5, back_location = ?6, url = ?7, "
            "source = ?8, latitude = ?9, longitude = ?10, listeners = ?11, live = ?12, keep_days = ?13, "
            "keep_bytes = ?14 WHERE id = ?1");
        st.bind(1, f.id);
        bindManaged(st, f);
        if (!st.exec()) {
            *why = st.error();
            return false;
        }
        // No matching row is treated as an error, so the transaction rolls back and the generation
        // is not bumped.
        if (sqlite3_changes(m_db) == 0) {
            *why = QStringLiteral("no feed %1").arg(f.id);
            return false;
        }
        return bumpGeneration();
    }, error);
}

bool SqliteStorage::removeFeed(qint64 id, QString *error)
{
    return inTransaction([&](QString *why) {
        SqliteStatement st(m_db, "DELETE FROM feeds WHERE id = ?1");
        st.bind(1, id);
        if (!st.exec()) {
            *why = st.error();
            return false;
        }
        // Deleting an unknown id fails the same way, leaving the generation unchanged.
        if (sqlite3_changes(m_db) == 0) {
            *why = QStringLiteral("no feed %1").arg(id);
            return false;
        }
        return bumpGeneration();
    }, error);
}

std::optional<ManagedFeed> SqliteStorage::feed(qint64 id)
{
    SqliteStatement st(m_db, "SELECT " MANAGED_COLUMNS " FROM feeds WHERE id = ?1");
    st.bind(1, id);
    if (st.step())
        return readManaged(st);
    checked(st, 0);
    return std::nullopt;
}

QList<ManagedFeed> SqliteStorage::feeds()
{
    SqliteStatement st(m_db, "SELECT " MANAGED_COLUMNS " FROM feeds ORDER BY id");
    QList<ManagedFeed> rows;
    while (st.step())
        rows.append(readManaged(st));
    return checked(st, rows);
}

QList<ManagedFeed> SqliteStorage::callFeeds()
{
    // Only feeds whose source is exactly 'calls' are listed, in id order.
    SqliteStatement st(m_db, "SELECT " MANAGED_COLUMNS " FROM feeds WHERE source = 'calls' ORDER BY id");
    QList<ManagedFeed> rows;
    while (st.step())
        rows.append(readManaged(st));
    return checked(st, rows);
}

bool SqliteStorage::mapTalkgroup(qint64 system, qint64 talkgroup, qint64 feedId, QString *error)
{
    // INSERT OR REPLACE makes this a remap: a row that conflicts on a unique key is replaced
    // rather than causing an error. Outside a transaction it commits on its own; inside storeCall
    // it joins the open one.
    SqliteStatement st(m_db, "INSERT OR REPLACE INTO talkgroup_feeds(system, talkgroup, feed_id) VALUES (?1, ?2, ?3)");
    st.bind(1, system);
    st.bind(2, talkgroup);
    st.bind(3, feedId);
    if (!st.exec()) {
        *error = st.error();
        return false;
    }
    return true;
}

bool SqliteStorage::applyRetention(qint64 feedId, const RetentionDefaults &r, qint64 nowMs)
{
    // The age cutoff is now minus the feed's keep_days in milliseconds, or the default days when
    // keep_days is 0 or less. With days 7 and now 1,000,000,000,000, calls starting before
    // 999,395,200,000 go. For an unknown feed the subquery is NULL, so nothing matches.
    SqliteStatement days(m_db,
        "DELETE FROM calls WHERE feed_id = ?1 AND start_ms < ?2 - 86400000 * "
        "(SELECT CASE WHEN keep_days > 0 THEN keep_days ELSE ?3 END FROM feeds WHERE id = ?1)");
    days.bind(1, feedId);
    days.bind(2, nowMs);
    days.bind(3, r.days);
    // The newest calls that fit in the feed's bytes stay; older ones go.
    SqliteStatement bytes(m_db,
        "DELETE FROM calls WHERE id IN (SELECT id FROM (SELECT id, SUM(audio_bytes) OVER "
        "(ORDER BY start_ms DESC, id DESC) AS kept FROM calls WHERE feed_id = ?1) WHERE kept > "
        "(SELECT CASE WHEN keep_bytes > 0 THEN keep_bytes ELSE ?2 END FROM feeds WHERE id = ?1))");
    bytes.bind(1, feedId);
    bytes.bind(2, r.bytes);
    // The byte rule runs only after the age rule succeeds. Neither sets a reason, so inTransaction
    // supplies a fallback message.
    return days.exec() && bytes.exec();
}

DirectoryStorage::StoreResult SqliteStorage::storeCall(CallRecord &call, const QByteArray &audio,
                                                        const ManagedFeed &newFeed, const RetentionDefaults &retention,
                                                        QString *error)
{
    bool duplicate = false;
    // Everything runs in one transaction: resolve the talkgroup's feed, creating and mapping a
    // feed from newFeed if there is none, then reject duplicates, insert the call and its audio,
    // and trim the feed. Any false rolls back all of it, including a feed created moments before.
    const bool ok = inTransaction([&](QString *why) {
        SqliteStatement find(m_db, "SELECT feed_id FROM talkgroup_feeds WHERE system = ?1 AND talkgroup = ?2");
        find.bind(1, call.system);
        find.bind(2, call.talkgroup);
        if (find.step()) {
            call.feedId = find.int64(0);
        } else {
            // A lookup that merely found no row falls through to creating a feed. Only a failed
            // step aborts.
            if (!find.ok())
                return false;
            SqliteStatement add(m_db,
                "INSERT INTO feeds(" MANAGED_COLUMNS ") VALUES (NULL, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                "?13, ?14)");
            bindManaged(add, newFeed);
            if (!add.exec()) {
                *why = add.error();
                return false;
            }
            call.feedId = sqlite3_last_insert_rowid(m_db);
            if (!mapTalkgroup(call.system, call.talkgroup, call.feedId, why) || !bumpGeneration())
                return false;
        }
        // Both bounds are strict. With an existing call at 10,000 ms on the same system and
        // talkgroup, a new one at 10,999 is a duplicate, but one at 11,000 is not.
        SqliteStatement dup(m_db,
            "SELECT 1 FROM calls WHERE system = ?1 AND talkgroup = ?2 AND start_ms > ?3 - 1000 AND start_ms < ?3 + 1000");
        dup.bind(1, call.system);
        dup.bind(2, call.talkgroup);
        dup.bind(3, call.startMs);
        if (dup.step()) {
            duplicate = true;
            // Returning false rolls back anything done so far in this call. The flag lets the
            // caller tell this apart from a real failure.
            return false;
        }
        if (!dup.ok())
            return false;
        SqliteStatement ins(m_db,
            "INSERT INTO calls(feed_id, system, talkgroup, start_ms, duration_ms, received_ms, frequency, source, "
            "system_label, talkgroup_label, talkgroup_group, talkgroup_tag, mime_type, audio_bytes, uploader_id) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
        ins.bind(1, call.feedId);
        ins.bind(2, call.system);
        ins.bind(3, call.talkgroup);
        ins.bind(4, call.startMs);
        ins.bind(5, call.durationMs);
        ins.bind(6, call.receivedMs);
        ins.bind(7, call.frequency);
        ins.bind(8, call.source);
        ins.bind(9, call.systemLabel);
        ins.bind(10, call.talkgroupLabel);
        ins.bind(11, call.talkgroupGroup);
        ins.bind(12, call.talkgroupTag);
        ins.bind(13, QString::fromLatin1(call.mimeType));
        // The stored size is measured from the audio actually given, and call.audioBytes is then
        // set to match.
        ins.bind(14, qint64(audio.size()));
        ins.bind(15, call.uploaderId);
        if (!ins.exec()) {
            *why = ins.error();
            return false;
        }
        call.id = sqlite3_last_insert_rowid(m_db);
        call.audioBytes = audio.size();
        // The audio bytes go into call_audio keyed by the new call id, apart from the call's
        // metadata row.
        SqliteStatement data(m_db, "INSERT INTO call_audio(call_id, data) VALUES (?1, ?2)");
        data.bind(1, call.id);
        data.bindBlob(2, audio);
        if (!data.exec()) {
            *why = data.error();
            return false;
        }
        // Retention is measured from the call's received time, not the clock, so the call just
        // stored counts toward its feed's byte budget.
        return applyRetention(call.feedId, retention, call.receivedMs);
    }, error);
    // Duplicate is checked first because a duplicate also makes ok false. It does not mark the
    // storage failed.
    if (duplicate)
        return StoreResult::Duplicate;
    if (!ok)
        setFailed();
    return ok ? StoreResult::Stored : StoreResult::Failed;
}

QList<CallRecord> SqliteStorage::calls(qint64 feedId, qint64 sinceMs, int limit)
{
    SqliteStatement st(m_db,
        "SELECT " CALL_COLUMNS " FROM calls WHERE feed_id = ?1 AND start_ms > ?2 ORDER BY start_ms, id LIMIT ?3");
    st.bind(1, feedId);
    st.bind(2, sinceMs);
    st.bind(3, qint64(limit));
    QList<CallRecord> rows;
    while (st.step())
        rows.append(readCall(st));
    return checked(st, rows);
}

QList<CallRecord> SqliteStorage::callsAfter(qint64 feedId, qint64 afterId, int limit)
{
    QList<CallRecord> rows;
    // With no cursor, only the feed's newest call is returned, ignoring limit, so a reader can
    // start from it. Later calls pass its id to page forward in id order.
    if (afterId <= 0) {
        SqliteStatement st(m_db, "SELECT " CALL_COLUMNS " FROM calls WHERE feed_id = ?1 ORDER BY id DESC LIMIT 1");
        st.bind(1, feedId);
        while (st.step())
            rows.append(readCall(st));
        return checked(st, rows);
    }
    SqliteStatement st(m_db, "SELECT " CALL_COLUMNS " FROM calls WHERE feed_id = ?1 AND id > ?2 ORDER BY id LIMIT ?3");
    st.bind(1, feedId);
    st.bind(2, afterId);
    st.bind(3, qint64(limit));
    while (st.step())
        rows.append(readCall(st));
    return checked(st, rows);
}

std::optional<QByteArray> SqliteStorage::callAudio(qint64 callId, QByteArray *mimeType)
{
    SqliteStatement st(m_db,
        "SELECT c.mime_type, a.data FROM calls c JOIN call_audio a ON a.call_id = c.id WHERE c.id = ?1");
    st.bind(1, callId);
    if (st.step()) {
        *mimeType = st.text(0).toLatin1();
        return st.blob(1);
    }
    checked(st, 0);
    return std::nullopt;
}

QString SqliteStorage::feedSource(qint64 feedId)
{
    SqliteStatement st(m_db, "SELECT source FROM feeds WHERE id = ?1");
    st.bind(1, feedId);
    // An unknown feed and a failed step both return an empty string. Only the failure marks the
    // storage failed.
    if (st.step())
        return st.text(0);
    checked(st, 0);
    return {};
}

qint64 SqliteStorage::expireCalls(const RetentionDefaults &r, qint64 nowMs)
{
    // Only the age rule is applied here, across every feed at once, with no byte budget. Calls
    // whose feed row no longer exists do not join and are never expired here.
    SqliteStatement st(m_db,
        "DELETE FROM calls WHERE id IN (SELECT c.id FROM calls c JOIN feeds f ON f.id = c.feed_id WHERE "
        "c.start_ms < ?1 - 86400000 * (CASE WHEN f.keep_days > 0 THEN f.keep_days ELSE ?2 END))");
    st.bind(1, nowMs);
    st.bind(2, r.days);
    if (!st.exec()) {
        setFailed();
        return -1;
    }
    // This is the number of call rows this DELETE removed. A failure marks the storage failed and
    // returns -1.
    return sqlite3_changes(m_db);
}
