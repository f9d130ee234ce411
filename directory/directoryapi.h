#pragma once

#include "core/httpclient.h"

#include <QString>

class Endpoints;
class QObject;

// Builds and sends the requests of the nine directory endpoints. GET
// requests carry no query and no body; POST requests carry a form body; every
// request carries the key header and nothing else of the app's own. Nothing
// is retried or cancelled here, and status codes are left to the readers
// (see DirectoryAnswers), which read an error status with a JSON body like a
// success. The answers whose readers scan the body (countries, states,
// counties, county and local feeds) are only checked to be JSON by the
// client, not parsed, so no body is parsed twice.
//
// `context`, when given, bounds the completion as HttpClient does: the
// answer is dropped when the context is gone.
namespace DirectoryApi {

using Completion = HttpClient::Completion;

void requestLiveFeedCounts(HttpClient &client, const Endpoints &endpoints, Completion done,
                           QObject *context = nullptr);
void requestAppSettings(HttpClient &client, const Endpoints &endpoints, Completion done,
                        QObject *context = nullptr);
void requestTop100(HttpClient &client, const Endpoints &endpoints, Completion done,
                   QObject *context = nullptr);
void requestCountries(HttpClient &client, const Endpoints &endpoints, Completion done,
                      QObject *context = nullptr);
void requestStates(HttpClient &client, const Endpoints &endpoints, const QString &countryId,
                   Completion done, QObject *context = nullptr);
void requestCounties(HttpClient &client, const Endpoints &endpoints, const QString &stateId,
                     Completion done, QObject *context = nullptr);
void requestCountyFeeds(HttpClient &client, const Endpoints &endpoints, const QString &countyId,
                        Completion done, QObject *context = nullptr);
// The position goes out as "latitudes" and "longitudes" in coordinateText().
void requestLocalFeeds(HttpClient &client, const Endpoints &endpoints, double latitude,
                       double longitude, Completion done, QObject *context = nullptr);
// Fire and forget: the answer is never read and a failure goes unnoticed.
void sendListenerReport(HttpClient &client, const Endpoints &endpoints, const QString &feedId);

} // namespace DirectoryApi
