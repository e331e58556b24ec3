// The two delay memories of the effects, each against a model that keeps
// every sample it was given in one unbounded array indexed by time: what the
// rings, guards, wraps and glide runs do must not show in the output.

#include "Portable/dsp/PowerOfTwoRingBuffer.h"
#include "Portable/dsp/RampedDelayLine.h"
#include "Portable/dsp/SignalVector.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <vector>

namespace {

// Checks a gliding delay line and a power-of-two ring against plain references. For the line, a
// model keeps its whole history in a growing vector; a test sets the model's glides, copies them
// into the line, runs both over the same block and compares output and glide state exactly. For
// the ring, a four-point cubic over a saved history gives the expected reads within a small
// tolerance. The line's process calls take no length and use the shared vector length of
// SignalVector, so this fixture puts it back to the maximum before and after each test that uses
// it.
class VectorLength : public ::testing::Test
{
protected:
    void SetUp() override { SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_); }
    // The random-block test leaves a length between 1 and 64 behind, also when an assertion ends
    // it early; without this the next user of SignalVector would inherit it.
    void TearDown() override { SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_); }
};

// ---- RampedDelayLine ------------------------------------------------------

// A glide stepped one sample, or one block, at a time.
struct Glide
{
    double value = 0.0;
    double increment = 0.0;
    // Assigned to the value when the glide ends, so the rounding of the summed increments does not
    // survive the glide.
    double target = 0.0;
    // Samples left to glide; 0 means at rest.
    int32_t remaining = 0;

    // Advances by k samples, with k = 1 for a per-sample glide and k = n for a per-block one. From
    // 100 with increment 1, target 164 and 64 remaining, step(1) gives 101 with 63 left, while
    // step(64) lands on 164 at once. A k beyond the remaining count also lands on the target
    // rather than past it.
    void step(int32_t k)
    {
        // A glide at rest keeps its value even where the target differs, so a test may set a value
        // alone and have it hold.
        if (remaining == 0)
            return;
        remaining -= k;
        if (remaining <= 0) {
            remaining = 0;
            value = target;
            increment = 0.0;
        } else {
            value += k * increment;
        }
    }
};

// The line over its whole history: written[t] is the sample written at time
// t, and nothing was written before time 0.
class DelayLineModel
{
public:
    Glide delay;
    Glide feedback;

    // In smooth the delay moves with each sample; in comb and diffusion it holds for a block.
    // Diffusion differs from comb in what it stores and puts out, being an allpass rather than a
    // plain feedback loop.
    enum Form
    {
        smooth,
        comb,
        diffusion
    };

    void process(Form form, const float* input, float* output, int32_t n)
    {
        // Taken before the step below: a block-wise glide uses the delay it had at the start of
        // the block, and the step shows from the next block on.
        double blockDelay = delay.value;
        if (form != smooth)
            delay.step(n);
        for (int32_t i = 0; i < n; ++i) {
            double d = blockDelay;
            if (form == smooth) {
                d = delay.value;
                delay.step(1);
            }
            // Read before this sample is appended, so the size of the history is still the current
            // time t. The delay must be at least 1, since a smaller one would ask for the sample
            // at time t, which is not there yet.
            const float y = read(d);
            const float x = input[i];
            if (form == diffusion) {
                // The gain is narrowed to float here, while the comb below multiplies by the
                // double. The results are compared for equality, so where each value is rounded
                // matters as much as the formula.
                const auto g = static_cast<float>(feedback.value);
                // The allpass stores v = g y + x and puts out (1 - g g) y - x. The products are
                // formed in double and narrowed once at the end.
                written_.push_back(static_cast<float>(static_cast<double>(g) * y + x));
                feedback.step(1);
                output[i] = static_cast<float>((1.0 - static_cast<double>(g) * g) * y - x);
            } else {
                output[i] = y;
                written_.push_back(static_cast<float>(y * feedback.value + x));
                feedback.step(1);
            }
        }
    }

private:
    // The previous input is one sample back: y = w(t - k) + (k - d) (w(t -
    // k + 1) - w(t - k)) with k = floor(d) + 1.
    float read(double d) const
    {
        // The delay is narrowed to float before it is split, which settles the last bits of the
        // weight. For d = 10.5, k is 11 and the weight 0.5, halfway between w(t - 11) and w(t -
        // 10); for d = 10, k is again 11 but the weight is 1, which selects w(t - 10).
        const auto df = static_cast<float>(d);
        const auto k = static_cast<int64_t>(std::floor(df)) + 1;
        const auto weight = static_cast<float>(k - df);
        const auto t = static_cast<int64_t>(written_.size());
        const float older = at(t - k);
        const float newer = at(t - k + 1);
        return static_cast<float>(older + weight * (static_cast<double>(newer) - older));
    }
    // Times before 0 read as silence. There is no upper check, so callers must stay below the
    // current size.
    float at(int64_t t) const { return t < 0 ? 0.0f : written_[static_cast<std::size_t>(t)]; }

