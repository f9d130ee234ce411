// Walks the real app through its main screens and saves one PNG per screen:
// Home, Feeds (Top 100, Local, Browse down to a county's feeds), the player
// of a playing feed after marking it a favourite (and once more moved back
// 10 s on its replay timeline), Favourites, Home with the now-playing bar and
// Settings, all in a phone-sized window (400x820). Home,
// Top 100, the player and Home with the bar are also taken in a small
// phone's window (320x568) and a desktop window (1280x800), named with the
// size: home-320x568.png, home-1280x800.png...
// It builds the same TalvexApplication as main() against the directory named
// by the environment (tools/screenshots.sh starts the demo directory), finds
// widgets by their outlet names and presses them with synthetic mouse events,
// waiting for each screen with bounded loops.
//   screenshotdriver OUTPUT_DIR
#include "app/mainwindow.h"
#include "app/talvexapplication.h"
#include "core/appconfig.h"
#include "core/applicationid.h"
#include "playback/replaydeck.h"
#include "playback/sharedplayer.h"
#include "screens/feeds/feedsviewcontroller.h"
#include "screens/lists/feedlistmodel.h"
#include "screens/nowplaying/nowplayingbar.h"
#include "screens/player/livefeedviewcontroller.h"
#include "widgets/viewcontroller.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// The reference size: a phone's screen, where every screen was laid out first.
constexpr QSize phoneSize(400, 820);

// Runs the event loop until `done` holds or `ms` pass; true when it held.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// Lets pending layouts, repaints and short fades settle.
void settle(int ms = 400)
{
    waitFor([] { return false; }, ms);
}

