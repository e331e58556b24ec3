#pragma once

#include <cstdint>
#include <memory>

// A float delay line read with linear interpolation, with feedback, whose
// delay (in samples) and feedback gain each glide linearly to a target over
// a given number of samples. The delay is usually derived from a tuning
// frequency (delay = sample rate / frequency), so the same line serves as a
// tunable comb. Three processing forms: a comb whose delay glides sample by
// sample, a comb whose delay moves only at block starts, and a diffusion
// (all-pass) stage on the same memory.
//
// The owner starts a glide by writing the target, the remaining count and
// increment = (target - current) / remaining. It keeps the delay within
// 1 <= delay < length; reads clamp it into the ring so that no delay, even
// one that is not a number, reads outside the buffer.
//
// Thread: allocate (and the constructors) on the GUI thread, when the
// owner's sample rate is set and nothing processes; the process forms on the
// thread that processes the patch, without allocating.
class RampedDelayLine
{
public:
    // Frequency 440, delay and feedback 0, a cleared buffer sized as
    // allocate sizes it, write index 0. maximumDelay in seconds, sampleRate
    // in Hz. Throws std::bad_alloc for a size beyond 32 bits.
    RampedDelayLine(double maximumDelay, double sampleRate);
    ~RampedDelayLine();
    RampedDelayLine(RampedDelayLine&&) noexcept;
    RampedDelayLine& operator=(RampedDelayLine&&) noexcept;

    // The constructor, then allocate with the same arguments, which tunes
    // the delay to the frequency.
    static RampedDelayLine createTuned(double maximumDelay, double sampleRate);

    // Frees the old buffer and makes a cleared one of length + 2 entries,
    // length = (truncated(maximumDelay * sampleRate) / 64 + 1) * 64 (an
    // exact multiple of 64 gets one more block). Write index 0, no delay
    // glide, delay = target = sampleRate / frequency_. The feedback is
    // kept. A negative or not-a-number size counts as 0; a length beyond 32
    // bits throws std::bad_alloc and leaves the line as it was.
    void allocate(double maximumDelay, double sampleRate);

    // One block of the current vector length each; input and output may be
    // the same block.
    // The delay glides per sample; y = the read, output = y, written back
    // y * feedback + x.
    void processSmoothComb(const float* input, float* output);
    // The delay stays as it stood at the block's start for the whole block,
    // then glides by the block's length.
    void processComb(const float* input, float* output);
    // As processComb for the delay; g = the feedback as a float, written
    // back g * y + x, output (1 - g * g) * y - x.
    void processDiffusion(const float* input, float* output);

    // The interpolated read at delay d (samples), as the process forms make
    // it before writing the current sample: d = 1 is the previous input.
    float read(double d) const;

    double frequency_ = 440.0;
    double delay_ = 0.0;
    double delayIncrement_ = 0.0;
    double delayTarget_ = 0.0;
    int32_t delayGlideRemaining_ = 0;
    double feedback_ = 0.0;
    double feedbackIncrement_ = 0.0;
    double feedbackTarget_ = 0.0;
    int32_t feedbackGlideRemaining_ = 0;

    // A multiple of 64.
    int32_t length() const { return length_; }
    // 0 to length; length means the next sample goes to index 0.
    int32_t writeIndex() const { return writeIndex_; }
    // length + 2 entries; the last two repeat entry 0.
    const float* buffer() const { return buffer_.get(); }

private:
    struct Tap
    {
        int32_t k = 1;
        float weight = 0.0f;
    };
    Tap tapFor(double d) const;
    // The read at a tap, relative to the current write index.
    float readTap(const Tap& tap) const;
    void write(float v);
    // Samples that can be written from here without reaching the end.
    int32_t samplesBeforeWrap() const;

    int32_t length_ = 0;
    int32_t writeIndex_ = 0;
    std::unique_ptr<float[]> buffer_;
};
