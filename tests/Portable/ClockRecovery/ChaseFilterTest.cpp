// Following an external clock from jittered pulse trains: the chase filter
// run as the engine runs it, once per control period of 64 frames, with the
// pulses that have arrived by then.

#include "Portable/ClockRecovery/ChaseFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int32_t periodFrames = 64;
constexpr double rate = 44100.0;

struct Pulse
{
    double idealTime; // when the clock's pulse was due
    double time;      // its time stamp: up to the jitter later
    double count;
};

// Pulses of a clock running at pulsesPerSecondAt(t) from 0.5 s to a second
// past `seconds`, each stamped up to `jitter` seconds late; countJump is added
// to every count from jumpTime on.
std::vector<Pulse> pulseTrain(double seconds, const std::function<double(double)>& pulsesPerSecondAt,
                              double jitter, double jumpTime = 1e9, double countJump = 0.0)
{
    std::mt19937 random(4242);
    std::uniform_real_distribution<double> late(0.0, jitter);
    std::vector<Pulse> pulses;
    double t = 0.5;
    for (double count = 0.0; t < seconds + 1.0; count += 1.0) {
        pulses.push_back({t, t + late(random), count + (t >= jumpTime ? countJump : 0.0)});
        t += 1.0 / pulsesPerSecondAt(t);
    }
    return pulses;
}

// Where a follower of the pulses should be at time t: the clock's position
// half the jitter earlier (the pulses arrive that late on average), read
// between the clock's due times.
double truePosition(const std::vector<Pulse>& pulses, double t, double jitter)
{
    const double clockTime = t - jitter / 2.0;
    for (std::size_t i = 1; i < pulses.size(); ++i) {
        if (pulses[i].idealTime > clockTime) {
            const Pulse& a = pulses[i - 1];
            const Pulse& b = pulses[i];
            return a.count + (clockTime - a.idealTime) / (b.idealTime - a.idealTime);
        }
    }
    return pulses.back().count;
}

struct Trace
{
    std::vector<double> times;
    std::vector<ChaseFilter::Output> outputs;
};

// Runs control periods from 0.5 s to `seconds`, feeding each pulse once its
// time has come.
Trace chase(ChaseFilter& filter, const std::vector<Pulse>& pulses, double seconds)
{
    Trace trace;
    std::size_t next = 0;
    for (double t = 0.5; t < seconds; t += periodFrames / rate) {
        while (next < pulses.size() && pulses[next].time <= t) {
            filter.addPulse(pulses[next].time, pulses[next].count);
            ++next;
        }
        ChaseFilter::Output output{};
        if (filter.update(periodFrames, t, rate, output)) {
            trace.times.push_back(t);
            trace.outputs.push_back(output);
        }
    }
    return trace;
}

TEST(ChaseFilterTest, TempoAndPositionConvergeOnAJitteredPulseTrain)
{
    struct Case
    {
        double pulsesPerSecond;
        double jitter;
    };
    // 60, 120 and 180 beats per minute at 24 pulses a beat; jitter of a
    // driver's time stamps.
    for (const Case c : {Case{24.0, 0.002}, Case{48.0, 0.001}, Case{48.0, 0.004}, Case{72.0, 0.002}}) {
        const auto pulses = pulseTrain(
            20.0, [&](double) { return c.pulsesPerSecond; }, c.jitter);
        ChaseFilter filter;
        const Trace trace = chase(filter, pulses, 20.0);
        ASSERT_FALSE(trace.outputs.empty());
        EXPECT_TRUE(trace.outputs.front().jumped) << "the first update places the clock";

        double worstRate = 0.0;
        double worstPosition = 0.0;
        for (std::size_t i = 0; i < trace.times.size(); ++i) {
            if (trace.times[i] < 10.0)
                continue;
            worstRate = std::max(worstRate, std::abs(trace.outputs[i].rate * rate - c.pulsesPerSecond));
            worstPosition = std::max(worstPosition, std::abs(trace.outputs[i].position -
                                                             truePosition(pulses, trace.times[i], c.jitter)));
            ASSERT_FALSE(trace.outputs[i].jumped)
                << c.pulsesPerSecond << " pps at " << trace.times[i] << " s";
        }
        EXPECT_LT(worstRate, 0.01 * c.pulsesPerSecond) << c.pulsesPerSecond << " pps, jitter " << c.jitter;
        EXPECT_LT(worstPosition, 0.15) << c.pulsesPerSecond << " pps, jitter " << c.jitter;
    }
}

