#pragma once

#include <cstdint>
#include <memory>

// A float table of n points with two guard points after them (n + 2 in all),
// read with linear interpolation between point i and point i + 1 for any i
// from 0 to n without wrapping. Whoever fills the table keeps the guard
// points consistent. Built off the audio thread; read on any thread.
class Wavetable
{
public:
    // Allocates n + 2 points, all 0.
    explicit Wavetable(uint32_t size);
    ~Wavetable();
    Wavetable(const Wavetable&) = delete;
    Wavetable& operator=(const Wavetable&) = delete;

    // n: the points of one period, without the guards.
    uint32_t size() const { return size_; }
    // n + 2 points.
    float* samples() { return samples_.get(); }
    const float* samples() const { return samples_.get(); }

private:
    uint32_t size_;
    std::unique_ptr<float[]> samples_;
};
