#pragma once

#include <array>
#include <cstdint>

// The limiter's look-ahead: the audio delayed by exactly 64 samples, whatever
// the sample rate and block lengths. A plain value inside its owner, silent at
// start; process runs on the thread that processes the patch.
class LookaheadDelay
{
public:
    static constexpr int32_t length_ = 64;

    // One block of the current vector length; input == output is allowed.
    void process(const float* input, float* output);
    // Silence, the position back at the first slot.
    void reset();

private:
    std::array<float, length_> ring_{};
    int32_t position_ = 0;
};
