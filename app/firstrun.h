#pragma once

#include <QDialog>
#include <QUrl>

class DirectoryProbe;
class LocalDirectory;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// What a fresh install opens on: one sentence on what a directory is, and
// the two ways to get one, each ending in a saved configuration.
// - "Connect to a directory": address and key, checked live (health check,
//   then one request with the key), the cause of a failure in plain words.
// - "Run a directory on this computer": starts Talvex's own directory for
//   this user with the demo feeds, with a new key stored for both sides.
// Accepted once the choice works and is saved in `configPath`.
class FirstRunDialog : public QDialog
{
    Q_OBJECT
public:
    // `local` runs the app's own directory; it must outlive the app's
    // session when that choice is made (the caller keeps it).
    FirstRunDialog(LocalDirectory &local, const QString &configPath, const QUrl &suggestedAddress,
                   const QString &problem = {}, QWidget *parent = nullptr);

    QUrl apiBaseUrl() const { return m_apiBaseUrl; }
    QString apiKey() const { return m_apiKey; }
    bool usesLocalDirectory() const { return m_local; }

    enum Page { ChoicePage, ConnectPage, LocalPage };

private:
    QWidget *buildChoicePage(const QString &problem);
    QWidget *buildConnectPage(const QUrl &suggestedAddress);
    QWidget *buildLocalPage();
    void connectToDirectory();
    void runLocalDirectory();
    void save(const QUrl &url, const QString &key, bool local, QLabel *status);
    void setBusy(QPushButton *button, bool busy);

    LocalDirectory &m_localDirectory;
    QString m_configPath;
    DirectoryProbe *m_probe;
    QStackedWidget *m_pages;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_key = nullptr;
    QPushButton *m_connect = nullptr;
    QLabel *m_connectStatus = nullptr;
    QLabel *m_localStatus = nullptr;
    QPushButton *m_localRetry = nullptr;
    QUrl m_apiBaseUrl;
    QString m_apiKey;
    bool m_local = false;
};