    // Gains one entry per processed sample and is not trimmed, so an index is a time and the size
    // is the time of the next sample.
    std::vector<float> written_;
};

// Gives the line the model's glide state. The random test does this at the start and when new
// glides are drawn; in between, the line has to step its glides by itself and still agree.
void copyGlides(const DelayLineModel& model, RampedDelayLine& line)
{
    line.delay_ = model.delay.value;
    line.delayIncrement_ = model.delay.increment;
    line.delayTarget_ = model.delay.target;
    line.delayGlideRemaining_ = model.delay.remaining;
    line.feedback_ = model.feedback.value;
    line.feedbackIncrement_ = model.feedback.increment;
    line.feedbackTarget_ = model.feedback.target;
    line.feedbackGlideRemaining_ = model.feedback.remaining;
}

using RampedDelayLineTest = VectorLength;

// For example, 0.1 s at 44,100 Hz is 4410 samples, or 68 whole blocks of 64 (4352), plus one
// block: 4416. An exact multiple gets the extra block too, so 4800 becomes 4864. Zero, negative
// and NaN times leave just the one block.
TEST_F(RampedDelayLineTest, LengthsAreTruncatedToWholeBlocksPlusOne)
{
    const struct
    {
        double seconds;
        double rate;
        int32_t length;
    } cases[] = {{0.1, 48000.0, 4864}, {0.1, 44100.0, 4416},
                 {1.0, 4416.0, 4480},  {0.0, 44100.0, 64},
                 {-3.0, 44100.0, 64},  {std::numeric_limits<double>::quiet_NaN(), 44100.0, 64}};
    for (const auto& c : cases) {
        RampedDelayLine line(c.seconds, c.rate);
        EXPECT_EQ(line.length(), c.length) << c.seconds << " s at " << c.rate;
        EXPECT_EQ(line.delay_, 0.0);
        // Two entries past the length belong to the buffer as well and must start cleared.
        for (int32_t i = 0; i < line.length() + 2; ++i)
            ASSERT_EQ(line.buffer()[i], 0.0f);
    }
    // The tuned line starts at one period of 440 Hz; feedback survives a
    // new allocation, the write position and the delay glide do not.
    RampedDelayLine tuned = RampedDelayLine::createTuned(0.1, 44000.0);
    EXPECT_EQ(tuned.delay_, 100.0);
    EXPECT_EQ(tuned.delayTarget_, 100.0);
    tuned.feedback_ = 0.5;
    tuned.delayGlideRemaining_ = 9;
    // At 48,000 Hz one period of 1000 Hz is 48 samples, the delay expected after the new
    // allocation. The length is 2400 samples, cut to 37 blocks (2368) plus 64.
    tuned.frequency_ = 1000.0;
    tuned.allocate(0.05, 48000.0);
    EXPECT_EQ(tuned.length(), 2432);
    EXPECT_EQ(tuned.delay_, 48.0);
    EXPECT_EQ(tuned.delayGlideRemaining_, 0);
    EXPECT_EQ(tuned.feedback_, 0.5);

    EXPECT_THROW(tuned.allocate(1e9, 48000.0), std::bad_alloc);
    EXPECT_EQ(tuned.length(), 2432) << "a refused size leaves the line as it was";
}

