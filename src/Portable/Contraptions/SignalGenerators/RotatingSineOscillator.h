#pragma once

#include <cmath>
#include <cstdint>
#include <emmintrin.h>

// A sine from a rotating phasor: each sample turns (cosine, sine) by the
// angle w = 2 pi frequency / sample rate, with k1 = 2 sin^2(w / 2) and
// k2 = sin w. Since 1 - k1 = cos w the turn is an exact rotation, so the
// amplitude stays 1 without renormalising. From cosine 1 and sine 0 the
// output is sin(n w) for n = 1, 2, ...
//
// A plain value embedded in its owner (the test generator, the Risset
// tones); runs on the thread that processes the patch and never allocates.
struct RotatingSineOscillator;

// The first eight turns of an oscillator's step, for rendering eight samples
// at once: cosines_[k] and sines_[k] are the phasor (1, 0) turned k + 1
// times by the oscillator's own step, as render turns it. Prepared again
// after each setFrequency; a plain value beside the oscillator.
struct RotatingSineSteps
{
    double cosines_[8] = {};
    double sines_[8] = {};

    void prepare(const RotatingSineOscillator& oscillator);
};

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

    // The samples of render within float rounding, eight at a time: each
    // eight are the phasor at their start turned by steps (prepared for the
    // current frequency), so that no sample waits on the one before; the
    // phasor then moves on by the eighth turn. A remainder of fewer than
    // eight turns one step at a time, as render does.
    void renderBlock(const RotatingSineSteps& steps, int32_t count, float* output)
    {
        // Four pairs of turns in SSE2 registers, which every x86-64
        // processor has.
        __m128d cosines[4];
        __m128d sines[4];
        for (int32_t p = 0; p < 4; ++p) {
            cosines[p] = _mm_loadu_pd(steps.cosines_ + 2 * p);
            sines[p] = _mm_loadu_pd(steps.sines_ + 2 * p);
        }
        __m128d sine = _mm_set1_pd(sine_);
        __m128d cosine = _mm_set1_pd(cosine_);
        int32_t i = 0;
        for (; i + 8 <= count; i += 8) {
            __m128d turnedSines[4];
            for (int32_t p = 0; p < 4; ++p)
                turnedSines[p] = _mm_add_pd(_mm_mul_pd(sine, cosines[p]), _mm_mul_pd(cosine, sines[p]));
            // Only the eighth turn's cosine is carried on.
            const __m128d turnedCosine =
                _mm_sub_pd(_mm_mul_pd(cosine, cosines[3]), _mm_mul_pd(sine, sines[3]));
            _mm_storeu_ps(output + i,
                          _mm_movelh_ps(_mm_cvtpd_ps(turnedSines[0]), _mm_cvtpd_ps(turnedSines[1])));
            _mm_storeu_ps(output + i + 4,
                          _mm_movelh_ps(_mm_cvtpd_ps(turnedSines[2]), _mm_cvtpd_ps(turnedSines[3])));
            sine = _mm_unpackhi_pd(turnedSines[3], turnedSines[3]);
            cosine = _mm_unpackhi_pd(turnedCosine, turnedCosine);
        }
        sine_ = _mm_cvtsd_f64(sine);
        cosine_ = _mm_cvtsd_f64(cosine);
        render(count - i, output + i);
    }
};

inline void RotatingSineSteps::prepare(const RotatingSineOscillator& oscillator)
{
    RotatingSineOscillator unit{oscillator.k1_, oscillator.k2_, 1.0, 0.0};
    for (int32_t k = 0; k < 8; ++k) {
        float ignored;
        unit.render(1, &ignored);
        cosines_[k] = unit.cosine_;
        sines_[k] = unit.sine_;
    }
}
