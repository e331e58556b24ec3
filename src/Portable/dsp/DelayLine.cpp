#include "Portable/dsp/DelayLine.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/dsp/RecurrenceKernels.h"
#include "Portable/dsp/SignalVectorKernels.h"
#include "Portable/dsp/VectorParts.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#if defined(__SSE__)
#include "Portable/dsp/SignalVectorKernelsInline.h"
#endif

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

// readOneLate, with into[k] = dry[k] + 0.0f * output[k] for each sample as
// it is copied. Written once and compiled for each instruction set below
// (the same float operations, so the same bits). Eight samples at a time
// from the piece's first, the state's, rather than from the first read from
// the ring, where the compilers start the plain loop: the owner has just
// written the dry samples eight at a time from the first and reads the
// output so next, and a load that spans two recent stores waits until both
// have reached the cache.
template <int Width>
[[gnu::always_inline]] inline void readOneLateWithSilentEchoBody(const float* ring, int32_t m, float* output,
                                                                 const float* dry, float* into,
                                                                 recurrencekernels::State& state)
{
    using V = vectorparts::Lanes<float, 8, Width>;
    const auto first = static_cast<float>(state.previousInput);
    const V zeros = vectorparts::splat<V>(0.0f);
    int32_t k = 0;
    if (m >= 8) {
        // Entries 0 to 6 after the state's previous input (set as a lane:
        // a splat adds it to zero, which would turn -0 into +0).
        V y;
        vectorparts::load(ring, y);
        V before{};
        vectorparts::setLane(before, 7, first);
        y = vectorparts::up<1>(y, before);
        for (;;) {
            V d;
            vectorparts::load(dry + k, d);
            vectorparts::store(y, output + k);
            vectorparts::store(d + zeros * y, into + k);
            k += 8;
            if (k + 8 > m)
                break;
            vectorparts::load(ring + k - 1, y);
        }
    } else {
        output[0] = first;
        into[0] = dry[0] + 0.0f * first;
        k = 1;
    }
    for (; k < m; ++k) {
        const float y = ring[k - 1];
        output[k] = y;
        into[k] = dry[k] + 0.0f * y;
    }
    state.previousOutput = m >= 2 ? ring[m - 2] : state.previousInput;
    state.previousInput = ring[m - 1];
}

void readOneLateWithSilentEchoSse2(const float* ring, int32_t m, float* output, const float* dry, float* into,
                                   recurrencekernels::State& state)
{
    readOneLateWithSilentEchoBody<4>(ring, m, output, dry, into, state);
}

// Eight samples to a register: half the steps of the SSE2 loop, for the
// work that is left beside the wait for the ring's entries.
[[gnu::flatten]] __attribute__((target("avx2"))) void
readOneLateWithSilentEchoAvx2(const float* ring, int32_t m, float* output, const float* dry, float* into,
                              recurrencekernels::State& state)
{
    readOneLateWithSilentEchoBody<8>(ring, m, output, dry, into, state);
}

// Runs read(ring + readIndex, done, m, state) over count entries of a ring of
// length entries, in pieces that stop at its end, with the allpass state
// carried from piece to piece and back into x1 and y1.
template <class Read>
void readRingPieces(const float* ring, int32_t length, int32_t& readIndex, double& x1, double& y1,
                    int32_t count, Read read)
{
    recurrencekernels::State state{x1, y1};
    for (int32_t done = 0; done < count;) {
        if (readIndex == length)
            readIndex = 0;
        const int32_t m = std::min(length - readIndex, count - done);
        read(ring + readIndex, done, m, state);
        readIndex += m;
        done += m;
    }
    x1 = state.previousInput;
    y1 = state.previousOutput;
}

// Asks for the lines of count entries from index on, going round the ring's
// end as reads and writes do; for writing (Write = 1) or reading (0), into
// the cache of the given locality (3 the nearest, 2 the second level).
template <int Write, int Locality>
void prefetchRing(const float* ring, int32_t length, int32_t index, int32_t count)
{
    constexpr int32_t lineEntries = 64 / sizeof(float);
    while (count > 0) {
        if (index >= length)
            index = 0;
        const int32_t m = std::min(length - index, count);
        for (int32_t k = 0; k < m; k += lineEntries)
            __builtin_prefetch(ring + index + k, Write, Locality);
        // The last entry's line, when the steps above passed over it.
        __builtin_prefetch(ring + index + m - 1, Write, Locality);
        index += m;
        count -= m;
    }
}

