#pragma once

#include <cstdint>

// A gain that moves linearly to a target over a number of samples, so that
// parameter changes do not click. The owner starts a ramp of L samples
// towards t by setting target_ = t, increment_ = (t - value_) / L and
// samplesLeft_ = L; while samplesLeft_ is 0 the gain is the constant value_.
// When a ramp runs out the gain lands exactly on the target, however the
// ramp was cut into blocks. A plain value embedded in its owner; the
// operations run on the thread that processes the patch and never allocate.
struct GainRamp
{
    double value_ = 0.0;
    double increment_ = 0.0;
    double target_ = 0.0;
    int32_t samplesLeft_ = 0;

    // destination[i] = source[i] * gain(i) for i < n (0 <= n). In place
    // (destination == source) is allowed.
    void applyTo(int32_t n, float* destination, const float* source);
    // destination[i] += source[i] * gain(i), rounded once per sample.
    void mixInto(int32_t n, float* destination, const float* source);
    // samples[i] *= gain(i).
    void applyInPlace(int32_t n, float* samples);

    // The gains of the next n samples, for owners that run several ramps in
    // one pass: gain(i) is start + i * increment while i < length, then
    // after, exactly as the operations above use them. Does not move the
    // ramp; advance does.
    struct Segment
    {
        double start = 0.0;
        double increment = 0.0;
        int32_t length = 0;
        double after = 0.0;

        double gain(int32_t i) const { return i < length ? start + i * increment : after; }
    };
    Segment nextSegment(int32_t n) const
    {
        // A steady gain (the usual case) without a call.
        if (samplesLeft_ == 0)
            return {value_, 0.0, 0, value_};
        return rampingSegment(n);
    }
    // Moves the ramp on by n samples, as the operations above do.
    void advance(int32_t n)
    {
        if (samplesLeft_ != 0)
            advanceRamp(n);
    }

private:
    Segment rampingSegment(int32_t n) const;
    void advanceRamp(int32_t n);
};
