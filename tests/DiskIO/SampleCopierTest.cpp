/*
 * Checks SampleCopier, which converts frames from raw file bytes to float or 16-bit output, maps
 * channels, resamples by linear interpolation and writes silence for missing input. Each copy or
 * silence call takes its input and output cursors by reference, moves them, and reports the frames
 * used and produced in a Result; the tests check cursors and counts as well as samples. Single
 * conversions are compared with a table, and larger inputs from sampleBytes go through
 * runInChunks, which compares split runs with one whole run. The interpolation tests work on short
 * mono files through copyMono, where the copier carries its phase and remembered frames from call
 * to call until reset.
 */
#include "DiskIO/SampleCopier.h"

#include "DiskIO/SampleFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The first two fields are the pair that SampleCopier::create takes. bytesPerSample has to agree
// with sampleFormat, because buffer sizes, strides and frame counts in the helpers are computed
// from it.
struct Format
{
    int sampleFormat;
    int byteOrder;
    int bytesPerSample;
    const char* name;
};

// The multi-byte formats appear in both byte orders. The 8-bit ones appear once each, since order
// means nothing for a single byte.
const Format ALL_FORMATS[] = {
    {sfUInt8, sfLittleEndian, 1, "UInt8"},         {sfInt8, sfBigEndian, 1, "Int8"},
    {sfInt16, sfLittleEndian, 2, "Int16Little"},   {sfInt16, sfBigEndian, 2, "Int16Big"},
    {sfInt24, sfLittleEndian, 3, "Int24Little"},   {sfInt24, sfBigEndian, 3, "Int24Big"},
    {sfInt32, sfLittleEndian, 4, "Int32Little"},   {sfInt32, sfBigEndian, 4, "Int32Big"},
    {sfFloat32, sfLittleEndian, 4, "FloatLittle"}, {sfFloat32, sfBigEndian, 4, "FloatBig"},
};

// Gives the sample as it would lie in a file, taking the host to be little-endian. Reversing swaps
// the outer pair and then the inner one: 0.25f is 00 00 80 3E in little-endian order and 3E 80 00
// 00 in big-endian order.
Bytes floatBytes(float value, bool big)
{
    Bytes b(4);
    std::memcpy(b.data(), &value, 4);
    if (big)
        std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    return b;
}

// One mono sample read into float and into 16 bits.
struct ReadCase
{
    int sampleFormat;
    int byteOrder;
    // Exactly one sample long: the test expects the input cursor to stop at the end of this
    // vector.
    Bytes bytes;
    float asFloat;
    int16_t asInt16;
};

