#pragma once

// The instruction-set forms behind reading a run of file samples into float,
// which the frame-for-frame copiers use for whole runs of interleaved frames
// (most of a stream's work is this conversion). Each form converts exactly as
// the sample converters' toFloat does, sample for sample, bit for bit. The
// widest forms the processor has are chosen once before main, as the signal
// kernels are; tests reach every form here to hold each to the converters.
//
// Every integer format is read the same way: the sample's bytes are placed
// at the top of a 32-bit integer (in the file's byte order), the unsigned
// 8-bit format has its top bit flipped, and the integer is converted to
// float and scaled by 2^-31, which is the converters' division by 2^(8 bytes
// - 1), exact for every width. Float samples are only byte-swapped where the
// file is big-endian.

#include <cstddef>
#include <cstdint>

namespace sampleconverterkernels {

// One per sample converter that reads into float.
enum Format : int32_t
{
    uint8,
    int8,
    int16Little,
    int16Big,
    int24Little,
    int24Big,
    int32Little,
    int32Big,
    float32Little,
    float32Big,
    formatCount
};

// out[i] = the converter's toFloat of the i-th sample of in, for
// i < count. in need not be aligned and is read only within its
// count samples; out need not be aligned. The thread that reads the stream;
// no allocation, no lock.
using ToFloatForm = void (*)(const unsigned char* in, float* out, std::size_t count);

// left[f] = toFloat of sample 2f of in, right[f] = that of sample 2f + 1,
// for f < frames: a stereo run converted straight into its two channels.
// As ToFloatForm otherwise; left and right must not overlap.
using ToFloatStereoForm = void (*)(const unsigned char* in, float* left, float* right, std::size_t frames);

// One consistent set of forms, indexed by Format.
struct Forms
{
    const char* name;
    ToFloatForm toFloat[formatCount];
    ToFloatStereoForm toFloatStereo[formatCount];
};

// True when the processor and the operating system support the extensions
// a form needs: AVX2; AVX-512 foundation and byte/word instructions.
bool hasAvx2();
bool hasAvx512();

// SSE2 is present on every x86-64 processor.
const Forms& sse2Forms();
// Only when hasAvx2().
const Forms& avx2Forms();
// Only when hasAvx512().
const Forms& avx512Forms();
// The widest the processor has.
const Forms& bestForms();
// The forms the copiers use: bestForms(), chosen before main.
const Forms& chosenForms();

// The plain form of one sample, as the forms above read it: for the forms'
// remainders, and for tests.
float sampleToFloat(Format format, const unsigned char* in);

} // namespace sampleconverterkernels
