#pragma once

#include "core/alertpresenter.h"
#include "core/appconfig.h"
#include "core/httpclient.h"
#include "core/messagecenter.h"
#include "core/notificationcenter.h"
#include "core/preferencestore.h"
#include "core/reviewrequester.h"
#include "core/urlopener.h"
#include "directory/connectivitycheck.h"
#include "directory/endpoints.h"
#include "library/librarystore.h"
#include "platform/audiosession.h"
#include "platform/nowplaying.h"
#include "playback/sharedplayer.h"
#include "screens/common/appservices.h"
#include "screens/storyboard.h"
#include "support/fakestreambackend.h"
#include "support/recordingalertpresenter.h"
#include "support/recordingnowplaying.h"
#include "support/testsupport.h"

#include <QList>
#include <QSet>
#include <QUrl>

// Opens nothing: keeps what it was asked to open. Schemes in `openable`
// open (http and https by default); others fail.
class RecordingUrlOpener final : public UrlOpener
{
public:
    QSet<QString> openable{QStringLiteral("http"), QStringLiteral("https")};
    QList<QUrl> opened;
    QList<QUrl> attempted;
    int networkSettingsOpened = 0;

    bool canOpen(const QUrl &url) const override { return openable.contains(url.scheme()); }
    void open(const QUrl &url, std::function<void(bool)> done) override
    {
        attempted.append(url);
        const bool ok = canOpen(url);
        if (ok)
            opened.append(url);
        if (done)
            done(ok);
    }
    void openNetworkSettings() override { ++networkSettingsOpened; }
};

class RecordingReviewRequester final : public ReviewRequester
{
public:
    int requests = 0;
    void requestReview() override { ++requests; }
};

// Everything a screen needs, real where it can be (a directory test server
// on 127.0.0.1, the preference file in a temporary directory, the HTTP
// client) and recording fakes for what cannot run here (player backend,
// alerts, other programs). `networkUp` is what the connectivity check sees.
class AppServicesFixture
{
public:
    AppServicesFixture();
    ~AppServicesFixture();

    TempDataDir dataDir;
    TestHttpServer server;
    AppConfig config;
    SettingsPreferenceStore preferences;
    LibraryStore library;
    HttpClient http;
    Endpoints endpoints;
    FakeStreamBackend backend;
    RecordingNowPlaying nowPlaying;
    SharedPlayer player;
    RecordingAlertPresenter alerts;
    RecordingUrlOpener urls;
    LinuxAudioSession audioSession;
    NotificationCenter notifications;
    bool networkUp = true;
    ConnectivityCheck connectivity;
    RecordingReviewRequester review;
    Storyboard storyboard;
    MessageCenter messages;
    AppServices services;

    // Answers `path` (e.g. "/API/top100feed/") with `body` and status 200.
    void answer(const QByteArray &path, const QByteArray &body, int status = 200);
    // Starts `streamUrl` on the shared player and plays it, as another screen
    // (or the media controls) would.
    void playElsewhere(const QString &streamUrl);
};
