#include "Portable/dsp/DelayLine.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/dsp/RecurrenceKernels.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Byte counts of the array stay within 32 bits.
constexpr uint64_t largestLength = (uint64_t{1} << 30) - 2;

// The allpass with c = 0, the tap of every whole number of samples (f = 1):
// y[k] = x[k-1], the line a sample late. Copied, it gives the recurrence's
// samples to the bit (its other terms are zeros) save that a zero may keep
// its sign; and a non-finite sample passes instead of staying in its state.
// One piece of m (> 0) entries from ring, as recurrencekernels::run reads it.
void readOneLate(const float* ring, int32_t m, float* output, recurrencekernels::State& state)
{
    output[0] = static_cast<float>(state.previousInput);
    std::copy_n(ring, m - 1, output + 1);
    state.previousOutput = m >= 2 ? ring[m - 2] : state.previousInput;
    state.previousInput = ring[m - 1];
}

// Asks for the lines of count entries from index on, going round the ring's
// end as reads and writes do; for writing (Write = 1) or reading (0), into
// the second-level cache.
template <int Write>
void prefetchRing(const float* ring, int32_t length, int32_t index, int32_t count)
{
    constexpr int32_t lineEntries = 64 / sizeof(float);
    while (count > 0) {
        if (index >= length)
            index = 0;
        const int32_t m = std::min(length - index, count);
        for (int32_t k = 0; k < m; k += lineEntries)
            __builtin_prefetch(ring + index + k, Write, 2);
        // The last entry's line, when the steps above passed over it.
        __builtin_prefetch(ring + index + m - 1, Write, 2);
        index += m;
        count -= m;
    }
}

} // namespace

DelayLine::DelayLine(double maximumDelay, double sampleRate)
{
    prepare(maximumDelay, sampleRate);
}

DelayLine::~DelayLine() = default;

void DelayLine::prepare(double maximumDelay, double sampleRate)
{
    const double samples = maximumDelay * sampleRate;
    if (samples >= static_cast<double>(largestLength))
        throw std::bad_alloc();
    const uint64_t truncated = samples > 0.0 ? static_cast<uint64_t>(samples) : 0;
    const uint64_t wanted = (truncated / 64 + 2) * 64;
    if (wanted > largestLength)
        throw std::bad_alloc();
    const auto length = static_cast<uint32_t>(wanted);
    if (samples_ == nullptr || length_ < length) {
        const std::size_t count = std::size_t{length} + 2;
        samples_ = std::unique_ptr<float[], ringarena::Release>(ringarena::allocate(count),
                                                                ringarena::Release{count});
        length_ = length;
        writeIndex_ = 0;
    }
    std::fill_n(samples_.get(), std::size_t{length_} + 2, 0.0f);
}

void DelayLine::write(int32_t count, const float* samples)
{
    VL_ASSERT(samples_ != nullptr && count >= 0);
    float* ring = samples_.get();
    const auto length = static_cast<int32_t>(length_);
    while (count > 0) {
        if (writeIndex_ == length) {
            writeIndex_ = 0;
            ring[length] = samples[0];
        }
        const int32_t m = std::min(length - writeIndex_, count);
        std::copy_n(samples, m, ring + writeIndex_);
        writeIndex_ += m;
        samples += m;
        count -= m;
    }
}

float* DelayLine::writePlace(int32_t count)
{
    VL_ASSERT(samples_ != nullptr && count > 0);
    const auto length = static_cast<int32_t>(length_);
    const int32_t index = writeIndex_ == length ? 0 : writeIndex_;
    return count <= length - index ? samples_.get() + index : nullptr;
}

void DelayLine::wrote(int32_t count)
{
    const auto length = static_cast<int32_t>(length_);
    VL_ASSERT(samples_ != nullptr && count > 0 && count <= length);
    float* ring = samples_.get();
    if (writeIndex_ == length) {
        writeIndex_ = 0;
        ring[length] = ring[0];
    }
    VL_ASSERT(count <= length - writeIndex_);
    writeIndex_ += count;
}

void DelayLine::prefetchWrite(int32_t count) const
{
    VL_ASSERT(samples_ != nullptr && count >= 0);
    prefetchRing<1>(samples_.get(), static_cast<int32_t>(length_), writeIndex_, count);
}

