#pragma once

#include <array>
#include <cstdint>

struct BandpassBiquad;
class InterpolatingDelayBuffer;
struct TableFunction;

// One grain of a granulator: a short stretch of recorded sound read back at
// its own delay and rate, under an attack, sustain and decay envelope, into
// a stereo pair. A plain record embedded in its owner; start and render run
// on the thread that processes the patch and never allocate.
struct GranulatorGrain
{
    enum Phase : int32_t
    {
        notStarted = 0,
        attacking = 1,
        sustaining = 2,
        decaying = 3,
        finished = 4,
    };

    // The buffer read; set by start, not owned.
    const InterpolatingDelayBuffer* buffer_ = nullptr;
    // Seconds behind the buffer's write position at the start of the next
    // block.
    double delay_ = 0.0;
    // Read rate: 1 plays at the recorded pitch.
    float pitch_ = 1.0f;
    // Samples still to wait before the grain sounds.
    uint32_t onset_ = 0;
    // Samples still to run in each envelope segment.
    uint32_t attackLength_ = 0;
    uint32_t sustainLength_ = 0;
    uint32_t decayLength_ = 0;
    // Envelope step per sample of the running segment.
    float increment_ = 0.0f;
    // The current envelope value, in left-channel units.
    float gain_ = 0.0f;
    float leftGain_ = 1.0f;
    // Right gain / left gain.
    float rightRatio_ = 1.0f;
    int32_t phase_ = finished;
    // The block sample after its last one, set as it finishes.
    uint32_t end_ = 0;

    // Prepares the grain to sound onset samples into the current block (or
    // later). delayMs, durationMs in milliseconds; ratio is the sustain's
    // share of the duration, skew the attack's share of the rest; pan 0
    // (left) to 1 (right); frozen while the buffer does not record; headroom
    // in seconds keeps the read behind the write position. panTable maps a
    // pan position to a gain (not kept).
    void start(float delayMs, float pitch, float durationMs, float amplitude, float ratio, float skew, float pan,
               bool frozen, double sampleRate, double headroom, const InterpolatingDelayBuffer& buffer,
               uint32_t onset, const TableFunction& panTable);

    // Adds the grain's part of the current block to left and right, using
    // work (a block) for the source samples, which bandpass (when given)
    // filters over the whole block read before the envelope applies. False
    // once the grain has finished.
    bool render(float* left, float* right, double sampleRate, float* work, BandpassBiquad* bandpass = nullptr);
};

// The grains of one granulator: pointers to records the owner embeds. The
// first activeCount_ pointers are the playing grains, the rest are free; a
// finished grain trades places with the last playing one, so only pointers
// move.
struct GrainPool
{
    static constexpr int32_t capacity_ = 200;

    std::array<GranulatorGrain*, capacity_> grains_{};
    int32_t activeCount_ = 0;
    // The index being rendered.
    int32_t cursor_ = 0;

    // Points the pool at the owner's records, every grain free and finished.
    void attach(std::array<GranulatorGrain, capacity_>& records);
};

// Where the grains that finished inside the current block fell silent. A
// grain that ends after an onset still held its place at that onset, so a
// limit on sounding grains counts it there. Onsets come in order: an ending
// at or before one onset is forgotten.
class GrainEndings
{
public:
    void clear() { count_ = 0; }
    void add(uint32_t end) { ends_[static_cast<std::size_t>(count_++)] = end; }

    // The grains finished in this block that still sounded at onset.
    int32_t soundingAt(double onset)
    {
        for (int32_t k = 0; k < count_;) {
            if (ends_[static_cast<std::size_t>(k)] <= onset)
                ends_[static_cast<std::size_t>(k)] = ends_[static_cast<std::size_t>(--count_)];
            else
                ++k;
        }
        return count_;
    }

private:
    // Never more than the grains that may sound at once.
    std::array<uint32_t, GrainPool::capacity_> ends_{};
    int32_t count_ = 0;
};
