#pragma once

#include "platform/webpage.h"
#include "widgets/viewcontroller.h"

#include <memory>

class ProgressHud;
class QTimer;

// The in-app web page screen: loads `link` and shows "Please Wait..." from
// the moment the page starts arriving until it has finished. Without the
// web module the page is offered to the desktop browser instead.
class WebViewController : public ViewController
{
    Q_OBJECT
public:
    WebViewController(WebPageFactory webPages, const QString &defaultLink, QWidget *parent = nullptr);
    ~WebViewController() override;

    QString link;
    WebPage *webView() const { return m_webView.get(); }
    ProgressHud &hud() const { return *m_hud; }

    static constexpr int kLoadTimeoutMs = 60000;

protected:
    void viewDidLoad() override;
    void viewWillDisappear() override;

private:
    WebPageFactory m_webPages;
    std::unique_ptr<WebPage> m_webView;
    std::unique_ptr<ProgressHud> m_hud;
    QTimer *m_timeout;
};
