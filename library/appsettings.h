#pragma once

#include "core/httpclient.h"

#include <QUrl>

class LibraryStore;
class QObject;
class ReviewRequester;

// The two features the directory server can switch on at run time (the
// player's record button and the store-review prompt), and the rule that
// asks for a review at most once per installation. The flags live in the
// preference store through LibraryStore.
namespace AppSettings {

// Where the settings are fetched from: the settings endpoint and the key
// header list, handed in by whoever wires the app together.
struct Endpoint
{
    QUrl url;
    HttpHeaderList headers;
};

// Sends the settings request; the answer is handled on the main thread by
// handleAppSettingsResponse. `context`, when given, drops the answer if it
// is destroyed first.
void requestAppSettings(HttpClient &client, const Endpoint &endpoint, LibraryStore &library,
                        QObject *context = nullptr);

// Reads one settings answer: prints it, then stores "showAfter" and
// "review_on" from the first element of its "info" array (text "0" is off,
// any other text on; non-text members are ignored) and synchronizes. A
// failed request or an unexpected shape changes nothing.
void handleAppSettingsResponse(const HttpResponse &response, LibraryStore &library);

// Asks for the store review when the server allows it and it was never
// asked for on this installation.
void requestReviewIfAllowed(LibraryStore &library, ReviewRequester &reviewRequester);

} // namespace AppSettings