// A left click at `pos` (the centre by default) as the window system sends it.
void click(QWidget *widget, QPoint pos = {})
{
    if (pos.isNull())
        pos = widget->rect().center();
    const QPointF local(pos);
    const QPointF global(widget->mapToGlobal(pos));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

template<class T>
T *visibleChild(QWidget *root, const QString &name)
{
    for (T *w : root->findChildren<T *>(name)) {
        if (w->isVisible())
            return w;
    }
    return nullptr;
}

bool anyVisible(QWidget *root, const QString &name)
{
    return visibleChild<QWidget>(root, name) != nullptr;
}

class Walk
{
public:
    Walk(TalvexApplication &app, const QString &outDir)
        : m_app(app)
        , m_window(app.window())
        , m_out(outDir)
    {
    }

    bool run();

private:
    bool fail(const char *what)
    {
        std::fprintf(stderr, "screenshotdriver: %s\n", what);
        return false;
    }
    bool save(const char *file);
    // Saves `name`.png at the phone size, then name-WxH.png at the other
    // sizes, and leaves the window phone-sized again.
    bool saveAtEverySize(const char *name);
    void resizeWindow(QSize size);
    void openTab(MainWindow::Tab tab);
    // No loading overlay and no alert over the window.
    bool quiet(int ms = 15000)
    {
        return waitFor([this] { return !anyVisible(&m_window, QStringLiteral("hud")); }, ms)
            && !anyVisible(&m_window, QStringLiteral("alert"));
    }
    QListView *list(const QString &name, int minRows, int ms);
    LiveFeedViewController *playerScreen() const;

    TalvexApplication &m_app;
    MainWindow &m_window;
    QDir m_out;
};

bool Walk::save(const char *file)
{
    const QPixmap shot = m_window.grab();
    if (shot.isNull() || !shot.save(m_out.filePath(QString::fromLatin1(file)), "PNG"))
        return fail("could not save a screenshot");
    std::printf("screenshot %s\n", file);
    std::fflush(stdout);
    return true;
}

void Walk::resizeWindow(QSize size)
{
    m_window.resize(size);
    waitFor([&] { return m_window.size() == size; }, 5000);
    settle();
}

bool Walk::saveAtEverySize(const char *name)
{
    if (!save((QByteArray(name) + ".png").constData()))
        return false;
    for (const QSize size : {QSize(320, 568), QSize(1280, 800)}) {
        resizeWindow(size);
        if (m_window.size() != size)
            return fail("the window did not take a screenshot size");
        const QByteArray file = QByteArray(name) + '-' + QByteArray::number(size.width()) + 'x'
            + QByteArray::number(size.height()) + ".png";
        if (!save(file.constData()))
            return false;
    }
    resizeWindow(phoneSize);
    return m_window.size() == phoneSize || fail("the window did not return to the phone size");
}

void Walk::openTab(MainWindow::Tab tab)
{
    QTabBar *bar = m_window.tabs()->tabBar();
    click(bar, bar->tabRect(int(tab)).center());
}

QListView *Walk::list(const QString &name, int minRows, int ms)
{
    QListView *view = nullptr;
    waitFor([&] {
        view = visibleChild<QListView>(&m_window, name);
        return view && view->model() && view->model()->rowCount() >= minRows;
    }, ms);
    if (view && view->model() && view->model()->rowCount() >= minRows)
        return view;
    return nullptr;
}

LiveFeedViewController *Walk::playerScreen() const
{
    for (LiveFeedViewController *screen : m_window.findChildren<LiveFeedViewController *>()) {
        if (screen->isVisible() && screen->isAppeared())
            return screen;
    }
    return nullptr;
}

bool Walk::run()
{
    // Home: the country panel has its counts.
    auto *firstCount = m_window.findChild<QLabel *>(QStringLiteral("numberFirst"));
    if (!firstCount || !waitFor([&] { return !firstCount->text().isEmpty(); }, 15000))
        return fail("the home screen shows no live feed counts");
    if (!quiet())
        return fail("the home screen is still loading or shows an alert");
    settle();
    if (!saveAtEverySize("home"))
        return false;

    // Feeds: Top 100.
    openTab(MainWindow::FeedsTab);
    QPointer<QAbstractButton> top100 = nullptr;
    if (!waitFor([&] { return (top100 = visibleChild<QAbstractButton>(&m_window, QStringLiteral("top100Button"))); }, 5000))
        return fail("the feeds screen shows no Top 100 button");
    click(top100);
    if (!list(QStringLiteral("top100TableView"), 3, 15000) || !quiet())
        return fail("the Top 100 list did not load");
    settle();
    if (!saveAtEverySize("feeds-top100"))
        return false;

    // Local: the feeds near the replayed position.
    click(visibleChild<QAbstractButton>(&m_window, QStringLiteral("localButton")));
    // A picture of an empty Local list would show nothing the README promises.
    if (!list(QStringLiteral("tableviewAfterGPSEnabled"), 1, 20000))
        return fail("no local feeds arrived for the replayed position");
    quiet();
    settle();
    if (!save("feeds-local.png"))
        return false;

    // Browse: country, state, county, feeds (the first of each).
    click(visibleChild<QAbstractButton>(&m_window, QStringLiteral("browseButton")));
    auto *screen = m_window.findChild<FeedsViewController *>();
    QListView *browse = nullptr;
    for (int level = 0; level < 3; ++level) {
        if (!(browse = list(QStringLiteral("browseTableView"), 1, 15000)) || !quiet())
            return fail("the browse list did not load");
        const QModelIndex first = browse->model()->index(0, 0);
        if (first.data(FeedListModel::LevelRole).toInt() != level)
            return fail("the browse list is not at the expected level");
        QWidget *row = browse->indexWidget(first);
        if (!row)
            return fail("a browse row has no row view");
        click(row);
        if (!waitFor([&] {
                return browse->model()->rowCount() > 0
                    && browse->model()->index(0, 0).data(FeedListModel::LevelRole).toInt() == level + 1;
            }, 15000))
            return fail("tapping a browse row did not go down a level");
    }
    if (!quiet() || !screen || screen->browserChannelName().isEmpty())
        return fail("the county's feeds did not load");
    settle();
    if (!save("feeds-browse.png"))
        return false;

    // Play the county's first feed in place, then open its player.
    QWidget *row = browse->indexWidget(browse->model()->index(0, 0));
    QAbstractButton *play = nullptr;
    for (QAbstractButton *b : row->findChildren<QAbstractButton *>()) {
        if (b->property("imageName").toString() == QLatin1String("play_icon"))
            play = b;
    }
    if (!play)
        return fail("the feed row has no play button");
    click(play);
    if (!waitFor([&] { return m_app.player().isSharedPlayerPlaying(); }, 15000))
        return fail("the feed did not start playing");
    quiet();
    click(row, QPoint(20, row->height() / 2));
    LiveFeedViewController *player = nullptr;
    if (!waitFor([&] { return (player = playerScreen()); }, 5000))
        return fail("tapping the row did not open the player");
    auto *favourite = visibleChild<QAbstractButton>(player, QStringLiteral("favouriteButton"));
    if (!favourite)
        return fail("the player has no favourite button");
    click(favourite);
    quiet(5000);
    settle(1200); // a few waveform frames
    if (!saveAtEverySize("player"))
        return false;

    // Replay: once the timeline holds a few transmissions, 10 s back.
    waitFor([&] { return m_app.player().replay().status().transmissions.size() >= 3; }, 30000);
    auto *back = visibleChild<QAbstractButton>(player, QStringLiteral("backTenButton"));
    if (!back)
        return fail("the player has no replay bar");
    click(back);
    settle(1500);
    if (!save("player-replay.png"))
        return false;

    // Back to the lists; Favourites shows the new favourite.
    click(visibleChild<QAbstractButton>(player, QStringLiteral("backButton")));
    if (!waitFor([&] { return !playerScreen(); }, 5000))
        return fail("the player did not close");
    openTab(MainWindow::FavouritesTab);
    if (!list(QStringLiteral("favouriteTableView"), 1, 5000))
        return fail("the favourites screen does not list the favourite");
    quiet(5000);
    settle();
    if (!save("favourites.png"))
        return false;

    // Home again, with the playing feed in the now-playing bar.
    openTab(MainWindow::HomeTab);
    if (!waitFor([&] { return m_app.nowPlayingBar().isVisible(); }, 5000))
        return fail("the now-playing bar is not shown");
    quiet(5000);
    settle();
    if (!saveAtEverySize("now-playing"))
        return false;

    openTab(MainWindow::SettingsTab);
    if (!waitFor([&] { return anyVisible(&m_window, QStringLiteral("settingsTableView")); }, 5000))
        return fail("the settings screen did not show");
    settle();
    if (!save("settings.png"))
        return false;

    // Nothing keeps playing while the app goes away.
    if (m_app.player().isSharedPlayerPlaying())
        m_app.player().pause();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvex"));
    QApplication::setOrganizationName(QStringLiteral("talvex"));
    QApplication::setDesktopFileName(QString::fromLatin1(ApplicationId::id));
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshotdriver OUTPUT_DIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "screenshotdriver: cannot create %s\n", argv[1]);
        return 2;
    }
    const AppConfig config = AppConfig::load();
    const QString problem = config.validate();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "screenshotdriver: configuration error: %s\n", qPrintable(problem));
        return 2;
    }
    // Screens appear at once, so each grab shows the finished screen.
    ViewController::setAnimationsEnabled(false);

    bool ok = false;
    {
        TalvexApplication talvex(config);
        talvex.window().resize(phoneSize);
        talvex.show();
        if (waitFor([&] { return talvex.window().windowHandle() && talvex.window().windowHandle()->isExposed(); },
                    10000)) {
            Walk walk(talvex, outDir);
            ok = walk.run();
        } else {
            std::fprintf(stderr, "screenshotdriver: the window was never shown\n");
        }
    }
    // Screens and players deleted later go away before the application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ok ? 0 : 1;
}
