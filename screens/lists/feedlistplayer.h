#pragma once

#include "screens/lists/feedlistmodel.h"

#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ImageButton;
class ListRowView;
class LiveFeedViewController;
class QListView;
class RowViewBinder;
class StreamSession;
class ViewController;
class backButtonDelegate;
class pausebuttonDelegate;
struct AppServices;
struct FeedPlayBookkeeping;

// The play machinery of one feed list, one instance per list (Local, Top 100,
// Browse's feeds, Home's recents, Favourites): the row views over the list's
// model, each row's play image read from the shared player, the row play
// button and Return on a row, opening the player screen from a row, and the
// list's bookkeeping. What differs between the lists — the notifications
// they post, what a press also does, where the map opens without a position —
// is one table in the .cpp; who a player screen reports to is the owner's.
class FeedListPlayer final : public QObject
{
    Q_OBJECT
public:
    // The lists' identities (the feeds screen's three are its list numbers).
    enum class List { Local = 1, Top100 = 2, Browse = 3, Home = 4, Favourites = 5 };

    // The roles a player screen opened from a row is given.
    struct Roles
    {
        backButtonDelegate *back = nullptr;
        // For the row a player screen started.
        pausebuttonDelegate *pause = nullptr;
        // Sets the role through which a player screen opened on a row that
        // does not play reports starting it.
        std::function<void(LiveFeedViewController &)> offerPlay;
    };

    // `screen` presents the player screen; `play` is where the list keeps
    // its bookkeeping. The model gets its play image rule from here.
    FeedListPlayer(const AppServices &services, ViewController &screen, StreamSession &session,
                   List list, FeedListModel *model, FeedPlayBookkeeping &play, Roles roles);
    ~FeedListPlayer() override;

    List list() const { return m_list; }
    FeedListModel *model() const { return m_model.data(); }
    FeedPlayBookkeeping &bookkeeping() const { return m_play; }

    using RowFactory = std::function<ListRowView *(const QModelIndex &index)>;
    using Select = std::function<void(int row)>;
    // Shows the list in `view`: a row view from `makeRow` for each row (a
    // feed row's play button comes here), `select` for a tap on a row, and
    // Return on the current row pressing a feed row's play button or
    // selecting any other row.
    void show(QListView *view, RowFactory makeRow, Select select);
    // The row view of row `row`, or nullptr.
    ListRowView *rowView(int row) const;

    // 1 when "recent" held a value at the owner's last check; a recent
    // recorded from a row passes it on as keyExisted.
    int recentFlag = 0;

    // "pause_icon" on the row whose feed the shared player plays,
    // "play_icon" elsewhere.
    QString rowPlayImage(int row) const;

    // A row's play button: posts the list's notification, then pauses,
    // switches or starts the stream (and, for the directory's lists,
    // reports the listener and records a recent).
    void rowPlayButtonPressed(ImageButton *sender);
    // Presents the player screen for row `row`.
    void openPlayer(int row);
    // A player screen opened from this list started row `row`: the
    // bookkeeping, then the list's notification of it. The owner reloads.
    void playedFromPlayer(int row);
    // Playback moved to another list or screen: the loading overlay goes
    // and the bookkeeping is reset.
    void resetPlay();
    // Re-derives every row (play images and texts).
    void reload();

private:
    // Remembered row views follow their rows into the views made after a reset.
    void followRows();

    const AppServices &m_services;
    ViewController &m_screen;
    StreamSession &m_session;
    const List m_list;
    // The owner's; it may go first (a panel of the feeds screen) or last.
    QPointer<FeedListModel> m_model;
    FeedPlayBookkeeping &m_play;
    Roles m_roles;
    QPointer<QListView> m_view;
    RowViewBinder *m_rows = nullptr;
};