// Each table row is read twice from the same bytes, once into float and once into 16 bits, as a
// mono file of one frame into mono output.
TEST(SampleCopierTest, ConvertsOneSampleOfEachFormatAsTheTableSays)
{
    // Integer samples are scaled by their full range: unsigned 255 is (255 - 128) / 128 =
    // 0.9921875, or 127 * 256 = 32512 in 16 bits. Wider integers keep their top 16 bits, so
    // 0x123456 becomes 0x1234 and 24-bit -1 stays -1 instead of becoming 0. Float to 16 bits
    // agrees with a scale of 32767 cut toward zero: 0.25 * 32767 = 8191.75 gives 8191, where a
    // scale of 32768 would give 8192.
    const ReadCase cases[] = {
        {sfUInt8, sfLittleEndian, {128}, 0.0f, 0},
        {sfUInt8, sfBigEndian, {0}, -1.0f, -32768},
        {sfUInt8, sfLittleEndian, {255}, 0.9921875f, 32512},
        {sfInt8, sfLittleEndian, {0x80}, -1.0f, -32768},
        {sfInt8, sfBigEndian, {0x7F}, 127.0f / 128, 32512},
        {sfInt16, sfLittleEndian, {0x00, 0x80}, -1.0f, -32768},
        {sfInt16, sfLittleEndian, {0xFF, 0x7F}, 32767.0f / 32768, 32767},
        {sfInt16, sfBigEndian, {0x80, 0x00}, -1.0f, -32768},
        {sfInt16, sfBigEndian, {0x12, 0x34}, 0x1234 / 32768.0f, 0x1234},
        {sfInt24, sfLittleEndian, {0x00, 0x00, 0x80}, -1.0f, -32768},
        {sfInt24, sfLittleEndian, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608, 32767},
        {sfInt24, sfLittleEndian, {0x56, 0x34, 0x12}, 0x123456 / 8388608.0f, 0x1234},
        {sfInt24, sfBigEndian, {0x12, 0x34, 0x56}, 0x123456 / 8388608.0f, 0x1234},
        {sfInt24, sfBigEndian, {0xFF, 0xFF, 0xFF}, -1.0f / 8388608, -1},
        {sfInt32, sfLittleEndian, {0x00, 0x00, 0x00, 0x80}, -1.0f, -32768},
        {sfInt32, sfLittleEndian, {0x78, 0x56, 0x34, 0x12}, float(0x12345678) / 2147483648.0f, 0x1234},
        {sfInt32, sfBigEndian, {0x12, 0x34, 0x56, 0x78}, float(0x12345678) / 2147483648.0f, 0x1234},
        {sfFloat32, sfLittleEndian, floatBytes(0.25f, false), 0.25f, 8191},
        {sfFloat32, sfBigEndian, floatBytes(-0.25f, true), -0.25f, -8191},
        // Beyond full scale a float file reads unchanged, and into 16 bits it
        // clips instead of wrapping.
        {sfFloat32, sfLittleEndian, floatBytes(2.0f, false), 2.0f, 32767},
        {sfFloat32, sfBigEndian, floatBytes(-3.0f, true), -3.0f, -32768},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.sampleFormat << " order " << c.byteOrder
                                          << " first byte " << int(c.bytes[0]));
        auto copier = SampleCopier::create(c.sampleFormat, c.byteOrder, false);
        SampleCopier::Result result;

        // No row expects 99, so a copy that wrote nothing would fail the comparison. The same
        // holds for the 16-bit output below.
        float f = 99.0f;
        float* floatOut = &f;
        const char* in = reinterpret_cast<const char*>(c.bytes.data());
        copier->copyToFloatInterleaved(result, floatOut, 1, 1, in, 1, 1);
        EXPECT_EQ(f, c.asFloat);
        EXPECT_EQ(in, reinterpret_cast<const char*>(c.bytes.data() + c.bytes.size()));

        int16_t s = 99;
        int16_t* intOut = &s;
        in = reinterpret_cast<const char*>(c.bytes.data());
        // The float copy has moved the input cursor past the sample, so it is set back before this
        // second read.
        copier->copyToInt16Interleaved(result, intOut, 1, 1, in, 1, 1);
        EXPECT_EQ(s, c.asInt16);
        EXPECT_EQ(result.outputFrames, 1u);
        EXPECT_EQ(result.inputFrames, 1u);
    }
}

TEST(SampleCopierTest, MapsChannelsBetweenFileAndOutput)
{
    auto copier = SampleCopier::create(sfInt16, sfLittleEndian, false);
    SampleCopier::Result result;

    // Stereo file, 3 frames: left 1, 2, 3 and right -1, -2, -3 (in units of 2^-15).
    const int16_t stereo[] = {1, -1, 2, -2, 3, -3};
    const char* in = reinterpret_cast<const char*>(stereo);
    // Room for four frames but only three in the file: the copy must stop at the smaller of the
    // two and leave the last 9 in place.
    float mono[4] = {9, 9, 9, 9};
    float* out = mono;
    copier->copyToFloatInterleaved(result, out, 1, 4, in, 2, 3);
    EXPECT_EQ(result.outputFrames, 3u);
    EXPECT_EQ(result.inputFrames, 3u);
    EXPECT_EQ(out, mono + 3);
    EXPECT_EQ(in, reinterpret_cast<const char*>(stereo + 6));
    // The left channel alone, not a mix, which would give 0 for 1 and -1. Multiplying back by
    // 32768 is exact because the conversion divides by a power of two.
    EXPECT_EQ(mono[0] * 32768, 1);
    EXPECT_EQ(mono[2] * 32768, 3);
    EXPECT_EQ(mono[3], 9) << "beyond the frames available";

    // Mono file into stereo interleaved 16-bit: the right channel is 0.
    const int16_t monoFile[] = {100, -200};
    in = reinterpret_cast<const char*>(monoFile);
    int16_t interleaved[4] = {9, 9, 9, 9};
    int16_t* out16 = interleaved;
    copier->copyToInt16Interleaved(result, out16, 2, 2, in, 1, 2);
    // Interleaved output has a slot for the missing channel in each frame, so that slot is filled
    // with 0. Separate channel buffers, below, are left alone instead.
    EXPECT_EQ(std::vector<int16_t>(interleaved, interleaved + 4), (std::vector<int16_t>{100, 0, -200, 0}));
    EXPECT_EQ(out16, interleaved + 4);

    // Mono file into three channel buffers: only the first is written.
    float a[2] = {9, 9}, b[2] = {9, 9}, c[2] = {9, 9};
    // The copier advances the entries of this array in place. An entry with no file channel behind
    // it keeps its value, which is why channels[1] is still b afterwards.
    float* channels[] = {a, b, c};
    in = reinterpret_cast<const char*>(monoFile);
    copier->copyToFloatChannels(result, channels, 3, 2, in, 1, 2);
    EXPECT_EQ(a[1] * 32768, -200);
    EXPECT_EQ(channels[0], a + 2);
    EXPECT_EQ(b[0], 9);
    EXPECT_EQ(c[1], 9);
    EXPECT_EQ(channels[1], b);
}