TEST_F(RampedDelayLineTest, IntegerAndHalfDelays)
{
    // Input i is i + 1; the inputs before the first count as 0.
    for (const double delay : {10.0, 10.5}) {
        RampedDelayLine line(0.01, 10000.0);
        line.delay_ = delay;
        std::vector<float> in(64), out(64);
        for (int32_t i = 0; i < 64; ++i)
            in[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
        line.processComb(in.data(), out.data());
        // Checks the interpolation across time 0 as well: with a delay of 10.5, output 10 lies
        // halfway between the silence before the start and the first input 1, giving 0.5 = 11 -
        // 10.5.
        for (int32_t i = 0; i < 64; ++i)
            EXPECT_EQ(out[static_cast<std::size_t>(i)], static_cast<float>(std::max(0.0, i + 1 - delay)))
                << delay << " at " << i;
    }
}

TEST_F(RampedDelayLineTest, DelayGlidesPerSampleOrPerBlock)
{
    // The input at time t is t, so a sample read d samples back is t - d:
    // the output tells which delay each sample used.
    RampedDelayLine smooth(0.01, 48000.0);
    RampedDelayLine comb(0.01, 48000.0);
    std::vector<float> in(64), out(64);
    int32_t time = 0;
    auto nextBlock = [&] {
        for (float& x : in)
            x = static_cast<float>(time++);
    };
    // Four blocks put times 0 to 255 into both lines, more than the longest delay of 164 used
    // below, so the later reads meet real samples.
    for (int32_t warm = 0; warm < 4; ++warm) {
        nextBlock();
        smooth.processComb(in.data(), out.data());
        comb.processComb(in.data(), out.data());
    }
    for (RampedDelayLine* line : {&smooth, &comb}) {
        line->delay_ = 100.0;
        line->delayTarget_ = 164.0;
        line->delayGlideRemaining_ = 64;
        line->delayIncrement_ = 1.0;
    }

    // Per sample: 100, 101, ..., 163, then the glide has ended on 164.
    nextBlock();
    smooth.processSmoothComb(in.data(), out.data());
    // The delay grows as fast as time does, so each output of this block is the same sample, time
    // 156: 256 - 100 at the start and 319 - 163 at the end.
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], in[static_cast<std::size_t>(i)] - (100.0f + i)) << i;
    EXPECT_EQ(smooth.delay_, 164.0);
    EXPECT_EQ(smooth.delayIncrement_, 0.0);
    EXPECT_EQ(smooth.delayGlideRemaining_, 0);

    // Per block: 100 for the whole first block, 164 for the next.
    comb.processComb(in.data(), out.data());
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], in[static_cast<std::size_t>(i)] - 100.0f) << i;
    nextBlock();
    // This block starts at time 320, so a delay of 164 begins again at time 156, although the
    // block before ended on 319 - 100 = 219. Block-wise glides jump like this.
    comb.processComb(in.data(), out.data());
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], in[static_cast<std::size_t>(i)] - 164.0f) << i;
}

// With g = 0.5 and a delay of 10, the impulse passes at once as -1 and returns at sample 10 as (1
// - 0.25) x 1 = 0.75, while 0.5 is stored for the next round. These values are exact in binary, so
// equality can be asked for.
TEST_F(RampedDelayLineTest, DiffusionOfAnImpulse)
{
    RampedDelayLine line(0.01, 10000.0);
    line.delay_ = 10.0;
    line.feedback_ = 0.5;
    std::vector<float> in(64, 0.0f), out(64);
    in[0] = 1.0f;
    line.processDiffusion(in.data(), out.data());
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[10], 0.75f);
    EXPECT_EQ(line.buffer()[10], 0.5f);
    // The echoes come every 10 samples, halved each time round.
    for (int32_t i = 1; i < 64; ++i) {
        // At i = 20 the exponent is 1, giving 0.375; between the multiples of 10 nothing comes
        // out.
        const float expected = i % 10 == 0 ? 0.75f * std::pow(0.5f, static_cast<float>(i / 10 - 1)) : 0.0f;
        EXPECT_EQ(out[static_cast<std::size_t>(i)], expected) << i;
    }
}

