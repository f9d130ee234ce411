#pragma once

#include "directory/feed.h"
#include "library/favourite.h"
#include "screens/lists/feedlistplayer.h"
#include "screens/lists/feedplaybookkeeping.h"
#include "screens/player/backbuttondelegate.h"
#include "screens/player/pausebuttondelegate.h"
#include "screens/player/playbuttonforfavouritedelegate.h"
#include "widgets/viewcontroller.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class AddStreamDialog;
class FeedListModel;
class FeedRowView;
class ImageButton;
class QLabel;
class QListView;
class QMenu;
class QPushButton;
class StreamSession;
struct AppServices;

// The favourites screen: the feeds the user marked on the player screen, in
// the order they were added, each row playing or pausing its feed in place;
// a picture instead of the list when there are none. Tapping a row opens the
// full-screen player, which reports back through the delegate roles below;
// the list is read again when the player closes, as its heart may have
// removed a favourite. "Add stream…" adds a stream the user knows once it
// has played; a row's menu and the Delete key remove a favourite. The play
// bookkeeping is the `FeedPlayBookkeeping` fields; the list plays through a
// FeedListPlayer, as every feed list does.
class FavouritesViewController : public ViewController,
                                 public FeedPlayBookkeeping,
                                 public backButtonDelegate,
                                 public pausebuttonDelegate,
                                 public playButtonForFavouriteDelegate
{
    Q_OBJECT
public:
    explicit FavouritesViewController(const AppServices &services, QWidget *parent = nullptr);
    ~FavouritesViewController() override;

    // The favourites shown, in stored order.
    QList<Favourite> retreiveArray;

    // --- Columns: row i of the list reads index i of each -------------------
    QStringList Utitle;
    QStringList Uloc;
    QStringList Udept;
    QStringList ULis;
    QStringList favUrl;
    QStringList favLat;
    QStringList favLong;
    QStringList favCountry;

    // --- Outlets (objectName = the outlet name) ------------------------------
    QListView *favouriteTableView = nullptr;
    QWidget *noDataView = nullptr;
    QWidget *footer = nullptr;
    QPushButton *addStreamButton = nullptr;

    FeedListModel *model() const { return m_model; }
    // The row view of row `row` ("favCell"); nullptr when there is no such
    // row.
    FeedRowView *rowView(int row) const;
    StreamSession *streamSession() const { return m_session.get(); }

    // Shows the columns' feeds (the columns rebuilt from `retreiveArray`
    // when they are out of step), derives each row's button image, and
    // shows the list or the empty-state picture.
    void reloadList();

    // --- Actions -------------------------------------------------------------
    void playFavAction(ImageButton *sender);
    // Opens the player screen for row `row`.
    void didSelectRow(int row);
    // Opens the "Add stream…" dialog (window-modal; it deletes itself when
    // closed) and returns it.
    AddStreamDialog *addStreamAction();
    // Asks whether to remove row `row`'s favourite, and removes it when the
    // user agrees; what plays keeps playing.
    void removeFavouriteAction(int row);
    // The row's menu ("favouriteRowMenu"), for the row at `pos` in the
    // list's viewport; nullptr off the rows. Shown by a right click; the
    // caller owns it.
    QMenu *rowMenu(const QPoint &pos);

    // --- Notification handlers -----------------------------------------------
    void pauseAtFvrt();
    void playAtHome();
    void playAtBrowser();
    void playAtLocal();
    void playAtTop100();

    void willEnterForeground();
    void checkInternetConnection();

    // --- Player screen roles -------------------------------------------------
    void backButtonPressed() override;
    void backButtonPressedForHome() override;
    void backButtonPressedForBrowser() override;
    void backButtonPressedForLocal() override;
    void pauseButtonPressed() override;
    void playButtonPressedForFavourite(int row) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;

private:
    void buildView();
    void setFavourites(const QList<Favourite> &favourites);
    void readFavourites();
    void removeFavourite(const QString &name);
    void clearColumns();
    void rebuildColumnsIfNeeded();
    QList<Feed> columnFeeds() const;

    const AppServices &m_services;
    std::unique_ptr<StreamSession> m_session;
    FeedListModel *m_model = nullptr;
    std::unique_ptr<FeedListPlayer> m_rows;
    bool m_observing = false;
};
