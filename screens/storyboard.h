#pragma once

#include <QString>

#include <functional>
#include <memory>

class LiveFeedViewController;
class Mp3Recorder;
class SleepCountdown;
class SleepTimerViewController;
class TileCache;
class ViewController;
struct AppServices;

// The storyboard "Main": creates the screens that other screens present, by
// identifier, with their collaborators already injected. The composition
// root (or a test fixture) owns it and sets its resources before any screen
// asks for one; the pointers are non-owning and must outlive every screen.
class Storyboard
{
public:
    using RecorderFactory = std::function<std::unique_ptr<Mp3Recorder>()>;
    // Seconds since the epoch, with fractions (the player's elapsed labels).
    using Clock = std::function<double()>;

    explicit Storyboard(const QString &name = QStringLiteral("Main"));

    QString name() const { return m_name; }

    void setServices(const AppServices *services);
    const AppServices *services() const { return m_services; }
    void setTileCache(TileCache *cache);
    TileCache *tileCache() const { return m_tileCache; }
    // Makes each player screen's recorder; without one the screen uses a
    // plain Mp3Recorder on the default input.
    void setRecorderFactory(RecorderFactory factory);
    // The app-wide sleep countdown; it outlives the player screens.
    void setSleepCountdown(SleepCountdown *countdown);
    SleepCountdown *sleepCountdown() const { return m_sleepCountdown; }
    // The clock handed to each player screen (tests); wall clock when unset.
    void setClock(Clock clock);

    // "LiveFeedViewController" gives a new player screen; other identifiers
    // give nullptr. The sleep sheet is a sheet widget, not a screen: use
    // instantiateSleepTimerViewController() for it. The caller owns the
    // result (present() takes it over).
    ViewController *instantiate(const QString &identifier);
    LiveFeedViewController *instantiateLiveFeedViewController();
    // "SleepTimerViewController": the duration sheet, unparented; it
    // deletes itself after presentOver() once closed.
    SleepTimerViewController *instantiateSleepTimerViewController();

private:
    QString m_name;
    const AppServices *m_services = nullptr;
    TileCache *m_tileCache = nullptr;
    RecorderFactory m_recorderFactory;
    SleepCountdown *m_sleepCountdown = nullptr;
    Clock m_clock;
};
