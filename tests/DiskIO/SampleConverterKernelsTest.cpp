// The vector forms that read runs of file samples into float: every form the
// processor runs, for every format, bit for bit the sample converter's own
// toFloat, over random bytes (every bit pattern of a float file included:
// NaNs, infinities, denormals) at every length up to past two loads of the
// widest form and from unaligned starts, reading nothing past the run; the
// stereo forms likewise; and the frame-for-frame copier's channel and interleaved
// forms against the converter sample by sample for the channel counts that
// take different paths.

#include "DiskIO/SampleConverterKernels.h"
#include "DiskIO/SampleConverters.h"
#include "DiskIO/SampleCopier.h"
#include "DiskIO/SampleFormat.h"
#include "DiskIO/UnityRateCopier.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace {

using namespace sampleconverterkernels;

std::vector<const Forms*> formsToTest()
{
    std::vector<const Forms*> forms{&sse2Forms()};
    if (hasAvx2())
        forms.push_back(&avx2Forms());
    if (hasAvx512())
        forms.push_back(&avx512Forms());
    return forms;
}

struct FormatCase
{
    Format format;
    int bytes;
    float (*toFloat)(const unsigned char*);
    const char* name;
};

const FormatCase formatCases[] = {
    {uint8, 1, &SampleConverter_sfUInt8::toFloat, "UInt8"},
    {int8, 1, &SampleConverter_sfInt8::toFloat, "Int8"},
    {int16Little, 2, &SampleConverter_Native_sfInt16::toFloat, "Int16Little"},
    {int16Big, 2, &SampleConverter_Big_sfInt16::toFloat, "Int16Big"},
    {int24Little, 3, &SampleConverter_Little_sfInt24::toFloat, "Int24Little"},
    {int24Big, 3, &SampleConverter_Big_sfInt24::toFloat, "Int24Big"},
    {int32Little, 4, &SampleConverter_Native_sfInt32::toFloat, "Int32Little"},
    {int32Big, 4, &SampleConverter_Big_sfInt32::toFloat, "Int32Big"},
    {float32Little, 4, &SampleConverter_Native_sfFloat32::toFloat, "Float32Little"},
    {float32Big, 4, &SampleConverter_Big_sfFloat32::toFloat, "Float32Big"},
};

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Bytes placed so that the run ends exactly at the end of a readable page,
// the next page unmapped: a form that read past the run would fault.
class PageEnd
{
public:
    PageEnd()
    {
        page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* mapped = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = mapped == MAP_FAILED ? nullptr : static_cast<unsigned char*>(mapped);
        if (base_ != nullptr)
            ::mprotect(base_ + page_, page_, PROT_NONE);
    }
    ~PageEnd()
    {
        if (base_ != nullptr)
            ::munmap(base_, 2 * page_);
    }
    bool usable() const { return base_ != nullptr; }
    unsigned char* place(const unsigned char* bytes, std::size_t size)
    {
        unsigned char* start = base_ + page_ - size;
        std::memcpy(start, bytes, size);
        return start;
    }

private:
    std::size_t page_ = 0;
    unsigned char* base_ = nullptr;
};

