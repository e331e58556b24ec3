#pragma once

#include <cstdint>
#include <xmmintrin.h>

// The floating-point mode audio processing runs in, for as long as the object
// lives on the calling thread: denormal results are flushed to zero and
// denormal operands read as zero, every exception is masked and rounding is
// to nearest. Decaying signals (a fading tail, a long chain of gains below 1)
// then cost what live ones cost instead of falling into the slow denormal
// path, and never carry denormals on. The mode the thread had is put back
// when the object goes.
//
// The audio callback opens one at every entry (a restarted stream may call
// from a new thread, so a one-time setting is not enough), and so does
// export around its render loop. Kernels that must stay out of the denormal
// range whatever the mode (recursive filters, delay loops) still add the
// denormal noise. Costs a read and two writes of the SSE control register;
// allocates nothing.
class ScopedAudioFloatingPointMode
{
public:
    // Flush-to-zero (bit 15), denormals-are-zero (bit 6), all six exception
    // masks (bits 7 to 12); round to nearest (bits 13 and 14 clear) and no
    // exception flags pending.
    static constexpr uint32_t audioControlWord = 0x8000u | 0x0040u | 0x1f80u;

    ScopedAudioFloatingPointMode() : saved_(_mm_getcsr()) { _mm_setcsr(audioControlWord); }
    ~ScopedAudioFloatingPointMode() { _mm_setcsr(saved_); }

    ScopedAudioFloatingPointMode(const ScopedAudioFloatingPointMode&) = delete;
    ScopedAudioFloatingPointMode& operator=(const ScopedAudioFloatingPointMode&) = delete;

    // True when the calling thread's mode flushes denormal results and reads
    // denormal operands as zero.
    static bool isActive()
    {
        constexpr uint32_t flushBits = 0x8000u | 0x0040u;
        return (_mm_getcsr() & flushBits) == flushBits;
    }

private:
    uint32_t saved_;
};