// Random blocks, delays and feedback go through the line and the model side by side. Blocks
// average 32.5 samples, so 600 of them take the ring of 320 round about 60 times, and glides of up
// to 300 samples end inside blocks or are replaced midway.
TEST_F(RampedDelayLineTest, EveryFormMatchesTheUnboundedModel)
{
    const DelayLineModel::Form forms[] = {DelayLineModel::smooth, DelayLineModel::comb,
                                          DelayLineModel::diffusion};
    for (DelayLineModel::Form form : forms) {
        SCOPED_TRACE(form);
        std::mt19937 random(1000 + form);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        std::uniform_int_distribution<int32_t> blockLength(1, 64);
        std::uniform_real_distribution<double> delayIn(1.0, 250.0);
        // Below 1 in size, so the recirculating signal stays bounded.
        std::uniform_real_distribution<double> feedbackIn(-0.9, 0.9);
        std::uniform_int_distribution<int32_t> glideLength(0, 300);

        RampedDelayLine line(0.004, 64000.0); // 256 samples: wraps often
        ASSERT_EQ(line.length(), 320);
        DelayLineModel model;
        model.delay.value = 7.25;
        copyGlides(model, line);

        std::vector<float> in(64), out(64), expected(64);
        for (int32_t block = 0; block < 600; ++block) {
            if (block % 5 == 0) {
                // New glides, some of them instant and some whole numbers.
                for (Glide* glide : {&model.delay, &model.feedback}) {
                    const double target =
                        glide == &model.delay
                            ? (block % 15 == 0 ? std::floor(delayIn(random)) : delayIn(random))
                            : feedbackIn(random);
                    glide->target = target;
                    glide->remaining = glideLength(random);
                    // A length of 0 means an instant change: the value is set here because a glide
                    // at rest ignores its target, and the increment below becomes 0 instead of a
                    // division by zero.
                    if (glide->remaining == 0)
                        glide->value = target;
                    glide->increment = glide->remaining ? (target - glide->value) / glide->remaining : 0.0;
                }
                copyGlides(model, line);
            }
            const int32_t n = blockLength(random);
            // Must come before the line processes, which has no length argument; the model is
            // handed the same n.
            SignalVector::setCurrentVectorLength(n);
            for (int32_t i = 0; i < n; ++i)
                in[static_cast<std::size_t>(i)] = sample(random);
            // The model reads the untouched input; the line then overwrites its own copy.
            model.process(form, in.data(), expected.data(), n);
            // In place, as the effects call it.
            out = in;
            switch (form) {
            case DelayLineModel::smooth:
                line.processSmoothComb(out.data(), out.data());
                break;
            case DelayLineModel::comb:
                line.processComb(out.data(), out.data());
                break;
            case DelayLineModel::diffusion:
                line.processDiffusion(out.data(), out.data());
                break;
            }
            for (int32_t i = 0; i < n; ++i)
                ASSERT_EQ(out[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)])
                    << "block " << block << " sample " << i;
            // Comparing the glide state too shows a wrong step in the block where it happens, even
            // if the output does not reveal it yet.
            ASSERT_EQ(line.delay_, model.delay.value);
            ASSERT_EQ(line.feedback_, model.feedback.value);
            ASSERT_EQ(line.delayGlideRemaining_, model.delay.remaining);
            ASSERT_EQ(line.feedbackGlideRemaining_, model.feedback.remaining);
        }
    }
}

TEST_F(RampedDelayLineTest, DelaysOutsideTheRingReadInsideIt)
{
    RampedDelayLine line(0.001, 64000.0);
    std::vector<float> in(64, 0.25f), out(64);
    for (const double delay : {-5.0, 0.0, 0.25, 1e12, -1e300, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()}) {
        line.delay_ = delay;
        line.processComb(in.data(), out.data());
        // Set again so that the second form also starts from the raw value, whatever the first
        // call left in the field.
        line.delay_ = delay;
        line.processSmoothComb(in.data(), out.data());
        for (float y : out)
            ASSERT_TRUE(std::isfinite(y)) << delay;
    }
}

// ---- PowerOfTwoRingBuffer ---------------------------------------------------

// The four-point cubic over a history where h[t] is the sample written at
// time t.
float cubicAt(const std::vector<float>& h, double position)
{
    // The result lies between y1 and y2, so a position p gives the history at time p + 1: f = 0
    // returns y1, the sample at floor(p) + 1, and f near 1 approaches y2. The outer two points
    // just shape the slopes.
    const double whole = std::floor(position);
    const double f = position - whole;
    const auto i = static_cast<int64_t>(whole);
    auto at = [&](int64_t t) { return t < 0 ? 0.0f : h[static_cast<std::size_t>(t)]; };
    const float y0 = at(i), y1 = at(i + 1), y2 = at(i + 2), y3 = at(i + 3);
    const auto a1 = static_cast<float>(0.5 * (y2 - y0));
    const auto a2 = static_cast<float>(y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3);
    const auto a3 = static_cast<float>(1.5 * (y1 - y2) + 0.5 * (y3 - y0));
    return static_cast<float>(y1 + f * (a1 + f * (a2 + f * a3)));
}

