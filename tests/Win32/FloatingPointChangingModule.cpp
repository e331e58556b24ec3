// Loaded by the shared-library tests. Its constructor and destructor leave
// the floating-point state changed (round toward zero, an exception flag
// raised, denormals flushed to zero and read as zero, as the start-up code of
// libraries built for fast arithmetic leaves them), which the loader must
// undo.

#include <xmmintrin.h>

namespace {

void disturbFloatingPointState()
{
    _mm_setcsr((_mm_getcsr() & ~0x6000U) | 0x6000U | 0x8040U | 0x0001U);
}

__attribute__((constructor)) void onLoad()
{
    disturbFloatingPointState();
}

__attribute__((destructor)) void onUnload()
{
    disturbFloatingPointState();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int velmoraTestModuleAnswer()
{
    return 42;
}
