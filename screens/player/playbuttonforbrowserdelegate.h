#pragma once

// Told by a player screen opened from the Browse feed list that it started
// row row's feed.
// The player screen holds it as a non-owning pointer: the implementing list
// screen outlives the player screen it opened.
class playButtonForBrowserDelegate
{
public:
    virtual ~playButtonForBrowserDelegate() = default;
    virtual void playButtonPressedForBrowser(int row) = 0;
};
