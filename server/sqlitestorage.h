#pragma once

#include "directorystorage.h"
#include "feedlocator.h"

#include <memory>

struct sqlite3;
class SqliteStatement;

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
    QList<FeedRow> nearbyFeeds(double latitude, double longitude, int limit) override;
    bool addListener(const QString &feedId) override;
    bool isLiveFeed(qint64 feedId) override;
    bool ping() override;

private:
    bool exec(const char *sql);
    bool migrate();
    SqliteStatement &cached(int slot, const char *sql);
    QList<FeedRow> readFeeds(SqliteStatement &st);
    QList<PlaceRow> readPlaces(SqliteStatement &st);
    // Marks the storage failed when the statement ended in an error.
    template<typename T> T checked(SqliteStatement &st, T value);

    sqlite3 *m_db = nullptr;
    static constexpr int kSlots = 14;
    std::unique_ptr<SqliteStatement> m_statements[kSlots];
    QString m_lastError;
    FeedLocator m_locator;
    qint64 m_locatorGeneration = -1; // catalogue generation the locator holds
};
