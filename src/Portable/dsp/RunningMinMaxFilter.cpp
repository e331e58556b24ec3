/*
 * Tracks the maximum, the minimum or both over the last windowSize_ samples. The newest sample
 * waits in previous_, outside the queues; when the next one arrives, it is either pushed as a
 * candidate or discarded because the newcomer outdoes it. Apart from values that are not numbers,
 * this keeps U_ non-increasing and L_ non-decreasing from front to back, so the front is the
 * extreme. At most one candidate expires per sample, so process only tests the front against one
 * expiry index, which relies on setWindowSize having cleared older entries first.
 */
#include "Portable/dsp/RunningMinMaxFilter.h"

#include "Portable/Foundation/Assert.h"

// ---- RunningExtremumQueue -------------------------------------------------

RunningExtremumQueue::RunningExtremumQueue(uint32_t capacity)
    : entries_(std::make_unique<Entry[]>(capacity)), capacity_(capacity), front_(1 % capacity)
{
    // front_ starts one slot ahead of back_ because pushBack advances before it writes, so the
    // first entry lands on front_. With a capacity of 1 both are slot 0.
    VL_ASSERT(capacity >= 1);
}

RunningExtremumQueue::~RunningExtremumQueue() = default;

// Loops because a shortened window can expire several entries at once, while process matches the
// expiry by equality and would miss older ones. With next 10 and a window of 4, entries up to
// index 7 go.
void RunningExtremumQueue::dropExpired(uint32_t next, uint32_t windowSize)
{
    // An entry pushed for sample number m holds sample m - 1, which has left
    // the window once next - m reaches windowSize - 1.
    while (notEmpty() && next - front().index >= windowSize - 1)
        popFront();
}

// ---- RunningMaxFilter -------------------------------------------------------

RunningMaxFilter::RunningMaxFilter(uint32_t capacity) : windowSize_(capacity), U_(capacity) {}

void RunningMaxFilter::reset()
{
    U_.clear();
    needsFirstSample_ = true;
    previous_ = 0.0f;
    sampleCounter_ = 0;
}

void RunningMaxFilter::setWindowSize(uint32_t windowSize)
{
    VL_ASSERT_MSG(windowSize <= U_.capacity(), "windowSize <= U_.capacity()");
    VL_ASSERT(windowSize >= 2);
    windowSize_ = windowSize;
    U_.dropExpired(sampleCounter_, windowSize);
}

void RunningMaxFilter::process(uint32_t count, float* output, const float* input)
{
    if (count == 0)
        return;
    if (needsFirstSample_) {
        // The first input then compares equal to itself and is pushed as entry 0, standing for the
        // sample before the stream began.
        previous_ = input[0];
        needsFirstSample_ = false;
    }
    // The index of the entry that leaves as this sample arrives. With a window of 3 at sample 5 it
    // is 3, which holds sample 2, while the window covers 3 to 5.
    uint32_t expiry = sampleCounter_ - windowSize_ + 1;
    for (uint32_t i = 0; i < count; ++i) {
        const float x = input[i];
        float y = 0.0f;
        if (previous_ < x) {
            // previous can never be the maximum again, nor can anything
            // smaller than x.
            while (U_.notEmpty()) {
                if (U_.back().value < x) {
                    U_.popBack();
                } else {
                    if (U_.front().index == expiry)
                        U_.popFront();
                    break;
                }
            }
            // An empty queue means x outdoes everything still in the window: with a window of 3,
            // inputs 5, 1, 2, 3 give 5, 5, 5, 3.
            y = U_.empty() ? x : U_.front().value;
        } else {
            // Also when either is not a number: it is kept, never compared
            // away.
            U_.pushBack(sampleCounter_, previous_);
            // The push comes first, so the queue can briefly hold windowSize_ entries, which is
            // why the capacity must reach the window size. The new entry itself cannot match,
            // since windowSize_ is at least 2.
            if (U_.front().index == expiry)
                U_.popFront();
            VL_ASSERT_MSG(U_.notEmpty(), "U_.not_empty()");
            y = U_.front().value;
        }
        output[i] = y;
        // Kept in a member because an in-place call has just overwritten input[i].
        previous_ = x;
        ++sampleCounter_;
        ++expiry;
    }
}

// ---- RunningMinFilter -------------------------------------------------------

