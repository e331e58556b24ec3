/*
 * Checks the block operations on float arrays, the peak search, powFloat and the two array
 * releasers. The block operations take no length argument: they work on the current vector length,
 * a static setting of SignalVector, so a test sets it before the call. The element-wise operations
 * are driven from a table that pairs a call with a one-sample formula, and guard values around the
 * destination show writes outside the length. The releasers are judged by counted frees and by the
 * heap's own figures.
 */
#include "Portable/dsp/SignalVector.h"

#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace {

// From a single sample up to the maximum of 64. The odd lengths leave a remainder whatever even
// group size a loop works in; 64 leaves none for groups of a power of two.
constexpr std::array<int32_t, 6> lengths{1, 2, 3, 5, 63, 64};
constexpr float guard = -12345.0f;

// The length outlives a test, so it is put back to the maximum on both sides. A test that sets no
// length, such as SelfCopyAndSelfAdd, relies on this to get 64.
class SignalVectorTest : public ::testing::Test
{
protected:
    void SetUp() override { SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_); }
    void TearDown() override { SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_); }
};

// Deterministic samples of both signs that differ from the guard value.
float sampleAt(int32_t i, int32_t salt)
{
    // i % 7 is at most 6, so the factor runs from 1 to 1.75 and no sample exceeds 1.75 in
    // magnitude. The salt shifts the sine, which gives source and destination different samples.
    return std::sin(0.37f * static_cast<float>(i) + static_cast<float>(salt)) *
           (1.0f + 0.125f * static_cast<float>(i % 7));
}

// One element-wise operation and the plain loop it must agree with. run
// gets the source and destination (the same pointer for an in-place call);
// expected gets source, old destination and index.
struct ElementWiseCase
{
    const char* name;
    std::function<void(const float*, float*)> run;
    std::function<float(float, float, int32_t)> expected;
};

std::vector<ElementWiseCase> elementWiseCases()
{
    // Static, because the multiplyInto lambdas still read it after this function has returned, and
    // a static needs no capture. Its 80 values cover every index below 64.
    static const std::vector<float> second = [] {
        std::vector<float> v(80);
        for (int32_t i = 0; i < 80; ++i)
            v[static_cast<std::size_t>(i)] = sampleAt(i, 11);
        return v;
    }();
    // The addScaled formula mirrors a single rounding: a product of two floats is exact in double,
    // the sum is formed in double, and only the result is narrowed to float.
    return {
        {"fill", [](const float*, float* d) { EXPECT_EQ(fillSignalVector(d, 0.75f), d); },
         [](float, float, int32_t) { return 0.75f; }},
        {"copy", [](const float* s, float* d) { EXPECT_EQ(copySignalVector(s, d), d); },
         [](float s, float, int32_t) { return s; }},
        {"add", [](const float* s, float* d) { EXPECT_EQ(addSignalVector(s, d), d); },
         [](float s, float d, int32_t) { return s + d; }},
        {"multiply", [](const float* s, float* d) { EXPECT_EQ(multiplySignalVector(s, d), d); },
         [](float s, float d, int32_t) { return s * d; }},
        {"scale", [](const float*, float* d) { scaleSignalVector(d, -1.5f); },
         [](float, float d, int32_t) { return -1.5f * d; }},
        {"addScaled", [](const float* s, float* d) { EXPECT_EQ(addScaledSignalVector(s, d, 0.3f), d); },
         [](float s, float d, int32_t) { return static_cast<float>(static_cast<double>(0.3f) * s + d); }},
        {"multiplyInto",
         [](const float* s, float* d) { EXPECT_EQ(multiplySignalVectorsInto(d, s, second.data()), d); },
         [](float s, float, int32_t i) { return s * second[static_cast<std::size_t>(i)]; }},
    };
}

