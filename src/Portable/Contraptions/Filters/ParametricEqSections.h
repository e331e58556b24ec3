#pragma once

#include <cstdint>

// The sections of the parametric equalisers. Coefficients are double; the
// state and every output are float. Plain values inside the equaliser; the
// setters run in its parameter update and process in its block, on the thread
// that processes the patch, without allocating.

// A peaking band built on a second-order allpass A(z):
// H(z) = (1 + A(z)) / 2 + K (1 - A(z)) / 2, which is K at the centre and 1 at
// 0 Hz and at half the sample rate.
struct PeakingEqSection
{
    // Bandwidth coefficient, -cos of the centre, linear gain at the centre.
    double alpha_ = 0.99995;
    double beta_ = 0.999999;
    double k_ = 10.0;
    double b0_ = 0.0;
    double b1_ = 0.0;
    double b2_ = 0.0;
    double a1_ = 0.0;
    double a2_ = 0.0;
    float x1_ = 0.0f;
    float x2_ = 0.0f;
    float y1_ = 0.0f;
    float y2_ = 0.0f;

    // Each recomputes the coefficients. Frequencies in Hz, below half the
    // sample rate; the gain in dB.
    void setCentreFrequency(double frequency, double sampleRate);
    void setBandwidth(double bandwidth, double sampleRate);
    void setGain(double decibels);

    // count (>= 0) samples in place.
    void process(int32_t count, float* samples);
    void clearState() { x1_ = x2_ = y1_ = y2_ = 0.0f; }

private:
    void computeCoefficients();
};

// A shelving biquad with shelf slope 1 (the widely published audio-EQ
// formulas), low or high.
struct ShelfEqSection
{
    // Flat, with the cutoff at 440 Hz of 44100 Hz, until the owner sets it.
    explicit ShelfEqSection(bool high);

    bool high_;
    // 10^(gain / 40) and sqrt(2 A).
    double a_ = 1.0;
    double s_ = 1.4142135623730951;
    double cosW0_ = 1.0;
    double sinW0_ = 0.0;
    double b0_ = 1.0;
    double b1_ = 0.0;
    double b2_ = 0.0;
    double a1_ = 0.0;
    double a2_ = 0.0;
    float x1_ = 0.0f;
    float x2_ = 0.0f;
    float y1_ = 0.0f;
    float y2_ = 0.0f;

    // Each recomputes the coefficients; the cutoff in Hz below half the
    // sample rate, the gain in dB.
    void setCutoffFrequency(double frequency, double sampleRate);
    void setGain(double decibels);

    void process(int32_t count, float* samples);
    void clearState() { x1_ = x2_ = y1_ = y2_ = 0.0f; }

private:
    void computeCoefficients();
};
