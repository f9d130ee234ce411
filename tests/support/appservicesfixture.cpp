/*
 * Builds a complete set of app services for screen tests, backed by a local test HTTP server and a
 * preference file in a temporary directory. Members are built in declaration order, so the server
 * exists before the config reads its URL and the preferences exist before the library. The player
 * reports to the fake backend and the recording now-playing. answer() scripts the reply for one
 * path; playElsewhere() starts a stream as another screen would.
 */
#include "support/appservicesfixture.h"

#include "platform/streamplayeritem.h"
#include "widgets/viewcontroller.h"

namespace {

AppConfig configFor(TestHttpServer &server)
{
    // The server must listen first, because url() needs its port.
    server.listen();
    AppConfig c = AppConfig::fromFile(QString());
    // The API base URL points at the local server, so every directory request in a test reaches
    // it.
    c.apiBaseUrl = server.url(QStringLiteral("/API/"));
    c.apiKey = QStringLiteral("test-key-0123456789abcdef");
    c.mapTileUrlTemplate.clear(); // tests make no tile request
    return c;
}

} // namespace

AppServicesFixture::AppServicesFixture()
    : config(configFor(server))
    , preferences(dataDir.filePath(QStringLiteral("preferences.ini")))
    , library(preferences)
    , endpoints(config.apiBaseUrl, config.apiKey)
    , player(backend, nowPlaying)
    , connectivity(alerts, urls, [this] { return networkUp; })
    , services{config, http, endpoints, library, player, alerts, urls, audioSession,
               notifications, connectivity, review, storyboard, messages}
{
    ViewController::setAnimationsEnabled(false);
    storyboard.setServices(&services);
    // As the composition root: what plays is described by its recent or
    // favourite.
    player.setFeedDescriber([this](const QUrl &url) { return library.feedWithStreamUrl(url); });
    // Any path left unscripted gets 200 with an empty JSON array.
    server.setDefaultResponse(ScriptedResponse{200, QByteArrayLiteral("[]")});
}

AppServicesFixture::~AppServicesFixture() = default;

void AppServicesFixture::answer(const QByteArray &path, const QByteArray &body, int status)
{
    // A later call for the same path sets its scripted reply again.
    server.setResponse(path, ScriptedResponse{status, body});
}

void AppServicesFixture::playElsewhere(const QString &streamUrl)
{
    player.replace(std::make_shared<StreamPlayerItem>(QUrl(streamUrl, QUrl::StrictMode), QStringList{}));
    // The newest fake player's item is marked ReadyToPlay before play() is called.
    backend.lastPlayer()->setStatus(StreamPlayerItem::ReadyToPlay);
    player.play();
}
