/*
 * Mixes the connected inlets into the outlets one block at a time, in a mono and a stereo form.
 * The two base classes hold the processing for any size and keep no state between blocks; the
 * templates in the header only fix the inlet count. During static initialisation the object at the
 * end registers both forms for each listed size.
 */
#include "Portable/Contraptions/Buses/BusSP.h"

#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/dsp/SignalVector.h"

MonoBusBase::MonoBusBase(const char* typeName, ContraptionContext* context, int32_t inletCount)
    : SignalProcessor(typeName, context, inletCount, 1, 0, 0)
{
}

std::string MonoBusBase::audioInletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < audioInletCount(), "index >= 0 && index < audioInletCount()");
    return "Input " + std::to_string(index + 1);
}

void MonoBusBase::process(const ProcessIo& io)
{
    float* out = *io.output(0);
    bool written = false;
    for (int32_t i = 0; i < audioInletCount(); ++i) {
        if (!io.inputIsConnected(i))
            continue;
        // Overwriting with the first connected inlet keeps whatever the outlet buffer held before
        // out of the sum, so no clearing pass is needed. If no inlet is connected, the fill after
        // the loop does that job.
        if (written) {
            addSignalVector(*io.input(i), out);
        } else {
            copySignalVector(*io.input(i), out);
            written = true;
        }
    }
    if (!written)
        fillSignalVector(out, 0.0f);
}

StereoBusBase::StereoBusBase(const char* typeName, ContraptionContext* context, int32_t pairCount)
    : SignalProcessor(typeName, context, 2 * pairCount, 2, 0, 0)
{
}

std::string StereoBusBase::audioInletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < audioInletCount(), "index >= 0 && index < audioInletCount()");
    // Even indices are left and odd ones right, so index 2 gives "Input 3 (Left)".
    return "Input " + std::to_string(index + 1) + (index % 2 == 0 ? " (Left)" : " (Right)");
}

void StereoBusBase::process(const ProcessIo& io)
{
    float* left = *io.output(0);
    float* right = *io.output(1);
    bool written = false;
    for (int32_t pair = 0; 2 * pair < audioInletCount(); ++pair) {
        const bool hasLeft = io.inputIsConnected(2 * pair);
        const bool hasRight = io.inputIsConnected(2 * pair + 1);
        if (!hasLeft && !hasRight)
            continue;
        const float* inLeft = *io.input(2 * pair);
        const float* inRight = *io.input(2 * pair + 1);
        // A half-connected pair is mono: its one side goes to both outlets.
        const float* toLeft = hasLeft ? inLeft : inRight;
        // At least one side is connected here, so the fallback always lands on a connected inlet.
        const float* toRight = hasRight ? inRight : inLeft;
        if (written) {
            addSignalVector(toLeft, left);
            addSignalVector(toRight, right);
        } else {
            copySignalVector(toLeft, left);
            copySignalVector(toRight, right);
            written = true;
        }
    }
    if (!written) {
        fillSignalVector(left, 0.0f);
        fillSignalVector(right, 0.0f);
    }
}

namespace {

// One registration per size, from the size alone.
template <int32_t N>
struct BusRegistrations
{
    // These counts have to agree with what the constructors pass to SignalProcessor: for N = 4, 4
    // in and 1 out, or 8 in and 2 out.
    static constexpr ContraptionPinCounts monoCounts{N, 1, 0, 0};
    static constexpr ContraptionPinCounts stereoCounts{2 * N, 2, 0, 0};

    ContraptionRegistration<MonoBusSP<N>> mono{("Buses.M" + std::to_string(N) + "Bus").c_str(), monoCounts};
    ContraptionRegistration<StereoBusSP<N>> stereo{("Buses.S" + std::to_string(N) + "Bus").c_str(),
                                                   stereoCounts};
};

template <int32_t... N>
struct BusFamily : BusRegistrations<N>...
{
};

// A size listed twice would not compile, since a class cannot name the same direct base twice.
BusFamily<2, 3, 4, 6, 8, 12> registrations;

} // namespace
