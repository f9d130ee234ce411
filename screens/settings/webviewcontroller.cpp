/*
 * Shows `link` inside the app when a web page factory is available and the link is an http or
 * https URL, with a "Please Wait..." HUD between the page's load-start and load-finish callbacks.
 * A single-shot timer stops a load that is still running after kLoadTimeoutMs. Without a factory,
 * or when it yields no page, the screen shows a note instead and hands web links to the desktop
 * browser. The HUD is also hidden when the screen is about to disappear, so it never outlives the
 * page.
 */
#include "screens/settings/webviewcontroller.h"

#include "widgets/progresshud.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

WebViewController::WebViewController(WebPageFactory webPages, const QString &defaultLink, QWidget *parent)
    : ViewController(parent)
    , link(defaultLink)
    , m_webPages(std::move(webPages))
    , m_hud(std::make_unique<ProgressHud>())
    , m_timeout(new QTimer(this))
{
    setObjectName(QStringLiteral("WebViewController"));
    setAttribute(Qt::WA_StyledBackground);
    // The bar with the way back is dark like every other screen, so its
    // button stands out above a page that is usually white.
    setStyleSheet(QStringLiteral("#WebViewController { background: rgb(20, 20, 20); }"
                                 "#closeButton { color: rgb(255, 149, 0); font-weight: bold; padding: 6px 12px; }"
                                 "#webFallback { color: white; }"));
    // One shot of kLoadTimeoutMs (60000 ms, one minute), started in viewDidLoad for each load.
    m_timeout->setSingleShot(true);
    m_timeout->setInterval(kLoadTimeoutMs);
}

WebViewController::~WebViewController() = default;

void WebViewController::viewDidLoad()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 5, 0, 0);
    // A desktop has no swipe-down gesture to close a sheet: a close button
    // (and Escape) takes its place.
    auto *close = new QPushButton(QStringLiteral("Done"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFlat(true);
    close->setAccessibleName(QStringLiteral("Done: back to Settings"));
    connect(close, &QPushButton::clicked, this, [this] { dismiss(true); });
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(close);
    layout->addLayout(bar);

    // StrictMode rejects malformed text, which then counts as "cannot be opened" and never reaches
    // the browser or a page.
    const QUrl url(link, QUrl::StrictMode);
    const bool webLink = url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    // The factory's returned page is owned from here on by m_webView; a null result falls through
    // to the fallback note below.
    if (m_webPages && webLink)
        m_webView.reset(m_webPages(this));

    if (!m_webView) {
        auto *note = new QLabel(this);
        note->setObjectName(QStringLiteral("webFallback"));
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignCenter);
        // A web link that has no in-app page is opened in the desktop's default browser at once,
        // as soon as the view loads.
        if (webLink) {
            note->setText(QStringLiteral("This page opens in your web browser."));
            QDesktopServices::openUrl(url);
        } else {
            note->setText(QStringLiteral("This link cannot be opened."));
        }
        layout->addWidget(note, 1);
        return;
    }

    layout->addWidget(m_webView->widget(), 1);
    // The first callback runs when a load starts, the second when it ends; the success flag is
    // ignored, so a failed load also stops the timer and hides the HUD.
    m_webView->setCallbacks(
        [this] {
            m_hud->setText(QStringLiteral("Please Wait..."));
            m_hud->show(this);
        },
        [this](bool) {
            m_timeout->stop();
            if (m_hud->isVisible())
                m_hud->dismiss();
        });
    // If the load is still running after the timeout, it is stopped.
    connect(m_timeout, &QTimer::timeout, this, [this] {
        if (m_webView)
            m_webView->stop();
    });
    m_webView->load(url);
    // Started only after load() is called, so the timeout counts from the start of this load.
    m_timeout->start();
}

void WebViewController::viewWillDisappear()
{
    // Only a visible HUD is dismissed, as in the finish callback, so leaving after the page has
    // loaded does nothing more.
    if (m_hud->isVisible())
        m_hud->dismiss();
}