// The sample count is rounded up to a power of two: 20 ms at 44,100 Hz is 882 samples, giving
// 1024. An exact 1024 stays, 1025 doubles to 2048, and zero, negative or NaN sizes give a ring of
// one sample.
TEST(PowerOfTwoRingBufferTest, CapacitiesArePowersOfTwo)
{
    const struct
    {
        double milliseconds;
        double rate;
        int32_t capacity;
    } cases[] = {{20.0, 44100.0, 1024},  {0.0, 44100.0, 1},
                 {1000.0, 1024.0, 1024}, {1000.0, 1025.0, 2048},
                 {-4.0, 44100.0, 1},     {std::numeric_limits<double>::quiet_NaN(), 48000.0, 1}};
    for (const auto& c : cases) {
        PowerOfTwoRingBuffer ring;
        ring.allocate(c.milliseconds, c.rate);
        EXPECT_EQ(ring.capacity(), c.capacity) << c.milliseconds;
        // With a power-of-two capacity, an AND with this mask wraps an index; a ring of one sample
        // has mask 0.
        EXPECT_EQ(ring.mask(), c.capacity - 1);
        EXPECT_EQ(ring.writeIndex(), 0);
    }
    PowerOfTwoRingBuffer ring;
    EXPECT_THROW(ring.allocate(1e12, 48000.0), std::bad_alloc);
}

TEST(PowerOfTwoRingBufferTest, WritesWrapAndMirrorTheFirstFour)
{
    PowerOfTwoRingBuffer ring;
    ring.allocate(20.0, 44100.0);
    std::vector<float> samples(1022);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i);
    ring.write(samples.data(), 1022);
    ASSERT_EQ(ring.writeIndex(), 1022);
    const float three[] = {-1.0f, -2.0f, -3.0f};
    // Two samples fill entries 1022 and 1023, and the third wraps to entry 0 and its mirror at
    // 1024. With four entries mirrored, a four-point read from entry 1023 finds its neighbours at
    // 1024 to 1026 without wrapping.
    ring.write(three, 3);
    EXPECT_EQ(ring.writeIndex(), 1);
    EXPECT_EQ(ring.buffer()[1022], -1.0f);
    EXPECT_EQ(ring.buffer()[1023], -2.0f);
    EXPECT_EQ(ring.buffer()[0], -3.0f);
    EXPECT_EQ(ring.buffer()[1024], -3.0f);
    for (int32_t j = 1; j < 4; ++j)
        EXPECT_EQ(ring.buffer()[1024 + j], ring.buffer()[j]) << j;

    // A ring of one sample mirrors it four times.
    PowerOfTwoRingBuffer one;
    one.allocate(0.0, 44100.0);
    const float five[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    one.write(five, 5);
    for (int32_t j = 0; j < 5; ++j)
        EXPECT_EQ(one.buffer()[j], 5.0f) << j;
}

TEST(PowerOfTwoRingBufferTest, CubicReadsHitSamplesAndLines)
{
    PowerOfTwoRingBuffer ring;
    ring.allocate(1000.0, 256.0);
    // A line: the sample written at time t is t / 2.
    std::vector<float> block(64);
    for (int32_t b = 0; b < 3; ++b) {
        for (int32_t i = 0; i < 64; ++i)
            block[static_cast<std::size_t>(i)] = static_cast<float>(b * 64 + i) * 0.5f;
        ring.write(block.data(), 64);
    }
    std::vector<float> out(16);
    DelayGlide glide{100.0, 0.0};
    ring.readCubic(glide, 16, out.data());
    // The cubic's offset of one sample is the + 1 here: the first read is at 192 - 100 + 1 = 93,
    // whose sample is 46.5.
    for (int32_t j = 0; j < 16; ++j)
        EXPECT_EQ(out[static_cast<std::size_t>(j)], static_cast<float>(192 + j - 100 + 1) * 0.5f) << j;
    glide = {100.375, 0.25};
    ring.readCubic(glide, 16, out.data());
    // A cubic through points of a straight line stays on that line, so fractional delays have a
    // known answer too: the first is (192 - 100.375 + 1) x 0.5 = 46.3125.
    for (int32_t j = 0; j < 16; ++j)
        EXPECT_NEAR(out[static_cast<std::size_t>(j)], (192 + j - (100.375 + 0.25 * j) + 1) * 0.5, 1e-4) << j;
    // The glide is advanced in place by one increment per sample read, so the next block carries
    // on from it.
    EXPECT_EQ(glide.delay_, 100.375 + 16 * 0.25);
    EXPECT_EQ(ring.writeIndex(), 192) << "reading does not move the ring";
}

