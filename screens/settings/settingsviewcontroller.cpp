/*
 * Builds the settings screen: a list of five titled rows above the favourites export and import
 * buttons, the shortcuts button and the About button, in one column. The list's rows are created
 * in viewDidLoad; a click, or Return, Enter or Space on the current row, goes through selectRow,
 * which maps the row index to a web page, the share sheet or the messenger contact. m_titles and
 * m_urlStrings are parallel lists indexed by the Row enum. Export and import ask m_chooseFile for
 * a path, pass it to FavouritesExchange and report the outcome in an alert.
 */
#include "screens/settings/settingsviewcontroller.h"

#include "core/alertpresenter.h"
#include "core/appconfig.h"
#include "core/console.h"
#include "core/urlopener.h"
#include "library/favouritesexchange.h"
#include "recording/mp3recorder.h"
#include "screens/common/appservices.h"
#include "screens/settings/detailsviewcontroller.h"
#include "screens/settings/settingscell.h"
#include "screens/settings/sharesheet.h"
#include "screens/settings/shortcutsviewcontroller.h"
#include "screens/settings/webviewcontroller.h"
#include "widgets/columnlayout.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Values are list row indices and indexes into m_titles and m_urlStrings, so the order here must
// match theirs.
enum Row { PrivacyRow = 0, TermsRow, ShareRow, ContactRow, WebsiteRow };

// A link that is no URL at all (no scheme, or text that does not parse)
// is not offered to the desktop.
QUrl strictUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    return url;
}

// Export offers a JSON or M3U file and suggests one in the home folder; import also accepts OPML
// and any file. A cancelled dialog returns an empty string.
QString askForFile(QWidget *parent, SettingsViewController::FileQuestion question)
{
    const QString types = QStringLiteral("Favourites (*.json);;M3U playlist (*.m3u *.m3u8)");
    if (question == SettingsViewController::FileQuestion::Export)
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Export favourites"),
                                            QDir::home().filePath(QStringLiteral("talvex-favourites.json")), types);
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Import favourites"), QDir::homePath(),
                                        QStringLiteral("Favourites (*.json *.m3u *.m3u8 *.opml);;All files (*)"));
}

} // namespace

