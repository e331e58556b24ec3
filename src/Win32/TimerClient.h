#pragma once

// The receiver of a periodic timer's ticks (Win32PeriodicTimer).
class TimerClient
{
public:
    virtual ~TimerClient();

    // Called on the timer's own thread at every expiry, about once a
    // millisecond. Must return quickly and must not block: a tick that takes
    // long delays the next ones and, beyond a second, outlives a stop.
    virtual void timerTick() = 0;
};
