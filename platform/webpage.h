#pragma once

#include <QUrl>

#include <functional>

class QWidget;

// An embedded web page view. The real one lives in the "talvexweb" module
// (Qt WebEngine), loaded only when the first page opens so the app starts
// without the browser engine. The interface is plain C++ (no meta-object),
// so the module needs nothing from the app's own code.
class WebPage
{
public:
    virtual ~WebPage() = default;

    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void stop() = 0;
    // `committed` runs when the page starts arriving, `finished` when
    // loading ended, well or not.
    virtual void setCallbacks(std::function<void()> committed, std::function<void(bool ok)> finished) = 0;
};

using WebPageFactory = std::function<WebPage *(QWidget *parent)>;

// Finds and loads the WebEngine module; returns an empty factory when it is
// not installed.
WebPageFactory loadWebEngineFactory();
