#pragma once

#include "core/httpclient.h"

#include <QString>
#include <QUrl>

struct AppConfig;

// The nine directory endpoints and the key header every request carries,
// built from one base URL and API key. Tests build their own against a local
// server; the app uses the process-wide instance from shared(), built once
// from the deployment configuration.
//
// The key is a secret: nothing here prints it, and callers must not either.
class Endpoints
{
public:
    Endpoints(const QUrl &apiBaseUrl, const QString &apiKey);

    QUrl liveFeedCountUrl;
    QUrl appSettingUrl;
    QUrl top100FeedUrl;
    QUrl countryListUrl;
    QUrl stateListUrl;
    QUrl countyListUrl;
    QUrl browseCountyFeedUrl;
    QUrl liveLocalFeedUrl;
    QUrl saveListenerUrl;

    // Exactly one header: "TX-API-KEY" with the API key.
    HttpHeaderList apiKeyHeaders;

    // The process-wide endpoints, built on first use and never changed
    // afterwards. Built from configureShared()'s configuration when the
    // composition root gave one before the first use, else from
    // AppConfig::load(). Safe to call from several threads at once.
    static const Endpoints &shared();
    // Sets the configuration shared() is built from. Only effective before
    // the first shared(); returns false (and changes nothing) afterwards or
    // when already configured.
    static bool configureShared(const AppConfig &config);
};
