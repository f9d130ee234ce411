#pragma once

// Told by a player screen opened from the home recents list that it started
// row row's feed.
// The player screen holds it as a non-owning pointer: the implementing list
// screen outlives the player screen it opened.
class playButtonForHomeDelegate
{
public:
    virtual ~playButtonForHomeDelegate() = default;
    virtual void playButtonPressedForHome(int row) = 0;
};
