/*
 * Each function turns one directory endpoint into one HttpClient call: a GET for the three plain
 * lists and settings, or a form POST carrying either a single id or the two coordinates. Every
 * call sends the endpoints' key headers. The completion and context are handed on unchanged. The
 * five requests whose answers are scanned later pass Body::Checked, and sendListenerReport alone
 * passes an empty completion and no context.
 */
#include "directory/directoryapi.h"

#include "directory/coordinatetext.h"
#include "directory/endpoints.h"

namespace DirectoryApi {

void requestLiveFeedCounts(HttpClient &client, const Endpoints &endpoints, Completion done, QObject *context)
{
    client.get(endpoints.liveFeedCountUrl, endpoints.apiKeyHeaders, std::move(done), context);
}

void requestAppSettings(HttpClient &client, const Endpoints &endpoints, Completion done, QObject *context)
{
    client.get(endpoints.appSettingUrl, endpoints.apiKeyHeaders, std::move(done), context);
}

void requestTop100(HttpClient &client, const Endpoints &endpoints, Completion done, QObject *context)
{
    client.get(endpoints.top100FeedUrl, endpoints.apiKeyHeaders, std::move(done), context);
}

void requestCountries(HttpClient &client, const Endpoints &endpoints, Completion done, QObject *context)
{
    // Unlike the two GETs above, this one asks the client for the Checked body mode, since
    // readCountries scans the raw bytes itself.
    client.get(endpoints.countryListUrl, endpoints.apiKeyHeaders, std::move(done), context,
               HttpClient::Body::Checked);
}

void requestStates(HttpClient &client, const Endpoints &endpoints, const QString &countryId,
                   Completion done, QObject *context)
{
    // The form has one field, named countryId; the county and county-feed requests differ only in
    // URL and field name.
    client.postForm(endpoints.stateListUrl, {{QStringLiteral("countryId"), countryId}},
                    endpoints.apiKeyHeaders, std::move(done), context, HttpClient::Body::Checked);
}

void requestCounties(HttpClient &client, const Endpoints &endpoints, const QString &stateId,
                     Completion done, QObject *context)
{
    client.postForm(endpoints.countyListUrl, {{QStringLiteral("stateId"), stateId}},
                    endpoints.apiKeyHeaders, std::move(done), context, HttpClient::Body::Checked);
}

void requestCountyFeeds(HttpClient &client, const Endpoints &endpoints, const QString &countyId,
                        Completion done, QObject *context)
{
    client.postForm(endpoints.browseCountyFeedUrl, {{QStringLiteral("countyId"), countyId}},
                    endpoints.apiKeyHeaders, std::move(done), context, HttpClient::Body::Checked);
}

void requestLocalFeeds(HttpClient &client, const Endpoints &endpoints, double latitude,
                       double longitude, Completion done, QObject *context)
{
    // Each double is turned into text by coordinateText before it goes into the form, and both
    // values travel in the same body.
    const FormParameters parameters{
        {QStringLiteral("latitudes"), coordinateText(latitude)},
        {QStringLiteral("longitudes"), coordinateText(longitude)},
    };
    // This uses the same Checked body mode as the id requests, so readLocalFeeds receives the raw
    // body.
    client.postForm(endpoints.liveLocalFeedUrl, parameters, endpoints.apiKeyHeaders, std::move(done), context,
                    HttpClient::Body::Checked);
}

void sendListenerReport(HttpClient &client, const Endpoints &endpoints, const QString &feedId)
{
    // The empty braces are the completion: with no handler and no context, nothing observes the
    // answer.
    client.postForm(endpoints.saveListenerUrl, {{QStringLiteral("feedId"), feedId}},
                    endpoints.apiKeyHeaders, {});
}

} // namespace DirectoryApi