// The bytes of all lines' recent windows; changed on the threads that set
// taps and destroy lines, read by streamsStores.
std::atomic<uint64_t> allWindows{0};
// The last-level cache's bytes once the first line was prepared (no line
// streams before), so that the thread that processes the patch never asks
// the system.
std::atomic<uint64_t> lastLevelCache{UINT64_MAX};
std::atomic<DelayLine::Stores> forcedStores{DelayLine::Stores::chosen};

// The cache of the highest level the first processor has, from the kernel's
// description of it, else from the C library; 8 MB, a common size, where
// neither tells. The kernel's first: inside a virtual machine the C library
// may count the host's whole last level, of which this machine has a part.
uint64_t lastLevelCacheBytes()
{
    int highest = 0;
    uint64_t bytes = 0;
    for (int index = 0; index < 8; ++index) {
        const std::string folder = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        int level = 0;
        unsigned long size = 0;
        char unit = 0;
        if (FILE* f = std::fopen((folder + "level").c_str(), "r")) {
            if (std::fscanf(f, "%d", &level) != 1)
                level = 0;
            std::fclose(f);
        }
        if (level <= highest)
            continue;
        if (FILE* f = std::fopen((folder + "size").c_str(), "r")) {
            const int read = std::fscanf(f, "%lu%c", &size, &unit);
            std::fclose(f);
            if (read >= 1 && size > 0) {
                highest = level;
                bytes = unit == 'M' ? size << 20 : unit == 'K' ? size << 10 : size;
            }
        }
    }
    if (bytes > 0)
        return bytes;
    for (const int name : {_SC_LEVEL4_CACHE_SIZE, _SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
        const long size = ::sysconf(name);
        if (size > 0)
            return static_cast<uint64_t>(size);
    }
    return uint64_t{8} << 20;
}

// The entries of count floats at to before the first 64-byte line
// boundary (entries are 4-byte aligned).
int32_t entriesBeforeLine(const float* to, int32_t count)
{
    constexpr int32_t lineEntries = 64 / sizeof(float);
    const auto misplaced =
        static_cast<int32_t>((reinterpret_cast<uintptr_t>(to) / sizeof(float)) % lineEntries);
    return std::min(count, misplaced == 0 ? 0 : lineEntries - misplaced);
}

// Copies count floats to a ring entry, the whole 64-byte lines by
// non-temporal stores.
void copyStreamedSse2(const float* from, int32_t count, float* to)
{
#if defined(__SSE__)
    constexpr int32_t lineEntries = 64 / sizeof(float);
    const int32_t head = entriesBeforeLine(to, count);
    std::copy_n(from, head, to);
    int32_t i = head;
    for (; i + lineEntries <= count; i += lineEntries) {
        const __m128 a = _mm_loadu_ps(from + i);
        const __m128 b = _mm_loadu_ps(from + i + 4);
        const __m128 c = _mm_loadu_ps(from + i + 8);
        const __m128 d = _mm_loadu_ps(from + i + 12);
        _mm_stream_ps(to + i, a);
        _mm_stream_ps(to + i + 4, b);
        _mm_stream_ps(to + i + 8, c);
        _mm_stream_ps(to + i + 12, d);
    }
    std::copy_n(from + i, count - i, to + i);
#else
    std::copy_n(from, count, to);
#endif
}

#if defined(__SSE__)
// The same entries, two stores to a line instead of four.
__attribute__((target("avx2"))) void copyStreamedAvx2(const float* from, int32_t count, float* to)
{
    constexpr int32_t lineEntries = 64 / sizeof(float);
    const int32_t head = entriesBeforeLine(to, count);
    std::copy_n(from, head, to);
    int32_t i = head;
    for (; i + lineEntries <= count; i += lineEntries) {
        const __m256 a = _mm256_loadu_ps(from + i);
        const __m256 b = _mm256_loadu_ps(from + i + 8);
        _mm256_stream_ps(to + i, a);
        _mm256_stream_ps(to + i + 8, b);
    }
    std::copy_n(from + i, count - i, to + i);
}
#endif

// Chosen before main, as the signal kernels choose theirs.
const DelayLineForms chosenForms =
    signalvectorkernels::hasAvx2() ? avx2DelayLineForms() : sse2DelayLineForms();

} // namespace

DelayLineForms sse2DelayLineForms()
{
    return {"SSE2", &readOneLateWithSilentEchoSse2, &copyStreamedSse2};
}

DelayLineForms avx2DelayLineForms()
{
#if defined(__SSE__)
    return {"AVX2", &readOneLateWithSilentEchoAvx2, &copyStreamedAvx2};
#else
    return sse2DelayLineForms();
#endif
}

