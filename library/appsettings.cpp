#include "library/appsettings.h"

#include "core/console.h"
#include "core/jsonwalker.h"
#include "core/reviewrequester.h"
#include "library/librarystore.h"

#include <optional>

namespace AppSettings {

void requestAppSettings(HttpClient &client, const Endpoint &endpoint, LibraryStore &library,
                        QObject *context)
{
    // The library store is owned by the composition root and outlives every
    // request.
    client.get(
        endpoint.url, endpoint.headers,
        [&library](const HttpResponse &response) { handleAppSettingsResponse(response, library); },
        context);
}

void handleAppSettingsResponse(const HttpResponse &response, LibraryStore &library)
{
    Console::print(QStringLiteral("get_app_settings response: ") + response.describe());
    if (!response.succeeded()) {
        // The flags keep their values; the next home screen appearance asks again.
        Console::print(QStringLiteral("error connection: ") + response.error);
        return;
    }

    const JsonWalker info = JsonWalker(response.value)[QStringLiteral("info")];
    if (!info.isArray() || info.size() == 0 || !info[0].isObject())
        return;
    const JsonWalker first = info[0];

    if (const std::optional<QString> v = first[QStringLiteral("show_after")].text()) {
        Console::print(QStringLiteral("showAfter ") + *v);
        library.setShowAfter(*v != QLatin1String("0"));
    }
    if (const std::optional<QString> v = first[QStringLiteral("review_on")].text()) {
        Console::print(QStringLiteral("review_on ") + *v);
        library.setReviewOn(*v != QLatin1String("0"));
    }
    library.synchronize();
}

void requestReviewIfAllowed(LibraryStore &library, ReviewRequester &reviewRequester)
{
    if (!library.reviewOn())
        return;
    if (library.rateUsShown())
        return;
    // Marked before asking, so the prompt is never requested twice even if
    // the platform call does not come back.
    library.setRateUsShown(true);
    Console::print(QStringLiteral("review controler show"));
    reviewRequester.requestReview();
}

} // namespace AppSettings