// Deterministic bytes that are valid samples of every format (float samples
// are kept finite and within [-1, 1]).
Bytes sampleBytes(const Format& format, std::size_t samples)
{
    Bytes bytes(samples * std::size_t(format.bytesPerSample));
    // The xorshift generator below needs a nonzero start, since a state of 0 would repeat forever.
    // The fixed seed gives the same bytes on each call, so runs can be compared.
    uint32_t state = 2463534242u;
    for (std::size_t i = 0; i < samples; ++i) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        unsigned char* p = bytes.data() + i * std::size_t(format.bytesPerSample);
        // Raw random bits could form a NaN, which compares unequal even to itself, so float
        // samples are made from a signed integer divided by 2^31.
        if (format.sampleFormat == sfFloat32) {
            Bytes f = floatBytes(float(int32_t(state)) / 2147483648.0f, format.byteOrder == sfBigEndian);
            std::memcpy(p, f.data(), 4);
        } else {
            // Any bit pattern is a valid integer sample, so the low bytes of the state are taken
            // as they are.
            std::memcpy(p, &state, std::size_t(format.bytesPerSample));
        }
    }
    return bytes;
}

// Chooses which pair of copy and silence methods runInChunks calls.
enum class Destination
{
    FloatChannels,
    FloatInterleaved,
    Int16Interleaved
};

