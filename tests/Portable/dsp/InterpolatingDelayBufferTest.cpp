#include "Portable/dsp/InterpolatingDelayBuffer.h"
#include "Portable/dsp/SignalVector.h"

#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <vector>

namespace {

class InterpolatingDelayBufferTest : public ::testing::Test
{
protected:
    void SetUp() override { SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_); }
    void TearDown() override { SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_); }

    // Writes samples t = next_ .. next_ + n - 1 (each sample's value is its
    // time) in blocks of the current length.
    void writeTimes(InterpolatingDelayBuffer& buffer, int32_t blocks)
    {
        const int32_t n = SignalVector::currentVectorLength();
        std::vector<float> block(static_cast<std::size_t>(n));
        for (int32_t b = 0; b < blocks; ++b) {
            for (int32_t i = 0; i < n; ++i)
                block[static_cast<std::size_t>(i)] = static_cast<float>(next_++);
            buffer.write(block.data());
        }
    }

    int32_t next_ = 0;
};

TEST_F(InterpolatingDelayBufferTest, ElevenSecondsAt44100)
{
    InterpolatingDelayBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_EQ(buffer.data(), nullptr);
    buffer.prepare(11.0, 44100.0);
    EXPECT_EQ(buffer.capacity(), 485184u);
    EXPECT_EQ(buffer.writePosition(), 0);
    // Both guard entries exist (the address sanitizer checks the reads).
    EXPECT_EQ(buffer.data()[485184], 0.0f);
    EXPECT_EQ(buffer.data()[485185], 0.0f);
}

TEST_F(InterpolatingDelayBufferTest, PrepareNeverShrinksAndAlwaysClears)
{
    InterpolatingDelayBuffer buffer;
    buffer.prepare(0.2, 1000.0); // 200 -> 192 + 128
    EXPECT_EQ(buffer.capacity(), 320u);
    writeTimes(buffer, 3);
    EXPECT_EQ(buffer.writePosition(), 192);
    const float* array = buffer.data();

    buffer.prepare(0.0, 1000.0); // asks for 128: keeps 320 and the position
    EXPECT_EQ(buffer.capacity(), 320u);
    EXPECT_EQ(buffer.data(), array);
    EXPECT_EQ(buffer.writePosition(), 192);
    for (uint32_t i = 0; i < 322; ++i)
        ASSERT_EQ(buffer.data()[i], 0.0f) << i;

    writeTimes(buffer, 1);
    buffer.prepare(0.3, 1000.0); // 300 -> 256 + 128: grows and starts over
    EXPECT_EQ(buffer.capacity(), 384u);
    EXPECT_EQ(buffer.writePosition(), 0);
    for (uint32_t i = 0; i < 386; ++i)
        ASSERT_EQ(buffer.data()[i], 0.0f) << i;
}

TEST_F(InterpolatingDelayBufferTest, SizesBeyondThirtyTwoBitsAreRefusedAsOutOfMemory)
{
    InterpolatingDelayBuffer buffer;
    buffer.prepare(1.0, 1000.0);
    EXPECT_THROW(buffer.prepare(30000.0, 44100.0), std::bad_alloc); // 5.3 GB
    EXPECT_THROW(buffer.prepare(1e6, 1e6), std::bad_alloc);         // count past 32 bits
    EXPECT_EQ(buffer.capacity(), 1088u);                            // unchanged
}

TEST_F(InterpolatingDelayBufferTest, WriteWrapsAndKeepsTheGuardsEqualToTheFirstEntry)
{
    InterpolatingDelayBuffer buffer;
    buffer.prepare(0.0, 1000.0);
    ASSERT_EQ(buffer.capacity(), 128u);
    SignalVector::setCurrentVectorLength(48);
    writeTimes(buffer, 2); // 0..95
    EXPECT_EQ(buffer.data()[128], 0.0f);
    writeTimes(buffer, 1); // 96..127 to the end, then 128..143 from 0
    EXPECT_EQ(buffer.writePosition(), 16);
    EXPECT_EQ(buffer.data()[127], 127.0f);
    EXPECT_EQ(buffer.data()[0], 128.0f);
    EXPECT_EQ(buffer.data()[15], 143.0f);
    EXPECT_EQ(buffer.data()[16], 16.0f);
    EXPECT_EQ(buffer.data()[128], 128.0f);
    EXPECT_EQ(buffer.data()[129], 128.0f);
    writeTimes(buffer, 5); // ends exactly at the end of the array
    EXPECT_EQ(buffer.writePosition(), 0);
}

