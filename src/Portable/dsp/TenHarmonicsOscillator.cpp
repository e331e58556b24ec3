/*
 * Turns frequency and amplitude settings into samples of a ten-partial tone. Setting the frequency
 * only recomputes coefficients, so the phase and the smoothed values carry on unbroken. Rendering
 * advances the phasor and the smoothers together, one step per sample, then builds and weights the
 * partials from the result.
 */
#include "Portable/dsp/TenHarmonicsOscillator.h"

#include "Portable/Foundation/Assert.h"

#include <cmath>

void TenHarmonicsOscillator::setFrequency(double frequency, double sampleRate)
{
    const double w = 2.0 * (6.283185307179586 / 2.0) * frequency / sampleRate;
    const double c = std::sin(w / 2.0);
    // 1 - k1 = cos w, so the phasor's rotation is exact.
    k1_ = c * 2.0 * c;
    k2_ = std::sin(w);
    const double x = std::cos(frequency * (6.2831852 / sampleRate));
    // This pole puts the one-pole filter's half-power point at the frequency. At a quarter of the
    // sample rate x is about 0, b is 2 and the pole about 0.268; at frequency 0 the pole is 1, so
    // the smoothers hold still.
    const double b = 2.0 - x;
    smoothPole_ = static_cast<float>(b - std::sqrt(b * b - 1.0));
    smoothIn_ = 1.0f - smoothPole_;
}

void TenHarmonicsOscillator::setTarget(int32_t index, float targetPlusOne)
{
    VL_ASSERT_MSG(index >= 0 && index <= 10, "harmonic >= 0 && harmonic <= 10");
    smoothers_[static_cast<std::size_t>(index)].target = targetPlusOne;
}

void TenHarmonicsOscillator::setAmplitudeImmediately(int32_t index, float value)
{
    VL_ASSERT_MSG(index >= 0 && index <= 10, "harmonic >= 0 && harmonic <= 10");
    Smoother& smoother = smoothers_[static_cast<std::size_t>(index)];
    smoother.target = value + 1.0f;
    smoother.current = smoother.target;
}

void TenHarmonicsOscillator::render(int32_t count, float* output)
{
    double sine = sine_;
    double cosine = cosine_;
    const double k1 = k1_;
    const double k2 = k2_;
    const float in = smoothIn_;
    const float pole = smoothPole_;
    std::array<Smoother, smootherCount_> smoothers = smoothers_;
    for (int32_t i = 0; i < count; ++i) {
        // Both lines need the old sine, hence the temporary. The step comes before the output, so
        // from phase 0 the first sample is sin w, not 0.
        const double nextSine = sine - (sine * k1 - k2 * cosine);
        cosine = cosine - (sine * k2 + k1 * cosine);
        sine = nextSine;
        for (Smoother& smoother : smoothers)
            smoother.current = pole * smoother.current + in * smoother.target;

        // The sines of the multiples by angle sums, every intermediate a
        // float.
        const auto s = static_cast<float>(sine);
        const auto c = static_cast<float>(cosine);
        const float cos2 = c * c - s * s;
        const float sin2 = 2.0f * s * c;
        const float cos3 = cos2 * c - sin2 * s;
        const float sin3 = sin2 * c + cos2 * s;
        const float cos4 = cos2 * cos2 - sin2 * sin2;
        const float sin4 = 2.0f * sin2 * cos2;
        // Harmonic 5 is 3 + 2; below, 7 is 5 + 2, 9 is 5 + 4, and 6, 8 and 10 double 3, 4 and 5.
        const float cos5 = cos3 * cos2 - sin3 * sin2;
        const float sin5 = sin3 * cos2 + cos3 * sin2;
        const float sin6 = 2.0f * sin3 * cos3;
        const float sin7 = sin5 * cos2 + cos5 * sin2;
        const float sin8 = 2.0f * sin4 * cos4;
        const float sin9 = sin5 * cos4 + cos5 * sin4;
        const float sin10 = 2.0f * sin5 * cos5;

        // Subtracting 1 undoes the stored offset.
        const float sum = (smoothers[0].current - 1.0f) * s + (smoothers[1].current - 1.0f) * sin2 +
                          (smoothers[2].current - 1.0f) * sin3 + (smoothers[3].current - 1.0f) * sin4 +
                          (smoothers[4].current - 1.0f) * sin5 + (smoothers[5].current - 1.0f) * sin6 +
                          (smoothers[6].current - 1.0f) * sin7 + (smoothers[7].current - 1.0f) * sin8 +
                          (smoothers[8].current - 1.0f) * sin9 + (smoothers[9].current - 1.0f) * sin10;
        output[i] = (smoothers[gainSmoother_].current - 1.0f) * sum;
    }
    sine_ = sine;
    cosine_ = cosine;
    smoothers_ = smoothers;
}