// Runs a copier over input in chunks of at most inputChunk frames, with room
// for at most outputChunk frames per call, until the input is used up or the
// room total is reached, and returns the output as floats per channel (16-bit
// output scaled by 2^-15). Chunk sizes 0 mean "all at once".
std::vector<std::vector<float>> runInChunks(SampleCopier& copier, Destination destination, const Bytes& input,
                                            const Format& format, int fileChannels, int outputChannels,
                                            uint32_t totalRoom, uint32_t inputChunk, uint32_t outputChunk,
                                            bool silence = false)
{
    const uint32_t frameBytes = uint32_t(fileChannels * format.bytesPerSample);
    const uint32_t inputFrames = uint32_t(input.size() / frameBytes);
    // The marker -7 lies outside the range of the generated samples, so frames and channels that
    // no call wrote remain recognisable in the result.
    std::vector<std::vector<float>> channels(std::size_t(outputChannels),
                                             std::vector<float>(totalRoom, -7.0f));
    std::vector<float> interleaved(std::size_t(totalRoom) * std::size_t(outputChannels), -7.0f);
    std::vector<int16_t> interleaved16(interleaved.size(), -7);

    uint32_t consumed = 0, produced = 0;
    while (produced < totalRoom) {
        // This reaches 0 once the input is used up. The loop may then call the copier once more
        // with no input, which has to be accepted and produce nothing before the run ends.
        uint32_t available = inputFrames - consumed;
        if (inputChunk != 0 && available > inputChunk)
            available = inputChunk;
        uint32_t room = totalRoom - produced;
        if (outputChunk != 0 && room > outputChunk)
            room = outputChunk;
        // Both cursors are computed anew from the running totals on each pass, so a wrong frame
        // count in the Result shows up as shifted samples in the next chunk.
        const char* in = reinterpret_cast<const char*>(input.data()) + std::size_t(consumed) * frameBytes;
        const char* inBefore = in;
        SampleCopier::Result result;
        switch (destination) {
        case Destination::FloatChannels: {
            // Rebuilt for each call because the copier advances these pointers; the vectors in
            // channels have to keep their own starts.
            std::vector<float*> out;
            for (auto& ch : channels)
                out.push_back(ch.data() + produced);
            if (silence)
                copier.silenceFloatChannels(result, out.data(), outputChannels, room, in, fileChannels,
                                            available);
            else
                copier.copyToFloatChannels(result, out.data(), outputChannels, room, in, fileChannels,
                                           available);
            // Checked just for channels that exist on both sides, since an output channel beyond
            // the file's need not move.
            for (int c = 0; c < std::min(outputChannels, fileChannels); ++c)
                EXPECT_EQ(out[std::size_t(c)],
                          channels[std::size_t(c)].data() + produced + result.outputFrames);
            break;
        }
        case Destination::FloatInterleaved: {
            float* out = interleaved.data() + std::size_t(produced) * std::size_t(outputChannels);
            float* before = out;
            if (silence)
                copier.silenceFloatInterleaved(result, out, outputChannels, room, in, fileChannels,
                                               available);
            else
                copier.copyToFloatInterleaved(result, out, outputChannels, room, in, fileChannels, available);
            // Here the cursor moves by whole output frames, including the slots of channels the
            // file does not have.
            EXPECT_EQ(out - before, std::ptrdiff_t(result.outputFrames) * outputChannels);
            break;
        }
        case Destination::Int16Interleaved: {
            int16_t* out = interleaved16.data() + std::size_t(produced) * std::size_t(outputChannels);
            int16_t* before = out;
            if (silence)
                copier.silenceInt16Interleaved(result, out, outputChannels, room, in, fileChannels,
                                               available);
            else
                copier.copyToInt16Interleaved(result, out, outputChannels, room, in, fileChannels, available);
            EXPECT_EQ(out - before, std::ptrdiff_t(result.outputFrames) * outputChannels);
            break;
        }
        }
        EXPECT_LE(result.outputFrames, room);
        EXPECT_LE(result.inputFrames, available);
        // The input cursor and the reported count must tell the same story, because the caller
        // uses the count to find the next chunk.
        EXPECT_EQ(in - inBefore, std::ptrdiff_t(result.inputFrames) * frameBytes);
        consumed += result.inputFrames;
        produced += result.outputFrames;
        // Producing nothing is not enough to stop: with a factor above 1 a small chunk can be
        // consumed entirely on the way to the next output frame. The run ends when there is also
        // no input left.
        if (result.outputFrames == 0 && consumed == inputFrames)
            break;
    }
    // Brings interleaved output into the same per-channel shape as FloatChannels, so one
    // comparison serves all destinations. Dividing 16-bit values by 32768 loses nothing, and an
    // untouched slot becomes -7 / 32768.
    if (destination == Destination::FloatInterleaved || destination == Destination::Int16Interleaved) {
        for (uint32_t f = 0; f < totalRoom; ++f)
            for (int c = 0; c < outputChannels; ++c) {
                std::size_t i = std::size_t(f) * std::size_t(outputChannels) + std::size_t(c);
                channels[std::size_t(c)][f] = destination == Destination::FloatInterleaved
                                                  ? interleaved[i]
                                                  : float(interleaved16[i]) / 32768.0f;
            }
    }
    return channels;
}

