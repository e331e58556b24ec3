#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// The time behind the widgets' single-shot timers (auto-repeat, delayed
// hiding). Widgets take their timers from a clock so that tests can step time
// by hand instead of waiting; the program uses the system clock, whose timers
// are QTimers on the GUI thread.

class VLWidgetTimer
{
public:
    virtual ~VLWidgetTimer();
    // Runs out once after milliseconds (0: at the next chance); a running
    // timer starts over.
    virtual void start(int milliseconds) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class VLWidgetClock
{
public:
    virtual ~VLWidgetClock();
    // A stopped timer that calls onTimeout each time it runs out. The timer
    // must not outlive the clock.
    virtual std::unique_ptr<VLWidgetTimer> createTimer(std::function<void()> onTimeout) = 0;
    // Milliseconds from a fixed origin, never going backwards.
    virtual int64_t now() const = 0;

    // The program's clock; lives until the program ends.
    static VLWidgetClock& system();
};
