#pragma once

#include <array>
#include <cstdint>

// The modulation sources of the VudevIzav ladder filter and the mixer that
// combines them. Plain value records inside the contraption, stepped once
// per sample on the audio thread; none allocates or locks.

// Fires on an excursion beyond ±threshold, then waits for the signal to
// change sign and counts the retrigger delay before it arms again.
struct TriggerDetector
{
    // Samples of dead time after the sign change.
    int32_t retriggerDelay = 1000;
    // 0 armed; -1 triggered, waiting for the sign change; > 0 dead time left.
    int32_t counter = 0;
    float threshold = 1.0f;
    // Of the last trigger: true for a positive excursion.
    bool positive = false;

    // trunc(ms x 0.001 x rate + 1) samples, ms taken as a float first.
    void setRetriggerDelay(double milliseconds, double sampleRate);
    // One sample; whether it fired.
    bool step(float x);
};

// A decaying peak through a 2-pole low-pass whose corner is 1000 / smoothing
// Hz.
struct EnvelopeFollower
{
    float peak = 0.0f;
    float decay = 0.9f;
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
    float output = 0.0f;

    // milliseconds > 0. Sets the low-pass and the peak's decay.
    void setSmoothing(double milliseconds, double sampleRate);
    float step(float x);
    void clear();
};

// Attack, decay, sustain and release, each a one-pole glide whose period is
// the segment's length; the gate length says how long the envelope stays
// before it releases.
struct AdsrEnvelope
{
    enum State : int32_t
    {
        attack = 0,
        decay = 1,
        sustain = 2,
        release = 3,
        idle = 4
    };

    int32_t state = idle;
    float value = 0.0f;
    float target = 0.0f;
    float c = 0.0f;
    float oneMinusC = 0.0f;
    int32_t countdown = -1;
    float attackCoefficient = 0.0f;
    float decayCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    uint32_t attackLength = 2;
    uint32_t decayLength = 2;
    uint32_t releaseLength = 2;
    uint32_t gateLength = 1;
    float sustainLevel = 0.0f;

    // trunc(ms x 0.001 x rate + 2) samples.
    static uint32_t segmentLength(double milliseconds, double sampleRate);
    // k - sqrt(k² - 1), k = 2 - cos(2π / length).
    static float segmentCoefficient(uint32_t length);

    // Idle at 0.
    void makeIdle();
    // Starts the attack from where the envelope stands, with the segment
    // times (ms), the sustain level (0 to 1) and a gate of gateSamples (>= 1).
    void trigger(double attackMs, double decayMs, double sustain, double releaseMs, uint32_t gateSamples,
                 double sampleRate);
    float step();

private:
    void startRelease();
};

// A low-frequency oscillator, free-running or following the patch clock.
struct ModulationLfo
{
    // 0 synchronous (the phase follows the clock), otherwise free-running.
    int32_t mode = 0;
    // 0 sine, 1 triangle, 2 rising ramp, 3 falling ramp, 4 square, 5 sample
    // and hold.
    int32_t waveform = 0;
    // Ticks.
    double unitLength = 6.0;
    // In units.
    double period = 16.0;
    double phaseOffset = 0.0;
    // Cycles per sample.
    double increment = 0.0;
    double phase = 0.0;
    double output = 0.0;
    double randomLow = 0.0;
    double randomSpan = 1.0;

    // One sample at clock time t (ticks); the output, 0 to 1.
    double step(double t);
};

// Combines the seven sources (envelopes 1 to 3, LFOs 1 and 2, input and
// side-chain followers, in that order) into one value between minimum and
// maximum.
struct ModulationMixer
{
    static constexpr int32_t sourceCount = 7;
    using Sources = std::array<float, sourceCount>;

    float base = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    Sources amounts{};

    // base + (Σ amount × source) × (maximum - minimum), clamped; a sum that
    // is not a number gives the minimum.
    float value(const Sources& sources) const;
};