TEST(ChaseFilterTest, FollowsATempoChange)
{
    // 120 beats per minute, then 150 from 10 s on.
    const auto tempo = [](double t) { return t < 10.0 ? 48.0 : 60.0; };
    const auto pulses = pulseTrain(25.0, tempo, 0.001);
    ChaseFilter filter;
    const Trace trace = chase(filter, pulses, 25.0);
    double worstRate = 0.0;
    double worstPosition = 0.0;
    for (std::size_t i = 0; i < trace.times.size(); ++i) {
        if (trace.times[i] < 18.0)
            continue;
        worstRate = std::max(worstRate, std::abs(trace.outputs[i].rate * rate - 60.0));
        worstPosition = std::max(
            worstPosition, std::abs(trace.outputs[i].position - truePosition(pulses, trace.times[i], 0.001)));
    }
    EXPECT_LT(worstRate, 0.6);
    EXPECT_LT(worstPosition, 0.15);
    // The window follows the tempo, within its tolerance of two pulses.
    EXPECT_NEAR(filter.estimator().windowLength(filter.activeWindow()),
                ChaseFilter::desiredWindowLength(60.0), 2);
}

TEST(ChaseFilterTest, ACountThatJumpsRelocatesTheClock)
{
    // At 10 s the counts jump ahead by 100 pulses (a song position moved).
    const auto pulses = pulseTrain(
        16.0, [](double) { return 48.0; }, 0.001, 10.0, 100.0);
    ChaseFilter filter;
    const Trace trace = chase(filter, pulses, 16.0);
    double firstJump = 0.0;
    for (std::size_t i = 0; i < trace.times.size(); ++i) {
        if (trace.times[i] > 10.0 && trace.outputs[i].jumped) {
            firstJump = trace.times[i];
            break;
        }
    }
    ASSERT_GT(firstJump, 10.0) << "no jump was reported";
    EXPECT_LT(firstJump, 10.1);
    // The windows still hold pulses from before the jump for a while; once
    // they have gone the clock runs on the new counts as before.
    double worstPosition = 0.0;
    for (std::size_t i = 0; i < trace.times.size(); ++i) {
        if (trace.times[i] < 13.0)
            continue;
        worstPosition = std::max(
            worstPosition, std::abs(trace.outputs[i].position - truePosition(pulses, trace.times[i], 0.001)));
        ASSERT_FALSE(trace.outputs[i].jumped) << "at " << trace.times[i] << " s";
    }
    EXPECT_LT(worstPosition, 0.15);
}

TEST(ChaseFilterTest, WithFewerThanThreePulsesTheNominalRateRunsFromTheLastOne)
{
    ChaseFilter filter;
    ChaseFilter::Output output{};
    EXPECT_FALSE(filter.update(periodFrames, 1.0, rate, output)) << "nothing to follow yet";

    filter.addPulse(1.0, 10.0);
    EXPECT_TRUE(filter.following());
    EXPECT_TRUE(filter.isLocked());
    double t = 1.0;
    ASSERT_TRUE(filter.update(periodFrames, t, rate, output));
    EXPECT_TRUE(output.jumped) << "the first update places the clock";
    // Half a second at the nominal 48 pulses a second from the one pulse.
    for (; t < 1.5; t += periodFrames / rate) {
        ASSERT_TRUE(filter.update(periodFrames, t, rate, output));
        ASSERT_FALSE(output.jumped) << t;
    }
    EXPECT_NEAR(output.position, 10.0 + 48.0 * (t - 1.0), 0.2);
    EXPECT_NEAR(output.rate * rate, 48.0, 0.5);

    // A second pulse on the line of a nominal rate of 60: the clock follows
    // that rate, still without a fitted line.
    filter.setNominalRate(60.0);
    filter.addPulse(1.5, 40.0);
    EXPECT_EQ(filter.estimator().pointCount(0), 2);
    for (; t < 4.0; t += periodFrames / rate)
        ASSERT_TRUE(filter.update(periodFrames, t, rate, output));
    EXPECT_NEAR(output.position, 40.0 + 60.0 * (t - 1.5), 0.2);
    EXPECT_NEAR(output.rate * rate, 60.0, 0.5);

    // Forgetting the pulses keeps following; a reset stops it.
    filter.clearHistory();
    EXPECT_TRUE(filter.following());
    EXPECT_EQ(filter.lastPosition(), 40.0);
    EXPECT_FALSE(filter.update(periodFrames, t, rate, output));
    filter.reset();
    EXPECT_FALSE(filter.following());
    EXPECT_EQ(filter.lastPosition(), -1.0);
}

