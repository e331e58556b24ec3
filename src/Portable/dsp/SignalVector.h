#pragma once

#include "Portable/dsp/SignalVectorKernels.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

// The block length that every vector operation covers. It is not passed
// around: the patch's real-time block entry sets it for each block before it
// runs the evaluation schedule, and every kernel reads it once per call.
// A block is handed to the operations as a pointer to its samples (the sample
// pointer that a signal cell holds); the storage behind it holds at least
// maxVectorLength_ floats. The operations accept any float alignment, so the
// 16-byte alignment of signal buffers is a speed matter only.
class SignalVector
{
public:
    // The engine's control period: no block is longer.
    static constexpr int32_t maxVectorLength_ = 64;

    // Audio thread (or the GUI thread's housekeeping while audio is off).
    // vectorLength: 0 to maxVectorLength_ frames; longer is a programming
    // error.
    static void setCurrentVectorLength(int32_t vectorLength);

    // Any thread that processes the patch. 64 until first set.
    static int32_t currentVectorLength() { return currentVectorLength_.load(std::memory_order_relaxed); }

private:
    // Written and read by whichever thread processes the patch; the hand-over
    // between the audio thread and the GUI thread is ordered by the stream's
    // start and stop, so relaxed access suffices.
    static std::atomic<int32_t> currentVectorLength_;
};

// Every operation below covers indices 0 to n-1, n being the current vector
// length at the call, and touches nothing beyond. Source and destination may
// be the same block (each element is read before it is written); partly
// overlapping blocks are not allowed. No operation allocates or locks.

// v[i] = value. Returns v.
float* fillSignalVector(float* v, float value);
// destination[i] = source[i]. Returns destination.
float* copySignalVector(const float* source, float* destination);
// destination[i] += source[i]. Returns destination.
float* addSignalVector(const float* source, float* destination);
// destination[i] = sources[0][i] + ... + sources[count - 1][i] (count >= 1),
// in that order: the samples of copySignalVector of the first then
// addSignalVector of each other, in one pass (signalvectorkernels::SumIntoForm).
// destination may be any of the sources. Returns destination.
float* sumSignalVectors(const float* const* sources, int32_t count, float* destination);
// destination[i] *= source[i]. Returns destination.
float* multiplySignalVector(const float* source, float* destination);
// v[i] *= gain.
void scaleSignalVector(float* v, float gain);
// destination[i] = gain * source[i]: the copy and the scale in one pass, with
// the same result as copySignalVector followed by scaleSignalVector. Returns
// destination.
float* scaleSignalVectorInto(const float* source, float* destination, float gain);
// The two below write n samples (0 <= n <= maxVectorLength_) and return the
// peak of what they wrote, exactly as signalVectorPeak (destination, n) would
// find it afterwards, without reading the block again: for contraptions that
// hand the schedule the peaks of their outputs. Each is bit for bit the
// plain loop its comment gives.
// destination[i] = gain * source[i].
inline float scaleSignalVectorIntoWithPeak(const float* source, float* destination, float gain, int32_t n)
{
    return signalvectorkernels::chosenForms.scaleIntoPeak(source, destination, gain, n);
}
// destination[i] = (float)((double)source[i] * (start + (double)i * increment)),
// the gains of a linear glide in double precision.
inline float rampSignalVectorIntoWithPeak(const float* source, float* destination, double start,
                                          double increment, int32_t n)
{
    return signalvectorkernels::chosenForms.rampIntoPeak(source, destination, start, increment, n);
}
// destination[i] += gain * source[i], rounded once. Returns destination.
float* addScaledSignalVector(const float* source, float* destination, float gain);
// out[i] = a[i] * b[i]. Returns out.
float* multiplySignalVectorsInto(float* out, const float* a, const float* b);
// The largest |v[i]|. v[0] is always read, even for a length of 0; a NaN
// after the first sample never becomes the peak.
float signalVectorPeak(const float* v);
// The same over n samples (0 <= n <= maxVectorLength_), for callers that read
// the length once for many vectors.
float signalVectorPeak(const float* v, int32_t n);
// peaks[k] = signalVectorPeak(vectors[k]) for each of count vectors (count
// >= 0), found together: several vectors share the work of reducing their
// samples to one value each.
void signalVectorPeaks(const float* const* vectors, int32_t count, float* peaks);

// pow(base, exponent) rounded to float.
float powFloat(float base, float exponent);

// Releasers of owned sample arrays: each frees the one array its argument
// points at (and clears the pointer), nothing else. Not for the audio thread.
// For arrays made with new[].
template <typename T>
void deleteOwnedArray(T*& array)
{
    delete[] array;
    array = nullptr;
}

// For arrays made with std::aligned_alloc.
template <typename T>
void freeAlignedArray(T*& array)
{
    std::free(array);
    array = nullptr;
}
