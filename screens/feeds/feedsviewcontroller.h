#pragma once

#include "platform/locationservice.h"
#include "screens/feeds/feedsplayroles.h"
#include "widgets/viewcontroller.h"

#include <QGeoCoordinate>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class BrowseListModel;
class FeedListModel;
class ImageButton;
class ListRowView;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QPropertyAnimation;
class QVariantAnimation;
class ColumnLayout;
class BrowsePanel;
class FeedPanel;
class LocalPanel;
class Top100Panel;
class StreamSession;
class SwipeRecognizer;
struct AppServices;

// The feeds screen: three ways to find a feed, each in its own panel with
// its own list — Local (feeds near this machine's position), Top 100 (the
// most-listened feeds) and Browse (country, state, county, feeds) — under a
// tab strip with a sliding cursor bar. Swipes and the left/right arrow keys
// step between neighbouring tabs. Each list's rows are the feeds of its
// model (the screen's text columns are read from it); each list plays through
// its own FeedListPlayer, and FeedsPlayRoles keeps the three in step and
// answers the player screens opened here. The screen itself is the tab
// strip; each panel is a FeedPanel of screens/feeds/.
class FeedsViewController : public ViewController
{
    Q_OBJECT
public:
    using List = FeedsPlayRoles::List;

    FeedsViewController(const AppServices &services, LocationService &locationService,
                        QWidget *parent = nullptr);
    ~FeedsViewController() override;

    // --- Screen state ----------------------------------------------------------
    // Selected tab: 0 Local, 1 Top 100, 2 Browse.
    int curentPage = 0;
    // Seconds of the cross-dissolve between panels.
    const double durationA = 0.3;
    int recentFlag() const { return m_play->recentFlag(); }

    // The panels; each holds its own list and what fills it.
    LocalPanel *localPanel() const { return m_localPanel; }
    Top100Panel *top100Panel() const { return m_top100Panel; }
    BrowsePanel *browsePanel() const { return m_browsePanel; }

    // --- List columns ----------------------------------------------------------
    QStringList localChannelName() const;
    QStringList localLocationName() const;
    QStringList localDeptName() const;
    QStringList localListeners() const;
    QStringList localUrl() const;
    QStringList localLattitude() const;
    QStringList localLongitude() const;
    QStringList localId() const;
    QStringList localLocationString() const;
    QStringList topHundredChannelName() const;
    QStringList topHundredLocationName() const;
    QStringList topHundredDeptName() const;
    QStringList topHundredListeners() const;
    QStringList topHundredUrl() const;
    QStringList topHundredLattitude() const;
    QStringList topHundredLongitude() const;
    QStringList topHundredId() const;
    QStringList topHundredLocationString() const;
    QStringList browserChannelName() const;
    QStringList browserLocationName() const;
    QStringList browserDeptName() const;
    QStringList browserListeners() const;
    QStringList browserUrl() const;
    QStringList browseLattitude() const;
    QStringList browseLongitude() const;
    QStringList browserId() const;
    QStringList browserLocationString() const;

    // --- Play bookkeeping, per list ---------------------------------------------
    std::optional<int> previous() const { return top100Play().previous; }
    std::optional<int> playingButtonCellTapped() const { return top100Play().playingButtonCellTapped; }
    std::optional<int> top100ChannelIndexfromLiveFeed() const { return top100Play().channelIndexfromLiveFeed; }
    FeedRowView *currentCell() const { return top100Play().currentCell; }
    FeedRowView *previousCell() const { return top100Play().previousCell; }
    std::optional<int> previousforLocal() const { return localPlay().previous; }
    std::optional<int> playingButtonCellTappedforLocal() const { return localPlay().playingButtonCellTapped; }
    std::optional<int> localChannelIndexfromLiveFeed() const { return localPlay().channelIndexfromLiveFeed; }
    FeedRowView *currentCellforLocal() const { return localPlay().currentCell; }
    FeedRowView *previousCellforLocal() const { return localPlay().previousCell; }
    std::optional<int> previousforBrowse() const { return browsePlay().previous; }
    std::optional<int> playingButtonCellTappedforBrowse() const { return browsePlay().playingButtonCellTapped; }
    std::optional<int> browserChannelIndexfromLiveFeed() const { return browsePlay().channelIndexfromLiveFeed; }
    FeedRowView *currentCellforBrowse() const { return browsePlay().currentCell; }
    FeedRowView *previousCellforBrowse() const { return browsePlay().previousCell; }

