#pragma once

#include "core/httpclient.h"
#include "screens/feeds/feedpanel.h"

#include <QString>

#include <functional>

class BrowseListModel;
class QPushButton;
class StageIndicator;

// The Browse panel: country › state › county › the county's feeds, one
// level at a time, with the path so far above the list. A name on the path
// (or Backspace, one level) goes back up; Refresh asks for the list shown
// again. Neither touches what plays.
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

    StageIndicator *stageIndicatorLabel = nullptr;
    QPushButton *refreshBrowserButton = nullptr;
    QListView *browseTableView = nullptr;
    QWidget *browserFooter = nullptr;

    // Lists the countries again (the first level).
    void countryLoad();
    // Asks for the list shown again and shows the answer in place: the same
    // level, the same scroll place, and whatever plays keeps playing.
    void refreshBrowserButtonAction();
    // A tap: one level down, or the player screen for a feed row.
    void didSelectRow(int row) override;
    // Back to the list where the name of `level` was chosen (0 the
    // countries, 1 the states, 2 the counties); nothing at or below the
    // level shown.
    void goUpTo(int level);
    // One level up (Backspace); nothing at the countries.
    void goUp();

protected:
    ListRowView *makeRowView(const QModelIndex &index) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void goDownLevel(int row);
    // Asks for the list of `level` (1 the chosen country's states, 2 the
    // chosen state's counties, 3 the chosen county's feeds); `refresh`
    // replaces the list in place instead of filling an emptied one.
    void requestLevel(int level, const QString &id, bool refresh);
    // Shows the overlay and sends a level's request; its answer first takes
    // the overlay down, and is dropped when the user has moved since.
    void sendLevelRequest(const std::function<void(HttpClient::Completion)> &send,
                          std::function<void(const HttpResponse &)> answered);
    // The path for `level`: the names chosen above it and what to choose.
    void showStage(int level);
    // Runs `change` (which resets the model) keeping the list's scroll place.
    void keepingScroll(const std::function<void()> &change);

    BrowseListModel *m_model;
    // Moves on with every move between levels and every request, so an
    // answer for a level the user has left is not shown.
    quint64 m_serial = 0;
    bool m_levelRequestPending = false;
    // Where each level's list was scrolled to when the user went down from it.
    int m_scrollAt[3] = {0, 0, 0};
};
