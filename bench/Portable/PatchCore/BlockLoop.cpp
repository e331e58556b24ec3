// The product's own block loop over a patch, for counting its instructions
// (not a timing: the machine's load does not move a count). Builds a patch
// as the schedule and export benchmarks do, renders a warm-up, then renders
// the given number of blocks inside one function, renderBlocks, which a
// counting tool collects alone:
//
//   valgrind --tool=callgrind --toggle-collect='*renderBlocks*' velmora_block_loop gain 200 2000
//
// The cost of one contraption per block is the count at N less the count
// at N = 0, over N times the blocks. Patches:
//   gain N:    the test oscillator (440 Hz, amplitude 1) -> N x "MGain"
//              ("Gain" 0.999) -> both sides of the sound output;
//   nothing N: the same with N contraptions that do nothing;
//   export N:  N reference chains ("TestGen" 440 Hz -> "MParaEQ" high shelf
//              at 1 kHz cut by 30 dB -> "SDelay" 250 ms, all wet ->
//              "SGain" 0.5) summed into the sound output.
// Each block goes through the patch's own entry points (the period's
// prepareBlock and evaluate under the patch lock). The sound output's
// signals are read after each block; a render that is not what the patch
// plays (silent where it plays a sine, sounding where it should be silent,
// or not finite) ends the run with a non-zero status.

#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/EndpointList.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/dsp/ScopedAudioFloatingPointMode.h"
#include "Portable/dsp/SignalVector.h"

#include "Support/BenchPatches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int32_t blockLength = 64;
constexpr int32_t warmUpBlocks = 1000; // past the delay's 250 ms and every glide

class DoNothingSP final : public SignalProcessor
{
public:
    DoNothingSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 1, 1, 0, 0)
    {
    }
    void process(const ProcessIo&) override {}
};

ContraptionRegistration<DoNothingSP> doNothing("Bench.DoNothing", {1, 1, 0, 0});

// Builds the patch; false when a contraption or property is missing.
bool build(VLPatch& patch, const std::string& kind, int32_t count)
{
    patch.setSampleRate(48000.0);
    SignalProcessor* out = benchpatches::create(patch, "SoundOut");
    if (out == nullptr)
        return false;
    if (kind == "export")
        return benchpatches::addExportChains(patch, out, count);
    const char* stage = kind == "gain" ? "MGain" : kind == "nothing" ? "DoNothing" : nullptr;
    return stage != nullptr && benchpatches::addStageChain(patch, out, stage, count, 0.999);
}

struct Heard
{
    float peak = 0.0f;
    bool finite = true;
};

// The blocks that are counted.
[[gnu::noinline]] Heard renderBlocks(VLPatch& patch, int32_t blocks)
{
    EndpointSignalList signals;
    Heard heard;
    for (int32_t block = 0; block < blocks; ++block) {
        patch.prepareBlock(false);
        patch.evaluate(blockLength);
        patch.rtEvaluationSchedule()->collectOutputEndpointSignalPtrs(signals);
        for (int32_t side = 0; side < 2; ++side) {
            const float* samples = *signals.at(side).value;
            for (int32_t i = 0; i < blockLength; ++i) {
                heard.finite = heard.finite && std::isfinite(samples[i]);
                heard.peak = std::max(heard.peak, std::fabs(samples[i]));
            }
        }
    }
    return heard;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s gain|nothing|export N [blocks]\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    const int32_t count = std::atoi(argv[2]);
    const int32_t blocks = argc > 3 ? std::atoi(argv[3]) : 2000;
    VLPatch patch;
    if (count < 0 || blocks <= 0 || !build(patch, kind, count)) {
        std::fprintf(stderr, "the patch could not be built\n");
        return 2;
    }
    const ScopedAudioFloatingPointMode mode;
    SignalVector::setCurrentVectorLength(blockLength);
    patch.lockPatch();
    for (int32_t block = 0; block < warmUpBlocks; ++block) {
        patch.prepareBlock(false);
        patch.evaluate(blockLength);
    }
    const Heard heard = renderBlocks(patch, blocks);
    patch.unlockPatch();
    // A chain of contraptions that do nothing writes nothing, and the
    // export's empty sum is silence; every other patch plays a sine (the
    // export's chains sum to about a third of full scale).
    const bool silence = (kind == "nothing" && count > 0) || (kind == "export" && count == 0);
    const bool wrong = silence ? heard.peak != 0.0f : heard.peak < 0.1f;
    std::printf("%s N = %d, %d blocks: peak %.6f%s\n", kind.c_str(), count, blocks, heard.peak,
                heard.finite ? "" : ", NOT FINITE");
    if (!heard.finite || wrong) {
        std::printf("The render is not what the patch plays: FAILED\n");
        return 1;
    }
    return 0;
}
