#pragma once

#include <array>
#include <cstdint>

// Additive synthesis of harmonics 1 to 10 of one fundamental, each with its
// own smoothed amplitude, under a smoothed overall gain. A rotating phasor
// gives the fundamental's sine and cosine; the sines of the multiples come
// from angle sums, so a sample costs no trigonometric call.
//
// Amplitudes are stored plus 1 (amplitude 0 is 1.0), so that a smoother that
// decays towards silence settles near 1 instead of running into denormal
// numbers. The smoothers' cut-off follows the fundamental.
//
// A plain value embedded in its owner (the contraption, or the editor's
// preview); runs on the owner's thread and never allocates.
class TenHarmonicsOscillator
{
public:
    // Harmonics 1 to 10 are smoothers 0 to 9; the overall gain is 10.
    static constexpr int32_t gainSmoother_ = 10;
    static constexpr int32_t smootherCount_ = 11;

    struct Smoother
    {
        float target = 1.0f;
        float current = 1.0f;
    };

    // Phase 0, no smoothing (every smoother jumps to its target), every
    // amplitude and the gain 0.
    TenHarmonicsOscillator() = default;

    // frequency and sampleRate in Hz (sampleRate > 0): the phasor's step and
    // the smoothers' one-pole coefficients for a cut-off at the frequency.
    void setFrequency(double frequency, double sampleRate);

    // The target of smoother `index` (0 to 10, asserted), stored plus 1: the
    // caller passes amplitude + 1.
    void setTarget(int32_t index, float targetPlusOne);
    // Smoother `index` (0 to 10, asserted) at value (not plus 1) now, target
    // and current alike, so nothing glides towards it.
    void setAmplitudeImmediately(int32_t index, float value);

    // Writes count samples (>= 0) into output.
    void render(int32_t count, float* output);

    double sine_ = 0.0;
    double cosine_ = 1.0;
    double k1_ = 0.0;
    double k2_ = 0.0;
    float smoothIn_ = 1.0f;
    float smoothPole_ = 0.0f;
    std::array<Smoother, smootherCount_> smoothers_{};
};
