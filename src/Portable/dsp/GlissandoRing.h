#pragma once

#include <cstdint>

// The ring of an endless glissando (the Risset tones and filters): count
// places whose frequencies form a geometric series upwards around the ring
// from a start place. The functions work on the owner's storage, reached
// through frequencyAt(index), a double& in Hz. Audio thread; nothing
// allocates.

inline int32_t nextRingPlace(int32_t index, int32_t count)
{
    return index + 1 == count ? 0 : index + 1;
}

inline int32_t previousRingPlace(int32_t index, int32_t count)
{
    return index == 0 ? count - 1 : index - 1;
}

// One step of the ring over the range [lo, hi] (Hz, holding at least one
// spacing s): the start is kept inside the range (places that fell below it
// give way to the next one up; when all did, or the start is above the
// range, the series starts again at lo), its frequency is multiplied by
// glide, and the series is laid out upwards from it. Returns how many places
// from the start lie within hi: at least 1, at most limit.
template <class FrequencyAt>
int32_t advanceGlissandoRing(FrequencyAt&& frequencyAt, int32_t count, int32_t& start, double lo, double hi,
                             double s, double glide, int32_t limit)
{
    if (frequencyAt(start) < lo) {
        int32_t steps = 0;
        while (frequencyAt(start) < lo && steps < count) {
            start = nextRingPlace(start, count);
            ++steps;
        }
        if (steps == count)
            frequencyAt(start) = lo;
    } else if (frequencyAt(start) > hi) {
        frequencyAt(start) = lo;
    }

    frequencyAt(start) *= glide;

    int32_t active = 1;
    double frequency = frequencyAt(start);
    for (int32_t j = 1, index = nextRingPlace(start, count); j < count; ++j, index = nextRingPlace(index, count)) {
        frequency *= s;
        frequencyAt(index) = frequency;
        if (frequency <= hi && active < limit)
            ++active;
    }
    return active;
}
