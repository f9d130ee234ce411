#pragma once

// Told by the player screen when its pause button stops the feed it was
// opened on.
// The player screen holds it as a non-owning pointer: the implementing list
// screen outlives the player screen it opened.
class pausebuttonDelegate
{
public:
    virtual ~pausebuttonDelegate() = default;
    virtual void pauseButtonPressed() = 0;
};
