#pragma once

#include "Portable/dsp/RecurrenceKernels.h"
#include "Portable/dsp/RingArena.h"

#include <cstdint>
#include <memory>

class DelayLineTap;

// A circular float buffer written a piece at a time and read through
// DelayLineTaps, each at a fixed distance behind the write position. An
// owner changes a delay by pointing a second tap at the new distance and
// cross-fading to it; a tap itself never moves.
//
// Thread: the constructor, prepare and the destructor on the GUI thread (the
// owner's constructor, setSampleRate and destructor: they take the ring
// arena's lock); write on the thread that processes the patch, without
// allocating.
class DelayLine
{
public:
    // What streamsStores answers: chosen by the lines' recent windows
    // (below), or always one way (for tests and measurements).
    enum class Stores
    {
        chosen,
        streaming,
        cached,
    };

    // An empty line, then prepare. maximumDelay in seconds, sampleRate in Hz.
    DelayLine(double maximumDelay, double sampleRate);
    ~DelayLine();
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // Sizes the line for maximumDelay seconds at sampleRate and clears it:
    // length = truncated(maximumDelay * sampleRate) rounded down to a
    // multiple of 64, plus 128. The line only grows: one that is already
    // long enough keeps its length and its write index. A negative or
    // not-a-number size counts as 0. Throws std::bad_alloc, leaving the line
    // as it was, when the array would need more than 2^32 - 1 bytes or the
    // allocator refuses it.
    void prepare(double maximumDelay, double sampleRate);

    // Appends count (>= 0) samples.
    void write(int32_t count, const float* samples);
    // Appends count (>= 0) samples as write does, the whole cache lines
    // among them by stores that bypass the cache: a line read a long delay
    // after it was written, when many such lines run, has left the cache by
    // then anyway, and a store through the cache would first read the stale
    // line from memory and then evict a line someone else still needed.
    // The line's own taps read the samples at once on the same thread; for
    // any other thread, see fenceStreamedStores.
    void writeStreamed(int32_t count, const float* samples);
    // Orders the stores of writeStreamed before those that follow, which
    // the processor would not do otherwise (a release store does not order
    // them): the thread that processes the patch calls this after each
    // block, so that whoever takes its lines over later, through a release
    // and an acquire, sees their samples. One fence waits until the
    // samples reach memory: after every write it would cost more than the
    // streaming saves.
    static void fenceStreamedStores();
    // Whether owners that can should write their lines with writeStreamed,
    // on the thread that processes the patch (a relaxed read, no call out):
    // by default, when the recent windows of all lines (the samples between
    // each line's write position and the tap set on it last) exceed the
    // processor's last-level cache, so that samples stored through the
    // cache would be gone before their taps read them.
    static bool streamsStores();
    // Forces streamsStores (streaming or cached) or lets it choose (chosen),
    // from any thread.
    static void setStores(Stores stores);
    // The bytes of all lines' recent windows, and those of the cache they
    // are compared with (known once a line was prepared), for tests.
    static uint64_t windowBytes();
    static uint64_t cacheBytes();
    // Where the next count (> 0) samples go, when they fit before the end
    // of the ring (nullptr otherwise): an owner that computes them there
    // and then calls wrote(count) appends them as write would, without a
    // copy. Nothing changes until wrote.
    float* writePlace(int32_t count);
    // Appends the count samples just computed at writePlace(count).
    void wrote(int32_t count);
    // Asks the processor to bring the entries the next count (>= 0) samples
    // will be written to into its cache, for writing, without waiting: they
    // were last written a whole line ago. Nothing changes.
    void prefetchWrite(int32_t count) const;

    // The samples in the ring; 128 or more once prepared.
    uint32_t length() const { return length_; }
    // 0 to length; length means that the next sample wraps to entry 0.
    int32_t writeIndex() const { return writeIndex_; }
    // length + 2 entries: entry length mirrors entry 0 once a write has
    // wrapped there, entry length + 1 is only cleared.
    const float* samples() const { return samples_.get(); }

private:
    friend class DelayLineTap;

    // Counts the span of a tap just set (in samples) as this line's recent
    // window in the sum of all lines' windows.
    void setWindow(uint32_t samples) const;
    // write and writeStreamed: count samples after the write position,
    // around the ring's end, each piece put in place by copy (from, count,
    // to).
    template <typename Copy>
    void append(int32_t count, const float* samples, Copy copy);

    uint32_t length_ = 0;
    int32_t writeIndex_ = 0;
    // The span behind the write position of the tap set last, counted in
    // the sum of all lines' windows until the line goes. Set by taps on the
    // thread that processes the patch, read by the destructor after that
    // thread let the line go.
    mutable uint32_t window_ = 0;
    // From the ring arena: rings of many lines share its large pages.
    std::unique_ptr<float[], ringarena::Release> samples_;
};