void DelayLineTap::setDelay(double delay, double sampleRate, const DelayLine& line)
{
    VL_ASSERT(line.samples_ != nullptr);
    delayLine_ = &line;
    const auto length = static_cast<int32_t>(line.length_);
    const float* ring = line.samples_.get();
    // The entry k places before entry i, around the ring.
    auto entryBefore = [&](int32_t i, int32_t k) {
        int32_t j = i - k;
        while (j < 0)
            j += length;
        return static_cast<double>(ring[j]);
    };

    const double d = delay * sampleRate;
    // Compared before the conversion, so that no delay becomes an index
    // outside the ring (nor undefined behaviour on the way).
    VL_ASSERT_MSG(d - 0.4 < static_cast<double>(length), "delaySamplesInt < delayLine_->length_");
    const auto n = d - 0.4 > 0.0 ? static_cast<int32_t>(d - 0.4) : 0;
    VL_ASSERT_MSG(n < length, "delaySamplesInt < delayLine_->length_");
    const int32_t w = line.writeIndex_;

    if (n == 0) {
        // Less than 1.4 samples: the most recent sample through an allpass
        // that all but passes it.
        readIndex_ = w == 0 ? length - 1 : w - 1;
        c_ = 0.99999;
        x1_ = y1_ = entryBefore(readIndex_, 1);
        return;
    }

    VL_ASSERT_MSG(n > 0, "delaySamplesInt > 0");
    readIndex_ = n > w ? w - n + length : w - n;
    // f in [0.4, 1.4): the allpass whose phase delay at the frequency of
    // period d samples is exactly f samples.
    const double f = d - n;
    const double h = 6.283185307179586 * 0.5 / d;
    c_ = std::clamp(std::sin((1.0 - f) * h) / std::sin((1.0 + f) * h), -0.999999, 0.999999);

    // The state the allpass would have reached had it been reading here all
    // along: its last output is the line interpolated f samples back.
    int32_t m = readIndex_;
    double fraction = f;
    if (f > 1.0) {
        m = (m == 0 ? length : m) - 1;
        fraction = f - 1.0;
    }
    const double a = entryBefore(m, 2);
    const double b = entryBefore(m, 1);
    y1_ = (1.0 - fraction) * b + fraction * a;
    x1_ = entryBefore(readIndex_, 1);
}

void DelayLineTap::read(int32_t count, float* output)
{
    VL_ASSERT(delayLine_ != nullptr && count >= 0);
    Reader reader(*this);
    for (int32_t i = 0; i < count; ++i)
        output[i] = reader();
    reader.storeTo(*this);
}

void DelayLineTap::readBlock(int32_t count, float* output)
{
    VL_ASSERT(delayLine_ != nullptr && count >= 0);
    // A delay under 1.4 samples reads one sample per piece anyway, and its
    // allpass (c = 0.99999) would carry a difference of rounding for long:
    // it stays with the sample-by-sample form.
    if (c_ > 0.9) {
        read(count, output);
        return;
    }
    // y = c * x + x1 - c * y1, in pieces that stop at the end of the ring.
    const float* ring = delayLine_->samples_.get();
    const auto length = static_cast<int32_t>(delayLine_->length_);
    recurrencekernels::State state{x1_, y1_};
    while (count > 0) {
        if (readIndex_ == length)
            readIndex_ = 0;
        const int32_t m = std::min(length - readIndex_, count);
        if (c_ == 0.0)
            readOneLate(ring + readIndex_, m, output, state);
        else
            recurrencekernels::run({ring + readIndex_, output, c_, 1.0, -c_, &state}, m);
        readIndex_ += m;
        output += m;
        count -= m;
    }
    x1_ = state.previousInput;
    y1_ = state.previousOutput;
}

void DelayLineTap::readBlockPair(int32_t count, DelayLineTap& first, float* firstOutput, DelayLineTap& second,
                                 float* secondOutput)
{
    VL_ASSERT(first.delayLine_ != nullptr && second.delayLine_ != nullptr && count >= 0);
    // A tap that copies waits on nothing: nothing to overlap.
    if (first.c_ > 0.9 || second.c_ > 0.9 || first.c_ == 0.0 || second.c_ == 0.0) {
        first.readBlock(count, firstOutput);
        second.readBlock(count, secondOutput);
        return;
    }
    // In pieces that stop where either ring ends.
    const auto firstLength = static_cast<int32_t>(first.delayLine_->length_);
    const auto secondLength = static_cast<int32_t>(second.delayLine_->length_);
    recurrencekernels::State states[2] = {{first.x1_, first.y1_}, {second.x1_, second.y1_}};
    while (count > 0) {
        if (first.readIndex_ == firstLength)
            first.readIndex_ = 0;
        if (second.readIndex_ == secondLength)
            second.readIndex_ = 0;
        const int32_t m = std::min({firstLength - first.readIndex_, secondLength - second.readIndex_, count});
        const recurrencekernels::Recurrence pair[2] = {{first.delayLine_->samples_.get() + first.readIndex_,
                                                        firstOutput, first.c_, 1.0, -first.c_, &states[0]},
                                                       {second.delayLine_->samples_.get() + second.readIndex_,
                                                        secondOutput, second.c_, 1.0, -second.c_,
                                                        &states[1]}};
        recurrencekernels::runPair(pair, m);
        first.readIndex_ += m;
        second.readIndex_ += m;
        firstOutput += m;
        secondOutput += m;
        count -= m;
    }
    first.x1_ = states[0].previousInput;
    first.y1_ = states[0].previousOutput;
    second.x1_ = states[1].previousInput;
    second.y1_ = states[1].previousOutput;
}

void DelayLineTap::prefetchRead(int32_t count) const
{
    VL_ASSERT(delayLine_ != nullptr && count >= 0);
    prefetchRing<0>(delayLine_->samples_.get(), static_cast<int32_t>(delayLine_->length_), readIndex_, count);
}
