#pragma once

#include "directorystorage.h"
#include "feedlocator.h"
#include "sqlitestatement.h"

#include <functional>
#include <memory>

struct sqlite3;

// The catalogue in one SQLite file: no server to run, the default for a
// single machine and for tests. Identifiers from requests are bound as text
// and SQLite's column affinity decides what they match.
class SqliteStorage : public DirectoryStorage
{
public:
    SqliteStorage();
    ~SqliteStorage() override;
    SqliteStorage(const SqliteStorage &) = delete;
    SqliteStorage &operator=(const SqliteStorage &) = delete;

    bool open(const QString &path, QString *error);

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
    bool exec(const char *sql);
    // Runs `work` in one write transaction; false (with the reason) when
    // it or the commit failed, and then nothing of it is kept.
    bool inTransaction(const std::function<bool(QString *)> &work, QString *error);
    bool applyRetention(qint64 feedId, const RetentionDefaults &retention, qint64 nowMs);
    bool bumpGeneration();
    bool migrate();
    SqliteStatement &cached(int slot, const char *sql);
    QList<FeedRow> readFeeds(SqliteStatement &st);
    QList<PlaceRow> readPlaces(SqliteStatement &st);
    // Marks the storage failed when the statement ended in an error.
    template<typename T> T checked(const SqliteStatement &st, T value)
    {
        if (!st.ok())
            setFailed();
        return value;
    }

    sqlite3 *m_db = nullptr;
    static constexpr int kSlots = 14;
    std::unique_ptr<SqliteStatement> m_statements[kSlots];
    QString m_lastError;
    FeedLocator m_locator;
    qint64 m_locatorGeneration = -1; // catalogue generation the locator holds
};
