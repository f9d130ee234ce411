// The web page view on Qt WebEngine, built as a module of its own so that
// the app only maps the browser engine when a web page is opened.
#include "platform/webpage.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

class WebEnginePage final : public WebPage
{
public:
    explicit WebEnginePage(QWidget *parent)
        : m_view(new QWebEngineView(parent))
    {
        m_view->setObjectName(QStringLiteral("webView"));
        // The page's own background stays opaque (white unless the page
        // says otherwise): a transparent one is only drawn where the desktop
        // composites windows, and elsewhere left the whole page blank.
        QObject::connect(m_view, &QWebEngineView::loadStarted, m_view, [this] { m_committed = false; });
        // WebEngine reports no commit as such: the first progress past zero
        // means the first bytes of the new page arrived.
        QObject::connect(m_view, &QWebEngineView::loadProgress, m_view, [this](int progress) {
            if (progress > 0 && !m_committed) {
                m_committed = true;
                if (m_onCommitted)
                    m_onCommitted();
            }
        });
        QObject::connect(m_view, &QWebEngineView::loadFinished, m_view, [this](bool ok) {
            if (m_onFinished)
                m_onFinished(ok);
        });
    }
    ~WebEnginePage() override { delete m_view.data(); }

    QWidget *widget() override { return m_view; }
    void load(const QUrl &url) override { m_view->load(url); }
    void stop() override { m_view->stop(); }
    void setCallbacks(std::function<void()> committed, std::function<void(bool)> finished) override
    {
        m_onCommitted = std::move(committed);
        m_onFinished = std::move(finished);
    }

private:
    QPointer<QWebEngineView> m_view;
    bool m_committed = false;
    std::function<void()> m_onCommitted;
    std::function<void(bool)> m_onFinished;
};

} // namespace

extern "C" Q_DECL_EXPORT WebPage *talvex_create_web_page(QWidget *parent)
{
    return new WebEnginePage(parent);
}
