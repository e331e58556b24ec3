/*
 * Returns the current prediction, then advances it by a clamped step built from the error and the
 * integrator.
 */
#include "Portable/ClockRecovery/PhaseTrackingLoop.h"

#include <cmath>

PhaseTrackingLoop::Step PhaseTrackingLoop::step(double input)
{
    const double output = whole_ + fraction_;
    const double error = input - whole_ - fraction_;
    double b = k1_ * error + integrator_;
    // The step above uses the integrator from before this change, and the limits apply to the step
    // alone, not to the integrator.
    integrator_ += k2_ * error;
    if (b < lower_)
        b = lower_;
    else if (b > upper_)
        b = upper_;
    fraction_ += b;
    if (fraction_ > 1.0) {
        const double whole = std::floor(fraction_);
        whole_ += whole;
        fraction_ -= whole;
    }
    return Step{output, b};
}
