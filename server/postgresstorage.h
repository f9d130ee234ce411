#pragma once

#include "directorystorage.h"
#include "feedlocator.h"

#include <memory>

class PgPool;
class PgResult;

// The catalogue in PostgreSQL, shared by any number of server instances:
// every answer comes from the database, listener reports are single UPDATEs
// (atomic however many instances count at once), and the one thing held in
// memory, the feed positions for nearby searches, is read again whenever
// the catalogue's generation in the database moves on.
class PostgresStorage : public DirectoryStorage
{
public:
    PostgresStorage();
    ~PostgresStorage() override;

    // `location` is a libpq URI, postgresql://user@host/db. The password, if
    // any, comes from ~/.pgpass or PGPASSFILE rather than the URI.
    bool open(const QString &location, QString *error);

    bool hasCatalogue() override;
    bool replaceCatalogue(const Catalogue &catalogue, QString *error) override;
    QList<CountryFeedCount> liveFeedCounts() override;
    QString setting(const QString &key, const QString &fallback) override;
    QList<FeedRow> topFeeds(int limit) override;
    QList<PlaceRow> countries() override;
    QList<PlaceRow> states(const QString &countryId) override;
    QList<PlaceRow> counties(const QString &stateId) override;
    QList<FeedRow> countyFeeds(const QString &countyId) override;
    QList<FeedRow> nearbyFeeds(double latitude, double longitude, int limit, double radiusKm) override;
    bool addListener(const QString &feedId) override;
    bool isLiveFeed(qint64 feedId) override;
    bool ping() override;

    bool addUploader(UploaderRow &row, QString *error) override;
    bool revokeUploader(const QString &name, QString *error) override;
    QList<UploaderRow> uploaders() override;
    std::optional<UploaderRow> uploaderByKeyId(const QString &keyId) override;
    bool addFeed(ManagedFeed &feed, QString *error) override;
    bool updateFeed(const ManagedFeed &feed, QString *error) override;
    bool removeFeed(qint64 id, QString *error) override;
    std::optional<ManagedFeed> feed(qint64 id) override;
    QList<ManagedFeed> feeds() override;
    QList<ManagedFeed> callFeeds() override;
    bool mapTalkgroup(qint64 system, qint64 talkgroup, qint64 feedId, QString *error) override;
    bool countyPlace(qint64 countyId, QString *location, QString *backLocation) override;
    StoreResult storeCall(CallRecord &call, const QByteArray &audio, const ManagedFeed &newFeed,
                          const RetentionDefaults &retention, QString *error) override;
    QList<CallRecord> calls(qint64 feedId, qint64 sinceMs, int limit) override;
    QList<CallRecord> callsAfter(qint64 feedId, qint64 afterId, int limit) override;
    std::optional<QByteArray> callAudio(qint64 callId, QByteArray *mimeType) override;
    qint64 expireCalls(const RetentionDefaults &retention, qint64 nowMs) override;
    QString feedSource(qint64 feedId) override;

private:
    bool migrate(const QString &location, QString *error);
    // Runs one prepared statement on a pooled connection; a failure marks
    // the storage failed and gives an empty result. With `retry`, a
    // connection found broken is replaced and the statement run once more.
    PgResult query(const char *statement, const QList<std::optional<QByteArray>> &params = {}, bool retry = true);
    // The feed columns of each row from column `first` on.
    QList<FeedRow> readFeeds(const PgResult &r, int first) const;
    QList<PlaceRow> placesOf(const char *statement, const QString &parentId);
    // Constant SQL with parameters on a pooled connection, as query().
    PgResult runSql(const char *sql, const QList<std::optional<QByteArray>> &params = {});

    void report(const QString &what);

    std::unique_ptr<PgPool> m_pool;
    QString m_lastReport;
    FeedLocator m_locator;
    qint64 m_locatorGeneration = -1;
};
