// The VudevIzav's modulation sources on their known answers: the trigger
// detector's fire, wait and re-arm on a sine; the envelope's stage lengths
// and levels against the one-pole closed form; the LFOs following the clock
// and running free; the followers' settling; and the mixers' clamping.

#include "Portable/Contraptions/Filters/VudevIzavModulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(VudevIzavTriggerDetector, FiresWaitsForTheSignChangeThenCountsTheDelay)
{
    // A sine of period 100 samples and amplitude 1: above 0.5 first at
    // sample 9; negative from 51, so armed again after 10 dead samples at
    // 62, where the negative half-wave is already beyond -0.5; positive from
    // 101, armed at 112, above 0.5 there.
    TriggerDetector detector;
    detector.threshold = 0.5f;
    detector.retriggerDelay = 10;
    std::vector<int32_t> fired;
    std::vector<bool> polarity;
    for (int32_t i = 0; i < 200; ++i) {
        const auto x = static_cast<float>(std::sin(2.0 * M_PI * i / 100.0));
        if (detector.step(x)) {
            fired.push_back(i);
            polarity.push_back(detector.positive);
        }
    }
    EXPECT_EQ(fired, (std::vector<int32_t>{9, 62, 112, 162}));
    EXPECT_EQ(polarity, (std::vector<bool>{true, false, true, false}));

    // trunc(ms x 0.001 x rate + 1).
    detector.setRetriggerDelay(20.0, 44100.0);
    EXPECT_EQ(detector.retriggerDelay, 883);
    detector.setRetriggerDelay(0.0, 44100.0);
    EXPECT_EQ(detector.retriggerDelay, 1);
}

TEST(VudevIzavEnvelope, StagesLastTheirLengthsAndGlideTowardsTheirTargets)
{
    // Attack 20 ms, decay 100 ms, sustain 0.4, release 200 ms at 44.1 kHz:
    // 884, 4412 and 8822 samples.
    EXPECT_EQ(AdsrEnvelope::segmentLength(20.0, 44100.0), 884u);
    EXPECT_EQ(AdsrEnvelope::segmentLength(100.0, 44100.0), 4412u);
    EXPECT_EQ(AdsrEnvelope::segmentLength(200.0, 44100.0), 8822u);

    AdsrEnvelope envelope;
    EXPECT_EQ(envelope.state, AdsrEnvelope::idle);
    const uint32_t gate = 8000;
    envelope.trigger(20.0, 100.0, 0.4, 200.0, gate, 44100.0);
    const double ca = AdsrEnvelope::segmentCoefficient(884);
    const double cd = AdsrEnvelope::segmentCoefficient(4412);
    const double cr = AdsrEnvelope::segmentCoefficient(8822);
    std::vector<int32_t> states;
    std::vector<float> values;
    for (uint32_t i = 0; i < gate + 9000; ++i) {
        values.push_back(envelope.step());
        states.push_back(envelope.state);
    }
    // The state changes on the step that ends each stage.
    EXPECT_EQ(states[882], AdsrEnvelope::attack);
    EXPECT_EQ(states[883], AdsrEnvelope::decay);
    EXPECT_EQ(states[884 + 4411 - 1], AdsrEnvelope::decay);
    EXPECT_EQ(states[884 + 4411], AdsrEnvelope::sustain);
    EXPECT_EQ(states[gate - 2], AdsrEnvelope::sustain);
    EXPECT_EQ(states[gate - 1], AdsrEnvelope::release);
    EXPECT_EQ(states[gate - 1 + 8822], AdsrEnvelope::idle);

    // One-pole glides: 1 - ca^884 after the attack, then towards 0.4.
    const double attackEnd = 1.0 - std::pow(ca, 884.0);
    EXPECT_NEAR(values[883], attackEnd, 1e-4);
    const double decayEnd = 0.4 + (attackEnd - 0.4) * std::pow(cd, 4412.0);
    EXPECT_NEAR(values[884 + 4411], decayEnd, 1e-3);
    // The sustain holds the level reached.
    EXPECT_EQ(values[gate - 2], values[884 + 4411]);
    EXPECT_NEAR(values[gate - 1 + 4000], decayEnd * std::pow(cr, 4000.0), 1e-3);
    EXPECT_EQ(values.back(), 0.0f);
}

TEST(VudevIzavEnvelope, AGateShorterThanTheAttackReleasesFromTheLevelReached)
{
    AdsrEnvelope envelope;
    envelope.trigger(20.0, 100.0, 0.4, 0.5, 100, 44100.0);
    float reached = 0.0f;
    for (int32_t i = 0; i < 100; ++i) {
        reached = envelope.step();
        if (i < 99) {
            ASSERT_EQ(envelope.state, AdsrEnvelope::attack) << i;
        }
    }
    EXPECT_EQ(envelope.state, AdsrEnvelope::release);
    EXPECT_NEAR(reached, 1.0 - std::pow(AdsrEnvelope::segmentCoefficient(884), 100.0), 1e-4);
    envelope.step();
    EXPECT_LT(envelope.value, reached);
    // A retrigger glides on from where the envelope stands.
    envelope.step();
    const float before = envelope.value;
    envelope.trigger(20.0, 100.0, 0.4, 0.5, 100, 44100.0);
    EXPECT_GT(envelope.step(), before * 0.99f);
}

