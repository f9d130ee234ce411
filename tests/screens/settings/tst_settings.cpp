/*
 * Qt Test cases drive the settings screen the way a user would: each builds a Screen, which puts a
 * SettingsViewController in a shown main window with a page factory that hands out ScriptedWebPage
 * objects. The tests then select rows, click buttons or send keys, and check what was presented,
 * loaded, opened, copied, printed or alerted. AppServicesFixture supplies the config, URL opener,
 * alerts and library that the checks read back. ScriptedWebPage records loads and lets a test fire
 * the commit and finish callbacks by hand, so the loading overlay can be stepped through without
 * any network. Each data-driven slot pairs with a _data method that feeds it rows of inputs and
 * expected results.
 */
#include "core/appconfig.h"
#include "core/console.h"
#include "recording/mp3recorder.h"
#include "screens/settings/detailsviewcontroller.h"
#include "screens/settings/settingsviewcontroller.h"
#include "screens/settings/sharesheet.h"
#include "screens/settings/shortcutsviewcontroller.h"
#include "screens/settings/webviewcontroller.h"
#include "support/appservicesfixture.h"
#include "widgets/progresshud.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QProxyStyle>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A web page that loads nothing; the test says when the page commits and
// finishes.
class ScriptedWebPage final : public WebPage
{
public:
    // The inner widget is parented to the given widget, so Qt's parent ownership deletes it; the
    // page object itself gets no parent here.
    explicit ScriptedWebPage(QWidget *parent)
        : m_widget(new QWidget(parent))
    {}
    QWidget *widget() override { return m_widget; }
    // Records each requested URL in order instead of loading anything, so tests can compare the
    // list with the link they expect.
    void load(const QUrl &url) override { loaded.append(url); }
    // Only counts calls; nothing is actually stopped.
    void stop() override { ++stops; }
    // Keeps the controller's callbacks so that commit() and finish() can call them later. Both
    // must have been set before either is called, because calling an empty std::function throws
    // bad_function_call.
    void setCallbacks(std::function<void()> committed, std::function<void(bool)> finished) override
    {
        m_committed = std::move(committed);
        m_finished = std::move(finished);
    }
    // Calls the stored committed callback, which stands for the page starting to show content;
    // pleaseWaitFromCommitToFinish uses it to raise the overlay.
    void commit() { m_committed(); }
    void finish(bool ok) { m_finished(ok); }

    QList<QUrl> loaded;
    int stops = 0;

private:
    QWidget *m_widget;
    std::function<void()> m_committed;
    std::function<void(bool)> m_finished;
};

// A desktop style that activates list items on a single click.
class SingleClickStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Returning 1 makes item views activate on one click. onePressOneAction compares this case
        // with the default double-click behaviour. Every other hint goes to the base style.
        if (hint == QStyle::SH_ItemView_ActivateItemOnSingleClick)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// QTest runs each private slot in turn; every slot builds its own Screen, so no state carries from
// one case to the next.
class TestSettings : public QObject
{
    Q_OBJECT
private:
    // Builds the settings screen in a window, as the app does.
    struct Screen
    {
        // Declared first, so it is constructed before, and destroyed after, the window and the
        // controller that use its services.
        AppServicesFixture fx;
        QMainWindow window;
        // The window owns the controller once it is set as the central widget; this pointer only
        // lets tests reach it.
        SettingsViewController *settings = nullptr;
        // Every page the factory made, in creation order, so tests can count pages and read what
        // each one loaded.
        QList<ScriptedWebPage *> pages;

        Screen()
        {
            // The factory captures this, so each page it creates is appended to this Screen's
            // list.
            settings = new SettingsViewController(fx.services, [this](QWidget *parent) {
                auto *page = new ScriptedWebPage(parent);
                pages.append(page);
                return page;
            });
            window.setCentralWidget(settings);
            window.resize(400, 820);
            window.show();
            // Runs the appearance pair once, so every test starts from a screen that has already
            // appeared.
            settings->beginAppearance();
            settings->endAppearance();
        }
        WebViewController *presentedPage() const
        {
            // Null when nothing is presented or when the presented controller is not a
            // WebViewController; tests catch that with QVERIFY.
            return qobject_cast<WebViewController *>(settings->presentedViewController());
        }
    };

private Q_SLOTS:
    // Each row is a custom item widget. Its text lives in a child QLabel named settingsLabel, and
    // every row's size-hint height must equal kRowHeight.
    void rowsInOrder()
    {
        Screen s;
        QListWidget *list = s.settings->settingsTableView();
        QCOMPARE(list->count(), 5);
        const QStringList expected{QStringLiteral("Privacy Policy"), QStringLiteral("Terms & Conditions"),
                                   QStringLiteral("Share with Friends"), QStringLiteral("Contact Us"),
                                   QStringLiteral("Visit Website")};
        for (int r = 0; r < 5; ++r) {
            auto *label = list->itemWidget(list->item(r))->findChild<QLabel *>(QStringLiteral("settingsLabel"));
            QVERIFY(label);
            QCOMPARE(label->text(), expected.at(r));
            QCOMPARE(list->item(r)->sizeHint().height(), SettingsViewController::kRowHeight);
        }
    }

