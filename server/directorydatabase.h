#pragma once

#include "feedlocator.h"

#include <QList>
#include <QString>
#include <memory>

struct sqlite3;
struct Catalogue;
class SqliteStatement;

struct PlaceRow
{
    qint64 id = 0;
    QString name;
};

struct CountryFeedCount
{
    QString countryName;
    qint64 feeds = 0;
};

struct FeedRow
{
    qint64 id = 0;
    QString title;
    QString type;
    QString location;
    QString backLocation;
    QString url; // empty: served here at /stream/<id>
    double latitude = 0;
    double longitude = 0;
    qint64 listeners = 0;
};

// The catalogue in SQLite: places, feeds, listener counts and the two app
// flags. Identifiers from requests arrive as text and are bound as values;
// a text that is not a number simply matches nothing.
class DirectoryDatabase
{
public:
    DirectoryDatabase();
    ~DirectoryDatabase();
    DirectoryDatabase(const DirectoryDatabase &) = delete;
    DirectoryDatabase &operator=(const DirectoryDatabase &) = delete;

    bool open(const QString &path, QString *error);
    bool hasCatalogue();
    // Replaces every place and feed in one transaction: all or nothing.
    bool replaceCatalogue(const Catalogue &catalogue, QString *error);

    QList<CountryFeedCount> liveFeedCounts();
    QString setting(const QString &key, const QString &fallback);
    QList<FeedRow> topFeeds(int limit);
    QList<PlaceRow> countries();
    QList<PlaceRow> states(const QString &countryId);
    QList<PlaceRow> counties(const QString &stateId);
    QList<FeedRow> countyFeeds(const QString &countyId);
    // Live feeds ordered by great-circle distance from the position.
    QList<FeedRow> nearbyFeeds(double latitude, double longitude, int limit);
    // Adds one listener; false when the feed is unknown.
    bool addListener(const QString &feedId);
    bool isLiveFeed(qint64 feedId);

    QString lastError() const { return m_lastError; }

private:
    bool exec(const char *sql);
    SqliteStatement &cached(int slot, const char *sql);
    QList<FeedRow> readFeeds(SqliteStatement &st);
    QList<PlaceRow> readPlaces(SqliteStatement &st);

    sqlite3 *m_db = nullptr;
    static constexpr int kSlots = 12;
    std::unique_ptr<SqliteStatement> m_statements[kSlots];
    QString m_lastError;
    FeedLocator m_locator;
    bool m_locatorLoaded = false;
};
