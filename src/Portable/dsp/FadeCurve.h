#pragma once

#include <cstdint>

// A short parabolic fade, applied to blocks of samples: the gain at location
// L is 1 - c^2 with c = L / (fadeLength + 1), so neither end is reached
// exactly (g(0) = 1, g(fadeLength) a little above 0). A fade may be spread
// over any number of blocks: the curve remembers where it is. Fading in
// walks the location down from fadeLength_ to 0, fading out walks it up from
// 0 to fadeLength_; the two use the same gains in reverse order.
//
// A plain value embedded in its owner, which sets the length and places the
// location (prepare, startFadeIn, startFadeOut). Runs on the thread that
// processes the patch and never allocates. A count beyond what is left of
// the fade is a programming error: callers split their work at fade ends.
struct FadeCurve
{
    float scale_ = 1.0f / 101.0f;
    int32_t fadeLength_ = 100;
    int32_t location_ = 0;

    // A fade of length samples (0 or more); the location goes to 0.
    void prepare(int32_t length);
    // The location at the start of a fade in (fadeLength_) or out (0).
    void startFadeIn() { location_ = fadeLength_; }
    void startFadeOut() { location_ = 0; }

    // Samples left before a fade in, or a fade out, is complete.
    int32_t fadeInRemaining() const { return location_; }
    int32_t fadeOutRemaining() const { return fadeLength_ - location_; }

    // The gain at a location, rounded to float.
    float gainAt(int32_t location) const;

    // Fading in: each sample takes the gain at the current location, which
    // then goes down by one. count <= location_.
    void fadeInCopy(float* destination, const float* source, int32_t count);
    void fadeInMix(float* destination, const float* source, int32_t count);
    void fadeInInPlace(float* samples, int32_t count);
    // Moves a fade in on without touching samples (a silent stretch).
    void skipFadeIn(int32_t count);

    // Fading out: the location first goes up by one, then the sample takes
    // the gain there. location_ + count <= fadeLength_.
    void fadeOutCopy(float* destination, const float* source, int32_t count);
    void fadeOutMix(float* destination, const float* source, int32_t count);
    void fadeOutInPlace(float* samples, int32_t count);
    void skipFadeOut(int32_t count);
};