TEST_F(SignalVectorTest, ElementWiseOperationsMatchPlainLoopsAndStayWithinTheLength)
{
    for (const ElementWiseCase& c : elementWiseCases())
        for (const int32_t n : lengths)
            for (int32_t offset = 0; offset < 4; ++offset)
                for (const bool inPlace : {false, true}) {
                    SCOPED_TRACE(testing::Message() << c.name << " n=" << n << " offset=" << offset
                                                    << (inPlace ? " in place" : " out of place"));
                    SignalVector::setCurrentVectorLength(n);
                    std::vector<float> sourceStore(80, guard);
                    std::vector<float> destinationStore(80, guard);
                    // Four successive float offsets reach every 4-byte position within 16 bytes,
                    // so aligned and unaligned starts both occur. The furthest sample ends at 3 +
                    // 64 = 67, which leaves at least 13 guards behind it.
                    float* source = sourceStore.data() + offset;
                    float* destination = destinationStore.data() + offset;
                    for (int32_t i = 0; i < n; ++i) {
                        source[i] = sampleAt(i, 1);
                        destination[i] = sampleAt(i, 2);
                    }
                    // In place, the samples written to the source store are ignored and both
                    // snapshots below hold the destination's samples, so add is expected to give d
                    // + d.
                    if (inPlace)
                        source = destination;
                    // Taken before the call, since the operation overwrites the destination and,
                    // in place, its own source too.
                    const std::vector<float> before(destination, destination + n);
                    const std::vector<float> sourceBefore(source, source + n);

                    c.run(source, destination);

                    for (int32_t i = 0; i < n; ++i) {
                        const auto k = static_cast<std::size_t>(i);
                        // Compared exactly, without a tolerance: the operation has to round just
                        // as the plain formula does.
                        ASSERT_EQ(destination[i], c.expected(sourceBefore[k], before[k], i)) << "index " << i;
                    }
                    // With n = 5 and offset = 3 the samples occupy 3 to 7, so 8 to 79 must still
                    // hold the guard here, and 0 to 2 in the loop below.
                    for (std::size_t k = static_cast<std::size_t>(offset + n); k < destinationStore.size();
                         ++k)
                        ASSERT_EQ(destinationStore[k], guard) << "past the end at " << k;
                    for (int32_t k = 0; k < offset; ++k)
                        ASSERT_EQ(destinationStore[static_cast<std::size_t>(k)], guard) << "before the start";
                }
}

TEST_F(SignalVectorTest, AddScaledRoundsOnce)
{
    // The exact product is 2^-24 plus a little under half a float step; were
    // it rounded to float first, 1 + 2^-24 would be a tie that rounds down to
    // 1. Formed in one expression, the sum lies above the tie and rounds up.
    // Five samples cover the grouped part and the remainder.
    SignalVector::setCurrentVectorLength(5);
    std::array<float, 5> source{};
    std::array<float, 5> destination{};
    source.fill(1.0f + 0x1p-13f);
    destination.fill(1.0f);
    // The factor 1 - 2^-13 + 2^-24 is an exact float, as floats just below 1 are 2^-24 apart.
    // Times 1 + 2^-13 it gives 1 + 3 * 2^-26 + 2^-37, an excess below the half step of 2^-24 that
    // a float product would lose.
    addScaledSignalVector(source.data(), destination.data(), (1.0f - 0x1p-13f + 0x1p-24f) * 0x1p-24f);
    for (const float d : destination)
        EXPECT_EQ(d, 1.0f + 0x1p-23f);
}

TEST_F(SignalVectorTest, PeakFollowsItsRules)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // n may be smaller than v, and the samples beyond it must not count. v needs at least one
    // sample even for n = 0.
    struct Case
    {
        std::vector<float> v;
        int32_t n;
        float peak;
    };
    const std::vector<Case> cases{
        {{-0.5f, 0.25f}, 2, 0.5f},
        {{-0.5f, 0.25f}, 1, 0.5f},
        {{0.25f, -0.5f}, 1, 0.25f},
        {{0.25f, -0.5f}, 2, 0.5f},
        {std::vector<float>(64, 0.0f), 64, 0.0f},
        {{-0.75f, 9.0f}, 0, 0.75f},                    // the first sample is always read
        {{0.5f, nan, 0.25f, nan, nan, 0.1f}, 6, 0.5f}, // a later NaN never wins
    };
    for (const Case& c : cases) {
        SignalVector::setCurrentVectorLength(c.n);
        EXPECT_EQ(signalVectorPeak(c.v.data()), c.peak) << "n=" << c.n;
    }
    SignalVector::setCurrentVectorLength(3);
    const std::array<float, 3> nanFirst{nan, 1.0f, 2.0f};
    // Checked apart from the table because NaN compares unequal to itself, so EXPECT_EQ could not
    // pass.
    EXPECT_TRUE(std::isnan(signalVectorPeak(nanFirst.data())));
}

