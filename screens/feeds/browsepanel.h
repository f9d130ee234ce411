#pragma once

#include "core/httpclient.h"
#include "screens/feeds/feedpanel.h"

#include <QString>

#include <functional>

class BrowseListModel;
class QLabel;
class QPushButton;

// The Browse panel: country › state › county › the county's feeds, one
// level at a time, with the path so far above the list.
class BrowsePanel final : public FeedPanel
{
    Q_OBJECT
public:
    explicit BrowsePanel(const Context &context);

    BrowseListModel *model() const { return m_model; }

    // The rows chosen at each level.
    int stageForCountry = 0;
    int stageForState = 0;
    int stageForCounty = 0;

    QLabel *stageIndicatorLabel = nullptr;
    QPushButton *refreshBrowserButton = nullptr;
    QListView *browseTableView = nullptr;
    QWidget *browserFooter = nullptr;

    // Lists the countries again (the first level).
    void countryLoad();
    // Back to the countries; a feed of this list that plays is paused.
    void refreshBrowserButtonAction();
    // A tap: one level down, or the player screen for a feed row.
    void didSelectRow(int row) override;

protected:
    ListRowView *makeRowView(const QModelIndex &index) override;

private:
    void goDownLevel(int row);
    // Shows the overlay and sends a level's request; its answer first takes
    // the overlay down.
    void sendLevelRequest(const std::function<void(HttpClient::Completion)> &send,
                          std::function<void(const HttpResponse &)> answered);
    // "Country > State > County", as deep as `depth` levels.
    QString stagePath(int depth) const;

    BrowseListModel *m_model;
};
