/*
 * Converts float samples to file formats and compares the resulting bytes, covering clipping, NaN,
 * byte order and channel layout. The copier takes its output and source pointers by reference and
 * advances them, and it reports the frames written and read in a Result. The tests use those
 * pointers to check how much was consumed, and buffers prefilled with 0xEE to show which bytes
 * were left alone. A round trip through SampleCopier then bounds the conversion error.
 */
#include "DiskIO/OutputSampleCopier.h"

#include "DiskIO/SampleCopier.h"
#include "DiskIO/SampleFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Expected bytes for the float format. The copy is in host order and is taken as little-endian, so
// this relies on a little-endian host.
Bytes floatBytes(float value, bool big)
{
    Bytes b(4);
    std::memcpy(b.data(), &value, 4);
    if (big)
        std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    return b;
}

// Converts one sample and returns just the bytes written, so comparing the result also checks the
// sample's width.
Bytes writeOne(int sampleFormat, int byteOrder, float value)
{
    auto copier = OutputSampleCopier::create(sampleFormat, byteOrder);
    // Four bytes are enough for the widest formats, the 32-bit ones.
    Bytes out(4, 0xEE);
    char* destination = reinterpret_cast<char*>(out.data());
    const float* channel = &value;
    OutputSampleCopier::Result result;
    copier->copyFromFloatChannels(result, destination, 1, 1, &channel, 1, 1);
    EXPECT_EQ(result.outputFrames, 1u);
    EXPECT_EQ(result.inputFrames, 1u);
    EXPECT_EQ(channel, &value + 1);
    // destination has moved past the written bytes, so its distance from the start is their
    // number.
    out.resize(std::size_t(destination - reinterpret_cast<char*>(out.data())));
    return out;
}

