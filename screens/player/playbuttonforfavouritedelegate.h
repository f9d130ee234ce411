#pragma once

// Told by a player screen opened from the favourites list that it started
// row row's feed.
// The player screen holds it as a non-owning pointer: the implementing list
// screen outlives the player screen it opened.
class playButtonForFavouriteDelegate
{
public:
    virtual ~playButtonForFavouriteDelegate() = default;
    virtual void playButtonPressedForFavourite(int row) = 0;
};
