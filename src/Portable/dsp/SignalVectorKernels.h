#pragma once

// The instruction-set forms behind the signal-vector operations that run once
// or more per contraption and block (the schedule's peak scans, the one-pass
// scale, the gain forms that find the peak of what they write). The public operations use the widest forms
// the processor has, chosen once before main; tests reach every form here to hold each to the same results.

#include <cstdint>

namespace signalvectorkernels {

using PeakForm = float (*)(const float* v, int32_t n);
using PeaksForm = void (*)(const float* const* vectors, int32_t count, int32_t n, float* peaks);
using ScaleIntoForm = void (*)(const float* source, float* destination, float gain, int32_t n);
// destination[i] = gain * source[i] for i < n; returns the peak of the
// destination as peak() would find it afterwards (|destination[0]| for n = 0).
using ScaleIntoPeakForm = float (*)(const float* source, float* destination, float gain, int32_t n);
// destination[i] = (float)((double)source[i] * (start + (double)i * increment))
// for i < n, each product and sum rounded in double as written; returns the
// peak of the destination as ScaleIntoPeakForm does.
using RampIntoPeakForm = float (*)(const float* source, float* destination, double start, double increment,
                                   int32_t n);

// destination[i] = sources[0][i] + sources[1][i] + ... + sources[count - 1][i]
// for i < n (count >= 1), added in that order, each source as the first
// operand (the sums of a copy of the first followed by an addSignalVector of
// each other): the partial sums stay in registers, one pass. destination may
// be any of the sources.
using SumIntoForm = void (*)(const float* const* sources, int32_t count, int32_t n, float* destination);

// One consistent set of forms.
struct Forms
{
    const char* name;
    PeakForm peak;
    PeaksForm peaks;
    ScaleIntoForm scaleInto;
    ScaleIntoPeakForm scaleIntoPeak;
    RampIntoPeakForm rampIntoPeak;
    SumIntoForm sumInto;
};

// True when the processor and the operating system support the extension:
// its forms may then be called.
bool hasAvx2();
bool hasAvx512();

// SSE2 is present on every x86-64 processor.
Forms sse2Forms();
// Only when hasAvx2().
Forms avx2Forms();
// Only when hasAvx512() (the foundation instructions).
Forms avx512Forms();
// The widest the processor has.
Forms bestForms();
// The forms the public operations use: bestForms(), chosen before main
// (until then the SSE2 forms, which give the same results).
extern Forms chosenForms;

float peakSse2(const float* v, int32_t n);
void peaksSse2(const float* const* vectors, int32_t count, int32_t n, float* peaks);
void scaleIntoSse2(const float* source, float* destination, float gain, int32_t n);
float scaleIntoPeakSse2(const float* source, float* destination, float gain, int32_t n);
float rampIntoPeakSse2(const float* source, float* destination, double start, double increment, int32_t n);
void sumIntoSse2(const float* const* sources, int32_t count, int32_t n, float* destination);
float peakAvx2(const float* v, int32_t n);
void peaksAvx2(const float* const* vectors, int32_t count, int32_t n, float* peaks);
void scaleIntoAvx2(const float* source, float* destination, float gain, int32_t n);
float scaleIntoPeakAvx2(const float* source, float* destination, float gain, int32_t n);
float rampIntoPeakAvx2(const float* source, float* destination, double start, double increment, int32_t n);
void sumIntoAvx2(const float* const* sources, int32_t count, int32_t n, float* destination);
float peakAvx512(const float* v, int32_t n);
void peaksAvx512(const float* const* vectors, int32_t count, int32_t n, float* peaks);
void scaleIntoAvx512(const float* source, float* destination, float gain, int32_t n);
float scaleIntoPeakAvx512(const float* source, float* destination, float gain, int32_t n);
float rampIntoPeakAvx512(const float* source, float* destination, double start, double increment, int32_t n);
void sumIntoAvx512(const float* const* sources, int32_t count, int32_t n, float* destination);

} // namespace signalvectorkernels
