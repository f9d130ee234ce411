/*
 * Turns directory HTTP responses into records, and each reader handles failure its own way. The
 * key-reading ones report a failed request and ignore any body that is not an array of objects.
 * Countries and local feeds report failures and print a decode message, returning nothing. States
 * and counties skip the success check and turn an undecodable body into an empty list. County
 * feeds turn it into a Nothing Found alert.
 */
#include "directory/directoryanswers.h"

#include "core/console.h"
#include "core/httpclient.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The value as an array whose every element is an object; an array holding
// anything else counts as the wrong shape as a whole.
std::optional<QJsonArray> arrayOfObjects(const QJsonValue &value)
{
    // One non-object element rejects the whole array, so [{}, 3] gives nothing.
    if (!value.isArray())
        return std::nullopt;
    QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

void appendText(QStringList &column, const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    // Missing or non-string values append nothing, so the two columns filled from the same
    // elements can differ in length.
    if (value.isString())
        column.append(value.toString());
}

template <typename Record>
std::optional<QList<Record>> bodyRecords(const HttpResponse &response)
{
    // An empty body gives nothing, while a body that fails to decode gives an empty list after the
    // message, so callers cannot tell it from an empty array.
    if (response.body.isEmpty())
        return std::nullopt;
    std::optional<QList<Record>> records = Record::decodeList(response.body);
    if (!records) {
        Console::print(QStringLiteral("json decode error"));
        return QList<Record>();
    }
    return records;
}

template <typename Record>
std::optional<QList<Record>> recordsOnSuccess(const HttpResponse &response, const QString &decodeFailure)
{
    // Unlike bodyRecords, a failed request is reported first, and a decode failure returns nothing
    // after printing the caller's message.
    if (!response.succeeded()) {
        DirectoryAnswers::reportFetchError(response);
        return std::nullopt;
    }
    if (response.body.isEmpty())
        return std::nullopt;
    std::optional<QList<Record>> records = Record::decodeList(response.body);
    if (!records)
        Console::print(decodeFailure);
    return records;
}

} // namespace

namespace DirectoryAnswers {

void reportFetchError(const HttpResponse &response)
{
    Console::print(QStringLiteral("Error fetching featured courses: ") + response.error);
}

// The answers read by key: a failed request is reported, and anything but
// an array of objects is ignored without a word.
static std::optional<QJsonArray> fetchedArrayOfObjects(const HttpResponse &response)
{
    if (!response.succeeded()) {
        reportFetchError(response);
        return std::nullopt;
    }
    return arrayOfObjects(response.value);
}

std::optional<LiveFeedCounts> readLiveFeedCounts(const HttpResponse &response)
{
    const std::optional<QJsonArray> array = fetchedArrayOfObjects(response);
    if (!array)
        return std::nullopt;
    LiveFeedCounts counts;
    for (const QJsonValue &element : *array) {
        const QJsonObject object = element.toObject();
        appendText(counts.feed, object, QLatin1String("feed"));
        appendText(counts.countryName, object, QLatin1String("countryName"));
    }
    return counts;
}

std::optional<QList<Feed>> readTop100(const HttpResponse &response)
{
    const std::optional<QJsonArray> array = fetchedArrayOfObjects(response);
    if (!array)
        return std::nullopt;
    QList<Feed> feeds;
    // Elements skipped below can make the list shorter than the array, so the reserved size is
    // only an upper bound.
    feeds.reserve(array->size());
    for (const QJsonValue &element : *array) {
        const QJsonObject object = element.toObject();
        // Only a string feedTitle is required; other keys that are missing or not strings become
        // empty text through toString.
        if (!object.value(QLatin1String("feedTitle")).isString())
            continue;
        auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
        feeds.append(Feed{text("feedId"), text("feedTitle"), text("feedLocation"), text("feedType"),
                          text("feedListeners"), text("feedUrl"), text("feedLatitude"),
                          text("feedLongitude"), text("feedBackLocation")});
    }
    return feeds;
}

std::optional<QList<countryList>> readCountries(const HttpResponse &response)
{
    return recordsOnSuccess<countryList>(response, QStringLiteral("error radio info"));
}

std::optional<QList<StateList>> readStates(const HttpResponse &response)
{
    return bodyRecords<StateList>(response);
}

std::optional<QList<CountyList>> readCounties(const HttpResponse &response)
{
    return bodyRecords<CountyList>(response);
}

CountyFeedsAnswer readCountyFeeds(const HttpResponse &response)
{
    CountyFeedsAnswer answer;
    // An empty body returns the answer as default-constructed, with no alert set.
    if (response.body.isEmpty())
        return answer;
    std::optional<QList<browseCountyFeed>> feeds = browseCountyFeed::decodeList(response.body);
    if (!feeds) {
        // A body that fails to decode is not reported as an error; the user is shown Nothing Found
        // instead.
        answer.outcome = CountyFeedsAnswer::Outcome::NothingFound;
        answer.alert = nothingFoundAlert();
        return answer;
    }
    answer.outcome = CountyFeedsAnswer::Outcome::Feeds;
    answer.feeds = Feed::fromDirectory(*feeds);
    return answer;
}

std::optional<QList<Feed>> readLocalFeeds(const HttpResponse &response)
{
    const std::optional<QList<browseCountyFeed>> records =
        recordsOnSuccess<browseCountyFeed>(response, QStringLiteral("radio info error"));
    if (!records)
        return std::nullopt;
    return Feed::fromDirectory(*records);
}

Alert nothingFoundAlert()
{
    Alert alert;
    alert.title = QStringLiteral("Nothing Found");
    alert.message = QStringLiteral("No feed found for this!");
    // The only action carries no handler.
    alert.actions.append(AlertAction{QStringLiteral("ok"), AlertAction::Style::Default, {}});
    return alert;
}

} // namespace DirectoryAnswers