TEST(ChaseFilterTest, TheWindowLengthFollowsTheRate)
{
    struct Case
    {
        double pulsesPerSecond;
        int32_t length;
    };
    for (const Case c : {Case{0.0, 51}, Case{12.0, 51}, Case{24.0, 58}, Case{48.0, 109}, Case{114.0, 509},
                         Case{114.3, 512}, Case{400.0, 512}})
        EXPECT_EQ(ChaseFilter::desiredWindowLength(c.pulsesPerSecond), c.length) << c.pulsesPerSecond;
}

TEST(ChaseFilterTest, StepsStayWithinTheirLimits)
{
    // A clock far too fast, and one that runs backwards: the output never
    // moves by more than 400 or less than 0.0004 pulses a second.
    for (const double pulsesPerSecond : {2000.0, -48.0}) {
        ChaseFilter filter;
        ChaseFilter::Output output{};
        double count = 0.0;
        double t = 1.0;
        for (int32_t i = 0; i < 3000; ++i, t += periodFrames / rate) {
            count += pulsesPerSecond * periodFrames / rate;
            filter.addPulse(t, count);
            ASSERT_TRUE(filter.update(periodFrames, t, rate, output));
            ASSERT_LE(output.rate * rate, 400.0 + 1e-9) << pulsesPerSecond;
            ASSERT_GE(output.rate * rate, 0.0004 - 1e-12) << pulsesPerSecond;
        }
    }
}

TEST(ChaseFilterTest, PulsesStampedAtOneInstantLeaveTheClockFinite)
{
    // A driver that delivers a burst of clocks with one time stamp.
    ChaseFilter filter;
    for (int32_t i = 0; i < 6; ++i)
        filter.addPulse(2.0, i);
    ChaseFilter::Output output{};
    for (int32_t i = 0; i < 100; ++i) {
        ASSERT_TRUE(filter.update(periodFrames, 2.0 + i * periodFrames / rate, rate, output));
        ASSERT_TRUE(std::isfinite(output.position)) << i;
        ASSERT_TRUE(std::isfinite(output.rate)) << i;
    }
}

TEST(ChaseFilterTest, ClocksThatArriveInBurstsKeepTheClockBesideTheirCount)
{
    // A driver that hands over each cycle's clocks at once stamps them a few
    // microseconds apart: six of them every 125 ms is 48 pulses a second. The
    // first burst alone has no tempo; the clock must never run off ahead.
    ChaseFilter filter;
    ChaseFilter::Output output{};
    double count = -1.0;
    double nextBurst = 2.0;
    for (double t = 2.0; t < 4.0; t += periodFrames / rate) {
        if (t >= nextBurst) {
            for (int32_t i = 0; i < 6; ++i)
                filter.addPulse(nextBurst + i * 5e-6, count += 1.0);
            nextBurst += 0.125;
        }
        ASSERT_TRUE(filter.update(periodFrames, t, rate, output));
        ASSERT_LT(output.position, count + 7.0) << "at " << t << " s, " << count << " pulses";
        ASSERT_GT(output.position, count - 12.0) << "at " << t << " s, " << count << " pulses";
    }
    EXPECT_NEAR(output.rate * rate, 48.0, 5.0);
}

} // namespace
