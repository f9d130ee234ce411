#pragma once

// What the sleep-timer sheet tells the screen that opened it (the player
// screen): a chosen duration, or that the sheet was closed without one.
class sleeptimer
{
public:
    virtual ~sleeptimer() = default;
    virtual void sleepTimerSet(int minutes) = 0;
    virtual void sleepTimerCancelled() = 0;
};
