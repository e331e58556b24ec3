#pragma once

#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Support/TestProperties.h"

#include <functional>

namespace automationtest {

using testsupport::fireTraits;
using testsupport::levelTraits;
using testsupport::switchTraits;
using testsupport::TestProperty;

inline const ScalarPropertyTraits& stepsTraits()
{
    static const ScalarPropertyTraits traits("Steps", 0, 0.0, 16.0, &intNoUnit, &linearScale);
    return traits;
}

// The patch clock as automation sees it: the position at each control
// period's start, a fixed number of ticks per period, and the force flag of
// the first period after a locate.
struct FakeClock
{
    double position = 0.0;
    double ticksPerPeriod = 1.0;
    bool located = true;

    // Runs periods; before each one, `before` (if any) plays the user at t0.
    void run(AutomationControllerDispatcher& dispatcher, int periods,
             const std::function<void(double)>& before = {})
    {
        for (int i = 0; i < periods; ++i) {
            if (before)
                before(position);
            dispatcher.process(located, position, position + ticksPerPeriod);
            located = false;
            position += ticksPerPeriod;
        }
    }
    void locate(double t)
    {
        position = t;
        located = true;
    }
};

} // namespace automationtest
