#pragma once

// The compressor's transfer curve: two straight lines through the origin's
// line of slope slopeBelow and a line of slope slopeAbove, joined over the
// knee [kneeLow, kneeHigh] by a cubic whose value and slope meet both lines.
// The record is unit-free: the compressor fills it in base-10 logarithms of
// amplitude, its editor in decibels, through the same setup. A plain value;
// any thread, no allocation.
struct CompressorCurve
{
    double slopeBelow_ = 1.0;
    double slopeAbove_ = 1.0;
    double kneeLow_ = 0.0;
    double kneeHigh_ = 0.0;
    // Above the knee the output is slopeAbove * x - offsetAbove.
    double offsetAbove_ = 0.0;
    // The knee polynomial in t = x - kneeLow.
    double cubic_ = 0.0;
    double quadratic_ = 0.0;
    double linear_ = 1.0;
    double constant_ = 0.0;

    // kneeHigh must exceed kneeLow. The lines meet at the knee's middle; the
    // knee runs from (kneeLow, slopeBelow * kneeLow) with slope slopeBelow to
    // the upper line at kneeHigh with slope slopeAbove.
    void setup(double slopeBelow, double slopeAbove, double kneeLow, double kneeHigh);

    double evaluate(double x) const
    {
        if (x <= kneeLow_)
            return slopeBelow_ * x;
        if (x >= kneeHigh_)
            return slopeAbove_ * x - offsetAbove_;
        const double t = x - kneeLow_;
        return ((cubic_ * t + quadratic_) * t + linear_) * t + constant_;
    }
};
