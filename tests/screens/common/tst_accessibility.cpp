// Every control a person can reach on the app's screens has a human name
// for a screen reader: no outlet names ("enableGPSButton"), no image names
// ("pause_icon"), nothing empty. The names are read through QAccessible,
// which is what Qt hands to AT-SPI.
#include "library/librarystore.h"
#include "platform/locationservice.h"
#include "platform/webpage.h"
#include "screens/favourites/favouritesviewcontroller.h"
#include "screens/feeds/browselistmodel.h"
#include "screens/feeds/feedsviewcontroller.h"
#include "screens/home/homeviewcontroller.h"
#include "screens/lists/feedlistmodel.h"
#include "screens/lists/feedrowview.h"
#include "screens/player/livefeedviewcontroller.h"
#include "screens/settings/settingsviewcontroller.h"
#include "screens/sleep/sleeptimerviewcontroller.h"
#include "screens/storyboard.h"
#include "support/appservicesfixture.h"
#include "support/fakelocationservice.h"
#include "support/testsupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>

namespace {

// Reads a canned response from the "feeds/" fixture folder.
QByteArray fixture(const QString &name)
{
    return fixtureBytes(QStringLiteral("feeds/") + name);
}

bool reachable(const QWidget *w)
{
    // These are the control kinds that get checked; labels and plain containers are not counted as
    // reachable and are skipped.
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QAbstractItemView *>(w)
        || qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w)
        || qobject_cast<const QSlider *>(w) || qobject_cast<const ListRowView *>(w);
}

// A name a person would say: not empty, no code identifiers.
bool human(const QString &name)
{
    // Flags a leading lower-case run followed by an upper-case letter or digit
    // ("enableGPSButton"), any underscore ("pause_icon") or a trailing "-layers". So "Play" and
    // "Top 100" pass, and "playButton" does not. It is static, so it is compiled once.
    static const QRegularExpression code(QStringLiteral("^[a-z]+[A-Z0-9]|_|-layers$"));
    // A whitespace-only name counts as empty.
    return !name.trimmed().isEmpty() && !code.match(name).hasMatch();
}

// Every reachable, visible control of `screen` without a human name, as
// "class objectName: 'name'".
QStringList unnamed(QWidget *screen)
{
    QStringList found;
    // findChildren searches all descendants but not the screen itself, hence the prepend.
    QList<QWidget *> widgets = screen->findChildren<QWidget *>();
    widgets.prepend(screen);
    for (QWidget *w : std::as_const(widgets)) {
        // Visibility is judged against the window, so controls on a hidden panel, such as another
        // feeds tab, are skipped.
        if (!reachable(w) || !w->isVisibleTo(screen->window()))
            continue;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
        // A widget without an accessible interface gets an empty name and is reported.
        const QString name = face ? face->text(QAccessible::Name) : QString();
        if (!human(name))
            found.append(QStringLiteral("%1 %2: '%3'").arg(QString::fromLatin1(w->metaObject()->className()),
                                                          w->objectName(), name));
    }
    return found;
}

// A recent with every field filled, so its rows have a name, a place and a listener count to read
// out.
Recent aRecent()
{
    Recent r;
    r.liveFeedName = QStringLiteral("Cedar Coast Ambulance");
    r.liveFeedLocation = QStringLiteral("Cedar Coast District");
    r.liveFeedType = QStringLiteral("EMS");
    r.liveFeedUrl = QStringLiteral("http://127.0.0.1:9/cedar");
    r.liveFeedListeners = QStringLiteral("156");
    r.liveFeedLattitude = QStringLiteral("40.5");
    r.liveFeedLongitude = QStringLiteral("-74.25");
    r.liveFeedCountry = QStringLiteral("United States");
    return r;
}

// The screen is sized like a phone, shown, and then put through the begin/end appearance pair in
// that order, as on navigation.
void appear(ViewController &screen)
{
    screen.resize(420, 800);
    screen.show();
    screen.beginAppearance();
    screen.endAppearance();
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyControlHasAHumanName();
};

void TestAccessibility::everyControlHasAHumanName()
{
    AppServicesFixture f;
    // The fake server answers these two API paths with fixture JSON.
    f.answer("/API/top100feed/", fixture(QStringLiteral("top100.json")));
    f.answer("/API/countrylist/", fixture(QStringLiteral("countries.json")));
    f.library.recordRecent(aRecent(), false);
    f.library.addFavourite(Favourite(aRecent()), false);
    FakeLocationService location;
    // Location access is denied, so the local tab is checked in that state.
    location.status = LocationAuthorizationStatus::Denied;

    HomeViewController home(f.services);
    FavouritesViewController favourites(f.services);
    FeedsViewController feeds(f.services, location);
    SettingsViewController settings(f.services, WebPageFactory{});
    for (ViewController *screen : std::initializer_list<ViewController *>{&home, &favourites, &feeds, &settings})
        appear(*screen);
    // Waits up to 5 s for the five Top 100 rows from the fixture; the browse list must also fill.
    QTRY_COMPARE_WITH_TIMEOUT(feeds.top100Model()->rowCount(), 5, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(feeds.browseModel()->rowCount() > 0, 5000);

    // The rows say what they are.
    QCOMPARE(home.rowView(0)->accessibleName(),
             QStringLiteral("Cedar Coast Ambulance, Cedar Coast District, 156 listeners"));

    QStringList problems;
    // The feeds screen is left out here and scanned once per tab below.
    for (ViewController *screen : std::initializer_list<ViewController *>{&home, &favourites, &settings})
        problems += unnamed(screen);
    // Each of the feeds screen's tabs in turn.
    for (void (FeedsViewController::*tab)() : {&FeedsViewController::localButtonAction, &FeedsViewController::top100Action,
                                               &FeedsViewController::browserAction}) {
        (feeds.*tab)();
        QTest::qWait(400); // the panels cross-fade
        // Each tab's visible controls are collected separately; controls outside the panels repeat
        // across tabs, and removeDuplicates folds them below.
        problems += unnamed(&feeds);
    }

    // The player screen, opened from a row, and its sleep sheet.
    feeds.top100Action();
    // Selecting row 0 of Top 100 presents the player screen from the feeds screen.
    feeds.didSelectRow(int(FeedListPlayer::List::Top100), 0);
    auto *player = qobject_cast<LiveFeedViewController *>(feeds.presentedViewController());
    QVERIFY(player);
    QTRY_VERIFY(player->isVisible());
    problems += unnamed(player);
    // The sleep sheet is shown on its own, not through the player.
    SleepTimerViewController sheet;
    sheet.show();
    problems += unnamed(&sheet);

    problems.removeDuplicates();
    // The failure message lists every offender on its own line.
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
}

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
