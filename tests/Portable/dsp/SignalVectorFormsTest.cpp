// Every instruction-set form of the per-block kernels that this processor
// can run, held to the plain loops; the one-pass gain and wet/dry forms held
// to the two passes they replace; the gains that give the peak of what they
// write; and the audio floating-point mode.

#include "Portable/dsp/ScopedAudioFloatingPointMode.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/SignalVectorKernels.h"
#include "Portable/dsp/WetDryRamps.h"
#include "Support/KernelForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace signalvectorkernels;

constexpr float guard = -12345.0f;
constexpr int32_t blockCapacity = SignalVector::maxVectorLength_;
const float nan = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

std::vector<Forms> formsToTest()
{
    return testsupport::formsThisProcessorRuns(sse2Forms(), avx2Forms(), avx512Forms());
}

float plainPeak(const float* v, int32_t n)
{
    float peak = std::fabs(v[0]);
    for (int32_t i = 1; i < n; ++i)
        if (peak < std::fabs(v[i]))
            peak = std::fabs(v[i]);
    return peak;
}

bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

float sampleAt(int32_t i, int32_t salt)
{
    return std::sin(0.37f * static_cast<float>(i) + static_cast<float>(salt)) *
           (1.0f + 0.125f * static_cast<float>((i + salt) % 7));
}

// 64 samples (and a tail that must not count) shaped by a case number:
// plain, with the largest magnitude at one place, with NaNs after the first
// sample, with a NaN or an infinity first, with a negative zero.
std::vector<float> shapedBlock(int32_t shape, int32_t salt)
{
    std::vector<float> v(blockCapacity + 16, 0.0f);
    for (int32_t i = 0; i < static_cast<int32_t>(v.size()); ++i)
        v[static_cast<std::size_t>(i)] = sampleAt(i, salt);
    for (std::size_t i = blockCapacity; i < v.size(); ++i)
        v[i] = 1000.0f; // beyond any length
    switch (shape % 6) {
    case 1:
        v[static_cast<std::size_t>(salt % blockCapacity)] = -7.5f;
        break;
    case 2:
        for (std::size_t i = 1 + static_cast<std::size_t>(salt % 5); i < blockCapacity; i += 7)
            v[i] = nan;
        break;
    case 3:
        v[0] = nan;
        break;
    case 4:
        v[static_cast<std::size_t>(salt % blockCapacity)] = -infinity;
        break;
    case 5:
        v[0] = -0.0f;
        break;
    default:
        break;
    }
    return v;
}

TEST(SignalVectorFormsTest, EveryPeakFormFollowsThePlainLoopAtEveryLength)
{
    for (const Forms& forms : formsToTest()) {
        SCOPED_TRACE(forms.name);
        for (int32_t shape = 0; shape < 12; ++shape)
            for (int32_t offset = 0; offset < 4; ++offset) {
                std::vector<float> store(static_cast<std::size_t>(offset), guard);
                const std::vector<float> block = shapedBlock(shape, shape * 5 + offset);
                store.insert(store.end(), block.begin(), block.end());
                const float* v = store.data() + offset;
                for (int32_t n = 0; n <= blockCapacity; ++n) {
                    const float expected = plainPeak(v, n);
                    ASSERT_TRUE(sameFloat(forms.peak(v, n), expected))
                        << "shape " << shape << " offset " << offset << " n " << n << ": " << forms.peak(v, n)
                        << " instead of " << expected;
                }
            }
    }
}