TEST(SampleConverterKernelsTest, EveryFormReadsEveryFormatAsTheConverterDoes)
{
    std::mt19937 random(46);
    std::vector<unsigned char> bytes(4 * 200 + 8);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    // A few bit patterns that matter at the edges: full scale, zero, the
    // sign boundary.
    const unsigned char edges[] = {0x00, 0x00, 0x00, 0x80, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x80, 0x00};
    std::memcpy(bytes.data() + 40, edges, sizeof edges);
    PageEnd pageEnd;
    ASSERT_TRUE(pageEnd.usable());

    for (const Forms* forms : formsToTest()) {
        SCOPED_TRACE(forms->name);
        for (const FormatCase& f : formatCases) {
            SCOPED_TRACE(f.name);
            for (std::size_t count = 0; count <= 67; ++count)
                for (std::size_t offset = 0; offset < 4; ++offset) {
                    const unsigned char* source = bytes.data() + offset + 7 * count % 13;
                    std::vector<float> out(count + 2, -9.0f);
                    forms->toFloat[f.format](source, out.data() + 1, count);
                    for (std::size_t i = 0; i < count; ++i)
                        ASSERT_TRUE(
                            sameBits(out[i + 1], f.toFloat(source + i * static_cast<std::size_t>(f.bytes))))
                            << "count " << count << " offset " << offset << " sample " << i;
                    ASSERT_EQ(out.front(), -9.0f);
                    ASSERT_EQ(out.back(), -9.0f) << "written past the run";
                    // The plain form is the converter too.
                    if (count > 0) {
                        ASSERT_TRUE(sameBits(sampleToFloat(f.format, source), f.toFloat(source)));
                    }

                    // The same run ending where the readable memory ends.
                    const std::size_t size = count * static_cast<std::size_t>(f.bytes);
                    const unsigned char* atEnd = pageEnd.place(source, size);
                    std::vector<float> again(count + 1);
                    forms->toFloat[f.format](atEnd, again.data(), count);
                    ASSERT_EQ(0, std::memcmp(again.data(), out.data() + 1, count * sizeof(float)));
                }
        }
    }
}

// The stereo forms against the converter, sample by sample, as the run
// forms above: every form and format, every frame count up to past two
// steps of the widest form, unaligned input and channels, nothing read past
// the run or written past the channels.
TEST(SampleConverterKernelsTest, EveryStereoFormDealsEveryFormatToTheChannelsAsTheConverterDoes)
{
    std::mt19937 random(47);
    std::vector<unsigned char> bytes(2 * 4 * 80 + 16);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    PageEnd pageEnd;
    ASSERT_TRUE(pageEnd.usable());

    std::vector<const Forms*> forms = formsToTest();
    for (const Forms* form : forms) {
        SCOPED_TRACE(form->name);
        for (const FormatCase& f : formatCases) {
            SCOPED_TRACE(f.name);
            const std::size_t bytesPerSample = static_cast<std::size_t>(f.bytes);
            for (std::size_t frames = 0; frames <= 70; ++frames)
                for (std::size_t offset = 0; offset < 4; ++offset) {
                    const unsigned char* source = bytes.data() + offset + 5 * frames % 11;
                    std::vector<float> left(frames + 3, -9.0f);
                    std::vector<float> right(frames + 3, -9.0f);
                    // Channels that start off the vector alignment, each its own way.
                    float* l = left.data() + 1;
                    float* r = right.data() + 2;
                    form->toFloatStereo[f.format](source, l, r, frames);
                    for (std::size_t i = 0; i < frames; ++i) {
                        ASSERT_TRUE(sameBits(l[i], f.toFloat(source + 2 * i * bytesPerSample)))
                            << "frames " << frames << " offset " << offset << " left " << i;
                        ASSERT_TRUE(sameBits(r[i], f.toFloat(source + (2 * i + 1) * bytesPerSample)))
                            << "frames " << frames << " offset " << offset << " right " << i;
                    }
                    ASSERT_EQ(left[0], -9.0f);
                    ASSERT_EQ(left[frames + 1], -9.0f) << "written past the left channel";
                    ASSERT_EQ(right[1], -9.0f);
                    ASSERT_EQ(right[frames + 2], -9.0f) << "written past the right channel";

                    // The same run ending where the readable memory ends.
                    const unsigned char* atEnd = pageEnd.place(source, 2 * frames * bytesPerSample);
                    std::vector<float> againLeft(frames + 1), againRight(frames + 1);
                    form->toFloatStereo[f.format](atEnd, againLeft.data(), againRight.data(), frames);
                    ASSERT_EQ(0, std::memcmp(againLeft.data(), l, frames * sizeof(float)));
                    ASSERT_EQ(0, std::memcmp(againRight.data(), r, frames * sizeof(float)));
                }
        }
    }
}