// Splitting the input into buffers and the output into blocks of any sizes
// must not change a single sample, at unity rate and when interpolating.
TEST(SampleCopierTest, ChunkedCopiesEqualOneCopyForEveryFormatAndDestination)
{
    // Three file channels let the modes below cover fewer, equal and more output channels.
    const int fileChannels = 3;
    const uint32_t inputFrames = 301;
    const struct
    {
        bool interpolating;
        double factor;
        int outputChannels;
    } modes[] = {{false, 1.0, 2}, {false, 1.0, 4}, {true, 1.0, 3},
                 {true, 0.37, 2}, {true, 2.5, 4},  {true, 1.0 / 3, 1}};
    // Pairs of input chunk and output chunk. {1, 1} goes frame by frame; with {7, 64} the input is
    // the limit, as 7 frames at factor 1/3 give about 21; with {64, 5} the room is, as 64 frames
    // at 2.5 still give about 25.
    const uint32_t chunkings[][2] = {{1, 1}, {7, 64}, {64, 5}, {100, 0}, {0, 33}};

    for (const Format& format : ALL_FORMATS) {
        const Bytes input = sampleBytes(format, std::size_t(inputFrames) * fileChannels);
        for (const auto& mode : modes) {
            // Two frames fewer than the input divided by the factor, for example 811 at 0.37 and
            // 118 at 2.5, so the room runs out before the input does.
            const uint32_t room = uint32_t(inputFrames / mode.factor) - 2;
            for (Destination destination :
                 {Destination::FloatChannels, Destination::FloatInterleaved, Destination::Int16Interleaved}) {
                SCOPED_TRACE(::testing::Message()
                             << format.name << " factor " << mode.factor << " destination "
                             << int(destination) << " outputs " << mode.outputChannels);
                auto whole = SampleCopier::create(format.sampleFormat, format.byteOrder, mode.interpolating);
                whole->setSampleRateConversionFactor(mode.factor);
                const auto expected = runInChunks(*whole, destination, input, format, fileChannels,
                                                  mode.outputChannels, room, 0, 0);
                for (const auto& chunking : chunkings) {
                    // A new copier for each run, because an interpolating one keeps its phase and
                    // last frames and would start the next run in the middle of the grid.
                    auto pieces =
                        SampleCopier::create(format.sampleFormat, format.byteOrder, mode.interpolating);
                    pieces->setSampleRateConversionFactor(mode.factor);
                    // Compared exactly, without a tolerance: a chunk boundary must not alter even
                    // the rounding. Markers in unwritten channels take part in the comparison too.
                    EXPECT_EQ(runInChunks(*pieces, destination, input, format, fileChannels,
                                          mode.outputChannels, room, chunking[0], chunking[1]),
                              expected)
                        << "input chunks " << chunking[0] << ", output chunks " << chunking[1];
                }
                if (mode.interpolating || destination != Destination::FloatChannels)
                    continue;
                // At unity rate the channel form holds the file's samples
                // where there are file channels, and leaves the rest alone.
                auto reference = SampleCopier::create(format.sampleFormat, format.byteOrder, false);
                for (int c = 0; c < mode.outputChannels; ++c) {
                    for (uint32_t f = 0; f < room; ++f) {
                        if (c >= fileChannels) {
                            ASSERT_EQ(expected[std::size_t(c)][f], -7.0f);
                            continue;
                        }
                        float one = 0;
                        float* out = &one;
                        // Points at one sample inside the interleaved file: frame 2, channel 1 of
                        // a 3-byte format starts at (2 * 3 + 1) * 3 = 21 bytes.
                        const char* in =
                            reinterpret_cast<const char*>(input.data()) +
                            (std::size_t(f) * fileChannels + std::size_t(c)) * format.bytesPerSample;
                        SampleCopier::Result r;
                        // Treats that sample as a mono file of one frame, which ties the long
                        // copies to the conversion checked by the table test.
                        reference->copyToFloatInterleaved(r, out, 1, 1, in, 1, 1);
                        ASSERT_EQ(expected[std::size_t(c)][f], one);
                    }
                }
            }
        }
    }
}