TEST(SignalVectorFormsTest, PeaksOfManyVectorsAreEachVectorsOwnPeak)
{
    std::vector<std::vector<float>> blocks;
    for (int32_t k = 0; k < 41; ++k)
        blocks.push_back(shapedBlock(k, 3 * k + 1));
    for (const Forms& forms : formsToTest()) {
        SCOPED_TRACE(forms.name);
        for (const int32_t n : {0, 1, 7, 8, 15, 16, 17, 31, 33, 48, 63, 64})
            for (int32_t count = 0; count <= 41; ++count) {
                std::vector<const float*> vectors;
                for (int32_t k = 0; k < count; ++k)
                    vectors.push_back(blocks[static_cast<std::size_t>((k * 7) % 41)].data() + (k % 3));
                std::vector<float> peaks(static_cast<std::size_t>(count) + 1, guard);
                forms.peaks(vectors.data(), count, n, peaks.data());
                for (int32_t k = 0; k < count; ++k)
                    ASSERT_TRUE(sameFloat(peaks[static_cast<std::size_t>(k)],
                                          plainPeak(vectors[static_cast<std::size_t>(k)], n)))
                        << "n " << n << " count " << count << " vector " << k;
                ASSERT_EQ(peaks.back(), guard) << "written past the count";
            }
    }

    // The public operation agrees at the current length.
    SignalVector::setCurrentVectorLength(29);
    const float* three[] = {blocks[1].data(), blocks[2].data(), blocks[3].data()};
    float peaks[3];
    signalVectorPeaks(three, 3, peaks);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_TRUE(sameFloat(peaks[k], signalVectorPeak(three[k])));
    SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_);
}

// The sum of many vectors in one pass gives, to the bit, what a copy of the
// first and an addition of each other gives, in every form: every length,
// counts from one to past a batch, sources at unaligned places, NaNs,
// infinities and negative zeros among them; nothing written past n; and
// in place over the first source or a later one.
TEST(SignalVectorFormsTest, OnePassSumGivesWhatCopyThenAddsGive)
{
    for (const Forms& forms : formsToTest())
        for (const int32_t count : {1, 2, 3, 7, 33})
            for (int32_t n = 0; n <= blockCapacity; ++n) {
                SCOPED_TRACE(testing::Message() << forms.name << " count " << count << " n " << n);
                std::vector<std::vector<float>> blocks;
                std::vector<const float*> sources;
                for (int32_t k = 0; k < count; ++k)
                    blocks.push_back(shapedBlock(k + n, 3 * k + n));
                for (int32_t k = 0; k < count; ++k)
                    // Unaligned starts: each source from a place of its own.
                    sources.push_back(blocks[static_cast<std::size_t>(k)].data() + (k % 3));
                std::vector<float> expected(blockCapacity + 4, guard);
                for (int32_t i = 0; i < n; ++i) {
                    float sum = sources[0][i];
                    for (int32_t k = 1; k < count; ++k)
                        sum = sources[static_cast<std::size_t>(k)][i] + sum;
                    expected[static_cast<std::size_t>(i) + 1] = sum;
                }
                std::vector<float> got(blockCapacity + 4, guard);
                forms.sumInto(sources.data(), count, n, got.data() + 1);
                for (std::size_t i = 0; i < got.size(); ++i)
                    ASSERT_TRUE(sameFloat(got[i], expected[i]))
                        << "at " << i << ": " << got[i] << " for " << expected[i];
                // In place over a source: the first, then the last.
                for (const int32_t into : {0, count - 1}) {
                    std::vector<float> copy(blocks[static_cast<std::size_t>(into)]);
                    std::vector<const float*> aliased = sources;
                    float* place = copy.data() + (into % 3);
                    aliased[static_cast<std::size_t>(into)] = place;
                    forms.sumInto(aliased.data(), count, n, place);
                    for (int32_t i = 0; i < n; ++i)
                        ASSERT_TRUE(sameFloat(place[i], expected[static_cast<std::size_t>(i) + 1]))
                            << "in place over source " << into << " at " << i;
                }
            }
}

