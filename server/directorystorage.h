#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

struct Catalogue;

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
    QString url; // empty: served by the directory itself
    double latitude = 0;
    double longitude = 0;
    qint64 listeners = 0;
};

// Where the catalogue lives: places, feeds, listener counts and the two app
// flags. SQLite (a file, the default) and PostgreSQL (shared by any number
// of server instances) give the same answers to the same requests.
//
// Identifiers from requests arrive as text; idFromText() decides what a text
// means as an identifier in both storages, and a text that is not one
// matches nothing. A failed query leaves its answer empty and sets
// takeFailure(), so the caller can say the storage failed instead of
// answering "nothing found".
class DirectoryStorage
{
public:
    virtual ~DirectoryStorage() = default;

    // "postgresql://..." or "postgres://..." opens PostgreSQL; anything else
    // is the path of an SQLite file. The schema is brought up to date.
    static std::unique_ptr<DirectoryStorage> open(const QString &location, QString *error);
    static bool isPostgresLocation(const QString &location);

    virtual bool hasCatalogue() = 0;
    // Replaces every place and feed in one transaction: all or nothing.
    virtual bool replaceCatalogue(const Catalogue &catalogue, QString *error) = 0;

    virtual QList<CountryFeedCount> liveFeedCounts() = 0;
    virtual QString setting(const QString &key, const QString &fallback) = 0;
    virtual QList<FeedRow> topFeeds(int limit) = 0;
    virtual QList<PlaceRow> countries() = 0;
    virtual QList<PlaceRow> states(const QString &countryId) = 0;
    virtual QList<PlaceRow> counties(const QString &stateId) = 0;
    virtual QList<FeedRow> countyFeeds(const QString &countyId) = 0;
    // Live feeds ordered by great-circle distance from the position.
    virtual QList<FeedRow> nearbyFeeds(double latitude, double longitude, int limit) = 0;
    // Adds one listener as one atomic change in the storage, so reports that
    // reach different server instances at once all count; false when the
    // feed is unknown.
    virtual bool addListener(const QString &feedId) = 0;
    virtual bool isLiveFeed(qint64 feedId) = 0;
    // A cheap round trip for health checks.
    virtual bool ping() = 0;

    // Whether a query failed since the last call; clears the flag.
    bool takeFailure()
    {
        const bool f = m_failed;
        m_failed = false;
        return f;
    }

    // The identifier a request's text stands for, as SQLite compares a text
    // with an INTEGER column: surrounding spaces are ignored, and a decimal
    // or exponent form counts when its value is a whole number ("1.0", "1e0").
    static std::optional<qint64> idFromText(const QString &text);

protected:
    void setFailed() { m_failed = true; }

private:
    bool m_failed = false;
};
