#pragma once

// A double-precision one-pole smoother for gains and frequencies: each step
// moves value towards target by value = gain * target + coefficient * value.
// Setting target starts a glide; the owner steps it once per sample or once
// per block, or lets applyTo and mixInto step it per sample. A plain value
// embedded in its owner; runs on the thread that processes the patch.
struct OnePoleLowpass
{
    double value_ = 0.0;
    double gain_ = 0.0;
    double coefficient_ = 0.0;
    double target_ = 0.0;

    // value = target = startValue, then setPeriod. period in seconds,
    // sampleRate in Hz (> 0).
    void initialise(double period, double sampleRate, double startValue);
    // The glide's time constant: the one-pole response of cut-off frequency
    // 1 / period. A period <= 0 (or not a number) sets gain 0 and keeps the
    // coefficient.
    void setPeriod(double period, double sampleRate);
    // Over the current vector length: one step per sample, then
    // destination[i] = value * source[i]. In place is allowed.
    void applyTo(float* destination, const float* source);
    // The same glide; destination[i] += value * source[i].
    void mixInto(float* destination, const float* source);
    // What applyTo and mixInto do after a block, for owners that step the
    // glide in loops of their own: a value that has faded to almost nothing
    // (between the float values of -1e-8 and 1e-7) becomes exactly 0, so
    // that it never lingers in the denormal range.
    void flushTinyValue();
};