TEST(SignalVectorFormsTest, OnePassScaleGivesWhatCopyThenScaleGives)
{
    for (const Forms& forms : formsToTest()) {
        SCOPED_TRACE(forms.name);
        for (int32_t n = 0; n <= blockCapacity; ++n)
            for (int32_t offset = 0; offset < 4; ++offset)
                for (const bool inPlace : {false, true}) {
                    std::vector<float> source(96, guard);
                    std::vector<float> destination(96, guard);
                    for (int32_t i = 0; i < n; ++i)
                        source[static_cast<std::size_t>(offset + i)] = sampleAt(i, offset);
                    if (inPlace)
                        destination = source;
                    // The two passes, one sample at a time.
                    std::vector<float> expected = destination;
                    for (int32_t i = 0; i < n; ++i)
                        expected[static_cast<std::size_t>(offset + i)] =
                            0.999f * source[static_cast<std::size_t>(offset + i)];

                    const float* from = (inPlace ? destination.data() : source.data()) + offset;
                    forms.scaleInto(from, destination.data() + offset, 0.999f, n);
                    ASSERT_EQ(destination, expected)
                        << "n " << n << " offset " << offset << (inPlace ? " in place" : "");
                }
    }

    // The public operation at a length that leaves a remainder.
    SignalVector::setCurrentVectorLength(45);
    std::vector<float> source(64);
    for (int32_t i = 0; i < 64; ++i)
        source[static_cast<std::size_t>(i)] = sampleAt(i, 9);
    std::vector<float> twoPasses(64, guard);
    std::vector<float> onePass(64, guard);
    scaleSignalVector(copySignalVector(source.data(), twoPasses.data()), -0.3f);
    EXPECT_EQ(scaleSignalVectorInto(source.data(), onePass.data(), -0.3f), onePass.data());
    EXPECT_EQ(onePass, twoPasses);
    SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_);
}

// The gains that write a block and give its peak: every form, every length,
// unaligned starts, in place or not, over random samples and the shaped
// blocks (NaNs after the first sample, a NaN or an infinity first): the same
// bits as the plain loop, and the peak a scan of the written block finds.
TEST(SignalVectorFormsTest, GainsThatGiveThePeakWriteThePlainLoopsSamplesAndTheirPeak)
{
    std::mt19937 random(46);
    std::uniform_real_distribution<float> sample(-1.5f, 1.5f);
    struct Gain
    {
        const char* what;
        float gain;
        double start;
        double increment;
    };
    const Gain gains[] = {
        {"steady", 0.999f, 0.999, 0.0},
        {"rising glide", 0.5f, 0.1, 1.0 / 278.0},
        {"falling glide", 0.25f, 3.9, -0.0123},
        {"negative zero", -0.0f, -0.0, 0.0},
        {"infinite", std::numeric_limits<float>::infinity(), 1e308, 1e308},
    };
    for (const Forms& forms : formsToTest()) {
        SCOPED_TRACE(forms.name);
        for (const Gain& g : gains)
            for (int32_t shape = 0; shape < 8; ++shape)
                for (int32_t offset = 0; offset < 4; ++offset)
                    for (const bool inPlace : {false, true})
                        for (int32_t n = 0; n <= blockCapacity; ++n) {
                            SCOPED_TRACE(testing::Message()
                                         << g.what << " shape " << shape << " offset " << offset << " n " << n
                                         << (inPlace ? " in place" : ""));
                            std::vector<float> source(blockCapacity + 8, guard);
                            if (shape < 6) {
                                const std::vector<float> block = shapedBlock(shape, n + offset);
                                std::copy_n(block.begin(), blockCapacity, source.begin() + offset);
                            } else {
                                for (int32_t i = 0; i < blockCapacity; ++i)
                                    source[static_cast<std::size_t>(offset + i)] = sample(random);
                            }
                            std::vector<float> destination(source.size(), 0.75f);
                            if (inPlace)
                                destination = source;
                            const float* from = (inPlace ? destination.data() : source.data()) + offset;
                            float* to = destination.data() + offset;

                            // The plain loops.
                            std::vector<float> scaled = destination;
                            std::vector<float> ramped = destination;
                            for (int32_t i = 0; i < n; ++i) {
                                const float x = from[i];
                                scaled[static_cast<std::size_t>(offset + i)] = g.gain * x;
                                ramped[static_cast<std::size_t>(offset + i)] =
                                    static_cast<float>(x * (g.start + i * g.increment));
                            }

                            std::vector<float> before = destination;
                            const float scalePeak = forms.scaleIntoPeak(from, to, g.gain, n);
                            for (std::size_t i = 0; i < destination.size(); ++i)
                                ASSERT_TRUE(sameFloat(destination[i], scaled[i])) << "scaled sample " << i;
                            ASSERT_TRUE(sameFloat(scalePeak, plainPeak(to, n))) << scalePeak;

                            destination = before;
                            from = (inPlace ? destination.data() : source.data()) + offset;
                            const float rampPeak = forms.rampIntoPeak(from, to, g.start, g.increment, n);
                            for (std::size_t i = 0; i < destination.size(); ++i)
                                ASSERT_TRUE(sameFloat(destination[i], ramped[i])) << "ramped sample " << i;
                            ASSERT_TRUE(sameFloat(rampPeak, plainPeak(to, n))) << rampPeak;
                        }
    }

    // The public operations use one of the forms.
    std::vector<float> source(64);
    for (int32_t i = 0; i < 64; ++i)
        source[static_cast<std::size_t>(i)] = sampleAt(i, 4);
    std::vector<float> out(64, guard);
    const float scaled = scaleSignalVectorIntoWithPeak(source.data(), out.data(), 2.0f, 37);
    EXPECT_EQ(scaled, plainPeak(out.data(), 37));
    EXPECT_EQ(out[36], 2.0f * source[36]);
    EXPECT_EQ(out[37], guard);
    const float ramped = rampSignalVectorIntoWithPeak(source.data(), out.data(), 1.0, -0.01, 64);
    EXPECT_EQ(ramped, plainPeak(out.data(), 64));
    EXPECT_EQ(out[63], static_cast<float>(source[63] * (1.0 + 63 * -0.01)));
}

