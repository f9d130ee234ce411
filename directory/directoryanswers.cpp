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
    if (value.isString())
        column.append(value.toString());
}

template <typename Record>
std::optional<QList<Record>> bodyRecords(const HttpResponse &response)
{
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

std::optional<Top100Columns> readTop100(const HttpResponse &response)
{
    const std::optional<QJsonArray> array = fetchedArrayOfObjects(response);
    if (!array)
        return std::nullopt;
    Top100Columns columns;
    for (const QJsonValue &element : *array) {
        const QJsonObject object = element.toObject();
        appendText(columns.feedListeners, object, QLatin1String("feedListeners"));
        appendText(columns.feedLocation, object, QLatin1String("feedLocation"));
        appendText(columns.feedTitle, object, QLatin1String("feedTitle"));
        appendText(columns.feedType, object, QLatin1String("feedType"));
        appendText(columns.feedUrl, object, QLatin1String("feedUrl"));
        appendText(columns.feedLatitude, object, QLatin1String("feedLatitude"));
        appendText(columns.feedLongitude, object, QLatin1String("feedLongitude"));
        appendText(columns.feedId, object, QLatin1String("feedId"));
        appendText(columns.feedBackLocation, object, QLatin1String("feedBackLocation"));
    }
    return columns;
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
    if (response.body.isEmpty())
        return answer;
    std::optional<QList<browseCountyFeed>> feeds = browseCountyFeed::decodeList(response.body);
    if (!feeds) {
        answer.outcome = CountyFeedsAnswer::Outcome::NothingFound;
        answer.alert = nothingFoundAlert();
        return answer;
    }
    answer.outcome = CountyFeedsAnswer::Outcome::Feeds;
    answer.feeds = std::move(*feeds);
    return answer;
}

std::optional<QList<browseCountyFeed>> readLocalFeeds(const HttpResponse &response)
{
    return recordsOnSuccess<browseCountyFeed>(response, QStringLiteral("radio info error"));
}

Alert nothingFoundAlert()
{
    Alert alert;
    alert.title = QStringLiteral("Nothing Found");
    alert.message = QStringLiteral("No feed found for this!");
    alert.actions.append(AlertAction{QStringLiteral("ok"), AlertAction::Style::Default, {}});
    return alert;
}

} // namespace DirectoryAnswers
