#pragma once

// Told by the player screen when it is left (back button: the first three;
// disappearance: all four, in this order).
// The player screen holds it as a non-owning pointer: the implementing list
// screen outlives the player screen it opened.
class backButtonDelegate
{
public:
    virtual ~backButtonDelegate() = default;
    virtual void backButtonPressed() = 0;
    virtual void backButtonPressedForHome() = 0;
    virtual void backButtonPressedForBrowser() = 0;
    virtual void backButtonPressedForLocal() = 0;
};
