// The running extremes against a plain scan of the window, over random
// signals (with many ties), window lengths and block splits, and windows
// changed in the middle of a stream.

#include "Portable/dsp/RunningMinMaxFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The plain rule: the extreme of the samples from `earliest` to t, where
// samples before the first count as the first. A shorter window moves
// `earliest` up at once; a longer one lets no dropped sample back, so
// `earliest` never moves down.
class ScanModel
{
public:
    explicit ScanModel(uint32_t window) : window_(window) {}

    // Takes effect at the next push. Nothing is rescanned here, just as the filters are only
    // compared again on the next sample they process.
    void setWindowSize(uint32_t window) { window_ = window; }

    void push(float x, float& maximum, float& minimum)
    {
        samples_.push_back(x);
        const auto t = static_cast<int64_t>(samples_.size()) - 1;
        // Example: with a window of 4 at t = 10, earliest_ is 7. Shrunk to 2, it becomes 10 at t =
        // 11. Widened back to 4, t = 12 asks for 9 but the max holds it at 10, and it moves on to
        // 11 only at t = 14.
        earliest_ = std::max(earliest_, t - static_cast<int64_t>(window_) + 1);
        maximum = minimum = x;
        // Clamped to index 0 while the window still reaches before the stream. The scan then
        // includes samples_[0], the value that stands for those earlier positions.
        for (int64_t s = std::max<int64_t>(earliest_, 0); s <= t; ++s) {
            maximum = std::max(maximum, samples_[static_cast<std::size_t>(s)]);
            minimum = std::min(minimum, samples_[static_cast<std::size_t>(s)]);
        }
        if (earliest_ < 0) {
            maximum = std::max(maximum, samples_[0]);
            minimum = std::min(minimum, samples_[0]);
        }
    }

private:
    uint32_t window_;
    // Far below any window start, so the first push takes its own: a window of 8 gives -7 at t =
    // 0. Halving INT64_MIN keeps it clear of the type's limit.
    int64_t earliest_ = INT64_MIN / 2;
    // The whole stream is kept, so an index here is the absolute sample position that t and
    // earliest_ count in.
    std::vector<float> samples_;
};

TEST(RunningMinMaxFilterTest, KnownStreams)
{
    const float input[] = {1, 5, 2, 2, 0, 0, 0};
    // Window of 3. At index 3 it holds 5, 2, 2, so the maximum is still 5 and the minimum 2; at
    // index 4 the 5 has left and 2, 2, 0 give 2 and 0.
    const float maxima[] = {1, 5, 5, 5, 2, 2, 0};
    const float minima[] = {1, 1, 1, 2, 0, 0, 0};
    // No setWindowSize follows: the constructor argument is expected to serve as the first window
    // as well as the capacity.
    RunningMaxFilter maxFilter(3);
    RunningMinFilter minFilter;
    minFilter.setWindowSize(3);
    RunningMinMaxFilter both(3);
    float maxOut[7], minOut[7];
    maxFilter.process(7, maxOut, input);
    minFilter.process(7, minOut, input);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(maxOut[i], maxima[i]) << i;
        EXPECT_EQ(minOut[i], minima[i]) << i;
        float maximum = 0, minimum = 0;
        both.process(input[i], maximum, minimum);
        EXPECT_EQ(maximum, maxima[i]) << i;
        EXPECT_EQ(minimum, minima[i]) << i;
    }

    // The shortest window tested: at index 2 it holds 10 and 5, the leading 0 having just left, so
    // the minimum jumps to 5.
    RunningMinMaxFilter pair(2);
    const float pairIn[] = {0, 10, 5};
    const float pairMax[] = {0, 10, 10};
    const float pairMin[] = {0, 0, 5};
    for (int i = 0; i < 3; ++i) {
        float maximum = 0, minimum = 0;
        pair.process(pairIn[i], maximum, minimum);
        EXPECT_EQ(maximum, pairMax[i]) << i;
        EXPECT_EQ(minimum, pairMin[i]) << i;
    }
}

TEST(RunningMinMaxFilterTest, TheFirstSampleStandsForEverythingBefore)
{
    RunningMaxFilter filter(8);
    const float input[] = {7, 1, 2, 3, 0, 1, 2, 3, 4, 5};
    float output[10];
    filter.process(10, output, input);
    // The window of output i starts at i - 7, so it reaches before the stream for outputs 0 to 6.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(output[i], 7.0f) << i;
    // The window now covers indices 1 to 8. The 7 has dropped out and the newest sample, 4, is the
    // largest.
    EXPECT_EQ(output[8], 4.0f);
}

