/*
 * Holds the shared resources that player screens need, as set by its owner, and creates screens on
 * request with those resources passed on. instantiate() maps an identifier to a factory method;
 * only the live feed player is known to it, and it is created only once services are set.
 */
#include "screens/storyboard.h"

#include "screens/player/livefeedviewcontroller.h"
#include "screens/sleep/sleeptimerviewcontroller.h"

Storyboard::Storyboard(const QString &name)
    : m_name(name)
{}

void Storyboard::setServices(const AppServices *services)
{
    m_services = services;
}

void Storyboard::setTileCache(TileCache *cache)
{
    m_tileCache = cache;
}

void Storyboard::setRecorderFactory(RecorderFactory factory)
{
    m_recorderFactory = std::move(factory);
}

void Storyboard::setSleepCountdown(SleepCountdown *countdown)
{
    m_sleepCountdown = countdown;
}

void Storyboard::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

ViewController *Storyboard::instantiate(const QString &identifier)
{
    // Any other identifier, including "SleepTimerViewController", yields nullptr.
    if (identifier == QLatin1String("LiveFeedViewController"))
        return instantiateLiveFeedViewController();
    return nullptr;
}

LiveFeedViewController *Storyboard::instantiateLiveFeedViewController()
{
    // The player takes the services by reference, so no screen can be made before setServices.
    if (!m_services)
        return nullptr;
    auto *screen = new LiveFeedViewController(*m_services);
    screen->setTileCache(m_tileCache);
    // The recorder factory and the clock are passed on only when set, so an unset one leaves the
    // screen's own default in place; the tile cache and the countdown are passed on even when
    // null.
    if (m_recorderFactory)
        screen->setRecorderFactory(m_recorderFactory);
    screen->setSleepCountdown(m_sleepCountdown);
    if (m_clock)
        screen->setClock(m_clock);
    return screen;
}

SleepTimerViewController *Storyboard::instantiateSleepTimerViewController()
{
    return new SleepTimerViewController();
}
