#pragma once

// The forms of a kernel family that this processor can run, narrowest
// first: SSE2 always, AVX2 and AVX-512 where the signal kernels find them.
// Tests and benchmarks compare every form with the others; asking a family
// for its AVX-512 form runs none of its code.

#include "Portable/dsp/SignalVectorKernels.h"

#include <vector>

namespace testsupport {

template <typename Form>
std::vector<Form> formsThisProcessorRuns(Form sse2, Form avx2, Form avx512)
{
    std::vector<Form> forms{sse2};
    if (signalvectorkernels::hasAvx2())
        forms.push_back(avx2);
    if (signalvectorkernels::hasAvx512())
        forms.push_back(avx512);
    return forms;
}

} // namespace testsupport
