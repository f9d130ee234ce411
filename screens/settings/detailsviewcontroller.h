#pragma once

#include "widgets/viewcontroller.h"

#include <QString>

class UrlOpener;
struct AppConfig;

// The About page, reached from the settings screen: the app's version, the
// directory it talks to (never its key), where preferences and recordings
// are kept (each opens in the file manager), the licences of the libraries
// it links and the map data credit.
class DetailsViewController : public ViewController
{
    Q_OBJECT
public:
    struct Folders
    {
        QString data;
        QString recordings;
    };

    DetailsViewController(const AppConfig &config, UrlOpener &urls, Folders folders, QWidget *parent = nullptr);

    // The directory as shown: scheme, host, port and path only.
    static QString directoryText(const AppConfig &config);

protected:
    void viewDidLoad() override;

private:
    const AppConfig &m_config;
    UrlOpener &m_urls;
    Folders m_folders;
};