// The copier's float forms convert through the vector forms in runs and
// chunks; for mono, stereo and wider files, more and fewer output channels,
// long and short copies, every sample is the converter's.
TEST(SampleConverterKernelsTest, TheCopiersFloatFormsGiveTheConvertersSamples)
{
    const Format formats[] = {int16Little, int24Little, int24Big, float32Big, uint8};
    const int codes[][2] = {{sfInt16, sfLittleEndian},
                            {sfInt24, sfLittleEndian},
                            {sfInt24, sfBigEndian},
                            {sfFloat32, sfBigEndian},
                            {sfUInt8, sfLittleEndian}};
    std::mt19937 random(5);
    for (std::size_t k = 0; k < std::size(formats); ++k) {
        const FormatCase& f = *std::find_if(std::begin(formatCases), std::end(formatCases),
                                            [&](const FormatCase& c) { return c.format == formats[k]; });
        SCOPED_TRACE(f.name);
        auto copier = SampleCopier::create(codes[k][0], codes[k][1], false);
        for (const int fileChannels : {1, 2, 3, 6})
            for (const int outputChannels : {1, 2, 6})
                for (const uint32_t frames : {1u, 37u, 5000u}) {
                    SCOPED_TRACE(testing::Message() << fileChannels << " in, " << outputChannels << " out, "
                                                    << frames << " frames");
                    const std::size_t frameBytes = std::size_t(fileChannels) * std::size_t(f.bytes);
                    std::vector<unsigned char> file(frames * frameBytes);
                    for (unsigned char& b : file)
                        b = static_cast<unsigned char>(random());
                    auto expected = [&](uint32_t frame, int channel) {
                        return f.toFloat(file.data() + frame * frameBytes +
                                         std::size_t(channel) * std::size_t(f.bytes));
                    };

                    std::vector<std::vector<float>> channels(std::size_t(outputChannels),
                                                             std::vector<float>(frames + 1, -5.0f));
                    std::vector<float*> cursors;
                    for (auto& channel : channels)
                        cursors.push_back(channel.data());
                    SampleCopier::Result result;
                    const char* source = reinterpret_cast<const char*>(file.data());
                    copier->copyToFloatChannels(result, cursors.data(), outputChannels, frames, source,
                                                fileChannels, frames);
                    ASSERT_EQ(result.outputFrames, frames);
                    ASSERT_EQ(source, reinterpret_cast<const char*>(file.data() + file.size()));
                    for (int c = 0; c < outputChannels; ++c) {
                        const auto& channel = channels[std::size_t(c)];
                        if (c >= fileChannels) {
                            ASSERT_EQ(channel.front(), -5.0f)
                                << "an output channel beyond the file's was touched";
                            continue;
                        }
                        ASSERT_EQ(cursors[std::size_t(c)], channel.data() + frames);
                        for (uint32_t i = 0; i < frames; ++i)
                            ASSERT_TRUE(sameBits(channel[i], expected(i, c)))
                                << "channel " << c << " frame " << i;
                        ASSERT_EQ(channel[frames], -5.0f);
                    }

                    std::vector<float> interleaved(frames * std::size_t(outputChannels) + 1, -5.0f);
                    float* cursor = interleaved.data();
                    source = reinterpret_cast<const char*>(file.data());
                    copier->copyToFloatInterleaved(result, cursor, outputChannels, frames, source,
                                                   fileChannels, frames);
                    ASSERT_EQ(cursor, interleaved.data() + frames * std::size_t(outputChannels));
                    for (uint32_t i = 0; i < frames; ++i)
                        for (int c = 0; c < outputChannels; ++c)
                            ASSERT_TRUE(
                                sameBits(interleaved[i * std::size_t(outputChannels) + std::size_t(c)],
                                         c < fileChannels ? expected(i, c) : 0.0f))
                                << "frame " << i << " channel " << c;
                    ASSERT_EQ(interleaved.back(), -5.0f);
                }
    }
}

} // namespace
