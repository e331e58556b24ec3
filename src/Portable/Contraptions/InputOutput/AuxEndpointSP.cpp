/*
 * Connects numbered device channel pairs to a patch through nodes that handle no samples
 * themselves. Each node looks up the patch's endpoint pool once, in its constructor, and uses it
 * to register while active and to name its pins. The input and output classes mirror each other,
 * and the templates at the end register a separate type for each pair number.
 */
#include "Portable/Contraptions/InputOutput/AuxEndpointSP.h"

#include "Portable/Application/VLIOPool.h"
#include "Portable/Contraptions/InputOutput/EndpointPatch.h"
#include "Portable/PatchCore/ContraptionFactory.h"

#include <utility>

AuxInSP::AuxInSP(const char* typeName, ContraptionContext* context, int32_t number)
    : SignalProcessor(typeName, context, 0, 2, 0, 0), number_(number),
      pool_(endpointPoolOf(endpointPatchOf(context)))
{
}

void AuxInSP::activate()
{
    // The pool is null outside a patch; the node then still activates but registers nowhere.
    if (pool_ != nullptr)
        pool_->registerAuxIn(this, number_);
    SignalProcessor::activate();
}

void AuxInSP::deactivate()
{
    // Undoes activate in reverse order, so the node has left the patch before its pool slot is
    // given up.
    SignalProcessor::deactivate();
    if (pool_ != nullptr)
        pool_->unregisterAuxIn(number_, this);
}

std::string AuxInSP::audioOutletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < audioOutletCount(), "index >= 0 && index < audioOutletCount()");
    // The leading :: selects the free function instead of a member; it takes a null pool and still
    // yields a name.
    return pool_ != nullptr ? pool_->deviceInputChannelName(number_, index)
                            : ::deviceInputChannelName(nullptr, number_, index);
}

int32_t AuxInSP::ioEndpointKind(int32_t* channelPair) const
{
    *channelPair = number_;
    // Together with the pair stored through channelPair, which is written unconditionally and so
    // must not be null.
    return inputEndpoint;
}

AuxOutSP::AuxOutSP(const char* typeName, ContraptionContext* context, int32_t number)
    : SignalProcessor(typeName, context, 2, 0, 0, 0), number_(number),
      pool_(endpointPoolOf(endpointPatchOf(context)))
{
}

void AuxOutSP::activate()
{
    if (pool_ != nullptr)
        pool_->registerAuxOut(this, number_);
    SignalProcessor::activate();
}

void AuxOutSP::deactivate()
{
    SignalProcessor::deactivate();
    if (pool_ != nullptr)
        pool_->unregisterAuxOut(number_, this);
}

std::string AuxOutSP::audioInletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < audioInletCount(), "index >= 0 && index < audioInletCount()");
    return pool_ != nullptr ? pool_->deviceOutputChannelName(number_, index)
                            : ::deviceOutputChannelName(nullptr, number_, index);
}

int32_t AuxOutSP::ioEndpointKind(int32_t* channelPair) const
{
    *channelPair = number_;
    return outputEndpoint;
}

namespace {

template <int32_t N>
struct AuxRegistrations
{
    // The c_str() pointer is valid only until this initializer ends, because the string is a
    // temporary.
    ContraptionRegistration<AuxInSPT<N>> input{
        ("Input / Output.Auxiliary Audio Inputs.AuxIn" + std::to_string(N)).c_str(), {0, 2, 0, 0}};
    ContraptionRegistration<AuxOutSPT<N>> output{
        ("Input / Output.Auxiliary Audio Outputs.AuxOut" + std::to_string(N)).c_str(), {2, 0, 0, 0}};
};

// Numbers 1 to 127, from one index sequence.
template <int32_t... I>
struct AuxFamily : AuxRegistrations<I + 1>...
{
    explicit AuxFamily(std::integer_sequence<int32_t, I...>) {}
};

// Constructing this one object constructs 127 bases with two registrations each, 254 types in all.
AuxFamily registrations{std::make_integer_sequence<int32_t, 127>{}};

} // namespace
