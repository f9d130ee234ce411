#pragma once

#include "platform/webpage.h"
#include "widgets/viewcontroller.h"

#include <QStringList>

class QListWidget;
class QPushButton;
struct AppServices;

// The settings screen: five fixed rows that lead out of the app — the
// privacy and terms pages, sharing the app, contacting the makers through a
// messenger, and the makers' website — and the About page under them.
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

    // "Listen thousand Talvexs. Download for FREE: " + the app store link.
    QString shareText() const;

    static constexpr int kRowHeight = 59;

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openPage(const QString &link);
    void share();
    void contact();

    const AppServices &m_services;
    WebPageFactory m_webPages;
    QStringList m_titles;
    QStringList m_urlStrings;
    QListWidget *m_settingsTableView = nullptr;
    QPushButton *m_aboutButton = nullptr;
};
