#pragma once

#include <QUrl>

#include <functional>

// Opens links in other programs (web pages, messenger links) and the
// desktop's network settings.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual bool canOpen(const QUrl &url) const = 0;
    virtual void open(const QUrl &url, std::function<void(bool opened)> done) = 0;
    // The desktop's network settings where a settings program is known;
    // otherwise nothing happens.
    virtual void openNetworkSettings() = 0;
};
