/*
 * Player-screen controller whose collaborators (tile cache, recorder factory, sleep countdown and
 * clock) are injected through setters and kept in a private struct behind d. This lets a caller
 * replace them before use.
 */
#include "playback/livefeedviewcontroller.h"

#include "app/appservices.h"
#include "playback/streamsession.h"
#include "recording/mp3recorder.h"

#include <QDateTime>

struct LiveFeedViewController::Private
{
    // Stored as given; nothing here deletes it.
    TileCache *tileCache = nullptr;
    RecorderFactory recorderFactory;
    SleepCountdown *countdown = nullptr;
    // Wall time as seconds since the epoch, keeping milliseconds as a fraction: 12345 ms gives
    // 12.345.
    Clock clock = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
};

LiveFeedViewController::LiveFeedViewController(const AppServices &services, QWidget *parent)
    : ViewController(parent)
    , m_services(services)
    , d(std::make_unique<Private>())
{}

LiveFeedViewController::~LiveFeedViewController() = default;

void LiveFeedViewController::setTileCache(TileCache *cache) { d->tileCache = cache; }
void LiveFeedViewController::setRecorderFactory(RecorderFactory factory) { d->recorderFactory = std::move(factory); }
void LiveFeedViewController::setSleepCountdown(SleepCountdown *countdown) { d->countdown = countdown; }
// The callable is moved in and replaces the default clock, whatever it holds.
void LiveFeedViewController::setClock(Clock clock) { d->clock = std::move(clock); }

QString LiveFeedViewController::elapsedText(double) { return {}; }
std::optional<Recent> LiveFeedViewController::makeRecent() const { return std::nullopt; }
std::optional<Favourite> LiveFeedViewController::makeFavourite() const { return std::nullopt; }
void LiveFeedViewController::playAction() {}
void LiveFeedViewController::backButtonAction() {}
void LiveFeedViewController::favouriteButtonAction() {}
void LiveFeedViewController::sleepButtonAction() {}
void LiveFeedViewController::locationButtonAction() {}
void LiveFeedViewController::recordButtonAction() {}
void LiveFeedViewController::recordToggleAction() {}
void LiveFeedViewController::playTimer() {}
void LiveFeedViewController::updateTime() {}
void LiveFeedViewController::decrementTimer() {}
void LiveFeedViewController::sleepTimerSet(int) {}
void LiveFeedViewController::sleepTimerCancelled() {}
void LiveFeedViewController::viewDidLoad() {}
void LiveFeedViewController::viewWillAppear() {}
void LiveFeedViewController::viewWillDisappear() {}
