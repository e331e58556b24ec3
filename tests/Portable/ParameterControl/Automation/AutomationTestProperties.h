#pragma once

#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"

#include <functional>

namespace automationtest {

inline const ScalarPropertyTraits& levelTraits()
{
    static const ScalarPropertyTraits traits("Level", 0, 0.0, 1.0, &noUnit, &linearScale);
    return traits;
}
inline const ScalarPropertyTraits& stepsTraits()
{
    static const ScalarPropertyTraits traits("Steps", 0, 0.0, 16.0, &intNoUnit, &linearScale);
    return traits;
}
inline const PropertyTraits& switchTraits()
{
    static const PropertyTraits traits("Switch");
    return traits;
}
inline const PropertyTraits& fireTraits()
{
    static const PropertyTraits traits("Fire", PropertyTraits::notPresettable);
    return traits;
}

// A property of the given class with its descriptor.
template <class P>
struct TestProperty : P
{
    explicit TestProperty(const PropertyTraits& traits) { this->setTraits(&traits); }
};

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