// A pair of ramps in one of the states an effect's mix passes through.
struct RampCase
{
    const char* name;
    WetDryRamps ramps;
};

std::vector<RampCase> rampCases()
{
    std::vector<RampCase> cases;
    cases.push_back({"fresh", WetDryRamps{}});
    WetDryRamps moving;
    moving.setMix(0.3f);
    cases.push_back({"starting a ramp", moving});
    WetDryRamps midway = moving;
    midway.wet_.advance(100);
    midway.dry_.advance(100);
    cases.push_back({"midway", midway});
    WetDryRamps ending = moving;
    ending.wet_.advance(250);
    ending.dry_.advance(250);
    cases.push_back({"ending within a block", ending});
    WetDryRamps uneven = moving;
    uneven.wet_.advance(256);
    uneven.setMix(0.8f);
    uneven.dry_.samplesLeft_ = 3;
    cases.push_back({"ramps of different lengths", uneven});
    WetDryRamps settled = moving;
    settled.wet_.advance(1000);
    settled.dry_.advance(1000);
    cases.push_back({"settled", settled});
    for (const auto& [name, mix] : {std::pair{"settled all dry", 0.0f}, std::pair{"settled all wet", 1.0f}}) {
        WetDryRamps end = settled;
        end.setMix(mix);
        end.wet_.advance(1000);
        end.dry_.advance(1000);
        cases.push_back({name, end});
    }
    return cases;
}

