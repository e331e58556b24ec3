#include "Portable/dsp/DcBlocker.h"

void DcBlocker::process(int32_t n, const float* input, float* output)
{
    Runner blocker(*this);
    for (int32_t i = 0; i < n; ++i)
        output[i] = static_cast<float>(blocker(input[i]));
    blocker.storeTo(*this);
}