SettingsViewController::SettingsViewController(const AppServices &services, WebPageFactory webPages, QWidget *parent)
    : ViewController(parent)
    , m_services(services)
    , m_webPages(std::move(webPages))
{
    setObjectName(QStringLiteral("SettingsViewController"));
    const AppConfig &c = services.config;
    m_titles = {QStringLiteral("Privacy Policy"), QStringLiteral("Terms & Conditions"),
                QStringLiteral("Share with Friends"), QStringLiteral("Contact Us"),
                QStringLiteral("Visit Website")};
    // The ContactRow entry is the messenger page id, not a URL; selectRow sends that row to
    // contact(), which reads the config itself.
    m_urlStrings = {c.privacyPolicyUrl, c.termsUrl, c.appStoreUrl, c.messengerPageId, c.websiteUrl};

    m_settingsTableView = new QListWidget(this);
    m_settingsTableView->setObjectName(QStringLiteral("settingsTableView"));
    m_settingsTableView->setAccessibleName(tr("Settings"));
    // Rows act when pressed and never stay selected; StrongFocus lets the keyboard reach the list
    // for the keys the event filter handles.
    m_settingsTableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_settingsTableView->setFocusPolicy(Qt::StrongFocus);
    m_settingsTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *layout = new ColumnLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // No gaps: the screen's own background is not painted between rows.
    layout->setSpacing(0);
    layout->addWidget(m_settingsTableView);
    m_aboutButton = new QPushButton(QStringLiteral("About Talvex"), this);
    m_aboutButton->setObjectName(QStringLiteral("aboutButton"));
    m_aboutButton->setFlat(true);
    // The same height as the list's rows, so the buttons read as more rows.
    m_aboutButton->setMinimumHeight(kRowHeight);
    m_aboutButton->setCursor(Qt::PointingHandCursor);
    m_aboutButton->setStyleSheet(QStringLiteral("QPushButton { background: black; color: rgb(255, 149, 0); border: none; }"
                                                "QPushButton:focus { border: 2px solid rgb(255, 149, 0); }"));
    connect(m_aboutButton, &QPushButton::clicked, this, &SettingsViewController::showDetails);

    // The file dialog by default; setFileChooser can replace it.
    m_chooseFile = askForFile;
    auto *exchange = new QHBoxLayout;
    exchange->setContentsMargins(0, 0, 0, 0);
    exchange->setSpacing(0);
    m_exportButton = new QPushButton(QStringLiteral("Export favourites…"), this);
    m_exportButton->setObjectName(QStringLiteral("exportFavouritesButton"));
    m_importButton = new QPushButton(QStringLiteral("Import favourites…"), this);
    m_importButton->setObjectName(QStringLiteral("importFavouritesButton"));
    for (QPushButton *b : {m_exportButton, m_importButton}) {
        b->setFlat(true);
        b->setMinimumHeight(kRowHeight);
        b->setCursor(Qt::PointingHandCursor);
        // All the buttons under the list share the About button's look, focus border included.
        b->setStyleSheet(m_aboutButton->styleSheet());
        exchange->addWidget(b);
    }
    connect(m_exportButton, &QPushButton::clicked, this, &SettingsViewController::exportFavourites);
    connect(m_importButton, &QPushButton::clicked, this, &SettingsViewController::importFavourites);
    layout->addLayout(exchange);
    m_shortcutsButton = new QPushButton(QStringLiteral("Keyboard shortcuts"), this);
    m_shortcutsButton->setObjectName(QStringLiteral("shortcutsButton"));
    m_shortcutsButton->setFlat(true);
    m_shortcutsButton->setMinimumHeight(kRowHeight);
    m_shortcutsButton->setCursor(Qt::PointingHandCursor);
    m_shortcutsButton->setStyleSheet(m_aboutButton->styleSheet());
    connect(m_shortcutsButton, &QPushButton::clicked, this, &SettingsViewController::showShortcuts);
    layout->addWidget(m_shortcutsButton);
    layout->addWidget(m_aboutButton);
    // The screen's own background too: in a wide window it shows on both
    // sides of the column.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("SettingsViewController, QListWidget { background: black; }"));
}

void SettingsViewController::exportFavourites()
{
    // No chooser, or a cancelled choice, gives an empty path and ends here without an alert.
    const QString path = m_chooseFile ? m_chooseFile(this, FileQuestion::Export) : QString();
    if (path.isEmpty())
        return;
    const FavouritesExchange::Report report = FavouritesExchange::exportToFile(m_services.library, path);
    // The title follows report.ok; the message is the report's own text either way.
    presentReport(report, report.ok ? QStringLiteral("Favourites exported") : QStringLiteral("Export failed"));
}

void SettingsViewController::importFavourites()
{
    const QString path = m_chooseFile ? m_chooseFile(this, FileQuestion::Import) : QString();
    if (path.isEmpty())
        return;
    const FavouritesExchange::Report report = FavouritesExchange::importFromFile(m_services.library, path);
    presentReport(report, report.ok ? QStringLiteral("Favourites imported") : QStringLiteral("Import failed"));
}

void SettingsViewController::presentReport(const FavouritesExchange::Report &report, const QString &title)
{
    Alert alert;
    alert.title = title;
    alert.message = report.message;
    // OK has no action; it only closes the alert.
    alert.actions.append({QStringLiteral("OK"), AlertAction::Style::Default, {}});
    m_services.alerts.present(this, alert);
}

