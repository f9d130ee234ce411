#pragma once

#include "directory/feed.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class FeedRowCell;
class FeedRowListModel;
class ImageButton;
class LiveFeedViewController;
class QListView;
class QWidget;
class StreamSession;
class ViewController;
class backButtonDelegate;
class pausebuttonDelegate;
struct AppServices;
struct FeedRowPlayState;

// The list machinery the home recents and the favourites screens share: the
// row views, the row play/pause button, opening the player screen from a row
// and the play bookkeeping the other screens' play events reset. Each screen
// owns one, keeps its columns and says through `Setup` what differs.
class FeedRowPlayer
{
public:
    struct Setup
    {
        // Row `row` of the screen's columns (brought in step first), nullopt
        // past the last row.
        std::function<std::optional<Feed>(int row)> feedAt;
        // The screen's full reload (rows plus its empty state).
        std::function<void()> reloadList;
        // A new row view of the screen's own kind.
        std::function<FeedRowCell *()> makeCell;
        // Gives a player screen opened for a row that is not playing the
        // role through which it reports starting that row.
        std::function<void(LiveFeedViewController &)> offerPlayRole;
        // Appended to the department text of each row.
        QString departmentSuffix;
        // Posted when a row's own button is pressed.
        QString playSignal;
        // Posted when a player screen opened from this list started its feed.
        QString playedFromPlayerSignal;
        // Prints the pressed row's number on the console.
        bool printPressedRow = false;
    };

    FeedRowPlayer(const AppServices &services, ViewController &screen, FeedRowPlayState &state,
                  StreamSession &session, backButtonDelegate &back, pausebuttonDelegate &pause,
                  Setup setup);

    // The screen's list view (objectName `objectName`) over this list's model.
    QListView *createListView(QWidget *parent, const QString &objectName);
    FeedRowListModel *model() const { return m_model; }
    FeedRowCell *cellForRow(int row) const;

    // Rebuilds the rows and their views from the columns with each row's
    // button image; true when there are no rows.
    bool showRows();

    // A row's play button: posts the list's signal, then pauses, switches or
    // starts the stream.
    void playPressed(ImageButton *sender);
    // Presents the player screen for row `row`.
    void openPlayer(int row);
    // Playback moved elsewhere; the images change at the next reload.
    void resetPlay();
    // A player screen opened from this list started row `row`.
    void playedFromPlayer(int row);
    // Sets every row's button from the shared player: "pause_icon" on the
    // row whose feed plays, "play_icon" elsewhere.
    void refreshPlayImages();

private:
    QString playImage(const QString &streamUrl) const;

    const AppServices &m_services;
    ViewController &m_screen;
    FeedRowPlayState &m_state;
    StreamSession &m_session;
    backButtonDelegate &m_back;
    pausebuttonDelegate &m_pause;
    Setup m_setup;
    FeedRowListModel *m_model = nullptr;
    QListView *m_view = nullptr;
    QList<QPointer<FeedRowCell>> m_cells;
};
