#pragma once

// A single-precision one-pole filter with a low-pass and a high-pass form
// sharing one state. A plain value embedded in its owner, zero at start;
// runs on the thread that processes the patch and never allocates.
struct OnePoleFilter
{
    float state_ = 0.0f;
    float gain_ = 0.0f;
    float coefficient_ = 0.0f;

    // frequency in Hz (0 to sampleRate / 2), sampleRate in Hz (> 0).
    void setCutoff(double frequency, double sampleRate);
    // One block of the current vector length: state = gain * x +
    // coefficient * state, output = state. input == output is allowed.
    void lowpass(const float* input, float* output);
    // y[n] = coefficient * (x[n] - x[n-1] + y[n-1]). input == output is
    // allowed.
    void highpass(const float* input, float* output);
};
