#pragma once

#include <cmath>
#include <cstdint>

// A sine from a rotating phasor: each sample turns (cosine, sine) by the
// angle w = 2 pi frequency / sample rate, with k1 = 2 sin^2(w / 2) and
// k2 = sin w. Since 1 - k1 = cos w the turn is an exact rotation, so the
// amplitude stays 1 without renormalising. From cosine 1 and sine 0 the
// output is sin(n w) for n = 1, 2, ...
//
// A plain value embedded in its owner (the test generator, the Risset
// tones); runs on the thread that processes the patch and never allocates.
struct RotatingSineOscillator
{
    double k1_ = 0.0;
    double k2_ = 0.0;
    double cosine_ = 1.0;
    double sine_ = 0.0;

    // The step for frequency at sampleRate (both in Hz, sampleRate > 0);
    // the phase is kept, so a frequency change does not click.
    void setFrequency(double frequency, double sampleRate)
    {
        const double w = frequency / sampleRate * 6.283185307179586;
        const double s = std::sin(w / 2.0);
        k1_ = s * 2.0 * s;
        k2_ = std::sin(w);
    }

    // Writes count (>= 0) samples of the sine into output.
    void render(int32_t count, float* output)
    {
        double sine = sine_;
        double cosine = cosine_;
        const double k1 = k1_;
        const double k2 = k2_;
        for (int32_t i = 0; i < count; ++i) {
            const double nextSine = sine - (sine * k1 - k2 * cosine);
            cosine = cosine - (k1 * cosine + sine * k2);
            sine = nextSine;
            output[i] = static_cast<float>(sine);
        }
        sine_ = sine;
        cosine_ = cosine;
    }
};
