// The delay line with allpass-interpolated taps: its sizes, its wrap, and
// taps whose delay is exact for any real number of samples (a sine of
// period D samples comes out of a tap of delay D exactly as it went in).

#include "Portable/dsp/DelayLine.h"
#include "Support/ForcedStores.h"
#include "Support/KernelForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

namespace {

TEST(DelayLine, IsSizedInBlocksOf64PlusTwoAndOnlyGrows)
{
    DelayLine line(2.1, 44100.0);
    // 92,610 samples rounded down to 92,608, plus 128.
    EXPECT_EQ(line.length(), 92736u);
    EXPECT_EQ(line.writeIndex(), 0);

    const std::vector<float> ones(1000, 1.0f);
    line.write(1000, ones.data());
    ASSERT_EQ(line.samples()[999], 1.0f);

    // Each prepare clears the line; 1000 samples are written after each.
    struct Step
    {
        double seconds;
        double rate;
        uint32_t length;
        int32_t writeIndex;
    };
    const Step steps[] = {
        {2.1, 44100.0, 92736u, 1000},  // long enough: length and write index kept
        {2.1, 96000.0, 201728u, 0},    // (201,600 / 64 + 2) x 64: grown, restarted
        {2.1, 44100.0, 201728u, 1000}, // never shrinks
        {0.0, 44100.0, 201728u, 2000},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.rate);
        line.prepare(step.seconds, step.rate);
        EXPECT_EQ(line.length(), step.length);
        EXPECT_EQ(line.writeIndex(), step.writeIndex);
        for (uint32_t i = 0; i < line.length() + 2; ++i)
            ASSERT_EQ(line.samples()[i], 0.0f) << "cleared at " << i;
        line.write(1000, ones.data());
    }

    DelayLine empty(0.0, 44100.0);
    EXPECT_EQ(empty.length(), 128u);
    // A size whose bytes pass 32 bits fails like the allocator would, and
    // leaves the line as it was.
    EXPECT_THROW(empty.prepare(1e6, 44100.0), std::bad_alloc);
    EXPECT_EQ(empty.length(), 128u);
}