void SettingsViewController::viewDidLoad()
{
    for (int r = 0; r < m_titles.size(); ++r) {
        auto *item = new QListWidgetItem(m_settingsTableView);
        item->setSizeHint(QSize(0, kRowHeight));
        // The visible title lives in the item widget, so the item carries it as accessible text as
        // well.
        item->setData(Qt::AccessibleTextRole, m_titles.at(r));
        auto *cell = new SettingsCell(m_settingsTableView);
        cell->settingsLabel()->setText(m_titles.at(r));
        m_settingsTableView->setItemWidget(item, cell);
    }
    // One press, one action, whatever the desktop style says about single- or
    // double-click activation: a click runs the row, and so do Return, Enter
    // and Space on the current row; "activated" (which some styles emit on
    // the same click) is not used.
    connect(m_settingsTableView, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { selectRow(m_settingsTableView->row(item)); });
    // Return, Enter and Space on the list are handled in eventFilter.
    m_settingsTableView->installEventFilter(this);
}

bool SettingsViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Return, Enter and Space are consumed even with no current row, so the list does not act on
    // them itself; every other key goes on to the base class.
    if (watched == m_settingsTableView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            if (m_settingsTableView->currentRow() >= 0)
                selectRow(m_settingsTableView->currentRow());
            return true;
        }
    }
    return ViewController::eventFilter(watched, event);
}

void SettingsViewController::showDetails()
{
    // The folder paths are looked up at each press and handed to a new About page.
    DetailsViewController::Folders folders{AppConfig::dataDirectory(), Mp3Recorder::defaultDocumentsDirectory()};
    present(new DetailsViewController(m_services.config, m_services.urls, folders), true);
}

void SettingsViewController::showShortcuts()
{
    present(new ShortcutsViewController, true);
}

void SettingsViewController::selectRow(int row)
{
    // E.g. row 2 is ShareRow and opens the share sheet; an index outside the five rows, such as
    // -1, does nothing.
    switch (row) {
    case PrivacyRow:
    case TermsRow:
    case WebsiteRow:
        openPage(m_urlStrings.at(row));
        break;
    case ShareRow:
        share();
        break;
    case ContactRow:
        contact();
        break;
    default:
        break;
    }
}

QString SettingsViewController::shareText() const
{
    // Appends the ShareRow entry of m_urlStrings, the config's app store URL.
    return QStringLiteral("Listen thousand Talvexs. Download for FREE: ") + m_urlStrings.at(ShareRow);
}

void SettingsViewController::openPage(const QString &link)
{
    // The page starts from the config's default web page URL; the row's link is set before it is
    // presented.
    auto *page = new WebViewController(m_webPages, m_services.config.defaultWebPageUrl);
    page->link = link;
    present(page, true);
}

void SettingsViewController::share()
{
    auto *sheet = new ShareSheet(shareText());
    present(sheet, true);
}

void SettingsViewController::contact()
{
    const AppConfig &c = m_services.config;
    const QString id = c.messengerPageId;
    // The messenger app link is the prefix plus the page id; when it is not a valid URL with a
    // scheme, contact does nothing.
    const QUrl appLink = strictUrl(c.messengerAppLinkPrefix + id);
    if (appLink.isEmpty())
        return;
    Console::print(QStringLiteral("url: ") + appLink.toString());
    UrlOpener &opener = m_services.urls;
    const QString webText = c.messengerWebLinkPrefix + id;
    // If the app link cannot be opened, the callback tries the web link, but only when it is a
    // valid URL the opener says it can open. The opener is captured by reference and must outlive
    // the call.
    opener.open(appLink, [&opener, webText](bool opened) {
        if (opened)
            return;
        const QUrl webLink = strictUrl(webText);
        // An invalid web link is logged as its raw text.
        Console::print(QStringLiteral("url: ") + (webLink.isEmpty() ? webText : webLink.toString()));
        if (!webLink.isEmpty() && opener.canOpen(webLink))
            opener.open(webLink, {});
    });
}
