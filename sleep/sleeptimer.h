#pragma once

// What the sleep-timer sheet tells the screen that opened it (the player
// screen): a chosen duration, that the sheet was closed without one, or
// that the user turned the running countdown off.
class sleeptimer
{
public:
    virtual ~sleeptimer() = default;
    virtual void sleepTimerSet(int minutes) = 0;
    virtual void sleepTimerCancelled() = 0;
    virtual void sleepTimerTurnedOff() = 0;
};
