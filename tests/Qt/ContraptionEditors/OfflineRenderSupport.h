#pragma once

// Blocks of the document's patch run on the test's thread: as the engine runs
// them while audio is off, or one rendered as an export renders it, the
// patch's two sound outputs kept for the test.

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/SoundfileEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/EndpointList.h"
// Qt's "signals" keyword would rewrite a parameter name of the schedule.
#pragma push_macro("signals")
#undef signals
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#pragma pop_macro("signals")
#include "Portable/dsp/SignalVector.h"

#include <QtTest/QTest>

#include <cstdint>
#include <vector>

namespace editortest {

// Blocks of `patch` and the disk engine's messages on the test's thread, as
// the engine runs them while audio is off, while keepGoing holds: at most
// 2000 of them.
template <class Predicate>
void runPatchWhile(VLPatch& patch, Predicate keepGoing)
{
    for (int i = 0; i < 2000 && keepGoing(); ++i) {
        patch.lockPatch();
        patch.prepareBlock(false);
        patch.evaluate(SignalVector::currentVectorLength());
        patch.unlockPatch();
        SoundfileEngine::audioContext().executeAll();
        SoundfileEngine::guiPort().receiveReturned();
        QTest::qWait(1);
    }
}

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
