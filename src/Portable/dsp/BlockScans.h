#pragma once

#include <cstdint>

// Scans of one block of samples (count >= 0) for the dynamics contraptions'
// meters and for the filters' guard against samples that are not numbers.
// Any thread; no allocation.

// The largest |value|, from 0 (0 for an empty or all-zero block). A value
// replaces the result only when the result is smaller, so NaNs never do.
float blockAbsPeak(const float* values, int32_t count);

// The smallest value, from the largest float. A value replaces the result
// only when the result is larger, so NaNs never do.
float blockMinimum(const float* values, int32_t count);

// True when every value is finite (neither infinite nor a NaN).
bool blockIsFinite(const float* values, int32_t count);

// Both at once over count >= 1 values: when every value is finite, their
// peak as signalVectorPeak finds it (the largest |value|, to the bit); a
// negative value when any is not finite. For an owner that meters its
// output and guards it, in one pass. The widest form the processor has
// is chosen before main.
float blockFinitePeak(const float* values, int32_t count);
// The instruction-set forms, for tests (the AVX2 one only where
// signalvectorkernels::hasAvx2()).
float blockFinitePeakSse2(const float* values, int32_t count);
float blockFinitePeakAvx2(const float* values, int32_t count);
