#include "Portable/dsp/CompressorCurve.h"

void CompressorCurve::setup(double slopeBelow, double slopeAbove, double kneeLow, double kneeHigh)
{
    slopeBelow_ = slopeBelow;
    slopeAbove_ = slopeAbove;
    kneeLow_ = kneeLow;
    kneeHigh_ = kneeHigh;
    const double w = kneeHigh - kneeLow;
    const double m = kneeLow + 0.5 * w;
    // The output at kneeHigh of the two lines that meet at m, and the mean
    // slope over the knee.
    const double y = slopeBelow * m + slopeAbove * (kneeHigh - m);
    const double s = (y - slopeBelow * kneeLow) / w;
    offsetAbove_ = slopeAbove * kneeHigh - y;
    cubic_ = (slopeBelow + slopeAbove - 2.0 * s) / (w * w);
    quadratic_ = (3.0 * s - 2.0 * slopeBelow - slopeAbove) / w;
    linear_ = slopeBelow;
    constant_ = slopeBelow * kneeLow;
}
