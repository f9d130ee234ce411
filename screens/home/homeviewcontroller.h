#pragma once

#include "directory/feed.h"
#include "library/recent.h"
#include "screens/lists/feedlistplayer.h"
#include "screens/lists/feedplaybookkeeping.h"
#include "screens/player/backbuttondelegate.h"
#include "screens/player/pausebuttondelegate.h"
#include "screens/player/playbuttonforhomedelegate.h"
#include "widgets/viewcontroller.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class ImageButton;
class QLabel;
class QListView;
class FeedListModel;
class FeedRowView;
class StreamSession;
struct AppServices;
struct HttpResponse;

// The home screen: a panel with the three countries that have the most live
// feeds, and the recently played feeds, newest first, each row playing or
// pausing its feed in place. Tapping a row opens the full-screen player; the
// player reports back through the delegate roles below, and the other
// screens' play events arrive as notifications that clear this screen's
// play bookkeeping (the `FeedPlayBookkeeping` fields). The list plays
// through a FeedListPlayer, as every feed list does.
class HomeViewController : public ViewController,
                           public FeedPlayBookkeeping,
                           public backButtonDelegate,
                           public pausebuttonDelegate,
                           public playButtonForHomeDelegate
{
    Q_OBJECT
public:
    explicit HomeViewController(const AppServices &services, QWidget *parent = nullptr);
    ~HomeViewController() override;

    // --- Columns: row i of the list reads index i of each -------------------
    QStringList channelTitle;
    QStringList location;
    QStringList listenerCount;
    QStringList musicUrl;
    QStringList lattitudes;
    QStringList longitides;
    QStringList department;
    QStringList country;

    // The recents shown, newest first.
    QList<Recent> retreiveArray;

    // --- Outlets (objectName = the outlet name) ------------------------------
    QListView *listRadioTableView = nullptr;
    QWidget *totalSummary = nullptr;
    QLabel *totalLive = nullptr;
    QLabel *firstLabel = nullptr;
    QLabel *secendLabel = nullptr;
    QLabel *thirdLabel = nullptr;
    QLabel *numberFirst = nullptr;
    QLabel *numberSecend = nullptr;
    QLabel *numberThird = nullptr;
    QLabel *recentlyPlayed = nullptr;
    QWidget *footerforRecent = nullptr;
    // Shown behind an empty list: "Nothing To Show in Recent Feed".
    QLabel *emptyRecentLabel = nullptr;

    FeedListModel *model() const { return m_model; }
    // The row view of row `row` ("radioCell"); nullptr when there is no
    // such row.
    FeedRowView *rowView(int row) const;
    StreamSession *streamSession() const { return m_session.get(); }

    // Shows the columns' feeds (the columns rebuilt from `retreiveArray`
    // when they are out of step) and derives each row's button image.
    void reloadList();

    // --- Actions -------------------------------------------------------------
    void play_pauseButtonPressed(ImageButton *sender);
    // Opens the player screen for row `row`.
    void didSelectRow(int row);

    // --- Notification handlers -----------------------------------------------
    void pauseAtHome();
    void playAtLocal();
    void playAtBrowser();
    void playAtFavourite();
    void playAtTop100();

    void willEnterForeground();
    void applicationDidBecomeActive();
    void checkInternetConnection();

    // --- Player screen roles -------------------------------------------------
    void backButtonPressed() override;
    void backButtonPressedForHome() override;
    void backButtonPressedForBrowser() override;
    void backButtonPressedForLocal() override;
    void pauseButtonPressed() override;
    void playButtonPressedForHome(int row) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;

private:
    void buildView();
    void rebuildColumnsIfNeeded();
    QList<Feed> columnFeeds() const;
    void requestLiveFeedCount();
    void liveFeedCountAnswered(const HttpResponse &response);

    const AppServices &m_services;
    std::unique_ptr<StreamSession> m_session;
    FeedListModel *m_model = nullptr;
    std::unique_ptr<FeedListPlayer> m_rows;
    bool m_observing = false;
};