// Restores the rounding mode it found.
class RoundingMode
{
public:
    // The old mode is saved in the initialiser, before the body changes it.
    explicit RoundingMode(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
    ~RoundingMode() { std::fesetround(saved_); }

private:
    int saved_;
};

// The history runs to 25,600 samples while the ring of 256 goes round 100 times, so a wrong wrap
// shows as a wrong sample.
TEST(PowerOfTwoRingBufferTest, GlidingReadsMatchTheHistoryInEveryRoundingMode)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    PowerOfTwoRingBuffer ring;
    ring.allocate(5.0, 48000.0); // 240 -> 256
    ASSERT_EQ(ring.capacity(), 256);
    std::vector<float> history;
    std::vector<float> block(64), out(64), outUp(64), outDown(64), outZero(64);
    DelayGlide glide{70.5, 0.0};
    for (int32_t b = 0; b < 400; ++b) {
        for (float& s : block) {
            s = sample(random);
            history.push_back(s);
        }
        // Read the block before writing it, as the chorus does, with the
        // delay wandering between 67 and 190 samples.
        const double target = 67.0 + 123.0 * (0.5 + 0.5 * std::sin(b * 0.37));
        glide.increment_ = (target - glide.delay_) / 64.0;
        // Each mode gets its own copy of the glide, because a read advances it; the four reads
        // then cover the same delays.
        DelayGlide up = glide, down = glide, zero = glide;
        ring.readCubic(glide, 64, out.data());
        {
            const RoundingMode mode(FE_UPWARD);
            ring.readCubic(up, 64, outUp.data());
        }
        {
            const RoundingMode mode(FE_DOWNWARD);
            ring.readCubic(down, 64, outDown.data());
        }
        {
            const RoundingMode mode(FE_TOWARDZERO);
            ring.readCubic(zero, 64, outZero.data());
        }
        // The history already holds this block and the ring does not, so the ring's write time is
        // 64 less than the history's size.
        const auto written = static_cast<double>(history.size() - 64);
        for (int32_t j = 0; j < 64; ++j) {
            // The glide now stands at the end of the block, so the delay of sample j is found by
            // stepping back 64 - j increments; for j = 0 that is the starting delay.
            const double delay = glide.delay_ - (64 - j) * glide.increment_;
            const float expected = cubicAt(history, written + j - delay);
            ASSERT_NEAR(out[static_cast<std::size_t>(j)], expected, 1e-5) << "block " << b << " sample " << j;
            // Another mode may move the last bits, never the samples read.
            ASSERT_NEAR(outUp[static_cast<std::size_t>(j)], expected, 1e-5) << b << " " << j;
            ASSERT_NEAR(outDown[static_cast<std::size_t>(j)], expected, 1e-5) << b << " " << j;
            ASSERT_NEAR(outZero[static_cast<std::size_t>(j)], expected, 1e-5) << b << " " << j;
        }
        ring.write(block.data(), 64);
    }
    EXPECT_EQ(std::fegetround(), FE_TONEAREST) << "reading leaves the mode alone";

    // A position that is not finite must not become an index.
    DelayGlide wild{std::numeric_limits<double>::quiet_NaN(), 0.0};
    ring.readCubic(wild, 64, out.data());
    // Finite, but far beyond any integer index, and the increment takes the delay to 0 after one
    // sample and then to huge negative values.
    wild = {1e300, -1e300};
    ring.readCubic(wild, 64, out.data());
    for (float y : out)
        EXPECT_TRUE(std::isfinite(y));
}

} // namespace
