#pragma once

#include "screens/lists/feedrowview.h"

#include <QPointer>

#include <optional>

// What one feed list remembers about playback (its row images are derived
// from the shared player: nothing here decides them). Field roles, with the
// names each screen exposes for its lists:
//   previous row            Top 100 `previous`, Local `previousforLocal`, Browse `previousforBrowse`;
//                           Home and Favourites `previous`
//   current row view        `currentCell`, `currentCellforLocal`, `currentCellforBrowse`; `currentCell`
//   previous row view       `previousCell`, `previousCellforLocal`, `previousCellforBrowse`; `previousCell`
//   tapped row              `playingButtonCellTapped`, `...forLocal`, `...forBrowse`; `playingButtonCellTapped`
//   player index            `top100ChannelIndexfromLiveFeed`, `localChannelIndexfromLiveFeed`,
//                           `browserChannelIndexfromLiveFeed`; `channelIndexfromLiveFeed`
// Home and Favourites are this struct themselves, so its fields are theirs.
struct FeedPlayBookkeeping
{
    // Row of the list's play button used last, or of the row a player screen
    // started; -1 after a reset (matches no row).
    std::optional<int> previous;
    // Row view holding the play button being handled.
    QPointer<FeedRowView> currentCell;
    // Row view of the play button used last.
    QPointer<FeedRowView> previousCell;
    // Row whose own button started the current stream.
    std::optional<int> playingButtonCellTapped;
    // Row whose feed a player screen opened from this list started.
    std::optional<int> channelIndexfromLiveFeed;

    // Playback moved to another list or screen; the row views stay.
    void reset()
    {
        previous = -1;
        playingButtonCellTapped.reset();
        channelIndexfromLiveFeed.reset();
    }
};
