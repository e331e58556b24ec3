// The sine of a rotating phasor a block at a time: every instruction-set
// form against the plain loop, bit for bit, over random phasors, steps and
// levels, every length a call takes and unaligned outputs, with the peak
// each reports against a scan of what it wrote; and a long render against
// the phasor turned sample by sample.

#include "Portable/dsp/SineTurnKernels.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/SignalVectorKernels.h"
#include "Support/KernelForms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using sineturnkernels::Forms;
using sineturnkernels::Phasor;
using sineturnkernels::turnCount;
using sineturnkernels::Turns;

std::vector<Forms> formsToTest()
{
    return testsupport::formsThisProcessorRuns(sineturnkernels::sse2Forms(), sineturnkernels::avx2Forms(),
                                               sineturnkernels::avx512Forms());
}

// The turns of the step w, each from the one before as an oscillator turns
// its phasor.
Turns turnsOf(double w)
{
    const double s = std::sin(w / 2.0);
    const double k1 = s * 2.0 * s;
    const double k2 = std::sin(w);
    Turns turns;
    double cosine = 1.0;
    double sine = 0.0;
    for (int32_t k = 0; k < turnCount; ++k) {
        const double nextSine = sine - (sine * k1 - k2 * cosine);
        cosine = cosine - (k1 * cosine + sine * k2);
        sine = nextSine;
        turns.cosines_[k] = cosine;
        turns.sines_[k] = sine;
    }
    return turns;
}

// The bits of a float, so that a NaN peak compares equal to itself.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(SineTurnKernels, EveryFormGivesThePlainLoopsBits)
{
    std::mt19937 random(46);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::uniform_real_distribution<double> step(1e-4, 3.1);
    std::uniform_real_distribution<double> level(0.0, 1.0);
    // Besides random levels: 1, a level whose samples pass the largest
    // float (infinite peaks), and one that is not a number (every sample
    // NaN, and so the peak, as a scan finds it).
    const double specialLevels[] = {1.0, 1e300, std::numeric_limits<double>::quiet_NaN()};
    for (const Forms& form : formsToTest())
        for (int32_t trial = 0; trial < 40; ++trial)
            for (int32_t n = 0; n <= turnCount; ++n) {
                SCOPED_TRACE(testing::Message() << form.name << ", trial " << trial << ", n = " << n);
                const Turns turns = turnsOf(step(random));
                const double phase = angle(random);
                const double gain = trial < 3 ? specialLevels[trial] : level(random);
                Phasor expectedPhasor{std::cos(phase), std::sin(phase)};
                Phasor gotPhasor = expectedPhasor;
                std::vector<float> expected(turnCount + 3, 7.0f);
                std::vector<float> got(turnCount + 3, 7.0f);
                // Unaligned starts: the output one to three floats in.
                const int32_t offset = 1 + trial % 3;
                const float expectedPeak =
                    sineturnkernels::plainRender(turns, gain, &expectedPhasor, n, expected.data() + offset);
                const float gotPeak = form.render(turns, gain, &gotPhasor, n, got.data() + offset);
                ASSERT_EQ(0, std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)));
                ASSERT_EQ(bitsOf(gotPeak), bitsOf(expectedPeak));
                ASSERT_EQ(bitsOf(gotPeak), bitsOf(signalVectorPeak(got.data() + offset, n)));
                ASSERT_EQ(gotPhasor.cosine, expectedPhasor.cosine);
                ASSERT_EQ(gotPhasor.sine, expectedPhasor.sine);
            }
}

// Ten seconds at 48 kHz in blocks of every length up to 64: the samples
// stay on the sine of the phase reached (float rounding of a level-scaled
// sample), and the phasor on the unit circle (its rounding a walk of one
// step per block, far below a float).
TEST(SineTurnKernels, ALongRenderStaysOnTheSine)
{
    const double w = 6.283185307179586 * 440.0 / 48000.0;
    const Turns turns = turnsOf(w);
    const double gain = 0.3;
    Phasor phasor;
    std::vector<float> block(turnCount);
    int64_t turned = 0;
    double worst = 0.0;
    for (int32_t b = 0; turned < 480000; ++b) {
        const int32_t n = 1 + (b * 37) % turnCount;
        sineturnkernels::render(turns, gain, &phasor, n, block.data());
        for (int32_t k = 0; k < n; ++k) {
            const double exact = gain * std::sin(w * static_cast<double>(turned + k + 1));
            worst = std::max(worst, std::fabs(block[static_cast<std::size_t>(k)] - exact));
        }
        turned += n;
    }
    EXPECT_LT(worst, 1e-6);
    EXPECT_NEAR(std::hypot(phasor.cosine, phasor.sine), 1.0, 1e-9);
    EXPECT_NEAR(std::atan2(phasor.sine, phasor.cosine),
                std::remainder(w * static_cast<double>(turned), 6.283185307179586), 1e-9);
}

} // namespace
