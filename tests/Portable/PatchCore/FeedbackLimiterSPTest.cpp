// The feedback limiter inside a compiled cycle, checked against an
// independent model of its recurrences (feedback_limiter_model.py beside this
// file, run by Debian's python3 with numpy), and the bus summer.

#include "GraphTestSupport.h"
#include "Support/PythonPeer.h"

#include "Portable/PatchCore/SignalStorage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace graphtest;

std::vector<double> runModel(std::size_t count, double value)
{
    return testsupport::numberLines(testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Portable/PatchCore", "feedback_limiter_model.py") + "' " +
            std::to_string(count) + " " + std::to_string(value),
        {"numpy"}));
}

// A cycle: the consumer C feeds the source S, which feeds C back and a
// terminal T. C records what it hears; S's output is the test's function of
// its input and the running frame.
class FeedbackCycle : public GraphFixture
{
protected:
    void build(std::function<float(float input, int64_t frame)> source)
    {
        TestSP* consumer = add("C", {1, 1, 0, 0});
        TestSP* producer = add("S", {1, 1, 0, 0});
        TestSP* sink = add("T", {1, 0, 0, 0});
        connect(producer, 0, sink, 0);
        connect(consumer, 0, producer, 0);
        connect(producer, 0, consumer, 0);
        ASSERT_EQ(describe(schedule()), "limit(s1>) C(s1>s2) S(s2>s1) T(s1>)");

        heard_.reserve(40000);
        consumer->onProcess_ = [this](const ProcessIo& io) {
            const float* in = *io.input(0);
            const int32_t n = SignalVector::currentVectorLength();
            heard_.insert(heard_.end(), in, in + n);
            copySignalVector(in, *io.output(0));
        };
        producer->onProcess_ = [this, source](const ProcessIo& io) {
            const float* in = *io.input(0);
            float* out = *io.output(0);
            for (int32_t i = 0; i < SignalVector::currentVectorLength(); ++i, ++frame_)
                out[i] = source(in[i], frame_);
        };
    }

    // Runs blocks of these lengths, over and over, until count samples.
    void render(std::size_t count, const std::vector<int32_t>& lengths)
    {
        std::size_t done = 0;
        for (std::size_t i = 0; done < count; ++i) {
            const int32_t n =
                std::min<int32_t>(lengths[i % lengths.size()], static_cast<int32_t>(count - done));
            SignalVector::setCurrentVectorLength(n);
            schedule().run();
            done += static_cast<std::size_t>(n);
        }
    }

    std::vector<float> heard_;
    int64_t frame_ = 0;
};

TEST_F(FeedbackCycle, AConstantArrivesAfter256SamplesThroughTheDcBlocker)
{
    build([](float, int64_t) { return 0.5f; });
    // Mixed lengths, empty blocks included: the delay must not depend on them.
    const std::size_t count = 1500;
    render(count, {64, 1, 17, 0, 64, 33, 5, 64, 50, 2, 63});
    ASSERT_EQ(heard_.size(), count);

    for (std::size_t t = 0; t < 256; ++t)
        ASSERT_LT(std::fabs(heard_[t]), 1e-6f) << t;
    EXPECT_NEAR(heard_[256], 0.5f, 1e-3f);
    EXPECT_LT(heard_[1499], heard_[300]) << "the DC blocker lets the step decay";

    const std::vector<double> model = runModel(count, 0.5);
    ASSERT_EQ(model.size(), count);
    for (std::size_t t = 0; t < count; ++t)
        ASSERT_NEAR(heard_[t], model[t], 1e-5) << "sample " << t;
}

TEST_F(FeedbackCycle, ALoopWithGainAboveOneStaysWithinTheCeiling)
{
    // A burst, then three times whatever comes round.
    build([](float input, int64_t frame) { return 3.0f * input + (frame < 64 ? 0.75f : 0.0f); });
    render(30000, {64, 64, 7, 57, 64, 30});

    float largest = 0.0f;
    for (float x : heard_) {
        ASSERT_TRUE(std::isfinite(x));
        largest = std::max(largest, std::fabs(x));
    }
    EXPECT_LE(largest, 2.0f);
    EXPECT_GT(largest, 1.0f) << "the loop must have grown past unity for the bound to mean anything";
}

TEST(BusSummerSPTest, AddsItsInputsInAnyOrder)
{
    resetProcessWideState();
    SignalStorage a, b, c, sum, reversedSum;
    for (int32_t i = 0; i < signalVectorCapacity; ++i) {
        a.samples()[i] = 0.1f * static_cast<float>(i);
        b.samples()[i] = -0.37f + 0.01f * static_cast<float>(i * i % 7);
        c.samples()[i] = 1e-3f * static_cast<float>(i % 5);
        sum.samples()[i] = 9.0f;
    }
    const Signal inputs[] = {a.signal(), b.signal(), c.signal()};
    const Signal reversed[] = {c.signal(), b.signal(), a.signal()};
    const Signal output[] = {sum.signal()};
    const Signal reversedOutput[] = {reversedSum.signal()};
    BusSummerSP summer;
    SignalVector::setCurrentVectorLength(37);

    ProcessIo io;
    io.inputs_ = inputs;
    io.outputs_ = output;
    summer.process(io);
    io.inputs_ = reversed;
    io.outputs_ = reversedOutput;
    summer.process(io);

    for (int32_t i = 0; i < signalVectorCapacity; ++i) {
        if (i < 37) {
            EXPECT_NEAR(sum.samples()[i], a.samples()[i] + b.samples()[i] + c.samples()[i], 1e-6f) << i;
            EXPECT_NEAR(sum.samples()[i], reversedSum.samples()[i], 1e-6f) << i;
        } else {
            EXPECT_EQ(sum.samples()[i], 9.0f) << "beyond the block " << i;
        }
    }
    resetProcessWideState();
}

} // namespace
