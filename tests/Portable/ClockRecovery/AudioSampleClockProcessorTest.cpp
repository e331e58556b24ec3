// Clock recovery on synthetic callback time stamps: regular ones, late-only
// jitter checked against an independent lower-hull fit in numpy
// (lower_hull_fit.py beside this file), and stamps that make no sense.

#include "Portable/ClockRecovery/AudioSampleClockProcessor.h"
#include "Portable/ClockRecovery/SegmentedSlopeEstimator.h"
#include "Support/PythonPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <unistd.h>

namespace {

constexpr int32_t frames = 256;
constexpr double rate = 44100.0;
constexpr double nominalPeriod = frames / rate;

// The limits of a JACK stream of 256 frames at 44100 Hz, as the host-API
// parameters give them.
ClockFaultDetectionParameters jackLimits()
{
    ClockFaultDetectionParameters p;
    p.restartOnOutputUnderflow = false;
    p.cpuLoadWindowCallbacks = 3;
    p.maximumAverageCpuLoadPercent = 133;
    p.minimumValidCallbackPeriodSeconds = frames / (rate * 1.1251);
    p.maximumValidCallbackPeriodSeconds = frames / (rate * (1.0 - 0.1251));
    p.maximumValidCallbackTimeReversalSeconds = 0.019;
    p.maximumValidCallbackInteronsetTimeSeconds = 3.0 * frames / rate;
    p.consecutiveInvalidTimestampLimit = 345;
    p.callbackTimestampValidLatenessThresholdSeconds = 0.013;
    p.callbackTimestampValidEarlinessThresholdSeconds = 0.013;
    p.restartSettlingCallbacks = 3;
    p.periodEstimateWindowCallbacks = 173;
    p.maximumPeriodEstimateSpread = 0.0001 * rate / frames;
    return p;
}

class AudioSampleClockProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { clock_.configure(frames, rate, &limits_); }

    std::vector<AudioSampleClockProcessor::Update> run(const std::vector<double>& stamps)
    {
        std::vector<AudioSampleClockProcessor::Update> updates;
        updates.reserve(stamps.size());
        for (const double t : stamps)
            updates.push_back(clock_.update(t));
        return updates;
    }

    static int32_t faultCount(const std::vector<AudioSampleClockProcessor::Update>& updates)
    {
        int32_t faults = 0;
        for (const auto& update : updates)
            faults += update.fault ? 1 : 0;
        return faults;
    }

    ClockFaultDetectionParameters limits_ = jackLimits();
    AudioSampleClockProcessor clock_;
};

TEST_F(AudioSampleClockProcessorTest, RegularStampsAdvanceByExactlyTheNominalPeriod)
{
    const double start = 1234.5;
    std::vector<double> stamps;
    for (int32_t k = 0; k < 3000; ++k)
        stamps.push_back(start + k * nominalPeriod);
    const auto updates = run(stamps);

    EXPECT_EQ(faultCount(updates), 0);
    for (std::size_t k = 0; k < updates.size(); ++k) {
        ASSERT_NEAR(updates[k].outputTime, stamps[k], 1e-9) << "update " << k;
        ASSERT_NEAR(updates[k].sampleRate, rate, 1e-4) << "update " << k;
    }
}

// Late-only jitter: a third of the callbacks come on time, the others up to
// 4 ms late, on a device clock 50 ppm slow. The output must follow the line
// through the earliest stamps (as numpy's hull fit finds it), not their
// average, and the rate must come out as the device's.
TEST_F(AudioSampleClockProcessorTest, LateOnlyJitterFollowsTheLineThroughTheEarliestStamps)
{
    const double truePeriod = nominalPeriod * (1.0 + 50e-6);
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> late(0.0, 0.004);
    std::bernoulli_distribution onTime(1.0 / 3.0);
    std::vector<double> stamps;
    for (int32_t k = 0; k < 10000; ++k)
        stamps.push_back(50.0 + k * truePeriod + (onTime(random) ? 0.0 : late(random)));

    const auto updates = run(stamps);
    EXPECT_EQ(faultCount(updates), 0);

    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("velmora-clock-stamps-" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream out(file);
        out.precision(17);
        for (const double t : stamps)
            out << t << "\n";
    }
    const std::vector<double> fit = testsupport::numberLines(testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Portable/ClockRecovery", "lower_hull_fit.py") + "' '" +
            file.string() + "'",
        {"numpy"}));
    std::filesystem::remove(file);
    ASSERT_EQ(fit.size(), 3u);
    const double period = fit[0];
    const double hullIntercept = fit[1];
    const double meanIntercept = fit[2];
    // The jitter lifts the average well above the earliest stamps.
    ASSERT_GT(meanIntercept - hullIntercept, 0.001);

    double worstToHull = 0.0;
    double nearestToMean = 1.0;
    double worstRate = 0.0;
    for (std::size_t k = 7000; k < updates.size(); ++k) {
        const double onHull = hullIntercept + period * static_cast<double>(k);
        const double onMean = meanIntercept + period * static_cast<double>(k);
        worstToHull = std::max(worstToHull, std::abs(updates[k].outputTime - onHull));
        nearestToMean = std::min(nearestToMean, std::abs(updates[k].outputTime - onMean));
        worstRate = std::max(worstRate, std::abs(updates[k].sampleRate - frames / period));
    }
    EXPECT_LT(worstToHull, 0.0001);
    EXPECT_GT(nearestToMean, 0.0007);
    // 50 ppm is 2.2 Hz off the nominal rate; the estimate is much closer.
    EXPECT_LT(worstRate, 0.1);
}