// A reader of a DelayLine at a fixed delay of any real number of samples:
// whole samples by the read index, the fraction by a first-order allpass,
// which keeps the high frequencies that linear interpolation would lose.
// The total delay through the tap is exact provided the owner reads each
// piece before it writes the same piece into the line, in pieces shorter
// than the whole-sample part of the delay.
//
// A plain value embedded in its owner; runs on the thread that processes
// the patch and never allocates.
class DelayLineTap
{
public:
    // Points the tap at line, delay seconds * sampleRate samples behind its
    // write position, and primes the allpass from the line so that the tap
    // starts without a step. The delay must stay below the line's length (a
    // programming error otherwise); owners clamp their delays.
    void setDelay(double delay, double sampleRate, const DelayLine& line);

    // Writes count (>= 0) samples read through the allpass into output. The
    // tap must have been set.
    void read(int32_t count, float* output);
    // The same samples within float rounding, eight at a time: the allpass
    // keeps its previous output in double instead of rounding it to float
    // at each sample (recurrencekernels). For owners that read a whole
    // block at once; the two may be mixed on one tap. A tap of less than
    // 1.4 samples reads exactly as read does. A tap of a whole number of
    // samples (its allpass coefficient 0) reads the line a sample late, as
    // a copy: read's samples to the bit, but for the sign of a zero.
    void readBlock(int32_t count, float* output);
    // Two taps' readBlock side by side (the same samples as two calls), for
    // owners with two channels.
    static void readBlockPair(int32_t count, DelayLineTap& first, float* firstOutput, DelayLineTap& second,
                              float* secondOutput);
    // readBlock, and with each sample y[i] it reads, into[i] = dry[i] +
    // 0.0f * y[i] (a zero echo added in float: dry[i] again, but for a
    // non-finite echo or the sign of a zero), for owners whose feedback is
    // zero. A whole-sample tap does both in one pass over the line, so the
    // samples it just wrote are not read back. dry may be into; neither may
    // overlap output or the entries the tap reads.
    void readBlockWithSilentEcho(int32_t count, float* output, const float* dry, float* into);
    // Asks the processor to bring the entries the next count (>= 0) samples
    // will be read from into its cache, without waiting: a long line is read
    // where it was written a delay ago, out of the cache by then when many
    // lines run. An owner that calls this after a block has them at hand in
    // the next one. The tap must have been set; nothing changes.
    void prefetchRead(int32_t count) const;

    // The tap's reading in locals, one sample at a time, stored back at the
    // end: for owners that read sample by sample beside other recurrences
    // (which then overlap). The samples are those of read.
    class Reader
    {
    public:
        explicit Reader(const DelayLineTap& tap)
            : ring_(tap.delayLine_->samples_.get()), length_(static_cast<int32_t>(tap.delayLine_->length_)),
              r_(tap.readIndex_), c_(tap.c_), x1_(tap.x1_), y1_(tap.y1_)
        {
        }
        float operator()()
        {
            if (r_ == length_)
                r_ = 0;
            const double x = ring_[r_++];
            const auto y = static_cast<float>(x * c_ + x1_ - c_ * y1_);
            x1_ = x;
            y1_ = y;
            return y;
        }
        void storeTo(DelayLineTap& tap) const
        {
            tap.readIndex_ = r_;
            tap.x1_ = x1_;
            tap.y1_ = y1_;
        }

    private:
        const float* ring_;
        int32_t length_;
        int32_t r_;
        double c_;
        double x1_;
        double y1_;
    };

    const DelayLine* line() const { return delayLine_; }
    int32_t readIndex() const { return readIndex_; }
    // The allpass coefficient, 1 for a tap never set.
    double coefficient() const { return c_; }

private:
    const DelayLine* delayLine_ = nullptr;
    int32_t readIndex_ = 0;
    double c_ = 1.0;
    double y1_ = 0.0;
    double x1_ = 0.0;
};

// The instruction-set forms of the lines' two copying loops, for tests: a
// piece of a whole-sample tap's read with its zero echoes (from ring
// entries m in a row: output[0] the state's previous input, output[k]
// entry k - 1, into[k] = dry[k] + 0.0f * output[k]; the state left as the
// tap's allpass would leave it) and the copy of a streamed write. SSE2 on
// every x86-64 processor, AVX2 only where signalvectorkernels::hasAvx2 says
// so (AVX-512 takes the AVX2 forms); each gives the same bits.
struct DelayLineForms
{
    const char* name;
    void (*readOneLateWithSilentEcho)(const float* ring, int32_t m, float* output, const float* dry,
                                      float* into, recurrencekernels::State& state);
    void (*copyStreamed)(const float* from, int32_t count, float* to);
};
DelayLineForms sse2DelayLineForms();
DelayLineForms avx2DelayLineForms();
DelayLineForms avx512DelayLineForms();
