#pragma once

#include "screens/lists/feedrowview.h"

#include <QPointer>

#include <optional>

// What one feed list remembers about playback, from which its row images are
// derived (nothing else records what plays). Field roles, with the names the
// feeds screen exposes for each list:
//   previous row            Top 100 `previous`, Local `previousforLocal`, Browse `previousforBrowse`
//   current row view        `currentCell`, `currentCellforLocal`, `currentCellforBrowse`
//   previous row view       `previousCell`, `previousCellforLocal`, `previousCellforBrowse`
//   tapped row              `playingButtonCellTapped`, `...forLocal`, `...forBrowse`
//   player index            `top100ChannelIndexfromLiveFeed`, `localChannelIndexfromLiveFeed`,
//                           `browserChannelIndexfromLiveFeed`
struct FeedPlayBookkeeping
{
    // Row of the list's play button used last, or of the row a player screen
    // started; -1 after a reset (matches no row).
    std::optional<int> previous;
    // Row view holding the play button being handled.
    QPointer<FeedRowView> currentCell;
    // Row view of the play button used last; its button goes back to
    // "play_icon" when another row of the list starts.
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
