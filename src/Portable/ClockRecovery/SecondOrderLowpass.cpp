/*
 * Derives the coefficients from the time parameter and update rate, and runs a two-state recursion
 * on them.
 */
#include "Portable/ClockRecovery/SecondOrderLowpass.h"

#include <cmath>

void SecondOrderLowpass::setTimeParameter(double timeParameter, double updatesPerSecond)
{
    const double c = std::tan(4.616683995644095 / (timeParameter * updatesPerSecond));
    const double d = c / (c * (c + 2.0) + 1.0);
    g1_ = d;
    g2_ = 2.0 * d * (c + 2.0);
    g3_ = c * d;
    g4_ = 2.0 * d;
}

double SecondOrderLowpass::step(double x)
{
    const double f = x1_ + x - 2.0 * y2_;
    // Both new states are computed from the old y1_ and y2_, so neither may be stored before both
    // are ready.
    const double y1 = y1_ + g1_ * f - g2_ * y1_;
    const double y2 = y2_ + g3_ * f + g4_ * y1_;
    x1_ = x;
    y1_ = y1;
    y2_ = y2;
    return y2;
}