    // Rows 0, 1 and 4 open pages; rows 2 (share) and 3 (contact) have their own tests.
    void pageRowsOpenTheirLink_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("configKey");
        QTest::newRow("privacy") << 0 << QStringLiteral("privacy");
        QTest::newRow("terms") << 1 << QStringLiteral("terms");
        QTest::newRow("website") << 4 << QStringLiteral("website");
    }

    void pageRowsOpenTheirLink()
    {
        QFETCH(int, row);
        QFETCH(QString, configKey);
        Screen s;
        // Maps the key to a config field. For example, "terms" gives termsUrl, and anything other
        // than privacy or terms falls through to websiteUrl.
        const QString link = configKey == QLatin1String("privacy") ? s.fx.config.privacyPolicyUrl
            : configKey == QLatin1String("terms")                  ? s.fx.config.termsUrl
                                                                    : s.fx.config.websiteUrl;
        s.settings->selectRow(row);
        WebViewController *page = s.presentedPage();
        QVERIFY(page);
        QCOMPARE(page->link, link);
        // Exactly one page must be created, and it must load only the row's link, once.
        QCOMPARE(s.pages.size(), 1);
        QCOMPARE(s.pages.first()->loaded, QList<QUrl>{QUrl(link)});
    }

    void pleaseWaitFromCommitToFinish()
    {
        Screen s;
        s.settings->selectRow(0);
        WebViewController *page = s.presentedPage();
        QVERIFY(page);
        ScriptedWebPage *web = s.pages.first();
        // Selecting a row alone must not show the overlay; it appears only on commit.
        QVERIFY(!page->hud().isVisible());
        web->commit();
        QVERIFY(page->hud().isVisible());
        QCOMPARE(page->hud().text(), QStringLiteral("Please Wait..."));
        // A successful finish ends the wait and hides the overlay.
        web->finish(true);
        QVERIFY(!page->hud().isVisible());

        // A failed page keeps whatever the view shows; closing hides the overlay.
        web->commit();
        QVERIFY(page->hud().isVisible());
        page->dismiss(false);
        QVERIFY(!page->hud().isVisible());
    }

    // Builds a WebViewController directly, without a Screen. A link that is not a URL must never
    // reach the page factory, and a QLabel named webFallback must be shown instead.
    void invalidLinkOpensNothing()
    {
        AppServicesFixture fx;
        int created = 0;
        // The counter is captured by reference; it stays in scope until after the controller is
        // deleted, so the factory never outlives it.
        auto *page = new WebViewController([&created](QWidget *parent) {
            ++created;
            return new ScriptedWebPage(parent);
        }, QString());
        page->link = QStringLiteral("not a link");
        // This is the step that would call the factory, so created staying 0 shows that the
        // factory was skipped.
        page->loadViewIfNeeded();
        QCOMPARE(created, 0);
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("webFallback")));
        // The controller was given no parent, so the test deletes it itself.
        delete page;
    }

    // Row 2 presents a ShareSheet whose text is a fixed sentence followed by the store URL. Its
    // Copy button must put that same text on the system clipboard.
    void shareOffersOneTextEndingWithStoreLink()
    {
        Screen s;
        s.settings->selectRow(2);
        auto *sheet = qobject_cast<ShareSheet *>(s.settings->presentedViewController());
        QVERIFY(sheet);
        QCOMPARE(sheet->text(), QStringLiteral("Listen thousand Talvexs. Download for FREE: ") + s.fx.config.appStoreUrl);
        QVERIFY(sheet->text().endsWith(s.fx.config.appStoreUrl));
        sheet->findChild<QPushButton *>(QStringLiteral("Copy"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), sheet->text());
    }

    // With the messenger scheme openable, only the app link is printed and opened. Without it, the
    // app link is still printed first, then the web link, and the web link is the one opened.
    void contactFallsBackToWebLink_data()
    {
        QTest::addColumn<bool>("messengerInstalled");
        QTest::addColumn<int>("urlLines");
        QTest::newRow("messenger app opens") << true << 1;
        QTest::newRow("no messenger app: web link") << false << 2;
    }

    void contactFallsBackToWebLink()
    {
        QFETCH(bool, messengerInstalled);
        QFETCH(int, urlLines);
        Screen s;
        // Both links end with the same page id and differ only in their prefix.
        const QUrl appLink(s.fx.config.messengerAppLinkPrefix + s.fx.config.messengerPageId);
        const QUrl webLink(s.fx.config.messengerWebLinkPrefix + s.fx.config.messengerPageId);
        // Making the app link's scheme openable is how the fixture's URL opener reports that the
        // app can handle it.
        if (messengerInstalled)
            s.fx.urls.openable.insert(appLink.scheme());
        // Captures the lines printed while the contact row is handled; each attempted URL is
        // printed as "url: " followed by the link.
        ConsoleCapture console;
        s.settings->selectRow(3);
        QCOMPARE(console.lines().size(), urlLines);
        QCOMPARE(console.lines().first(), QStringLiteral("url: ") + appLink.toString());
        if (messengerInstalled) {
            QCOMPARE(s.fx.urls.opened, QList<QUrl>{appLink});
        } else {
            QCOMPARE(console.lines().at(1), QStringLiteral("url: ") + webLink.toString());
            QCOMPARE(s.fx.urls.opened, QList<QUrl>{webLink});
        }
    }

    void onePressOneAction_data()
    {
        QTest::addColumn<bool>("singleClickStyle");
        QTest::newRow("double-click desktop") << false;
        QTest::newRow("single-click desktop") << true;
    }

    // Under either style, one mouse click on the first row must create exactly one page, and
    // Return after dismissing that page must create exactly one more.
    void onePressOneAction()
    {
        QFETCH(bool, singleClickStyle);
        Screen s;
        // This style lives on the stack, so the list is set back to its default style at the end,
        // before this object is destroyed.
        SingleClickStyle style;
        QListWidget *list = s.settings->settingsTableView();
        if (singleClickStyle)
            list->setStyle(&style);
        const QPoint privacyRow = list->visualItemRect(list->item(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, privacyRow);
        QCOMPARE(s.pages.size(), 1);

        // The first page is closed so that the key press starts with nothing presented; setFocus
        // makes the list the receiver of Return.
        s.presentedPage()->dismiss(false);
        list->setCurrentRow(0);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(s.pages.size(), 2);
        list->setStyle(nullptr);
    }

    // The API key is set after the Screen is built, and then the about page is opened. None of the
    // page's label or button text may contain the key, while it must show the version, the API
    // base URL and the credits.
    void aboutPageShowsWhereThingsAreButNeverTheKey()
    {
        Screen s;
        s.fx.config.apiKey = QStringLiteral("sekrit-key-123");
        s.settings->aboutButton()->click();
        auto *about = qobject_cast<DetailsViewController *>(s.settings->presentedViewController());
        QVERIFY(about);
        QCOMPARE(about->findChild<QLabel *>(QStringLiteral("versionLabel"))->text(),
                 QStringLiteral("Version " TALVEX_VERSION));
        QCOMPARE(about->findChild<QLabel *>(QStringLiteral("directoryLabel"))->text(),
                 s.fx.config.apiBaseUrl.toDisplayString());
        // Joins the text of every QLabel and QPushButton on the page, one per line, so a single
        // contains check covers them all.
        QString everything;
        for (const QLabel *label : about->findChildren<QLabel *>())
            everything += label->text() + QLatin1Char('\n');
        for (const QPushButton *button : about->findChildren<QPushButton *>())
            everything += button->text() + QLatin1Char('\n');
        QVERIFY(!everything.contains(s.fx.config.apiKey));
        QVERIFY(everything.contains(QStringLiteral("OpenStreetMap")));
        QVERIFY(everything.contains(QStringLiteral("LAME")));

        // Making the file scheme openable lets the two folder buttons open local directories; they
        // must open the data directory, then the recordings directory, in click order.
        s.fx.urls.openable.insert(QStringLiteral("file"));
        about->findChild<QPushButton *>(QStringLiteral("dataFolderButton"))->click();
        about->findChild<QPushButton *>(QStringLiteral("recordingsFolderButton"))->click();
        QCOMPARE(s.fx.urls.opened, (QList<QUrl>{QUrl::fromLocalFile(AppConfig::dataDirectory()),
                                                QUrl::fromLocalFile(Mp3Recorder::defaultDocumentsDirectory())}));

        // QTRY_VERIFY polls because the dismissal may only complete once the event loop has run.
        QTest::keyClick(about, Qt::Key_Escape);
        QTRY_VERIFY(!s.settings->presentedViewController());
    }

    // "Keyboard shortcuts" opens a page with every shortcut, its keys and
    // what they do; Escape closes it.
    void shortcutsPage()
    {
        Screen s;
        s.settings->shortcutsButton()->click();
        auto *page = qobject_cast<ShortcutsViewController *>(s.settings->presentedViewController());
        QVERIFY(page);
        QTRY_VERIFY(page->isVisible());
        // The page's two label lists must match entries() one to one, by index, and every action
        // label must be visible.
        const QList<ShortcutsViewController::Entry> entries = ShortcutsViewController::entries();
        QCOMPARE(page->keyLabels().size(), entries.size());
        for (int r = 0; r < entries.size(); ++r) {
            QCOMPARE(page->keyLabels()[r]->text(), entries[r].keys);
            QCOMPARE(page->actionLabels()[r]->text(), entries[r].action);
            QVERIFY(page->actionLabels()[r]->isVisible());
        }
        // The first entry's keys must read as Ctrl+1 in the platform's native text, not as a fixed
        // string.
        QCOMPARE(page->keyLabels().first()->text(), QKeySequence(QStringLiteral("Ctrl+1")).toString(QKeySequence::NativeText));
        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_VERIFY(!s.settings->presentedViewController());
    }

    // Export and import of the favourites through the screen's buttons,
    // with real files; the alert says what happened.
    void favouritesExportAndImport_data()
    {
        // Each row gives the button to press, the path the chooser returns, the alert's title and
        // message, and the favourite names expected in the library afterwards; an empty title
        // means no alert is expected.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("favourites");

        const QString fixtures = sourcePath(QStringLiteral("tests/fixtures/favourites/"));
        // The <out> placeholder in the path and message is replaced in the test with a temporary
        // directory that exists only while the test runs.
        QTest::newRow("export JSON") << "exportFavouritesButton" << "<out>/favs.json" << "Favourites exported"
                                     << "Exported 0 favourites to <out>/favs.json." << QStringList();
        // Going by the expected message, the playlist yields two imports and one skipped ftp link,
        // and the skip reason is listed after the count.
        QTest::newRow("import playlist") << "importFavouritesButton" << fixtures + QStringLiteral("playlist.m3u")
                                         << "Favourites imported"
                                         << QStringLiteral("Imported 2 favourites from %1playlist.m3u; skipped 1:\n"
                                                           "ftp://example.net/not-a-stream: not an http or https stream")
                                                .arg(fixtures)
                                         << QStringList{QStringLiteral("Metro Fire Dispatch"), QStringLiteral("Harbour Patrol")};
        QTest::newRow("import broken file") << "importFavouritesButton" << fixtures + QStringLiteral("object.json")
                                            << "Import failed"
                                            << QStringLiteral("Nothing imported: %1object.json cannot be used because its JSON "
                                                              "is not a list of feeds.").arg(fixtures)
                                            << QStringList();
        // A chooser that returns an empty path is treated as cancelling, and no alert may follow.
        QTest::newRow("cancelled") << "importFavouritesButton" << QString() << QString() << QString() << QStringList();
    }

    void favouritesExportAndImport()
    {
        QFETCH(QString, button);
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, favourites);

        Screen s;
        QTemporaryDir out;
        file.replace(QStringLiteral("<out>"), out.path());
        message.replace(QStringLiteral("<out>"), out.path());
        QList<SettingsViewController::FileQuestion> asked;
        // Replaces the file dialog: the chooser records each question it is asked and returns the
        // row's path.
        s.settings->setFileChooser([&](QWidget *, SettingsViewController::FileQuestion q) {
            asked.append(q);
            return file;
        });
        auto *pressed = s.settings->findChild<QPushButton *>(button);
        QVERIFY(pressed);
        pressed->click();
        QCOMPARE(asked.size(), 1);
        // The question must be Export exactly when the export button was pressed.
        QCOMPARE(asked.constFirst() == SettingsViewController::FileQuestion::Export,
                 button == QLatin1String("exportFavouritesButton"));
        if (title.isEmpty()) {
            QVERIFY(s.fx.alerts.isEmpty());
            return;
        }
        QCOMPARE(s.fx.alerts.last().title, title);
        QCOMPARE(s.fx.alerts.last().message, message);
        // The alert must offer an OK button, and it is pressed before the library is read.
        QVERIFY(s.fx.alerts.press(QStringLiteral("OK")));
        QStringList names;
        // A favourite with no live feed name counts as an empty string, so it still shows up in
        // the comparison.
        for (const Favourite &f : s.fx.library.loadFavourites().records)
            names.append(f.liveFeedName.value_or(QString()));
        QCOMPARE(names, favourites);
        // Export runs from an empty library ("Exported 0 favourites"), so for that row only the
        // file's existence is checked.
        if (button == QLatin1String("exportFavouritesButton"))
            QVERIFY(QFile::exists(file));
    }

    // With no scheme openable, the contact row must open nothing and raise no alert.
    void contactWithNoOpenableLinkDoesNothing()
    {
        Screen s;
        s.fx.urls.openable.clear();
        s.settings->selectRow(3);
        QVERIFY(s.fx.urls.opened.isEmpty());
        QVERIFY(s.fx.alerts.isEmpty());
    }
};

// QTEST_MAIN creates the QApplication that widget tests need; the moc include is required because
// Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
