#pragma once

#include <cstdint>
#include <memory>

// A circular buffer of recent input that can be read at a fractional,
// sweeping delay with linear interpolation. Two guard entries after the end
// mirror entry 0, so a read between the last entry and the first needs no
// wrap. Owns its array.
class InterpolatingDelayBuffer
{
public:
    InterpolatingDelayBuffer();
    ~InterpolatingDelayBuffer();
    InterpolatingDelayBuffer(const InterpolatingDelayBuffer&) = delete;
    InterpolatingDelayBuffer& operator=(const InterpolatingDelayBuffer&) = delete;

    // Sizes the buffer for at least `seconds` of audio at sampleRate (Hz):
    // the sample count rounded down to a multiple of 64, plus 128. It never
    // shrinks: a buffer that is already large enough keeps its array and its
    // write position. Every entry is then cleared. The only allocating call:
    // not for the audio thread. Throws std::bad_alloc when the array would
    // need more than 2^32 - 1 bytes or the allocator refuses it; the buffer
    // is then unchanged.
    void prepare(double seconds, double sampleRate);

    // Appends one block of the current vector length. The buffer must have
    // been prepared. Thread that processes the patch.
    void write(const float* v);

    // Reads one block of the current vector length into output, starting
    // `delay` seconds behind the write position and moving `rate` entries per
    // sample (rate 1 keeps the delay; above 1 it shrinks, below 1 it grows).
    // Stores back into delay the delay at which the next block continues.
    // The owner keeps the delay inside the buffer. Thread that processes the
    // patch.
    void readSweep(double rate, double sampleRate, double& delay, float* output) const;

    // One sample `delay` seconds behind the write position (delay * sampleRate
    // entries, fractional, linearly interpolated). Whole turns of the buffer
    // are dropped, so any finite delay reads inside it; one that is not
    // finite reads at the write position. The buffer must have been
    // prepared. Thread that processes the patch.
    float readAt(double delay, double sampleRate) const;

    // In samples; 0 before the first prepare.
    uint32_t capacity() const { return capacity_; }
    // 0 <= writePosition < capacity.
    int32_t writePosition() const { return writePosition_; }
    // capacity + 2 entries, or null before the first prepare.
    const float* data() const { return data_.get(); }

private:
    uint32_t capacity_ = 0;
    int32_t writePosition_ = 0;
    std::unique_ptr<float[]> data_;
};