// Full scale is symmetric: 8-bit values scale by 127 and 16-bit ones by 32767, so -1.0 gives 0x81
// and 0x8001, not the most negative integer. Unsigned bytes add 128, which puts -1.0 at 1.
// Fractions are cut off: 0.5 x 127 = 63.5 becomes 63. The 24-bit results are the upper three bytes
// of the 32-bit ones: -1.0 is 0x80000001 there and 0x800000 here. NaN becomes the format's zero,
// 128 for unsigned bytes.
TEST(OutputSampleCopierTest, WritesOneSampleOfEachFormatWithClipping)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        int sampleFormat;
        int byteOrder;
        float value;
        Bytes expected;
    } cases[] = {
        {sfUInt8, sfLittleEndian, 0.0f, {128}},
        {sfUInt8, sfLittleEndian, 1.0f, {255}},
        {sfUInt8, sfBigEndian, -1.0f, {1}},
        {sfUInt8, sfLittleEndian, 1.5f, {255}},
        {sfUInt8, sfLittleEndian, -1.5f, {1}},
        {sfUInt8, sfLittleEndian, nan, {128}},
        {sfInt8, sfLittleEndian, 0.5f, {63}},
        {sfInt8, sfLittleEndian, -1.0f, {0x81}},
        {sfInt8, sfBigEndian, 2.0f, {127}},
        {sfInt16, sfLittleEndian, -1.0f, {0x01, 0x80}},
        {sfInt16, sfLittleEndian, 0.99999f, {0xFE, 0x7F}},
        {sfInt16, sfLittleEndian, 1.0f, {0xFF, 0x7F}},
        {sfInt16, sfLittleEndian, -7.0f, {0x01, 0x80}},
        {sfInt16, sfBigEndian, -1.0f, {0x80, 0x01}},
        {sfInt16, sfBigEndian, -0.5f, {0xC0, 0x01}}, // trunc(-16383.5) toward zero
        {sfInt16, sfBigEndian, nan, {0x00, 0x00}},
        {sfInt24, sfLittleEndian, -1.0f, {0x00, 0x00, 0x80}},
        {sfInt24, sfLittleEndian, 1.0f, {0xFF, 0xFF, 0x7F}},
        {sfInt24, sfLittleEndian, 0.5f, {0xFF, 0xFF, 0x3F}},
        {sfInt24, sfLittleEndian, 3.0f, {0xFF, 0xFF, 0x7F}},
        {sfInt24, sfBigEndian, -3.0f, {0x80, 0x00, 0x00}},
        {sfInt24, sfBigEndian, 0.5f, {0x3F, 0xFF, 0xFF}},
        {sfInt32, sfLittleEndian, -1.0f, {0x01, 0x00, 0x00, 0x80}},
        {sfInt32, sfLittleEndian, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
        {sfInt32, sfLittleEndian, 1.5f, {0xFF, 0xFF, 0xFF, 0x7F}},
        {sfInt32, sfBigEndian, -1.5f, {0x80, 0x00, 0x00, 0x01}},
        {sfInt32, sfBigEndian, 0.5f, {0x3F, 0xFF, 0xFF, 0xFF}},
        {sfFloat32, sfLittleEndian, 0.3f, floatBytes(0.3f, false)},
        {sfFloat32, sfLittleEndian, 1.5f, floatBytes(1.0f, false)},
        {sfFloat32, sfBigEndian, -1.5f, floatBytes(-1.0f, true)},
        {sfFloat32, sfBigEndian, -0.75f, floatBytes(-0.75f, true)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writeOne(c.sampleFormat, c.byteOrder, c.value), c.expected)
            << "format " << c.sampleFormat << " order " << c.byteOrder << " value " << c.value;
}

TEST(OutputSampleCopierTest, FillsExtraFileChannelsWithZeroBytesAndIgnoresExtraSources)
{
    // Two source channels, three file channels of unsigned bytes: the third
    // is all-zero bytes even though 128 is the unsigned zero.
    auto copier = OutputSampleCopier::create(sfUInt8, sfLittleEndian);
    const float left[] = {1.0f, -1.0f, 0.0f};
    const float right[] = {0.0f, 1.0f, -1.0f};
    const float* sources[] = {left, right};
    Bytes file(12, 0xEE);
    char* out = reinterpret_cast<char*>(file.data());
    OutputSampleCopier::Result result;
    // Three file channels with room for two frames, fed from two sources that hold three frames
    // each.
    copier->copyFromFloatChannels(result, out, 3, 2, sources, 2, 3);
    EXPECT_EQ(result.outputFrames, 2u) << "limited by the room";
    EXPECT_EQ(result.inputFrames, 2u);
    EXPECT_EQ(out, reinterpret_cast<char*>(file.data() + 6));
    // Both source pointers advance by the two frames used, so another call could carry on from
    // there.
    EXPECT_EQ(sources[0], left + 2);
    EXPECT_EQ(sources[1], right + 2);
    // The frames are 255, 128, 0 and 1, 255, 0; the remaining six bytes keep their fill.
    EXPECT_EQ(file, (Bytes{255, 128, 0, 1, 255, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

    // Three sources into a mono 16-bit file: only the first is written, and
    // the frames available limit the count.
    auto wide = OutputSampleCopier::create(sfInt16, sfBigEndian);
    const float* three[] = {right, left, left};
    Bytes mono(8, 0xEE);
    out = reinterpret_cast<char*>(mono.data());
    wide->copyFromFloatChannels(result, out, 1, 100, three, 3, 3);
    // The same Result held 2 from the call before; 3 shows that a call sets the count and does not
    // add to it.
    EXPECT_EQ(result.outputFrames, 3u);
    // The values of `right`, 0, 1 and -1, as big-endian 16-bit samples; the last two bytes are
    // beyond the three frames.
    EXPECT_EQ(mono, (Bytes{0x00, 0x00, 0x7F, 0xFF, 0x80, 0x01, 0xEE, 0xEE}));
}

// What is written and read back by the same format and byte order is within
// one step of the value, and truncation never makes it larger in magnitude
// (except at 24 bits, where the arithmetic shift rounds negative values
// down).
TEST(OutputSampleCopierTest, ReadsBackWhatItWroteInEveryFormat)
{
    const struct
    {
        int sampleFormat;
        int byteOrder;
        int bytesPerSample;
        // The largest accepted difference after the round trip; 0.0 for the float formats demands
        // exact equality.
        double step;
        // False for 24 bits, where a negative value may come back slightly larger in magnitude.
        bool truncates;
    } formats[] = {
        {sfUInt8, sfLittleEndian, 1, 1.0 / 64, true},       {sfInt8, sfBigEndian, 1, 1.0 / 64, true},
        {sfInt16, sfLittleEndian, 2, 1.0 / 16384, true},    {sfInt16, sfBigEndian, 2, 1.0 / 16384, true},
        {sfInt24, sfLittleEndian, 3, 1.0 / 4194304, false}, {sfInt24, sfBigEndian, 3, 1.0 / 4194304, false},
        {sfInt32, sfLittleEndian, 4, 1e-7, true},           {sfInt32, sfBigEndian, 4, 1e-7, true},
        {sfFloat32, sfLittleEndian, 4, 0.0, true},          {sfFloat32, sfBigEndian, 4, 0.0, true},
    };
    // 2001 values from -1 to 1 in steps of 0.001, so both ends of the range and zero are included.
    std::vector<float> values;
    for (int i = -1000; i <= 1000; ++i)
        values.push_back(float(i) / 1000.0f);
    for (const auto& f : formats) {
        SCOPED_TRACE(::testing::Message() << "format " << f.sampleFormat << " order " << f.byteOrder);
        Bytes file(values.size() * std::size_t(f.bytesPerSample));
        char* out = reinterpret_cast<char*>(file.data());
        const float* source = values.data();
        OutputSampleCopier::Result written;
        OutputSampleCopier::create(f.sampleFormat, f.byteOrder)
            ->copyFromFloatChannels(written, out, 1, uint32_t(values.size()), &source, 1,
                                    uint32_t(values.size()));

        std::vector<float> back(values.size());
        float* in = back.data();
        const char* bytes = reinterpret_cast<const char*>(file.data());
        SampleCopier::Result read;
        // Reads with the same format and byte order as were written, so a byte swap that both
        // sides got wrong would pass here; the fixed byte tables above cover that case.
        SampleCopier::create(f.sampleFormat, f.byteOrder, false)
            ->copyToFloatInterleaved(read, in, 1, uint32_t(back.size()), bytes, 1,
                                     uint32_t(file.size()) / uint32_t(f.bytesPerSample));
        // Stops the test if the reader returned fewer frames, since the comparisons below would
        // then look at untouched zeros.
        ASSERT_EQ(read.outputFrames, values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (f.truncates) {
                ASSERT_LE(std::fabs(back[i]), std::fabs(values[i])) << values[i];
            }
            ASSERT_NEAR(back[i], values[i], f.step) << values[i];
        }
    }
}

// The first call is valid except for its room of 0 frames, which must be refused and not treated
// as nothing to do. The second passes a byte order that is neither of the two known ones.
TEST(OutputSampleCopierDeathTest, RefusesProgrammingErrors)
{
    auto copier = OutputSampleCopier::create(sfInt16, sfLittleEndian);
    float sample = 0;
    const float* source = &sample;
    char bytes[2];
    char* out = bytes;
    OutputSampleCopier::Result result;
    EXPECT_DEATH(copier->copyFromFloatChannels(result, out, 1, 0, &source, 1, 1),
                 "maxOutputFramesToFill != 0");
    EXPECT_DEATH(OutputSampleCopier::create(sfFloat32, 2), "byteOrder == sfBigEndian");
}

} // namespace