TEST(WetDryOnePassTest, GivesTheSamplesAndRampsOfTheTwoPasses)
{
    for (const RampCase& c : rampCases())
        for (const int32_t n : {0, 1, 3, 10, 63, 64})
            for (const bool inPlace : {false, true})
                for (const std::size_t offset : {std::size_t{0}, std::size_t{1}}) {
                    SCOPED_TRACE(testing::Message() << c.name << " n=" << n << (inPlace ? " in place" : "")
                                                    << " starting at " << offset);
                    std::vector<float> wet(64 + offset);
                    std::vector<float> dry(64 + offset);
                    for (int32_t i = 0; i < 64; ++i) {
                        wet[offset + static_cast<std::size_t>(i)] = sampleAt(i, 1);
                        dry[offset + static_cast<std::size_t>(i)] = sampleAt(i, 2) * 0.7f;
                    }
                    // Values where a mix differs from a copy of one side:
                    // signed zeros, and a NaN or infinity on the side whose
                    // gain is 0. Some in the vectorised part, some in the
                    // tail.
                    for (const std::size_t at : {offset + 1, offset + 61}) {
                        wet[at] = -0.0f;
                        dry[at] = 0.0f;
                        dry[at + 1] = -0.0f;
                        wet[at + 1] = 0.0f;
                    }
                    wet[offset + 6] = nan;
                    dry[offset + 9] = infinity;
                    wet[offset + 13] = -infinity;
                    dry[offset + 62] = nan;

                    WetDryRamps twoPassRamps = c.ramps;
                    std::vector<float> twoPasses(64 + offset, guard);
                    std::vector<float> wetCopy = wet;
                    float* twoPassTarget = (inPlace ? wetCopy.data() : twoPasses.data()) + offset;
                    twoPassRamps.wet_.applyTo(n, twoPassTarget, wetCopy.data() + offset);
                    twoPassRamps.dry_.mixInto(n, twoPassTarget, dry.data() + offset);

                    WetDryRamps onePassRamps = c.ramps;
                    std::vector<float> onePass(64 + offset, guard);
                    float* onePassTarget = (inPlace ? wet.data() : onePass.data()) + offset;
                    onePassRamps.applyTo(n, onePassTarget, wet.data() + offset, dry.data() + offset);

                    for (int32_t i = 0; i < 64; ++i)
                        ASSERT_TRUE(sameFloat(onePassTarget[i], twoPassTarget[i])) << "sample " << i;
                    for (const auto& [one, two] : {std::pair{onePassRamps.wet_, twoPassRamps.wet_},
                                                   std::pair{onePassRamps.dry_, twoPassRamps.dry_}}) {
                        EXPECT_EQ(one.value_, two.value_);
                        EXPECT_EQ(one.increment_, two.increment_);
                        EXPECT_EQ(one.target_, two.target_);
                        EXPECT_EQ(one.samplesLeft_, two.samplesLeft_);
                    }
                }
}

// Arithmetic the compiler must not fold, so that the processor does it in
// the mode in force.
float multiplied(float a, float b)
{
    volatile float x = a;
    volatile float y = b;
    return x * y;
}

TEST(ScopedAudioFloatingPointModeTest, FlushesDenormalsWhileItLivesAndRestoresTheModeAfter)
{
    const float denormal = FLT_MIN / 1024.0f;
    ASSERT_FALSE(ScopedAudioFloatingPointMode::isActive());
    // Without the mode a result below the normal range stays denormal, and a
    // denormal operand counts.
    EXPECT_EQ(std::fpclassify(multiplied(FLT_MIN, 0.5f)), FP_SUBNORMAL);
    EXPECT_GT(multiplied(denormal, 0x1p30f), 0.0f);
    const unsigned before = _mm_getcsr();
    {
        const ScopedAudioFloatingPointMode mode;
        EXPECT_TRUE(ScopedAudioFloatingPointMode::isActive());
        // Flush to zero: the denormal result becomes 0.
        EXPECT_EQ(multiplied(FLT_MIN, 0.5f), 0.0f);
        // Denormals are zero: the denormal operand reads as 0 although the
        // product would be a normal number.
        EXPECT_EQ(multiplied(denormal, 0x1p30f), 0.0f);
        // Ordinary arithmetic is untouched, rounding to nearest.
        EXPECT_EQ(multiplied(1.0f + 0x1p-23f, 1.0f + 0x1p-23f), 1.0f + 0x1p-22f);
        {
            const ScopedAudioFloatingPointMode nested;
            EXPECT_TRUE(ScopedAudioFloatingPointMode::isActive());
        }
        EXPECT_TRUE(ScopedAudioFloatingPointMode::isActive());
    }
    EXPECT_EQ(_mm_getcsr(), before);
    EXPECT_EQ(std::fpclassify(multiplied(FLT_MIN, 0.5f)), FP_SUBNORMAL);
}

} // namespace
