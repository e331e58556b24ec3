#pragma once

#include "Portable/dsp/SineTurnKernels.h"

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
struct RotatingSineOscillator;

// The first 64 turns of an oscillator's step, for rendering a block at
// once: the phasor (1, 0) turned k + 1 times by the oscillator's own step,
// as render turns it. Prepared again after each setFrequency; a plain value
// beside the oscillator.
struct RotatingSineSteps
{
    sineturnkernels::Turns turns_;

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

    // The samples of render within float rounding, a block at a time: each
    // sample is the phasor at the block's start turned by steps (prepared
    // for the current frequency), so that no sample waits on the one
    // before; the phasor then moves on by the block's last turn
    // (sineturnkernels). The first block from phase 0 is render's to the
    // bit.
    void renderBlock(const RotatingSineSteps& steps, int32_t count, float* output)
    {
        renderBlock(steps, 1.0, count, output);
    }

    // The same sine, each sample rounded to float and then scaled by level
    // (in double, rounded to float again): the float product of level and
    // renderBlock's sample. Returns the peak of what it wrote, as
    // signalVectorPeak(output, count) would find it.
    float renderBlock(const RotatingSineSteps& steps, double level, int32_t count, float* output)
    {
        sineturnkernels::Phasor phasor{cosine_, sine_};
        float peak = 0.0f;
        for (int32_t i = 0; i < count || i == 0; i += sineturnkernels::turnCount) {
            const float part = sineturnkernels::render(
                steps.turns_, level, &phasor,
                count - i < sineturnkernels::turnCount ? count - i : sineturnkernels::turnCount, output + i);
            // As a scan meets them: a NaN never displaces the peak.
            peak = i == 0 || peak < part ? part : peak;
        }
        cosine_ = phasor.cosine;
        sine_ = phasor.sine;
        return peak;
    }
};

inline void RotatingSineSteps::prepare(const RotatingSineOscillator& oscillator)
{
    RotatingSineOscillator unit{oscillator.k1_, oscillator.k2_, 1.0, 0.0};
    for (int32_t k = 0; k < sineturnkernels::turnCount; ++k) {
        float ignored;
        unit.render(1, &ignored);
        turns_.cosines_[k] = unit.cosine_;
        turns_.sines_[k] = unit.sine_;
    }
}
