#include "Portable/dsp/RampedDelayLine.h"

#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace {

// A linear glide of a value towards a target, stepped k samples at a time:
// while samples remain the value moves by k increments, and the step that
// uses up the remaining samples lands exactly on the target.
void glideStep(double& value, double& increment, double target, int32_t& remaining, int32_t k)
{
    if (remaining == 0)
        return;
    remaining -= k;
    if (remaining <= 0) {
        remaining = 0;
        value = target;
        increment = 0.0;
    } else {
        value += k * increment;
    }
}

// How many samples from here a glide moves by plain increments: up to and
// including the sample whose step ends it. No limit without a glide.
int32_t glideRun(int32_t remaining, int32_t run)
{
    return remaining == 0 ? run : std::min(run, std::max(remaining, 1));
}

// The glide after a run of `run` samples whose values were stepped by plain
// adds into `stepped`: it ends on the target when the run used it up.
void finishGlideRun(double& value, double& increment, double target, int32_t& remaining, int32_t run,
                    double stepped)
{
    if (remaining == 0)
        return;
    remaining -= run;
    if (remaining <= 0) {
        remaining = 0;
        value = target;
        increment = 0.0;
    } else {
        value = stepped;
    }
}

} // namespace

RampedDelayLine::RampedDelayLine(double maximumDelay, double sampleRate)
{
    const double frequency = frequency_;
    allocate(maximumDelay, sampleRate);
    // The plain constructor leaves the delay at 0; createTuned tunes it.
    frequency_ = frequency;
    delay_ = 0.0;
    delayTarget_ = 0.0;
}

RampedDelayLine::~RampedDelayLine() = default;
RampedDelayLine::RampedDelayLine(RampedDelayLine&&) noexcept = default;
RampedDelayLine& RampedDelayLine::operator=(RampedDelayLine&&) noexcept = default;

RampedDelayLine RampedDelayLine::createTuned(double maximumDelay, double sampleRate)
{
    RampedDelayLine line(maximumDelay, sampleRate);
    line.allocate(maximumDelay, sampleRate);
    return line;
}