TEST(DelayLine, AWriteThatReachesTheEndWrapsAndMirrorsEntryZero)
{
    DelayLine line(0.0, 44100.0);
    const int32_t length = static_cast<int32_t>(line.length());
    std::vector<float> before(static_cast<std::size_t>(length - 10), -1.0f);
    line.write(length - 10, before.data());
    std::vector<float> block(64);
    for (int32_t i = 0; i < 64; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    line.write(64, block.data());
    const float* s = line.samples();
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(s[length - 10 + i], i + 1.0f);
    // The first sample after the wrap is stored at entry 0 and mirrored at
    // entry length.
    EXPECT_EQ(s[length], 11.0f);
    for (int32_t i = 0; i < 54; ++i)
        EXPECT_EQ(s[i], i + 11.0f);
    EXPECT_EQ(line.writeIndex(), 54);

    // Filling up to the end leaves the index at the length; the next write
    // wraps first.
    std::vector<float> rest(static_cast<std::size_t>(length - 54), 2.0f);
    line.write(length - 54, rest.data());
    EXPECT_EQ(line.writeIndex(), length);
    const float seven = 7.0f;
    line.write(1, &seven);
    EXPECT_EQ(s[0], 7.0f);
    EXPECT_EQ(s[length], 7.0f);
    EXPECT_EQ(line.writeIndex(), 1);
}

// Samples computed in place (where they fit before the ring's end) append
// as written ones do: the same entries, write index and mirrored entry 0,
// over pieces of odd lengths that reach the end, wrap from it, and stop
// exactly at it; a piece that would cross the end has no place.
TEST(DelayLine, SamplesComputedInPlaceAppendAsWrittenOnes)
{
    DelayLine written(0.0, 44100.0);
    DelayLine inPlace(0.0, 44100.0);
    const auto length = static_cast<int32_t>(written.length());
    const int32_t pieces[] = {37, 64, 1, 63, 17, 50, 64, 29};
    float next = 1.0f;
    int32_t crossings = 0;
    for (int32_t p = 0; p < 40; ++p) {
        const int32_t n = pieces[p % 8];
        std::vector<float> piece(static_cast<std::size_t>(n));
        for (float& sample : piece)
            sample = next++;
        written.write(n, piece.data());
        float* place = inPlace.writePlace(n);
        const int32_t index = inPlace.writeIndex() == length ? 0 : inPlace.writeIndex();
        if (place == nullptr) {
            ++crossings;
            ASSERT_GT(index + n, length) << p;
            inPlace.write(n, piece.data());
        } else {
            ASSERT_EQ(place, inPlace.samples() + index) << p;
            std::copy(piece.begin(), piece.end(), place);
            inPlace.wrote(n);
        }
        ASSERT_EQ(inPlace.writeIndex(), written.writeIndex()) << p;
        ASSERT_TRUE(std::equal(written.samples(), written.samples() + length + 2, inPlace.samples())) << p;
    }
    EXPECT_GT(crossings, 0);
    EXPECT_GT(written.samples()[length], 0.0f) << "never wrapped";

    // Stopping at the end exactly, then a piece that wraps first.
    DelayLine atEnd(0.0, 44100.0);
    ASSERT_NE(atEnd.writePlace(length), nullptr);
    atEnd.wrote(length);
    EXPECT_EQ(atEnd.writeIndex(), length);
    float* place = atEnd.writePlace(5);
    ASSERT_EQ(place, atEnd.samples());
    place[0] = 9.0f;
    atEnd.wrote(5);
    EXPECT_EQ(atEnd.samples()[length], 9.0f);
    EXPECT_EQ(atEnd.writeIndex(), 5);
}

using testsupport::ForcedStores;

// Samples written past the cache land as written ones do: the same entries,
// write index and mirrored entry 0, over pieces that start on and off the
// cache lines, are shorter and longer than a line, wrap from the end, stop
// exactly at it and cross it.
TEST(DelayLine, StreamedWritesAppendAsCachedOnes)
{
    DelayLine cached(0.0, 44100.0);
    DelayLine streamed(0.0, 44100.0);
    const auto length = static_cast<int32_t>(cached.length());
    // 128 entries: after 64 + 64 the end exactly, then pieces that start
    // and stop inside lines, cross the end and land on it again.
    const int32_t pieces[] = {64, 64, 3, 16, 13, 45, 64, 5, 33, 1, 90, 18, 70, 31, 15, 200, 7};
    float next = 1.0f;
    int32_t endings = 0;
    for (int32_t round = 0; round < 3; ++round)
        for (const int32_t n : pieces) {
            std::vector<float> piece(static_cast<std::size_t>(n));
            for (float& sample : piece)
                sample = next++;
            cached.write(n, piece.data());
            streamed.writeStreamed(n, piece.data());
            endings += streamed.writeIndex() == length ? 1 : 0;
            ASSERT_EQ(streamed.writeIndex(), cached.writeIndex()) << n;
            ASSERT_TRUE(std::equal(cached.samples(), cached.samples() + length + 2, streamed.samples())) << n;
        }
    DelayLine::fenceStreamedStores();
    EXPECT_GT(endings, 0) << "no piece stopped at the end";
    EXPECT_EQ(streamed.samples()[length], streamed.samples()[0]);
}

std::vector<DelayLineForms> delayLineForms()
{
    return testsupport::formsThisProcessorRuns(sse2DelayLineForms(), avx2DelayLineForms(),
                                               avx512DelayLineForms());
}

std::vector<float> randomSamples(std::size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = sample(random);
    return v;
}

// Every form of a whole-sample tap's read with its zero echoes against the
// loop it stands for, to the bit: random entries with zeros of both signs
// and infinities among them, pieces of odd lengths from unaligned places,
// the echoes into the dry samples' own place and beside them, after a
// previous input of either sign of zero or none; a NaN read (from 200,
// pieces of 52 and more) is a NaN passed on.
TEST(DelayLine, EveryFormOfTheSilentEchoReadIsTheLoopToTheBit)
{
    std::vector<float> ring = randomSamples(400, 5);
    std::vector<float> dry = randomSamples(400, 6);
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    // Dense enough that every position of a piece meets them from some
    // start.
    for (std::size_t k = 0; k < ring.size(); k += 3)
        ring[k] = specials[(k / 3) % 4];
    for (std::size_t k = 2; k < dry.size(); k += 4)
        dry[k] = specials[(k / 4 + 1) % 4];
    ring[250] = std::numeric_limits<float>::quiet_NaN();
    for (const DelayLineForms& forms : delayLineForms())
        for (const int32_t m : {1, 2, 3, 7, 8, 9, 17, 31, 63, 64, 65, 130})
            for (const int32_t start : {0, 1, 3, 5, 200})
                for (const bool inPlace : {false, true})
                    for (const double previous : {0.625, -0.0, 0.0}) {
                        SCOPED_TRACE(testing::Message()
                                     << forms.name << ", " << m << " from " << start
                                     << (inPlace ? ", in place" : "") << ", after " << previous);
                        const float* from = ring.data() + start;
                        const float* d = dry.data() + start + 1;
                        recurrencekernels::State expectedState{previous, -0.25};
                        std::vector<float> expected(static_cast<std::size_t>(m));
                        std::vector<float> expectedInto(static_cast<std::size_t>(m));
                        for (int32_t k = 0; k < m; ++k) {
                            const float y =
                                k == 0 ? static_cast<float>(expectedState.previousInput) : from[k - 1];
                            expected[static_cast<std::size_t>(k)] = y;
                            expectedInto[static_cast<std::size_t>(k)] = d[k] + 0.0f * y;
                        }
                        expectedState.previousOutput = m >= 2 ? from[m - 2] : expectedState.previousInput;
                        expectedState.previousInput = from[m - 1];

                        std::vector<float> output(static_cast<std::size_t>(m) + 2, -7.0f);
                        std::vector<float> into(static_cast<std::size_t>(m) + 2, -7.0f);
                        if (inPlace)
                            std::copy_n(d, m, into.data() + 1);
                        recurrencekernels::State state{previous, -0.25};
                        forms.readOneLateWithSilentEcho(from, m, output.data() + 1,
                                                        inPlace ? into.data() + 1 : d, into.data() + 1,
                                                        state);
                        for (int32_t k = 0; k < m; ++k) {
                            const float want = expectedInto[static_cast<std::size_t>(k)];
                            const float got = into[static_cast<std::size_t>(k) + 1];
                            if (std::isnan(want)) {
                                EXPECT_TRUE(std::isnan(got)) << k;
                            } else {
                                EXPECT_EQ(0, std::memcmp(&got, &want, sizeof got)) << k;
                            }
                        }
                        EXPECT_EQ(0, std::memcmp(output.data() + 1, expected.data(),
                                                 static_cast<std::size_t>(m) * sizeof(float)));
                        EXPECT_EQ(0, std::memcmp(&state, &expectedState, sizeof state));
                        for (const std::vector<float>* v : {&output, &into}) {
                            EXPECT_EQ(v->front(), -7.0f) << "written before the start";
                            EXPECT_EQ(v->back(), -7.0f) << "written past the end";
                        }
                    }
}

// Every form of the streamed copy puts the samples where a plain copy
// would, from any place to any place, over lengths that start and end
// inside cache lines and lengths of whole lines, and nothing around them.
TEST(DelayLine, EveryFormOfTheStreamedCopyIsAPlainCopy)
{
    const std::vector<float> from = randomSamples(300, 9);
    for (const DelayLineForms& forms : delayLineForms())
        for (const int32_t count : {0, 1, 5, 15, 16, 17, 33, 64, 100, 255})
            for (const int32_t at : {0, 1, 7, 15, 16})
                for (const int32_t source : {0, 3}) {
                    SCOPED_TRACE(testing::Message()
                                 << forms.name << ", " << count << " to " << at << " from " << source);
                    std::vector<float> store(static_cast<std::size_t>(count + at + 40), -7.0f);
                    // From a 64-byte boundary, so that at says where in a
                    // line the copy starts.
                    const auto misplaced = static_cast<int32_t>(
                        (reinterpret_cast<uintptr_t>(store.data()) / sizeof(float)) % 16);
                    float* const to = store.data() + (16 - misplaced) % 16;
                    forms.copyStreamed(from.data() + source, count, to + at);
                    DelayLine::fenceStreamedStores();
                    for (std::size_t i = 0; i < store.size(); ++i) {
                        const auto index = static_cast<int32_t>(store.data() + i - to);
                        const float want = index >= at && index < at + count
                                               ? from[static_cast<std::size_t>(source + index - at)]
                                               : -7.0f;
                        ASSERT_EQ(store[i], want) << "at " << index;
                    }
                }
}

// The lines' recent windows add up across lines and follow each line's
// latest tap; a line that goes takes its window with it. The choice streams
// once they pass the last-level cache, unless forced either way.
TEST(DelayLine, StreamsOnceTheRecentWindowsPassTheCache)
{
    const double rate = 48000.0;
    const uint64_t base = DelayLine::windowBytes();
    {
        DelayLine first(1.0, rate);
        DelayLine second(1.0, rate);
        DelayLineTap a;
        DelayLineTap b;
        // 0.25 s: 12,000 samples, the tap's read index 11,999 back (the
        // allpass takes a sample), and one more behind it for the allpass.
        a.setDelay(0.25, rate, first);
        EXPECT_EQ(DelayLine::windowBytes() - base, 12001u * 4);
        b.setDelay(0.125, rate, second);
        EXPECT_EQ(DelayLine::windowBytes() - base, (12001u + 6001u) * 4);
        // A second tap on the first line: the latest counts.
        b.setDelay(0.5, rate, first);
        EXPECT_EQ(DelayLine::windowBytes() - base, (24001u + 6001u) * 4);
        a.setDelay(0.001, rate, first);
        EXPECT_EQ(DelayLine::windowBytes() - base, (49u + 6001u) * 4);
    }
    EXPECT_EQ(DelayLine::windowBytes(), base);

    const uint64_t cache = DelayLine::cacheBytes();
    ASSERT_GT(cache, 0u);
    ASSERT_LT(cache, uint64_t{1} << 30) << "known once a line was prepared";
    // A window of just the cache, then one sample more than it: a tap of
    // d samples has a window of int(d - 0.4) + 2.
    const double window = static_cast<double>((cache - base) / 4);
    DelayLine line(window / rate + 0.01, rate);
    DelayLineTap tap;
    tap.setDelay((window - 1.5) / rate, rate, line);
    EXPECT_EQ(DelayLine::windowBytes(), base + static_cast<uint64_t>(window) * 4);
    EXPECT_LE(DelayLine::windowBytes(), cache);
    EXPECT_FALSE(DelayLine::streamsStores());
    tap.setDelay((window - 0.5) / rate, rate, line);
    EXPECT_GT(DelayLine::windowBytes(), cache);
    EXPECT_TRUE(DelayLine::streamsStores());
    {
        const ForcedStores forced(DelayLine::Stores::cached);
        EXPECT_FALSE(DelayLine::streamsStores());
    }
    tap.setDelay(0.25, rate, line);
    EXPECT_FALSE(DelayLine::streamsStores());
    const ForcedStores forced(DelayLine::Stores::streaming);
    EXPECT_TRUE(DelayLine::streamsStores());
}

// Runs a sine of period `period` samples through a tap of that delay, in
// pieces that the tap reads before the line is written, as owners do.
std::vector<float> throughTap(DelayLineTap& tap, DelayLine& line, double delay, double rate,
                              const std::vector<float>& input, std::size_t setAt, std::size_t piece)
{
    std::vector<float> output(input.size(), 0.0f);
    for (std::size_t t = 0; t < input.size();) {
        if (t == setAt)
            tap.setDelay(delay, rate, line);
        std::size_t n = std::min(piece, input.size() - t);
        if (t < setAt)
            n = std::min(n, setAt - t);
        if (tap.line() != nullptr)
            tap.read(static_cast<int32_t>(n), output.data() + t);
        line.write(static_cast<int32_t>(n), input.data() + t);
        t += n;
    }
    return output;
}

TEST(DelayLine, ATapDelaysBySamplesAndAnAllpassFraction)
{
    constexpr double rate = 44100.0;
    struct Case
    {
        double delay; // samples
        int32_t readBehind;
        double coefficient;
    };
    const Case cases[] = {
        {100.0, 99, 0.0},    // n = 99, f = 1: c = sin(0) / sin(2 pi / 100) = 0, a pure delay
        {100.5, 100, NAN},   // n = 100, f = 0.5
        {37.25, 36, NAN},    // n = 36, f = 1.25: the prime steps back a sample
        {2.9, 2, NAN},       // a tone near half the rate
        {1000.7, 1000, NAN}, // f = 0.7
        {5000.45, 5000, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        DelayLine line(0.2, rate);
        DelayLineTap tap;
        EXPECT_EQ(tap.coefficient(), 1.0) << "a tap never set";
        // Write some history first, so that the tap is set in mid-stream.
        const std::size_t count = 30000;
        std::vector<float> input(count);
        for (std::size_t t = 0; t < count; ++t)
            input[t] = static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(t) / c.delay));
        const std::size_t setAt = 6000;
        // Pieces shorter than the whole samples of the delay.
        const auto piece = static_cast<std::size_t>(std::max(static_cast<int32_t>(c.delay) - 1, 1));
        const std::vector<float> output = throughTap(tap, line, c.delay / rate, rate, input, setAt, piece);
        EXPECT_EQ(tap.readIndex(), static_cast<int32_t>((count - static_cast<std::size_t>(c.readBehind)) %
                                                        line.length()));
        if (!std::isnan(c.coefficient)) {
            EXPECT_EQ(tap.coefficient(), c.coefficient);
        }
        // Delayed by exactly one period, the sine comes out as it went in;
        // the primed allpass starts without a step.
        double largest = 0.0;
        for (std::size_t t = setAt; t < count; ++t)
            largest = std::max(largest, std::fabs(static_cast<double>(output[t]) - input[t]));
        // Near half the rate the linear prime is rougher, and the allpass
        // forgets it within a few samples.
        EXPECT_LT(largest, c.delay < 3.0 ? 3e-2 : 2e-4);
    }
}

