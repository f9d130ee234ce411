#include "directory/endpoints.h"

#include "core/appconfig.h"
#include "core/logging.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace {

// Each endpoint is the base URL's text followed directly by its path, so a
// base of "https://host/API/" gives "https://host/API/statelist/".
QUrl endpoint(const QString &base, const char *path)
{
    return QUrl(base + QLatin1String(path));
}

std::once_flag s_configureOnce;
std::optional<AppConfig> s_configured;
std::atomic<bool> s_built{false};

} // namespace

Endpoints::Endpoints(const QUrl &apiBaseUrl, const QString &apiKey)
{
    const QString base = apiBaseUrl.toString(QUrl::FullyEncoded);
    liveFeedCountUrl = endpoint(base, "livefeedcount/");
    appSettingUrl = endpoint(base, "setting");
    top100FeedUrl = endpoint(base, "top100feed/");
    countryListUrl = endpoint(base, "countrylist/");
    stateListUrl = endpoint(base, "statelist/");
    countyListUrl = endpoint(base, "countylist/");
    browseCountyFeedUrl = endpoint(base, "browseCountyFeed");
    liveLocalFeedUrl = endpoint(base, "livelocalfeed/");
    saveListenerUrl = endpoint(base, "saveListener");
    apiKeyHeaders = {{QByteArrayLiteral("TX-API-KEY"), apiKey.toUtf8()}};
}

bool Endpoints::configureShared(const AppConfig &config)
{
    if (s_built.load())
        return false;
    bool taken = false;
    std::call_once(s_configureOnce, [&] {
        s_configured = config;
        taken = true;
    });
    return taken;
}

const Endpoints &Endpoints::shared()
{
    // A function-local static is initialised exactly once, also when two
    // callers race for it.
    static const Endpoints instance = [] {
        // Closes the configuration window: a later configureShared() can no
        // longer take effect.
        std::call_once(s_configureOnce, [] {});
        s_built.store(true);
        const AppConfig config = s_configured ? *s_configured : AppConfig::load();
        const QString problem = config.validate();
        if (!problem.isEmpty())
            qCInfo(lcDirectory) << "directory configuration:" << problem;
        return Endpoints(config.apiBaseUrl, config.apiKey);
    }();
    return instance;
}