TEST(VudevIzavLfo, ASynchronousLfoCyclesOncePerPeriodOfUnits)
{
    // Period 16 of a 1/16 (6 ticks): a cycle every 96 ticks.
    ModulationLfo lfo;
    lfo.waveform = 2;
    lfo.unitLength = 6.0;
    lfo.period = 16.0;
    EXPECT_DOUBLE_EQ(lfo.step(48.0), 0.5);
    EXPECT_DOUBLE_EQ(lfo.step(96.0 + 24.0), 0.25);
    lfo.phaseOffset = 4.0; // a quarter of the cycle later
    EXPECT_DOUBLE_EQ(lfo.step(48.0), 0.25);

    // Each shape at a quarter and at three quarters of the cycle.
    const struct
    {
        int32_t waveform;
        double quarter;
        double threeQuarters;
    } shapes[] = {{0, 1.0, 0.0}, {1, 0.5, 0.5}, {2, 0.25, 0.75}, {3, 0.75, 0.25}, {4, 0.0, 1.0}};
    for (const auto& shape : shapes) {
        ModulationLfo other;
        other.waveform = shape.waveform;
        other.unitLength = 6.0;
        other.period = 16.0;
        EXPECT_NEAR(other.step(24.0), shape.quarter, 1e-6) << shape.waveform;
        EXPECT_NEAR(other.step(72.0), shape.threeQuarters, 1e-6) << shape.waveform;
    }

    // Sample and hold draws a new value in 0 to 1 at each new cycle only.
    ModulationLfo held;
    held.waveform = 5;
    held.unitLength = 6.0;
    held.period = 1.0;
    held.step(1.0);
    std::vector<double> drawn;
    for (int32_t tick = 2; tick < 600; ++tick) {
        const double before = held.output;
        held.step(tick);
        if (tick % 6 != 0) {
            EXPECT_EQ(held.output, before) << tick;
        }
        EXPECT_GE(held.output, 0.0);
        EXPECT_LT(held.output, 1.0);
        if (tick % 6 == 0)
            drawn.push_back(held.output);
    }
    double mean = 0.0;
    for (double d : drawn)
        mean += d / static_cast<double>(drawn.size());
    EXPECT_NEAR(mean, 0.5, 0.12);

    // A unit of no length leaves the phase alone.
    ModulationLfo stalled;
    stalled.waveform = 2;
    stalled.unitLength = 0.0;
    EXPECT_EQ(stalled.step(50.0), 0.0);
}

TEST(VudevIzavLfo, AnAsynchronousLfoRunsAtItsRate)
{
    ModulationLfo lfo;
    lfo.mode = 1;
    lfo.waveform = 2;
    lfo.increment = 0.5 / 44100.0;
    for (int32_t i = 0; i < 44100; ++i)
        lfo.step(0.0);
    EXPECT_NEAR(lfo.output, 0.5, 1e-6);
    for (int32_t i = 0; i < 44100 + 100; ++i)
        lfo.step(0.0);
    EXPECT_LT(lfo.output, 0.01);
}

TEST(VudevIzavFollower, SettlesOnThePeakWithTheLowPassAtUnityGain)
{
    EnvelopeFollower follower;
    follower.setSmoothing(10.0, 44100.0);
    // k = 2 - cos(2π × 100 / 44100).
    const double k = 2.0 - std::cos(2.0 * 3.1415926 * 100.0 / 44100.0);
    EXPECT_NEAR(follower.decay, k - std::sqrt(k * k - 1.0), 1e-7);
    for (int32_t i = 0; i < 44100; ++i)
        follower.step(i % 2 == 0 ? 0.8f : -0.8f);
    // Unity gain at DC, less what the float state loses in the recursion.
    EXPECT_NEAR(follower.output, 0.8f, 0.01);
    for (int32_t i = 0; i < 44100; ++i)
        follower.step(0.0f);
    EXPECT_LT(follower.output, 1e-3f);
}

TEST(VudevIzavMixer, SumsTheSourcesOverTheRangeAndClamps)
{
    ModulationMixer cutoff;
    cutoff.minimum = 20.0f;
    cutoff.maximum = 18000.0f;
    cutoff.base = 50.0f;
    cutoff.amounts = {0.5f, 0, 0, 0, 0, 0, 0};
    EXPECT_FLOAT_EQ(cutoff.value({1.0f, 0, 0, 0, 0, 0, 0}), 50.0f + 0.5f * 17980.0f);
    cutoff.base = 18000.0f;
    EXPECT_EQ(cutoff.value({1.0f, 0, 0, 0, 0, 0, 0}), 18000.0f);
    cutoff.base = 50.0f;
    cutoff.amounts = {0, 0, 0, -1.0f, 0, 0, 0};
    EXPECT_EQ(cutoff.value({0, 0, 0, 1.0f, 0, 0, 0}), 20.0f);
    cutoff.amounts = {0, 0, 0, 0, 0, 1.0f, 0};
    EXPECT_EQ(cutoff.value({0, 0, 0, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0}), 20.0f);
}

} // namespace
