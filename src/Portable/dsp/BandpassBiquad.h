#pragma once

#include <cstdint>

// A band-pass biquad whose peak gain is 1 (0 dB) at its centre, b1 being
// always 0. Coefficients are double; the state and every output are float.
// A plain value inside its owner, zero at start; runs on the thread that
// processes the patch and never allocates.
struct BandpassBiquad
{
    double b0_ = 0.0;
    double b2_ = 0.0;
    double a1_ = 0.0;
    double a2_ = 0.0;
    float x1_ = 0.0f;
    float x2_ = 0.0f;
    float y1_ = 0.0f;
    float y2_ = 0.0f;

    // Centre frequency in Hz, sharpness q (> 0) and the sample rate:
    // w0 = 2 pi f / R, alpha = sin(w0) sinh(1 / (2 q)). A centre at or above
    // the Nyquist frequency would make the filter unstable, so the centre is
    // held to at most 0.49 R (and at least 0); a q below 0.5 (or not a
    // number) counts as 0.5.
    void setCoefficients(double frequency, double q, double sampleRate);

    // Filters count (>= 0) samples; input == output is allowed.
    void process(int32_t count, const float* input, float* output);

    void clearState() { x1_ = x2_ = y1_ = y2_ = 0.0f; }
};