TEST_F(InterpolatingDelayBufferTest, ReadAtAConstantDelayAcrossTheEnd)
{
    // Rate 1024 Hz, blocks of 32: after 608 samples the write position is 96;
    // 99.5 samples back starts at 124.5 and crosses the end of the array,
    // where the guard answers for entry 0.
    InterpolatingDelayBuffer buffer;
    buffer.prepare(0.0, 1024.0);
    SignalVector::setCurrentVectorLength(32);
    writeTimes(buffer, 19);
    ASSERT_EQ(buffer.writePosition(), 96);
    double delay = 99.5 / 1024.0;
    std::vector<float> out(33, -1.0f);
    buffer.readSweep(1.0, 1024.0, delay, out.data());
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], 508.5f + static_cast<float>(i)) << i;
    EXPECT_EQ(out[32], -1.0f);
    EXPECT_EQ(delay, 99.5 / 1024.0);
}

TEST_F(InterpolatingDelayBufferTest, SweepMovesTheDelayAndTheNextBlockContinues)
{
    InterpolatingDelayBuffer buffer;
    buffer.prepare(1.0, 1024.0);
    writeTimes(buffer, 4); // 0..255, write position 256
    double delay = 200.0 / 1024.0;
    std::vector<float> out(64);
    buffer.readSweep(0.5, 1024.0, delay, out.data());
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], 56.0f + 0.5f * static_cast<float>(i)) << i;
    // Half speed for 64 samples: the delay has grown by 32 samples.
    EXPECT_DOUBLE_EQ(delay, 232.0 / 1024.0);

    writeTimes(buffer, 1);
    buffer.readSweep(2.0, 1024.0, delay, out.data());
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], 88.0f + 2.0f * static_cast<float>(i)) << i;
    EXPECT_DOUBLE_EQ(delay, 168.0 / 1024.0);
}

TEST_F(InterpolatingDelayBufferTest, ReadAtOneSampleAnyDelayBack)
{
    // Rate 1024 Hz, 1000 samples written into 1152 entries: the value read
    // is the time it was written, interpolated, wrapping back over the end.
    InterpolatingDelayBuffer buffer;
    buffer.prepare(1.0, 1024.0);
    ASSERT_EQ(buffer.capacity(), 1152u);
    SignalVector::setCurrentVectorLength(40);
    writeTimes(buffer, 25);
    ASSERT_EQ(buffer.writePosition(), 1000);
    const double rate = 1024.0;
    const struct
    {
        double samplesBack;
        float value;
    } cases[] = {{0.0, 0.0f /* the entry about to be written: cleared */},
                 {1.0, 999.0f},
                 {2.5, 997.5f},
                 {999.0, 1.0f},
                 {999.75, 0.25f},
                 {1000.0, 0.0f},
                 // Whole turns of the buffer drop out.
                 {1.0 + 1152.0, 999.0f},
                 {2.5 + 1152.0 * 1000.0, 997.5f}};
    for (const auto& c : cases) {
        EXPECT_EQ(buffer.readAt(c.samplesBack / rate, rate), c.value) << c.samplesBack;
        // The first sample of a sweep at rate 1 reads the same place.
        double delay = c.samplesBack / rate;
        std::vector<float> out(40);
        buffer.readSweep(1.0, rate, delay, out.data());
        EXPECT_EQ(out[0], buffer.readAt(c.samplesBack / rate, rate)) << c.samplesBack;
    }

    // Written on past the end: times 1000..1151 fill entries 1000..1151 and
    // 1152..1199 entries 0..47. Half a sample before entry 0 lies between
    // the last entry and the guard, which repeats entry 0.
    writeTimes(buffer, 5);
    ASSERT_EQ(buffer.writePosition(), 48);
    EXPECT_EQ(buffer.readAt(48.5 / rate, rate), 1151.5f);
    EXPECT_EQ(buffer.readAt(1.5 / rate, rate), 1198.5f);
}

TEST_F(InterpolatingDelayBufferTest, ReadAtWildDelaysStaysInsideTheBuffer)
{
    InterpolatingDelayBuffer buffer;
    buffer.prepare(0.1, 1000.0);
    writeTimes(buffer, 3);
    const float largest = static_cast<float>(next_ - 1);
    for (double delay :
         {1e300, -1e300, -0.5, -1234.5, 7e9, std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        const float value = buffer.readAt(delay, 1000.0);
        EXPECT_TRUE(value >= 0.0f && value <= largest) << delay << " gave " << value;
    }
    // A delay that is not finite reads at the write position.
    EXPECT_EQ(buffer.readAt(std::numeric_limits<double>::quiet_NaN(), 1000.0), buffer.readAt(0.0, 1000.0));
}

} // namespace