RunningMinFilter::RunningMinFilter() : RunningMinFilter(capacity_) {}

RunningMinFilter::RunningMinFilter(uint32_t capacity) : windowSize_(capacity), L_(capacity) {}

void RunningMinFilter::reset()
{
    L_.clear();
    needsFirstSample_ = true;
    previous_ = 0.0f;
    sampleCounter_ = 0;
}

void RunningMinFilter::setWindowSize(uint32_t windowSize)
{
    VL_ASSERT_MSG(windowSize <= L_.capacity(), "windowSize <= L_.capacity()");
    VL_ASSERT(windowSize >= 2);
    windowSize_ = windowSize;
    L_.dropExpired(sampleCounter_, windowSize);
}

void RunningMinFilter::process(uint32_t count, float* output, const float* input)
{
    if (count == 0)
        return;
    if (needsFirstSample_) {
        previous_ = input[0];
        needsFirstSample_ = false;
    }
    uint32_t expiry = sampleCounter_ - windowSize_ + 1;
    for (uint32_t i = 0; i < count; ++i) {
        const float x = input[i];
        float y = 0.0f;
        if (previous_ < x) {
            // On a rise previous_ may still become the minimum once older, smaller samples have
            // left.
            L_.pushBack(sampleCounter_, previous_);
            if (L_.front().index == expiry)
                L_.popFront();
            VL_ASSERT_MSG(L_.notEmpty(), "L_.not_empty()");
            y = L_.front().value;
        } else {
            while (L_.notEmpty()) {
                if (L_.back().value > x) {
                    L_.popBack();
                } else {
                    if (L_.front().index == expiry)
                        L_.popFront();
                    break;
                }
            }
            // With a window of 3, inputs 1, 4, 3, 5 give 1, 1, 1, 3: the last step expires the 1
            // and finds the 3 just pushed.
            y = L_.empty() ? x : L_.front().value;
        }
        output[i] = y;
        previous_ = x;
        ++sampleCounter_;
        ++expiry;
    }
}

// ---- RunningMinMaxFilter ----------------------------------------------------

RunningMinMaxFilter::RunningMinMaxFilter(uint32_t capacity)
    : windowSize_(capacity), U_(capacity), L_(capacity)
{
}

void RunningMinMaxFilter::setWindowSize(uint32_t windowSize)
{
    VL_ASSERT_MSG(windowSize <= L_.capacity(), "windowSize <= L_.capacity()");
    VL_ASSERT(windowSize >= 2);
    windowSize_ = windowSize;
    // Both queues number their entries from the same counter, so both need the same trimming.
    U_.dropExpired(sampleCounter_, windowSize);
    L_.dropExpired(sampleCounter_, windowSize);
}

void RunningMinMaxFilter::process(float input, float& maximum, float& minimum)
{
    const float x = input;
    if (needsFirstSample_) {
        previous_ = x;
        needsFirstSample_ = false;
    }
    const uint32_t expiry = sampleCounter_ - windowSize_ + 1;
    // Each sample sends previous_ to just one queue and prunes the other against x, but the expiry
    // has to be tested in both.
    if (previous_ < x) {
        L_.pushBack(sampleCounter_, previous_);
        if (L_.front().index == expiry)
            L_.popFront();
        while (U_.notEmpty()) {
            if (U_.back().value < x) {
                U_.popBack();
            } else {
                if (U_.front().index == expiry)
                    U_.popFront();
                break;
            }
        }
        maximum = U_.empty() ? x : U_.front().value;
        VL_ASSERT_MSG(L_.notEmpty(), "L_.not_empty()");
        minimum = L_.front().value;
    } else {
        U_.pushBack(sampleCounter_, previous_);
        if (U_.front().index == expiry)
            U_.popFront();
        while (L_.notEmpty()) {
            if (L_.back().value > x) {
                L_.popBack();
            } else {
                if (L_.front().index == expiry)
                    L_.popFront();
                break;
            }
        }
        VL_ASSERT_MSG(U_.notEmpty(), "U_.not_empty()");
        maximum = U_.front().value;
        // On the first sample L_ is still empty, so both results are the input itself.
        minimum = L_.empty() ? x : L_.front().value;
    }
    ++sampleCounter_;
    previous_ = x;
}
