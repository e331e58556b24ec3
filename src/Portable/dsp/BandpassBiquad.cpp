#include "Portable/dsp/BandpassBiquad.h"

#include "Portable/dsp/BiquadRun.h"

#include <cmath>

namespace {

// Its owners use q of 1 and more; a wider band than this is no band-pass.
constexpr double minimumQ = 0.5;

} // namespace

void BandpassBiquad::setCoefficients(double frequency, double q, double sampleRate)
{
    const double nyquistGuard = 0.49 * sampleRate;
    // Written so that a NaN frequency counts as 0.
    if (!(frequency > 0.0))
        frequency = 0.0;
    else if (frequency > nyquistGuard)
        frequency = nyquistGuard;
    if (!(q >= minimumQ))
        q = minimumQ;
    const double w0 = 2.0 * M_PI * frequency / sampleRate;
    const double alpha = std::sin(w0) * std::sinh(1.0 / (2.0 * q));
    const double a0 = 1.0 + alpha;
    b0_ = alpha / a0;
    b2_ = -alpha / a0;
    a1_ = -2.0 * std::cos(w0) / a0;
    a2_ = (1.0 - alpha) / a0;
}

void BandpassBiquad::process(int32_t count, const float* input, float* output)
{
    const double b0 = b0_;
    const double b2 = b2_;
    const double a1 = a1_;
    const double a2 = a2_;
    runBiquad(count, input, output, x1_, x2_, y1_, y2_, [=](float x, float, float x2, float y1, float y2) {
        return static_cast<float>(b0 * x + b2 * x2 - a1 * y1 - a2 * y2);
    });
}
