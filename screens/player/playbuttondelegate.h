#pragma once

// Told by a player screen opened from the Top 100 list that it started row
// row's feed.
// The player screen holds it as a non-owning pointer: the implementing list
// screen outlives the player screen it opened.
class playButtonDelegate
{
public:
    virtual ~playButtonDelegate() = default;
    virtual void playButtonPressed(int row) = 0;
};
