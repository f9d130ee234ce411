#pragma once

// Told by a player screen opened from the Local list that it started row
// row's feed.
// The player screen holds it as a non-owning pointer: the implementing list
// screen outlives the player screen it opened.
class playButtonForLocalDelegate
{
public:
    virtual ~playButtonForLocalDelegate() = default;
    virtual void playButtonPressedForLocal(int row) = 0;
};
