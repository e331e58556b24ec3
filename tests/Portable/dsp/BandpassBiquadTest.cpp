// The constant-peak band-pass biquad: unit gain at its centre, a centre held
// below half the rate, and a state cleared without touching the
// coefficients.

#include "Portable/dsp/BandpassBiquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

std::complex<double> responseAt(const std::vector<float>& h, double frequency, double rate)
{
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n)
        sum += static_cast<double>(h[n]) * std::polar(1.0, -2.0 * M_PI * frequency * static_cast<double>(n) / rate);
    return sum;
}

TEST(BandpassBiquad, PeaksAtUnityOnItsCentre)
{
    const struct
    {
        double centre;
        double q;
        double rate;
        double heldCentre;
    } cases[] = {
        {1000.0, 1.0, 44100.0, 1000.0},
        {440.0, 50.0, 48000.0, 440.0},
        {12000.0, 101.0, 44100.0, 12000.0},
        // Above half the rate: held just below it, and stable.
        {18000.0, 21.0, 22050.0, 0.49 * 22050.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.centre);
        BandpassBiquad filter;
        filter.setCoefficients(c.centre, c.q, c.rate);
        std::vector<float> h(1 << 17, 0.0f);
        h[0] = 1.0f;
        filter.process(static_cast<int32_t>(h.size()), h.data(), h.data());
        EXPECT_LT(std::fabs(h.back()), 1e-6f) << "it dies away";
        EXPECT_NEAR(std::abs(responseAt(h, c.heldCentre, c.rate)), 1.0, 1e-3);
        EXPECT_LT(std::abs(responseAt(h, c.heldCentre / 4.0, c.rate)), 0.9);
    }
    // State cleared, coefficients kept.
    BandpassBiquad filter;
    filter.setCoefficients(1000.0, 2.0, 44100.0);
    std::vector<float> x(64, 1.0f);
    filter.process(64, x.data(), x.data());
    const double b0 = filter.b0_;
    filter.clearState();
    EXPECT_EQ(filter.y1_, 0.0f);
    EXPECT_EQ(filter.x2_, 0.0f);
    EXPECT_EQ(filter.b0_, b0);
}

} // namespace