// A mono 16-bit file of frames a, b, c, ... as bytes.
Bytes int16File(const std::vector<int16_t>& samples)
{
    // The samples are stored in host order, so the result suits a copier created for little-endian
    // 16-bit input on a little-endian machine.
    Bytes bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Expects a copier made for 16-bit samples, as the frame count is the byte count halved. The
// copier is not reset here, so successive calls continue one stream. The returned vector is cut to
// the frames produced, which makes a comparison check their number as well.
std::vector<float> copyMono(SampleCopier& copier, const Bytes& file, uint32_t room,
                            SampleCopier::Result& result)
{
    std::vector<float> out(room, -7.0f);
    float* p = out.data();
    const char* in = reinterpret_cast<const char*>(file.data());
    copier.copyToFloatInterleaved(result, p, 1, room, in, 1, uint32_t(file.size() / 2));
    out.resize(result.outputFrames);
    return out;
}

// The expected values follow from a phase that starts at 1 with the remembered frames at 0. While
// the phase is 1 or more, an input frame is taken and 1 subtracted; each output lies between the
// last two frames at the phase, which then grows by the factor. At 0.5 the first frame u gives 0
// at phase 0 and u / 2 at phase 0.5, which is the lag of one input frame.
TEST(SampleCopierTest, InterpolatesBetweenNeighboursAndLagsByOneInputFrame)
{
    const Bytes file = int16File({4096, 8192, 12288, -4096});
    const float u = 1.0f / 8; // 4096 / 32768
    auto copier = SampleCopier::create(sfInt16, sfLittleEndian, true);
    SampleCopier::Result result;

    // Factor 0.5: two output frames per input frame, the second halfway.
    copier->setSampleRateConversionFactor(0.5);
    EXPECT_EQ(copyMono(*copier, file, 100, result),
              (std::vector<float>{0, u / 2, u, 1.5f * u, 2 * u, 2.5f * u, 3 * u, u}));
    EXPECT_EQ(result.inputFrames, 4u);

    // Factor 2: two input frames per output frame.
    copier->reset();
    copier->setSampleRateConversionFactor(2.0);
    // The first frame gives 0 and moves the phase to 2. Frames two and three bring it back to 0,
    // giving 2 * u, the earlier of the pair. The fourth is consumed too but leaves the phase at 1,
    // so no third output follows.
    EXPECT_EQ(copyMono(*copier, file, 100, result), (std::vector<float>{0, 2 * u}));
    EXPECT_EQ(result.inputFrames, 4u);

    // The factor is not limited: 3 skips input frames. Here the room ends
    // the first call, and the second continues from the next buffer.
    copier->reset();
    copier->setSampleRateConversionFactor(3.0);
    EXPECT_EQ(copyMono(*copier, file, 1, result), (std::vector<float>{0}));
    EXPECT_EQ(result.inputFrames, 1u);
    // Skips the two bytes of the one frame already consumed. The phase is 3, so the three
    // remaining frames are all taken to bring it to 0, and the output is the one before the last,
    // 3 * u.
    EXPECT_EQ(copyMono(*copier, Bytes(file.begin() + 2, file.end()), 5, result), (std::vector<float>{3 * u}));
    EXPECT_EQ(result.inputFrames, 3u);
}

TEST(SampleCopierTest, InterpolatingSilenceKeepsTheGridAndNeverOverruns)
{
    auto copier = SampleCopier::create(sfInt16, sfLittleEndian, true);
    copier->setSampleRateConversionFactor(0.5);
    SampleCopier::Result result;
    // Nonzero filler: if silence converted these bytes instead of just counting them, the output
    // would not be 0.
    const Bytes missing(200, 0xAB);
    const float u = 1.0f / 8;

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // 100 missing input frames at phase 1, factor 0.5, room for 1000.
        // On the second pass the remembered frames hold data, which the
        // silence must clear.
        std::vector<float> zeros(1000, -7.0f);
        float* out = zeros.data();
        const char* in = reinterpret_cast<const char*>(missing.data());
        copier->silenceFloatInterleaved(result, out, 1, 1000, in, 1, 100);
        // 99 frames at two outputs each make 198. The hundredth frame is consumed, but its two
        // outputs are left to the data that follows, which gives 6 frames for 2 inputs. Together
        // that is 204 = 102 / 0.5, so nothing is lost or added on the grid.
        EXPECT_EQ(result.outputFrames, 198u);
        EXPECT_EQ(result.inputFrames, 100u);
        EXPECT_EQ(out, zeros.data() + 198);
        EXPECT_EQ(in, reinterpret_cast<const char*>(missing.data() + 200));
        EXPECT_EQ(zeros[197], 0.0f);
        EXPECT_EQ(zeros[198], -7.0f);

        // The phase is now 0: the data that follows resumes on the same
        // grid, and ends waiting for more input at phase 1 again.
        EXPECT_EQ(copyMono(*copier, int16File({4096, 8192}), 100, result),
                  (std::vector<float>{0, 0, 0, u / 2, u, 1.5f * u}));
        EXPECT_EQ(result.inputFrames, 2u);
    }

    // With the phase at 0.5 and no input at all, nothing can be produced.
    copier->reset();
    // Room for a single output frame stops the copier right after phase 0, which leaves the phase
    // at 0.5.
    copyMono(*copier, int16File({4096}), 1, result);
    ASSERT_EQ(result.outputFrames, 1u);
    std::vector<float> none(10, -7.0f);
    float* out = none.data();
    const char* in = reinterpret_cast<const char*>(missing.data());
    copier->silenceFloatInterleaved(result, out, 1, 10, in, 1, 0);
    EXPECT_EQ(result.outputFrames, 0u);
    EXPECT_EQ(result.inputFrames, 0u);
    EXPECT_EQ(none[0], -7.0f);

    // A factor of 0 never consumes input and fills the room.
    copier->setSampleRateConversionFactor(0.0);
    copier->silenceFloatInterleaved(result, out, 1, 10, in, 1, 5);
    EXPECT_EQ(result.outputFrames, 10u);
    EXPECT_EQ(result.inputFrames, 0u);
}

