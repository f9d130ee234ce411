/*
 * Answers the directory's HTTP API endpoints from DirectoryStorage with a status code and a
 * compact JSON body. methodOf tells the caller which HTTP method each endpoint takes, and handle
 * wraps answer so that a storage failure reported after answering becomes a 503. answer serves the
 * GET endpoints from the query or from nothing, and parses a form body for the rest. Feed and
 * place lists are written by hand with JsonText::appendMember in a fixed member order, while small
 * objects go through QJsonDocument. Feed URLs depend on the public and Icecast base URLs set
 * beforehand.
 */
#include "directoryapi.h"

#include "callupload.h"
#include "directorystorage.h"
#include "formdata.h"
#include "httprequest.h"
#include "jsontext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QLocale>
#include <QUrlQuery>
#include <cmath>

namespace {

QString number(double v)
{
    // Gives the shortest text that reads back as the same double: 40.5 becomes "40.5", not
    // "40.500000".
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QByteArray toJson(const QJsonArray &a)
{
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

QByteArray toJson(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray places(const QList<PlaceRow> &rows, const char *idKey, const char *nameKey)
{
    QByteArray out = "[";
    for (const PlaceRow &r : rows) {
        // out starts as "[", so a size of 1 marks the first element, which is written without a
        // leading comma.
        out += out.size() > 1 ? ",{" : "{";
        JsonText::appendMember(out, idKey, QString::number(r.id), true);
        JsonText::appendMember(out, nameKey, r.name);
        out += '}';
    }
    out += ']';
    return out;
}

// Reads one coordinate parameter; nothing when it is not a usable number.
std::optional<double> coordinate(const FormData &form, const QString &key, double limit)
{
    bool ok = false;
    const double v = form.value(key).trimmed().toDouble(&ok);
    // Surrounding spaces are trimmed, and the limit is inclusive on either sign: -90 passes as a
    // latitude and -90.5 fails. NaN and infinities are refused.
    if (!ok || !std::isfinite(v) || std::fabs(v) > limit)
        return std::nullopt;
    return v;
}

} // namespace

DirectoryApi::DirectoryApi(DirectoryStorage &db)
    : m_db(db)
{
}

void DirectoryApi::setPublicUrl(const QString &url)
{
    m_publicUrl = url;
    // Every trailing slash is removed, so joins such as base + "/stream/7" produce exactly one
    // slash. For example, "…/x//" becomes "…/x".
    while (m_publicUrl.endsWith(QLatin1Char('/')))
        m_publicUrl.chop(1);
}

void DirectoryApi::setIcecastUrl(const QString &url)
{
    m_icecastUrl = url;
    while (m_icecastUrl.endsWith(QLatin1Char('/')))
        m_icecastUrl.chop(1);
}

QByteArray DirectoryApi::errorJson(const QString &message)
{
    return toJson(QJsonObject{{QLatin1String("error"), message}});
}

std::optional<DirectoryApi::Method> DirectoryApi::methodOf(const QByteArray &endpoint)
{
    // Any endpoint not named here has no method, and the result is nullopt.
    if (endpoint == "livefeedcount/" || endpoint == "setting" || endpoint == "top100feed/"
        || endpoint == "countrylist/" || endpoint == "calls")
        return Method::Get;
    if (endpoint == "statelist/" || endpoint == "countylist/" || endpoint == "browseCountyFeed"
        || endpoint == "livelocalfeed/" || endpoint == "saveListener")
        return Method::Post;
    return std::nullopt;
}

QString DirectoryApi::feedUrl(qint64 id, const QString &stored) const
{
    // The checks run in this order. A stored path starting with "/" is a mount joined to the
    // Icecast base, or to the public URL when there is no Icecast base. Any other non-empty stored
    // value is returned as is. With nothing stored, feed 42 becomes <icecast>/feed-42.mp3, or
    // <public>/stream/42 when no Icecast URL is set.
    if (stored.startsWith(QLatin1Char('/'))) // a mount of the Icecast server
        return (m_icecastUrl.isEmpty() ? m_publicUrl : m_icecastUrl) + stored;
    if (!stored.isEmpty())
        return stored;
    // Clips and feeds made of calls alike are published as the mount
    // /feed-<id>.mp3 when there is an Icecast server.
    if (!m_icecastUrl.isEmpty())
        return m_icecastUrl + QStringLiteral("/feed-") + QString::number(id) + QStringLiteral(".mp3");
    return m_publicUrl + QStringLiteral("/stream/") + QString::number(id);
}

DirectoryApi::Answer DirectoryApi::handle(const QByteArray &endpoint, const HttpRequest &request)
{
    // takeFailure is called once before and once after building the answer. Only a true result
    // from the later call replaces the built answer with a 503.
    m_db.takeFailure();
    Answer a = answer(endpoint, request);
    if (m_db.takeFailure())
        return {503, errorJson(QStringLiteral("the directory database is unavailable"))};
    return a;
}

// GET calls?feed=<id>&since=<time>: the feed's calls that started after
// `since` (Unix seconds or ISO 8601; default: the last hour), oldest first,
// at most kCallsLimit of them; a client pages on with the last start.
DirectoryApi::Answer DirectoryApi::calls(const HttpRequest &request)
{
    const QUrlQuery query(QString::fromUtf8(request.query));
    // feed must be present and must pass idFromText. since defaults to one hour before now (3600 *
    // 1000 ms). Only a negative parseTime result is refused, so since=0 asks for calls from the
    // epoch on. At most kCallsLimit rows are returned.
    if (!query.hasQueryItem(QStringLiteral("feed")))
        return {400, errorJson(QStringLiteral("missing query parameter \"feed\""))};
    const auto feed = DirectoryStorage::idFromText(query.queryItemValue(QStringLiteral("feed"), QUrl::FullyDecoded));
    if (!feed)
        return {400, errorJson(QStringLiteral("feed must be a feed id"))};
    qint64 sinceMs = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    if (query.hasQueryItem(QStringLiteral("since"))) {
        sinceMs = CallUpload::parseTime(query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded));
        if (sinceMs < 0)
            return {400, errorJson(QStringLiteral("since must be Unix seconds or an ISO 8601 date and time"))};
    }
    const QList<CallRecord> rows = m_db.calls(*feed, sinceMs, kCallsLimit);
    QByteArray out = "[";
    for (const CallRecord &c : rows) {
        out += out.size() > 1 ? ",{" : "{";
        JsonText::appendMember(out, "callId", QString::number(c.id), true);
        JsonText::appendMember(out, "feedId", QString::number(c.feedId));
        // callStart is UTC ISO 8601 with milliseconds. callLength is in seconds with three
        // decimals, so 2345 ms becomes "2.345".
        JsonText::appendMember(out, "callStart",
                               QDateTime::fromMSecsSinceEpoch(c.startMs, Qt::UTC).toString(Qt::ISODateWithMs));
        JsonText::appendMember(out, "callLength", QString::number(c.durationMs / 1000.0, 'f', 3));
        JsonText::appendMember(out, "system", QString::number(c.system));
        JsonText::appendMember(out, "systemLabel", c.systemLabel);
        JsonText::appendMember(out, "talkgroup", QString::number(c.talkgroup));
        JsonText::appendMember(out, "talkgroupLabel", c.talkgroupLabel);
        JsonText::appendMember(out, "talkgroupGroup", c.talkgroupGroup);
        JsonText::appendMember(out, "talkgroupTag", c.talkgroupTag);
        JsonText::appendMember(out, "frequency", QString::number(c.frequency));
        JsonText::appendMember(out, "source", QString::number(c.source));
        JsonText::appendMember(out, "audioType", QString::fromLatin1(c.mimeType));
        // Only audio/mpeg gets the .mp3 extension, and every other MIME type gets .m4a.
        JsonText::appendMember(out, "audioUrl",
                               m_publicUrl + QStringLiteral("/calls/") + QString::number(c.id)
                                   + (c.mimeType == "audio/mpeg" ? QStringLiteral(".mp3") : QStringLiteral(".m4a")));
        out += '}';
    }
    out += ']';
    return {200, out};
}

DirectoryApi::Answer DirectoryApi::answer(const QByteArray &endpoint, const HttpRequest &request)
{
    auto feeds = [this](const QList<FeedRow> &rows) {
        QByteArray out;
        // About 400 bytes are reserved per feed, plus 2 for the brackets, to limit reallocation
        // while appending.
        out.reserve(rows.size() * 400 + 2);
        out += '[';
        for (const FeedRow &f : rows) {
            out += out.size() > 1 ? ",{" : "{";
            JsonText::appendMember(out, "feedId", QString::number(f.id), true);
            JsonText::appendMember(out, "feedLatitude", number(f.latitude));
            JsonText::appendMember(out, "feedListeners", QString::number(f.listeners));
            JsonText::appendMember(out, "feedLocation", f.location);
            JsonText::appendMember(out, "feedLongitude", number(f.longitude));
            JsonText::appendMember(out, "feedTitle", f.title);
            JsonText::appendMember(out, "feedType", f.type);
            JsonText::appendMember(out, "feedUrl", feedUrl(f.id, f.url));
            JsonText::appendMember(out, "feedBackLocation", f.backLocation);
            out += '}';
        }
        out += ']';
        return Answer{200, out};
    };

    if (endpoint == "livefeedcount/") {
        QJsonArray a;
        // The feed count of each country is sent as a string, not a JSON number.
        for (const CountryFeedCount &c : m_db.liveFeedCounts())
            a.append(QJsonObject{{QLatin1String("countryName"), c.countryName},
                                 {QLatin1String("feed"), QString::number(c.feeds)}});
        return {200, toJson(a)};
    }
    if (endpoint == "setting") {
        // A value set on this object overrides the stored setting. Otherwise the stored value is
        // used, with "1" and "0" as defaults. The object is wrapped as the single entry of an
        // "info" array.
        const QString showAfter = m_showAfter.value_or(m_db.setting(QStringLiteral("show_after"), QStringLiteral("1")));
        const QString reviewOn = m_reviewOn.value_or(m_db.setting(QStringLiteral("review_on"), QStringLiteral("0")));
        const QJsonObject info{{QLatin1String("show_after"), showAfter}, {QLatin1String("review_on"), reviewOn}};
        return {200, toJson(QJsonObject{{QLatin1String("info"), QJsonArray{info}}})};
    }
    if (endpoint == "top100feed/")
        return feeds(m_db.topFeeds(kTopLimit));
    if (endpoint == "countrylist/")
        return {200, places(m_db.countries(), "countryId", "countryName")};
    if (endpoint == "calls")
        return calls(request);

    // The rest take a form body.
    FormData form;
    // The GET endpoints above have already returned, so only form endpoints reach this point. A
    // body that fails to parse gives a 400 with the parser's message.
    if (!form.parse(request.body))
        return {400, errorJson(form.error())};
    // A key that is present returns its value even when empty, so "countryId=" is passed on to
    // storage as empty text. Only a key that is absent gives the "missing" 400.
    auto require = [&form](const char *key) -> std::optional<QString> {
        const QString k = QLatin1String(key);
        if (!form.contains(k))
            return std::nullopt;
        return form.value(k);
    };
    auto missing = [](const char *key) {
        return Answer{400, errorJson(QStringLiteral("missing form parameter \"%1\"").arg(QLatin1String(key)))};
    };

    if (endpoint == "statelist/") {
        const auto id = require("countryId");
        if (!id)
            return missing("countryId");
        return {200, places(m_db.states(*id), "stateId", "stateName")};
    }
    if (endpoint == "countylist/") {
        const auto id = require("stateId");
        if (!id)
            return missing("stateId");
        return {200, places(m_db.counties(*id), "countyId", "countyName")};
    }
    if (endpoint == "browseCountyFeed") {
        const auto id = require("countyId");
        if (!id)
            return missing("countyId");
        return feeds(m_db.countyFeeds(*id));
    }
    if (endpoint == "livelocalfeed/") {
        // Presence is checked separately so that a missing parameter gets its own message. An
        // unusable value in either coordinate gets one shared message.
        if (!form.contains(QStringLiteral("latitudes")))
            return missing("latitudes");
        if (!form.contains(QStringLiteral("longitudes")))
            return missing("longitudes");
        const auto lat = coordinate(form, QStringLiteral("latitudes"), 90);
        const auto lon = coordinate(form, QStringLiteral("longitudes"), 180);
        if (!lat || !lon)
            return {400, errorJson(QStringLiteral("latitudes and longitudes must be decimal degrees"))};
        return feeds(m_db.nearbyFeeds(*lat, *lon, m_nearbyLimit, m_nearbyRadiusKm));
    }
    if (endpoint == "saveListener") {
        const auto id = require("feedId");
        if (!id)
            return missing("feedId");
        // A false result from addListener is reported as an unknown feed with 404.
        if (!m_db.addListener(*id))
            return {404, errorJson(QStringLiteral("unknown feedId"))};
        return {200, toJson(QJsonObject{{QLatin1String("status"), QStringLiteral("ok")}})};
    }
    // Any endpoint not matched above ends here with a 404.
    return {404, errorJson(QStringLiteral("no such endpoint"))};
}
