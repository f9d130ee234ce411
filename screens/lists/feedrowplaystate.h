#pragma once

#include "screens/lists/feedrowcell.h"

#include <QPointer>

#include <optional>

// What a played-feeds list (home recents, favourites) remembers about
// playback; the row images are derived from it. The screens expose these
// fields under these names.
struct FeedRowPlayState
{
    // Row of the play button used last, or of the row a player screen
    // started; -1 after a reset (matches no row).
    std::optional<int> previous;
    // Row whose feed a player screen opened from this list started.
    std::optional<int> channelIndexfromLiveFeed;
    // Row whose own button started the current stream.
    std::optional<int> playingButtonCellTapped;
    // Row view of the play button used last; its button goes back to
    // "play_icon" when another row starts.
    QPointer<FeedRowCell> previousCell;
    // Row view holding the play button being handled.
    QPointer<FeedRowCell> currentCell;
};