DelayLineForms avx512DelayLineForms()
{
    return avx2DelayLineForms();
}

bool DelayLine::streamsStores()
{
    switch (forcedStores.load(std::memory_order_relaxed)) {
    case Stores::streaming:
        return true;
    case Stores::cached:
        return false;
    case Stores::chosen:
        break;
    }
    // A line's entry is overwritten a whole ring after it was last
    // written, so a store through the cache first reads it from memory;
    // a streamed store avoids that read but needs the samples beside the
    // line and a copy into it, and the tap then reads them from memory.
    // While the windows fit the last level, the tap finds them there:
    // measured so, the export of 10 to 400 stereo delays of 250 ms at
    // 48 kHz (windows of 1 to 38 MB against 16 MB) was as fast or faster
    // cached; streamed, 12% slower at 1 MB and 5% at 10 MB.
    return allWindows.load(std::memory_order_relaxed) > lastLevelCache.load(std::memory_order_relaxed);
}

void DelayLine::setStores(Stores stores)
{
    forcedStores.store(stores, std::memory_order_relaxed);
}

uint64_t DelayLine::windowBytes()
{
    return allWindows.load(std::memory_order_relaxed);
}

uint64_t DelayLine::cacheBytes()
{
    return lastLevelCache.load(std::memory_order_relaxed);
}

void DelayLine::setWindow(uint32_t samples) const
{
    if (samples == window_)
        return;
    // Wraps correctly when the window shrinks.
    allWindows.fetch_add((uint64_t{samples} - window_) * sizeof(float), std::memory_order_relaxed);
    window_ = samples;
}

DelayLine::DelayLine(double maximumDelay, double sampleRate)
{
    prepare(maximumDelay, sampleRate);
}

DelayLine::~DelayLine()
{
    allWindows.fetch_sub(uint64_t{window_} * sizeof(float), std::memory_order_relaxed);
}

void DelayLine::prepare(double maximumDelay, double sampleRate)
{
    static const uint64_t cache = lastLevelCacheBytes();
    lastLevelCache.store(cache, std::memory_order_relaxed);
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

template <typename Copy>
void DelayLine::append(int32_t count, const float* samples, Copy copy)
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
        copy(samples, m, ring + writeIndex_);
        writeIndex_ += m;
        samples += m;
        count -= m;
    }
}

void DelayLine::write(int32_t count, const float* samples)
{
    append(count, samples, [](const float* from, int32_t m, float* to) { std::copy_n(from, m, to); });
}

void DelayLine::writeStreamed(int32_t count, const float* samples)
{
    append(count, samples, chosenForms.copyStreamed);
}

void DelayLine::fenceStreamedStores()
{
#if defined(__SSE__)
    _mm_sfence();
#endif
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
    prefetchRing<1, 2>(samples_.get(), static_cast<int32_t>(length_), writeIndex_, count);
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
    // The entries from the read index to the write position stay in use.
    line.setWindow(static_cast<uint32_t>(n) + 2);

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
    // y = c * x + x1 - c * y1.
    const double c = c_;
    readRingPieces(delayLine_->samples_.get(), static_cast<int32_t>(delayLine_->length_), readIndex_, x1_,
                   y1_, count,
                   [output, c](const float* from, int32_t done, int32_t m, recurrencekernels::State& state) {
                       if (c == 0.0)
                           readOneLate(from, m, output + done, state);
                       else
                           recurrencekernels::run({from, output + done, c, 1.0, -c, &state}, m);
                   });
}

void DelayLineTap::readBlockWithSilentEcho(int32_t count, float* output, const float* dry, float* into)
{
    VL_ASSERT(delayLine_ != nullptr && count >= 0);
    if (c_ != 0.0) {
        readBlock(count, output);
        for (int32_t i = 0; i < count; ++i)
            into[i] = dry[i] + 0.0f * output[i];
        return;
    }
    readRingPieces(
        delayLine_->samples_.get(), static_cast<int32_t>(delayLine_->length_), readIndex_, x1_, y1_, count,
        [output, dry, into](const float* from, int32_t done, int32_t m, recurrencekernels::State& state) {
            chosenForms.readOneLateWithSilentEcho(from, m, output + done, dry + done, into + done, state);
        });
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
    // Into the nearest cache: the next block's first act is to read them,
    // and with a hundred long delays, entries asked only into the second
    // level still stalled that read (export 15% slower).
    prefetchRing<0, 3>(delayLine_->samples_.get(), static_cast<int32_t>(delayLine_->length_), readIndex_,
                       count);
}
