#pragma once

// One block of the document's patch rendered on the test's thread as an
// export renders it, the patch's two sound outputs kept for the test.

#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/EndpointList.h"
// Qt's "signals" keyword would rewrite a parameter name of the schedule.
#pragma push_macro("signals")
#undef signals
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#pragma pop_macro("signals")

#include <cstdint>
#include <vector>

namespace editortest {

// Renders `frames` (one block) of `patch` and appends what its outputs 1 and
// 2 hear to `heard`; silence for an output nothing reaches.
inline void renderBlock(VLPatch& patch, int32_t frames, std::vector<float> (&heard)[2])
{
    EndpointSignalList endpoints;
    patch.lockPatch();
    patch.prepareBlock(false);
    patch.evaluate(frames);
    if (const SequentialGraphEvaluationSchedule* schedule = patch.rtEvaluationSchedule())
        schedule->collectOutputEndpointSignalPtrs(endpoints);
    const float* channel[2] = {nullptr, nullptr};
    for (int32_t i = 0; i < endpoints.size(); ++i) {
        const auto& entry = endpoints.at(i);
        if (entry.value != nullptr && *entry.value != nullptr && entry.index >= 0 && entry.index < 2)
            channel[entry.index] = *entry.value;
    }
    for (int c = 0; c < 2; ++c)
        for (int32_t k = 0; k < frames; ++k)
            heard[c].push_back(channel[c] != nullptr ? channel[c][k] : 0.0f);
    patch.finishBlock();
    patch.unlockPatch();
}

} // namespace editortest