TEST(RunningMinMaxFilterTest, RandomStreamsMatchThePlainScan)
{
    std::mt19937 random(4242);
    // Few distinct values, so that ties are common.
    std::uniform_int_distribution<int> level(-8, 8);
    // The upper bound is also the size of the block buffers below; the two must grow together.
    std::uniform_int_distribution<uint32_t> blockLength(1, 64);
    // Lengths around the longest block (64 and 65), well below it and well above it, up to the
    // full capacity of 1000.
    for (const uint32_t window : {2u, 3u, 5u, 17u, 64u, 65u, 300u, 1000u}) {
        SCOPED_TRACE(window);
        RunningMaxFilter maxFilter(1000);
        maxFilter.setWindowSize(window);
        RunningMinFilter minFilter;
        minFilter.setWindowSize(window);
        RunningMinMaxFilter both(1000);
        both.setWindowSize(window);
        ScanModel model(window);
        std::vector<float> block(64), maxOut(64), minOut(64);
        // The inner loop advances done, so the last block runs to its end and may pass 6000.
        for (int32_t done = 0; done < 6000;) {
            const uint32_t n = blockLength(random);
            for (uint32_t i = 0; i < n; ++i)
                block[i] = static_cast<float>(level(random)) * 0.25f;
            maxFilter.process(n, maxOut.data(), block.data());
            // In place, as the limiter uses it.
            minOut = block;
            minFilter.process(n, minOut.data(), minOut.data());
            for (uint32_t i = 0; i < n; ++i, ++done) {
                float maximum = 0, minimum = 0, bothMax = 0, bothMin = 0;
                // One push for each sample in stream order keeps the model's position equal to
                // that of the filters, which have already taken the whole block.
                model.push(block[i], maximum, minimum);
                both.process(block[i], bothMax, bothMin);
                ASSERT_EQ(maxOut[i], maximum) << "sample " << done;
                ASSERT_EQ(minOut[i], minimum) << "sample " << done;
                ASSERT_EQ(bothMax, maximum) << "sample " << done;
                ASSERT_EQ(bothMin, minimum) << "sample " << done;
            }
        }
    }
}

TEST(RunningMinMaxFilterTest, WindowsChangedMidStream)
{
    std::mt19937 random(77);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // The upper bound equals the capacity the maximum and combined filters are built with below; a
    // larger draw would trip their capacity check.
    std::uniform_int_distribution<uint32_t> windowLength(2, 400);
    // Ramps now and then: a rising stream empties the maximum's queue, a
    // falling one the minimum's.
    std::uniform_int_distribution<int> shape(0, 2);
    RunningMaxFilter maxFilter(400);
    RunningMinFilter minFilter;
    RunningMinMaxFilter both(400);
    uint32_t window = 8;
    maxFilter.setWindowSize(window);
    minFilter.setWindowSize(window);
    both.setWindowSize(window);
    ScanModel model(window);
    float ramp = 0.0f;
    for (int32_t block = 0; block < 400; ++block) {
        const int s = shape(random);
        float maxOut[32], minOut[32], input[32];
        for (float& x : input) {
            // The ramp carries over between blocks and holds still during random ones, so a later
            // ramp resumes from the level where the last one stopped.
            ramp += s == 0 ? 0.01f : (s == 1 ? -0.01f : 0.0f);
            x = s == 2 ? value(random) : ramp;
        }
        maxFilter.process(32, maxOut, input);
        minFilter.process(32, minOut, input);
        for (int i = 0; i < 32; ++i) {
            float maximum = 0, minimum = 0, bothMax = 0, bothMin = 0;
            model.push(input[i], maximum, minimum);
            both.process(input[i], bothMax, bothMin);
            // Exact equality is right even for arbitrary floats, since an extreme is one of the
            // input samples and not a computed value.
            ASSERT_EQ(maxOut[i], maximum) << "block " << block << " sample " << i << " window " << window;
            ASSERT_EQ(minOut[i], minimum) << "block " << block << " sample " << i << " window " << window;
            ASSERT_EQ(bothMax, maximum) << block << " " << i;
            ASSERT_EQ(bothMin, minimum) << block << " " << i;
        }
        // A change comes every 96 samples, after a whole block, so all three filters and the model
        // switch between the same two samples. Windows can be up to 400 long, so a widened one is
        // often changed again before it has filled.
        if (block % 3 == 0) {
            window = windowLength(random);
            maxFilter.setWindowSize(window);
            minFilter.setWindowSize(window);
            both.setWindowSize(window);
            model.setWindowSize(window);
        }
    }
}

TEST(RunningMinMaxFilterTest, ShrinkingKeepsOnlyTheNewWindow)
{
    // A rising stream, which leaves the maximum's queue empty, then a
    // window of 2: the next output is the larger of the last two inputs.
    RunningMaxFilter filter(8);
    const float rising[] = {1, 2, 3, 4, 5, 6, 7, 8};
    float out[8];
    filter.process(8, out, rising);
    filter.setWindowSize(2);
    const float next[] = {5, 4, 3};
    filter.process(3, out, next);
    // The windows are {8, 5}, {5, 4} and {4, 3}. The first output would be 8 under the old window
    // too; the second shows the shrink, as a window of 8 would still give 8.
    EXPECT_EQ(out[0], 8.0f);
    EXPECT_EQ(out[1], 5.0f);
    EXPECT_EQ(out[2], 4.0f);
}

TEST(RunningMinMaxFilterDeathTest, WindowsBeyondTheCapacityAreProgrammingErrors)
{
    // The pattern is a regular expression matched against what the dying process prints, hence the
    // escaped parentheses. It ties the test to the wording of the check, including the member
    // name.
    EXPECT_DEATH(RunningMaxFilter(16).setWindowSize(17), "windowSize <= U_.capacity\\(\\)");
    EXPECT_DEATH(RunningMinFilter().setWindowSize(RunningMinFilter::capacity_ + 1),
                 "windowSize <= L_.capacity\\(\\)");
    EXPECT_DEATH(RunningMinMaxFilter(16).setWindowSize(17), "windowSize <= L_.capacity\\(\\)");
    // The bound is inclusive: a window of exactly the capacity is accepted. The literal pins the
    // capacity, so changing capacity_ means changing it here too.
    RunningMinFilter largest;
    largest.setWindowSize(RunningMinFilter::capacity_);
    EXPECT_EQ(largest.windowSize(), 192065u);
}

} // namespace