TEST(DelayLine, APureDelayPlacesAnImpulseExactly)
{
    DelayLine line(1.0, 1000.0);
    DelayLineTap tap;
    std::vector<float> input(600, 0.0f);
    input[10] = 1.0f;
    const std::vector<float> output = throughTap(tap, line, 0.1, 1000.0, input, 0, 99);
    for (std::size_t t = 0; t < output.size(); ++t)
        ASSERT_EQ(output[t], t == 110 ? 1.0f : 0.0f) << t;
}

TEST(DelayLine, ADelayBelowOnePointFourReadsTheLatestSample)
{
    DelayLine line(0.1, 1000.0);
    const std::vector<float> history = {0.25f, 0.5f, 0.75f};
    line.write(3, history.data());
    DelayLineTap tap;
    tap.setDelay(0.0012, 1000.0, line); // D = 1.2
    EXPECT_EQ(tap.readIndex(), 2);
    EXPECT_EQ(tap.coefficient(), 0.99999);
    // Primed with the sample before the latest; the allpass all but passes
    // the latest.
    float y = 0.0f;
    tap.read(1, &y);
    EXPECT_NEAR(y, 0.75f, 1e-5f);

    // At write index 0 the latest sample is the ring's last entry.
    DelayLine fresh(0.1, 1000.0);
    tap.setDelay(0.0, 1000.0, fresh);
    EXPECT_EQ(tap.readIndex(), static_cast<int32_t>(fresh.length()) - 1);
}

TEST(DelayLine, SizesThatAreNotNumbersCountAsNothing)
{
    DelayLine line(std::nan(""), 44100.0);
    EXPECT_EQ(line.length(), 128u);
    line.prepare(-3.0, 44100.0);
    EXPECT_EQ(line.length(), 128u);
    line.prepare(1.0, std::nan(""));
    EXPECT_EQ(line.length(), 128u);
}

} // namespace
