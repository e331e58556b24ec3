#pragma once

#include <cstdint>
#include <memory>

// Streaming maximum and minimum over a sliding window of the last N samples
// (the monotonic double-ended queue method): amortised constant work per
// sample, no search over the window, no allocation after construction.
//
// After inputs x[0..n-1] the output for x[n-1] is the maximum (or minimum)
// of x[n-N] to x[n-1], where inputs before the first one count as equal to
// the first (the filter starts as if it had seen its first input for ever).
// Consecutive calls behave as one stream.
//
// Each filter belongs to one owner and is used only on the owner's
// processing thread (setWindowSize from the same thread's parameter update).
// Constructors allocate: not for the audio thread. N must be at least 2 and
// at most the capacity; anything else is a programming error.

// The fixed-capacity ring of candidates: {running sample number, value}.
// Sample numbers wrap (they are compared only for equality and by unsigned
// difference), so a filter may run for ever.
class RunningExtremumQueue
{
public:
    struct Entry
    {
        uint32_t index = 0;
        float value = 0.0f;
    };

    // capacity >= 1 entries, empty.
    explicit RunningExtremumQueue(uint32_t capacity);
    ~RunningExtremumQueue();
    RunningExtremumQueue(const RunningExtremumQueue&) = delete;
    RunningExtremumQueue& operator=(const RunningExtremumQueue&) = delete;

    uint32_t capacity() const { return capacity_; }
    uint32_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool notEmpty() const { return count_ != 0; }

    const Entry& front() const { return entries_[front_]; }
    const Entry& back() const { return entries_[back_]; }
    void pushBack(uint32_t index, float value)
    {
        back_ = back_ + 1 == capacity_ ? 0 : back_ + 1;
        entries_[back_] = {index, value};
        ++count_;
    }
    void popFront()
    {
        front_ = front_ + 1 == capacity_ ? 0 : front_ + 1;
        --count_;
    }
    void popBack()
    {
        back_ = back_ == 0 ? capacity_ - 1 : back_ - 1;
        --count_;
    }
    // Drops the entries whose sample has left a window of windowSize samples
    // that ends at sample number `next` - 1.
    void dropExpired(uint32_t next, uint32_t windowSize);
    // Empty again; allocates nothing.
    void clear()
    {
        front_ = 1 % capacity_;
        back_ = 0;
        count_ = 0;
    }

private:
    std::unique_ptr<Entry[]> entries_;
    uint32_t capacity_;
    uint32_t front_;
    uint32_t back_ = 0;
    uint32_t count_ = 0;
};

// Block processing of the running maximum (detector levels of the
// compressor and the noise gate).
class RunningMaxFilter
{
public:
    // capacity >= 2; the window starts as large as the capacity.
    explicit RunningMaxFilter(uint32_t capacity);

    // 2 <= windowSize <= capacity (asserted). A shorter window drops what
    // has left it at once, so the next output covers the new window only; a
    // longer one keeps what it still holds for longer from now on (samples
    // already dropped stay dropped).
    void setWindowSize(uint32_t windowSize);
    uint32_t windowSize() const { return windowSize_; }
    uint32_t capacity() const { return U_.capacity(); }

    // output[i] for i < count; output and input may be the same array.
    void process(uint32_t count, float* output, const float* input);

    // Forgets every input: the next one is taken as the first. Keeps the
    // window; allocates nothing.
    void reset();

private:
    uint32_t windowSize_;
    RunningExtremumQueue U_;
    bool needsFirstSample_ = true;
    float previous_ = 0.0f;
    uint32_t sampleCounter_ = 0;
};

// Block processing of the running minimum (the limiter's gain hold).
class RunningMinFilter
{
public:
    // The capacity of the default constructor: a hold of 1000 ms at 192000 Hz
    // plus the limiter's look-ahead of 65 samples.
    static constexpr uint32_t capacity_ = 192065;

    RunningMinFilter();
    // capacity >= 2; the window starts as large as the capacity.
    explicit RunningMinFilter(uint32_t capacity);

    void setWindowSize(uint32_t windowSize);
    uint32_t windowSize() const { return windowSize_; }
    uint32_t capacity() const { return L_.capacity(); }

    void process(uint32_t count, float* output, const float* input);

    // As RunningMaxFilter::reset.
    void reset();

private:
    uint32_t windowSize_;
    RunningExtremumQueue L_;
    bool needsFirstSample_ = true;
    float previous_ = 0.0f;
    uint32_t sampleCounter_ = 0;
};

// Both extremes, one sample per call (the spread of audio callback timings
// in clock recovery).
class RunningMinMaxFilter
{
public:
    // capacity >= 2 for each queue.
    explicit RunningMinMaxFilter(uint32_t capacity);

    void setWindowSize(uint32_t windowSize);
    uint32_t windowSize() const { return windowSize_; }

    void process(float input, float& maximum, float& minimum);

private:
    uint32_t windowSize_;
    RunningExtremumQueue U_;
    RunningExtremumQueue L_;
    bool needsFirstSample_ = true;
    float previous_ = 0.0f;
    uint32_t sampleCounter_ = 0;
};
