#pragma once

#include "library/favouritesexchange.h"
#include "platform/webpage.h"
#include "widgets/viewcontroller.h"

#include <QStringList>

#include <functional>

class QListWidget;
class QPushButton;
struct AppServices;

// The settings screen: five fixed rows that lead out of the app — the
// privacy and terms pages, sharing the app, contacting the makers through a
// messenger, and the makers' website —, the export and import of the
// favourites, the keyboard shortcuts and the About page under them.
class SettingsViewController : public ViewController
{
    Q_OBJECT
public:
    SettingsViewController(const AppServices &services, WebPageFactory webPages, QWidget *parent = nullptr);

    const QStringList &titles() const { return m_titles; }
    const QStringList &urlStrings() const { return m_urlStrings; }
    QListWidget *settingsTableView() const { return m_settingsTableView; }

    // Runs row `row`'s action, as selecting it does.
    void selectRow(int row);
    // Presents the About page ("About Talvex" under the rows).
    void showDetails();
    QPushButton *aboutButton() const { return m_aboutButton; }
    // Presents the keyboard shortcuts page ("Keyboard shortcuts", above
    // About Talvex).
    void showShortcuts();
    QPushButton *shortcutsButton() const { return m_shortcutsButton; }

    // Which file to write the favourites to or read them from; an empty
    // answer cancels. A file dialog unless set (tests answer directly).
    enum class FileQuestion { Export, Import };
    using FileChooser = std::function<QString(QWidget *parent, FileQuestion question)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // Ask for a file, write or read it, and say in an alert what happened.
    void exportFavourites();
    void importFavourites();
    QPushButton *exportButton() const { return m_exportButton; }
    QPushButton *importButton() const { return m_importButton; }

    // "Listen thousand Talvexs. Download for FREE: " + the app store link.
    QString shareText() const;

    static constexpr int kRowHeight = 59;

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openPage(const QString &link);
    // The alert that says how an export or import went.
    void presentReport(const FavouritesExchange::Report &report, const QString &title);
    void share();
    void contact();

    const AppServices &m_services;
    WebPageFactory m_webPages;
    QStringList m_titles;
    QStringList m_urlStrings;
    QListWidget *m_settingsTableView = nullptr;
    QPushButton *m_aboutButton = nullptr;
    QPushButton *m_shortcutsButton = nullptr;
    QPushButton *m_exportButton = nullptr;
    QPushButton *m_importButton = nullptr;
    FileChooser m_chooseFile;
};