TEST(SampleCopierTest, SilenceAtUnityRateConsumesWhatACopyWould)
{
    auto copier = SampleCopier::create(sfInt24, sfBigEndian, false);
    // Ten stereo frames of 3-byte samples, 60 bytes.
    const Bytes missing(3 * 2 * 10, 0x55);
    for (Destination destination :
         {Destination::FloatChannels, Destination::FloatInterleaved, Destination::Int16Interleaved}) {
        const Format format{sfInt24, sfBigEndian, 3, "Int24Big"};
        // Two file channels into three outputs, room for 12 frames, input offered 4 at a time and
        // room 3 at a time. The calls produce 3, 3, 3 and 1 frames, then none, so the last two
        // frames of the room stay unwritten.
        auto out = runInChunks(*copier, destination, missing, format, 2, 3, 12, 4, 3, true);
        for (int c = 0; c < 3; ++c)
            for (uint32_t f = 0; f < 12; ++f) {
                // The third output has no file channel: interleaved forms silence it with the rest
                // of the frame, while the channel form must not touch it.
                const bool written = f < 10 && (c < 2 || destination != Destination::FloatChannels);
                const float untouched = destination == Destination::Int16Interleaved ? -7.0f / 32768 : -7.0f;
                EXPECT_EQ(out[std::size_t(c)][f], written ? 0.0f : untouched) << c << " " << f;
            }
    }
}

TEST(SampleCopierDeathTest, RefusesProgrammingErrors)
{
    auto unity = SampleCopier::create(sfFloat32, sfLittleEndian, false);
    unity->setSampleRateConversionFactor(1.0);
    // EXPECT_DEATH runs its statement in a child process and matches the text it dies with, so the
    // copier in this process is unchanged and is used again below.
    EXPECT_DEATH(unity->setSampleRateConversionFactor(0.5), "sampleRateConversionFactor == 1\\.");

    float sample = 0;
    float* out = &sample;
    const char* in = reinterpret_cast<const char*>(&sample);
    SampleCopier::Result result;
    // A room of 0 is refused even though input is available. The check is made on a unity copy and
    // on interpolating silence, so both kinds of copier are covered.
    EXPECT_DEATH(unity->copyToFloatInterleaved(result, out, 1, 0, in, 1, 1), "maxOutputFramesToFill != 0");
    auto interpolating = SampleCopier::create(sfFloat32, sfLittleEndian, true);
    EXPECT_DEATH(interpolating->silenceFloatInterleaved(result, out, 1, 0, in, 1, 1),
                 "maxOutputFramesToFill != 0");

    // The value 7 is neither byte order. It is refused for 16-bit samples, where the order selects
    // the conversion, and accepted for 8-bit ones.
    EXPECT_DEATH(SampleCopier::create(sfInt16, 7, false), "byteOrder == sfBigEndian");
    EXPECT_NE(SampleCopier::create(sfUInt8, 7, false), nullptr) << "single bytes have no order";
}

} // namespace