void RampedDelayLine::allocate(double maximumDelay, double sampleRate)
{
    // Truncated, never rounded; a size that is negative or not a number asks
    // for none, one past 32 bits is refused rather than wrapped.
    const double samples = maximumDelay * sampleRate;
    if (samples >= 4294967296.0)
        throw std::bad_alloc();
    const uint64_t truncated = samples > 0.0 ? static_cast<uint64_t>(samples) : 0;
    const uint64_t length = (truncated / 64 + 1) * 64;
    if (length + 2 > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw std::bad_alloc();
    buffer_ = std::make_unique<float[]>(length + 2);
    length_ = static_cast<int32_t>(length);
    writeIndex_ = 0;
    delayGlideRemaining_ = 0;
    delay_ = delayTarget_ = sampleRate / frequency_;
    delayIncrement_ = 0.0;
}

RampedDelayLine::Tap RampedDelayLine::tapFor(double d) const
{
    // Within the ring whatever the owner asked: a delay below 0 (or not a
    // number) or of length or more would read outside the buffer.
    auto df = static_cast<float>(d);
    const auto longest = static_cast<float>(length_ - 1);
    if (!(df >= 0.0f))
        df = 0.0f;
    else if (df > longest)
        df = longest;
    // floor(d) + 1 whatever the floating-point rounding mode; at an integer
    // d the weight 1 reads the entry d samples back exactly.
    const auto k = static_cast<int32_t>(std::floor(df)) + 1;
    return {k, static_cast<float>(k - df)};
}

float RampedDelayLine::readTap(const Tap& tap) const
{
    int32_t r = writeIndex_ - tap.k;
    if (r < 0)
        r += length_;
    const float* b = buffer_.get();
    return static_cast<float>(b[r] + tap.weight * (static_cast<double>(b[r + 1]) - b[r]));
}

float RampedDelayLine::read(double d) const
{
    return readTap(tapFor(d));
}

void RampedDelayLine::write(float v)
{
    float* b = buffer_.get();
    if (writeIndex_ == length_)
        writeIndex_ = 0;
    b[writeIndex_] = v;
    // Entry 0 is mirrored by the two guards, so that a read between the
    // last entry and the first needs no wrap.
    if (writeIndex_ == 0) {
        b[length_] = b[0];
        b[length_ + 1] = b[length_];
    }
    ++writeIndex_;
}

int32_t RampedDelayLine::samplesBeforeWrap() const
{
    // At index 0 (and at the end, which writes index 0) the sample goes on
    // its own, since it also sets the guards.
    return writeIndex_ == 0 || writeIndex_ == length_ ? 0 : length_ - writeIndex_;
}

void RampedDelayLine::processSmoothComb(const float* input, float* output)
{
    const int32_t n = SignalVector::currentVectorLength();
    float* b = buffer_.get();
    int32_t i = 0;
    while (i < n) {
        int32_t run = std::min(n - i, samplesBeforeWrap());
        if (run == 0) {
            const double d = delay_;
            glideStep(delay_, delayIncrement_, delayTarget_, delayGlideRemaining_, 1);
            const float y = read(d);
            const float x = input[i];
            output[i] = y;
            write(static_cast<float>(y * feedback_ + x));
            glideStep(feedback_, feedbackIncrement_, feedbackTarget_, feedbackGlideRemaining_, 1);
            ++i;
            continue;
        }
        // A run in which no write wraps and no glide ends before its last
        // sample: the glides are plain adds.
        run = glideRun(delayGlideRemaining_, run);
        run = glideRun(feedbackGlideRemaining_, run);
        double d = delay_;
        const double dStep = delayGlideRemaining_ != 0 ? delayIncrement_ : 0.0;
        double g = feedback_;
        const double gStep = feedbackGlideRemaining_ != 0 ? feedbackIncrement_ : 0.0;
        for (int32_t j = 0; j < run; ++j, ++i) {
            const float y = readTap(tapFor(d));
            d += dStep;
            const float x = input[i];
            output[i] = y;
            b[writeIndex_++] = static_cast<float>(y * g + x);
            g += gStep;
        }
        finishGlideRun(delay_, delayIncrement_, delayTarget_, delayGlideRemaining_, run, d);
        finishGlideRun(feedback_, feedbackIncrement_, feedbackTarget_, feedbackGlideRemaining_, run, g);
    }
}

void RampedDelayLine::processComb(const float* input, float* output)
{
    const int32_t n = SignalVector::currentVectorLength();
    const Tap tap = tapFor(delay_);
    glideStep(delay_, delayIncrement_, delayTarget_, delayGlideRemaining_, n);
    float* b = buffer_.get();
    int32_t i = 0;
    while (i < n) {
        int32_t run = std::min(n - i, samplesBeforeWrap());
        if (run == 0) {
            const float y = readTap(tap);
            const float x = input[i];
            output[i] = y;
            write(static_cast<float>(y * feedback_ + x));
            glideStep(feedback_, feedbackIncrement_, feedbackTarget_, feedbackGlideRemaining_, 1);
            ++i;
            continue;
        }
        run = glideRun(feedbackGlideRemaining_, run);
        double g = feedback_;
        const double gStep = feedbackGlideRemaining_ != 0 ? feedbackIncrement_ : 0.0;
        for (int32_t j = 0; j < run; ++j, ++i) {
            const float y = readTap(tap);
            const float x = input[i];
            output[i] = y;
            b[writeIndex_++] = static_cast<float>(y * g + x);
            g += gStep;
        }
        finishGlideRun(feedback_, feedbackIncrement_, feedbackTarget_, feedbackGlideRemaining_, run, g);
    }
}

void RampedDelayLine::processDiffusion(const float* input, float* output)
{
    const int32_t n = SignalVector::currentVectorLength();
    const Tap tap = tapFor(delay_);
    glideStep(delay_, delayIncrement_, delayTarget_, delayGlideRemaining_, n);
    float* b = buffer_.get();
    int32_t i = 0;
    while (i < n) {
        int32_t run = std::min(n - i, samplesBeforeWrap());
        if (run == 0) {
            const auto g = static_cast<float>(feedback_);
            const float y = readTap(tap);
            const float x = input[i];
            write(static_cast<float>(static_cast<double>(g) * y + x));
            glideStep(feedback_, feedbackIncrement_, feedbackTarget_, feedbackGlideRemaining_, 1);
            output[i] = static_cast<float>((1.0 - static_cast<double>(g) * g) * y - x);
            ++i;
            continue;
        }
        run = glideRun(feedbackGlideRemaining_, run);
        double feedback = feedback_;
        const double step = feedbackGlideRemaining_ != 0 ? feedbackIncrement_ : 0.0;
        for (int32_t j = 0; j < run; ++j, ++i) {
            const auto g = static_cast<float>(feedback);
            const float y = readTap(tap);
            const float x = input[i];
            b[writeIndex_++] = static_cast<float>(static_cast<double>(g) * y + x);
            feedback += step;
            output[i] = static_cast<float>((1.0 - static_cast<double>(g) * g) * y - x);
        }
        finishGlideRun(feedback_, feedbackIncrement_, feedbackTarget_, feedbackGlideRemaining_, run,
                       feedback);
    }
}