TEST_F(SignalVectorTest, PeakFindsTheLargestMagnitudeAnywhereWithinTheLengthOnly)
{
    for (const int32_t n : lengths)
        for (int32_t offset = 0; offset < 4; ++offset)
            for (int32_t position = 0; position < n; ++position) {
                SignalVector::setCurrentVectorLength(n);
                // Everything outside the length is 100, so a single sample read too far on either
                // side would show up as the peak.
                std::vector<float> store(80, 100.0f);
                float* v = store.data() + offset;
                for (int32_t i = 0; i < n; ++i)
                    v[i] = 0.5f * sampleAt(i, 3);
                // The other samples stay within 0.5 * 1.75 = 0.875, so this one is the sole
                // maximum. Being negative, it also requires the magnitude to be taken.
                v[position] = -2.0f;
                ASSERT_EQ(signalVectorPeak(v), 2.0f)
                    << "n=" << n << " offset=" << offset << " at " << position;
            }
}

TEST_F(SignalVectorTest, SelfCopyAndSelfAdd)
{
    std::array<float, 64> v{};
    for (int32_t i = 0; i < 64; ++i)
        v[static_cast<std::size_t>(i)] = sampleAt(i, 5);
    const std::array<float, 64> original = v;
    copySignalVector(v.data(), v.data());
    EXPECT_EQ(v, original);
    addSignalVector(v.data(), v.data());
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(v[i], 2.0f * original[i]);
}

TEST_F(SignalVectorTest, LengthAboveTheMaximumIsAProgrammingError)
{
    // The statement runs in a child process, so the failed assertion does not end this one or
    // change its length.
    EXPECT_DEATH(SignalVector::setCurrentVectorLength(65),
                 "Assertion failed: vectorLength <= maxVectorLength_");
    SignalVector::setCurrentVectorLength(17);
    EXPECT_EQ(SignalVector::currentVectorLength(), 17);
}

TEST_F(SignalVectorTest, PowFloat)
{
    EXPECT_EQ(powFloat(0.5f, 3.0f), 0.125f);
    EXPECT_EQ(powFloat(2.0f, 0.5f), 1.41421354f);
    EXPECT_EQ(powFloat(10.0f, -2.0f), 0.01f);
}

TEST_F(SignalVectorTest, ReleasersFreeTheArrayAndClearThePointer)
{
    float* owned = new float[16];
    // Let the array escape, so that the compiler cannot pair the new with the
    // delete and drop both.
    asm volatile("" : : "g"(owned) : "memory");
    // The counts are copied out and checked after the scope has closed, so that whatever the
    // checks allocate stays out of them.
    int64_t frees = 0;
    int64_t freesAfterClearing = 0;
    int64_t allocations = 0;
    {
        AllocationCountingScope counting;
        deleteOwnedArray(owned);
        frees = counting.frees();
        // Cleared, so a second release frees nothing twice.
        deleteOwnedArray(owned);
        freesAfterClearing = counting.frees();
        allocations = counting.allocations();
    }
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(freesAfterClearing, 1);
    EXPECT_EQ(allocations, 0);

    // Arrays of std::aligned_alloc go back to the C heap, which only the
    // allocator's own figures show (sanitizers keep their own heaps).
    constexpr std::size_t bytes = 1 << 16;
    // aligned_alloc wants a size that is a multiple of the alignment: 65536 is 4096 * 16.
    float* aligned = static_cast<float*>(std::aligned_alloc(16, bytes));
    ASSERT_NE(aligned, nullptr);
    std::fill(aligned, aligned + bytes / sizeof(float), 1.0f);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const std::size_t inUse = mallinfo2().uordblks;
#endif
    freeAlignedArray(aligned);
    EXPECT_EQ(aligned, nullptr);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // At least, not exactly: the allocator's own overhead for the block is given back with it.
    EXPECT_GE(inUse - mallinfo2().uordblks, bytes);
#endif
    freeAlignedArray(aligned);
}

} // namespace