    // The lists' play machinery; it also plays the delegate roles
    // (`playButtonDelegate`, `playButtonForLocalDelegate`,
    // `playButtonForBrowserDelegate`, `pausebuttonDelegate`,
    // `backButtonDelegate`) for the player screens this screen opens.
    FeedsPlayRoles &playMachinery() const { return *m_play; }
    StreamSession &streamSession() const { return *m_session; }

    // --- Lists ---------------------------------------------------------------------
    FeedListModel *localModel() const;
    FeedListModel *top100Model() const;
    BrowseListModel *browseModel() const;
    // The row view of `row` in the list with identity `listIdentity`.
    ListRowView *rowView(int listIdentity, int row) const;
    // Row selection in the list with identity `listIdentity` (1, 2, 3).
    void didSelectRow(int listIdentity, int row);

    // --- Outlets (objectName = the outlet name) ----------------------------------
    QPushButton *localButton = nullptr;
    QPushButton *top100Button = nullptr;
    QPushButton *browseButton = nullptr;
    QWidget *cursorView = nullptr;
    QWidget *localView = nullptr;
    QWidget *top100View = nullptr;
    QWidget *browserView = nullptr;
    QWidget *gpsView = nullptr;
    ImageButton *enableGPSButton = nullptr;
    // Why Local has no position, and the way round it: a place the user
    // chooses, shown in a bar above the list with "Use my location".
    QLabel *gpsReasonLabel = nullptr;
    ImageButton *choosePlaceButton = nullptr;
    QWidget *chosenPlaceBar = nullptr;
    QLabel *chosenPlaceLabel = nullptr;
    QPushButton *useMyLocationButton = nullptr;
    QListView *tableviewAfterGPSEnabled = nullptr;
    QListView *top100TableView = nullptr;
    QListView *browseTableView = nullptr;
    // The same list as browseTableView.
    QListView *browserTableView = nullptr;
    QLabel *stageIndicatorLabel = nullptr;
    QWidget *browserFooter = nullptr;
    QPushButton *refreshBrowserButton = nullptr;
    QLineEdit *searchField = nullptr;

    // Cursor bar: leading edge (target of the running animation) and width.
    double cursorLeadingconstrain() const { return m_cursorLeading; }
    double cursonViewWidth() const;

    // --- Actions -------------------------------------------------------------------
    void localButtonAction();
    void top100Action();
    void browserAction();
    void swipeleftWithSender(QObject *sender);
    void swiperightWithSender(QObject *sender);
    void checkInternetConnection();
    void willEnterForeground();
    // The message area's Retry: asks the directory again for what failed.
    void retryDirectory();
    void enableGPSAction();
    void refreshBrowserButtonAction();
    // Filters Local, Top 100 and Browse's feeds by title, place or type.
    void search(const QString &text);

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildViews();
    // The panel of the list with identity `listIdentity` (1, 2, 3).
    FeedPanel *feedPanel(int listIdentity) const;

    // Tabs.
    void selectTab(int pressed);
    void stepToTab(int tab);
    void moveCursor(int tab, bool animated);
    void transition(QWidget *from, QWidget *to);
    void setTitleColours(int selected);
    QWidget *panel(int tab) const;

    void recentFlagCheck();

    const FeedPlayBookkeeping &localPlay() const { return m_play->bookkeeping(List::Local); }
    const FeedPlayBookkeeping &top100Play() const { return m_play->bookkeeping(List::Top100); }
    const FeedPlayBookkeeping &browsePlay() const { return m_play->bookkeeping(List::Browse); }

    const AppServices &m_services;
    LocationService &m_location;
    std::unique_ptr<StreamSession> m_session;
    std::unique_ptr<FeedsPlayRoles> m_play;
    LocalPanel *m_localPanel = nullptr;
    Top100Panel *m_top100Panel = nullptr;
    BrowsePanel *m_browsePanel = nullptr;
    SwipeRecognizer *m_swipes = nullptr;
    QWidget *m_tabStrip = nullptr;
    ColumnLayout *m_column = nullptr;
    QVariantAnimation *m_cursorAnimation = nullptr;
    QPointer<QPropertyAnimation> m_panelFade; // the panel cross-dissolve under way
    double m_cursorLeading = 0;
    bool m_swipesSetUp = false;
};
