/*
 * The Top 100 panel owns a FeedListModel for the Top100 list and fills it only when load() is
 * called.
 */
#include "screens/feeds/top100panel.h"

#include "directory/directoryanswers.h"
#include "directory/directoryapi.h"
#include "screens/common/appservices.h"
#include "screens/lists/feedlistmodel.h"

#include <QLayout>
#include <QListView>

Top100Panel::Top100Panel(const Context &context)
    : FeedPanel(context, List::Top100, QStringLiteral("top100View"))
    , m_model(new FeedListModel(int(List::Top100), this))
{
    layout()->addWidget(makeList(QStringLiteral("top100TableView"), m_model));
}

void Top100Panel::load()
{
    const AppServices &services = m_context.services;
    // Each call starts a new request, and the list keeps its old rows until an answer is read.
    DirectoryApi::requestTop100(services.http, services.endpoints, [this](const HttpResponse &response) {
        const std::optional<QList<Feed>> feeds = DirectoryAnswers::readTop100(response);
        // A failed or unreadable answer leaves the current rows shown.
        if (!feeds)
            return;
        // Setting the feeds and then reloading makes the view redraw from the new list.
        m_model->setFeeds(*feeds);
        m_model->reload();
    }, this);
}