TEST_F(AudioSampleClockProcessorTest, AJumpOfHalfASecondIsAFaultAndARestart)
{
    std::vector<double> stamps;
    for (int32_t k = 0; k < 1000; ++k)
        stamps.push_back(10.0 + k * nominalPeriod);
    const double jumped = stamps.back() + 0.5;
    for (int32_t k = 0; k < 500; ++k)
        stamps.push_back(jumped + k * nominalPeriod);

    const auto updates = run(stamps);
    EXPECT_EQ(faultCount(updates), 1);
    const auto& restart = updates[1000];
    EXPECT_TRUE(restart.fault);
    // Started again from scratch: the stamp itself, at the nominal rate.
    EXPECT_DOUBLE_EQ(restart.outputTime, jumped);
    EXPECT_DOUBLE_EQ(restart.sampleRate, rate);
    for (std::size_t k = 1001; k < updates.size(); ++k)
        ASSERT_NEAR(updates[k].outputTime, stamps[k], 1e-9) << "update " << k;
}

TEST_F(AudioSampleClockProcessorTest, TheFirst200UpdatesUseTheNominalPeriodWithoutRangeChecks)
{
    // A device 20% fast: far outside the 12.5% the limits allow. During the
    // first 200 updates nobody looks; the first check after them faults.
    std::vector<double> stamps;
    for (int32_t k = 0; k < 300; ++k)
        stamps.push_back(3.0 + k * nominalPeriod * 1.2);
    const auto updates = run(stamps);
    for (std::size_t k = 0; k < 201; ++k)
        ASSERT_FALSE(updates[k].fault) << "update " << k;
    EXPECT_TRUE(updates[201].fault);
}

TEST_F(AudioSampleClockProcessorTest, AStampThatGoesBackALittleIsTakenRawByTheHull)
{
    // One callback 1 ms before the previous one, within the 19 ms the limits
    // allow: no fault. The hull takes it as it is, so the fitted line drops
    // to run through it (one period and 1 ms below the others); a clamped
    // stamp would lower it by one period only.
    std::vector<double> stamps;
    for (int32_t k = 0; k < 1000; ++k)
        stamps.push_back(20.0 + k * nominalPeriod);
    stamps.push_back(stamps.back() - 0.001);
    for (int32_t k = 1001; k < 6000; ++k)
        stamps.push_back(20.0 + k * nominalPeriod);

    const auto updates = run(stamps);
    EXPECT_EQ(faultCount(updates), 0);
    const double drop = nominalPeriod + 0.001;
    for (std::size_t k = 5000; k < updates.size(); ++k)
        ASSERT_NEAR(stamps[k] - updates[k].outputTime, drop, 0.0001) << "update " << k;
}

// The slope against a plain evaluation of its sum over the stamps the
// segments still hold, with segments short enough to wrap many times.
TEST(SegmentedSlopeEstimatorTest, KeepsTheSumsOfTheLastTwentySegments)
{
    constexpr int32_t length = 5;
    SegmentedSlopeEstimator slope(length);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(0.0, 0.002);
    std::vector<double> stamps;
    for (int32_t k = 0; k < 537; ++k) {
        stamps.push_back(100.0 + k * 0.01 + jitter(random));
        slope.add(stamps.back());

        // The current segment took countdown-many stamps; the 19 before it
        // are full. The first segment is one short (the countdown starts at
        // the segment length and turns over before a stamp is taken).
        const int32_t taken = k + 1;
        const int32_t inCurrent = taken < length ? taken : (taken - (length - 1) - 1) % length + 1;
        const int32_t held = std::min(taken, inCurrent + 19 * length);
        ASSERT_EQ(slope.count(), held) << "stamp " << k;
        if (held < 3)
            continue;
        const double a = held;
        const double h = stamps[stamps.size() - static_cast<std::size_t>(held)];
        double numerator = 0.0;
        for (int32_t m = 0; m < held; ++m)
            numerator += (m - a / 2.0) * (stamps[stamps.size() - static_cast<std::size_t>(held - m)] - h);
        ASSERT_NEAR(slope.slope(), 12.0 * numerator / (a * a * a - 3.0 * a * a + 2.0 * a), 1e-12)
            << "stamp " << k;
    }

    // Stamps exactly P apart give P.
    slope.reset();
    EXPECT_EQ(slope.slope(), 0.0);
    for (int32_t k = 0; k < 400; ++k)
        slope.add(5.0 + k * 0.125);
    EXPECT_NEAR(slope.slope(), 0.125, 1e-12);
}

} // namespace
