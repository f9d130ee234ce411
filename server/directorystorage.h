#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

struct Catalogue;

// A recorder allowed to upload calls. Only the salted hash of its key is
// kept (see UploaderKey).
struct UploaderRow
{
    qint64 id = 0;
    QString name;
    QString keyId;
    QByteArray salt;
    QByteArray keyHash;
    QString scope = QStringLiteral("*");
    qint64 countyId = 0; // where feeds made from its uploads are listed
    double latitude = 0;
    double longitude = 0;
    qint64 maxBytes = 0; // largest audio file; 0: the server's default
    double rate = 0;     // uploads per second; 0: the server's default
    bool revoked = false;
};

// A feed as the feeds command sees it. `source` says where its audio comes
// from: "catalogue" (imported), "url" or "mount" (added by hand) or "calls"
// (uploaded calls).
struct ManagedFeed
{
    qint64 id = 0;
    qint64 countyId = 0;
    QString title;
    QString type;
    QString location;     // empty: "<county>, <state>"
    QString backLocation; // empty: "<county>, <state>, <country>"
    QString url;
    QString source = QStringLiteral("url");
    double latitude = 0;
    double longitude = 0;
    qint64 listeners = 0;
    bool live = true;
    qint64 keepDays = 0;  // call retention; 0: the server's default
    qint64 keepBytes = 0;
};

// One uploaded transmission. Times are milliseconds since the Unix epoch.
struct CallRecord
{
    qint64 id = 0;
    qint64 feedId = 0;
    qint64 system = 0;
    qint64 talkgroup = 0;
    qint64 startMs = 0;
    qint64 durationMs = 0;
    qint64 receivedMs = 0;
    qint64 frequency = 0; // Hz; 0: not given
    qint64 source = 0;    // radio unit id; 0: not given
    QString systemLabel;
    QString talkgroupLabel;
    QString talkgroupGroup;
    QString talkgroupTag;
    QByteArray mimeType;
    qint64 audioBytes = 0;
    qint64 uploaderId = 0;
};

// How long a feed keeps its calls when the feed does not say.
struct RetentionDefaults
{
    qint64 days = 7;
    qint64 bytes = 256LL * 1024 * 1024;
};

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
    bool fromCalls = false; // plays uploaded calls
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
    // Live feeds within `radiusKm` (0: any distance) ordered by great-circle
    // distance from the position; feeds without a position (0,0) are never
    // among them.
    virtual QList<FeedRow> nearbyFeeds(double latitude, double longitude, int limit, double radiusKm) = 0;
    // Adds one listener as one atomic change in the storage, so reports that
    // reach different server instances at once all count; false when the
    // feed is unknown.
    virtual bool addListener(const QString &feedId) = 0;
    virtual bool isLiveFeed(qint64 feedId) = 0;
    // A cheap round trip for health checks.
    virtual bool ping() = 0;

    // Uploaders. Names are unique; a revoked uploader keeps its row (its
    // calls still name it) but its key no longer matches.
    virtual bool addUploader(UploaderRow &row, QString *error) = 0;
    virtual bool revokeUploader(const QString &name, QString *error) = 0;
    virtual QList<UploaderRow> uploaders() = 0;
    virtual std::optional<UploaderRow> uploaderByKeyId(const QString &keyId) = 0;

    // Feeds by hand, beside the imported catalogue; each change moves the
    // catalogue's generation on, so running instances see it at once.
    virtual bool addFeed(ManagedFeed &feed, QString *error) = 0;
    virtual bool updateFeed(const ManagedFeed &feed, QString *error) = 0;
    virtual bool removeFeed(qint64 id, QString *error) = 0;
    virtual std::optional<ManagedFeed> feed(qint64 id) = 0;
    virtual QList<ManagedFeed> feeds() = 0;
    // The feeds that play uploaded calls.
    virtual QList<ManagedFeed> callFeeds() = 0;
    // Sends the calls of a system's talkgroup to an existing feed.
    virtual bool mapTalkgroup(qint64 system, qint64 talkgroup, qint64 feedId, QString *error) = 0;
    // The county's place text ("<county>, <state>" and with the country),
    // empty when there is no such county.
    virtual bool countyPlace(qint64 countyId, QString *location, QString *backLocation) = 0;

    // Stores one call in one transaction: finds the talkgroup's feed or
    // makes it (`newFeed`, in the uploader's county), drops the call when one
    // of the same system and talkgroup started within a second of it, then
    // applies the feed's retention. On success `call` gets its id and feed.
    enum class StoreResult { Stored, Duplicate, Failed };
    virtual StoreResult storeCall(CallRecord &call, const QByteArray &audio, const ManagedFeed &newFeed,
                                  const RetentionDefaults &retention, QString *error) = 0;
    // Calls of a feed that started after `sinceMs`, oldest first.
    virtual QList<CallRecord> calls(qint64 feedId, qint64 sinceMs, int limit) = 0;
    // Calls of a feed stored after the call `afterId`, in arrival order;
    // with afterId 0, the newest one only.
    virtual QList<CallRecord> callsAfter(qint64 feedId, qint64 afterId, int limit) = 0;
    virtual std::optional<QByteArray> callAudio(qint64 callId, QByteArray *mimeType) = 0;
    // Drops the calls of every feed that are older than its days, also of
    // feeds that no longer receive calls; how many went, -1 on failure.
    virtual qint64 expireCalls(const RetentionDefaults &retention, qint64 nowMs) = 0;
    // "calls" when the feed plays uploaded calls; empty for unknown feeds.
    virtual QString feedSource(qint64 feedId) = 0;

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
