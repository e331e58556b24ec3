#pragma once

#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"

#include <cstdint>
#include <string>
#include <type_traits>

// The contraption registry is Factory<SignalProcessor>: builders keyed by
// their short name, which is also every built contraption's type name. Each
// contraption class registers a builder and its pin counts from a static
// object (ContraptionRegistration below), so both are complete before main
// runs.
//
// Static registrations are only referenced by the static initialisation
// itself, so a linker drops them from a plain static archive: libraries that
// hold them are declared with velmora_contraption_library, which links them
// whole.
//
// Thread: static initialisers and destructors, and the GUI thread.

struct ContraptionPinCounts
{
    int32_t audioInlets = 0;
    int32_t audioOutlets = 0;
    int32_t midiInlets = 0;
    int32_t midiOutlets = 0;

    friend bool operator==(const ContraptionPinCounts&, const ContraptionPinCounts&) = default;
};

// Records the counts under a short name; the first registration of a name
// wins.
void registerContraptionPinCounts(const ContraptionPinCounts& counts, const std::string& shortName);
// The counts recorded under a short name (not owned), or null.
const ContraptionPinCounts* lookupContraptionPinCounts(const std::string& shortName);

// Unregisters a registration under its builder's short name; a registration
// that is not registered is ignored.
void unregisterContraptionBuilderQuietly(BuilderRegistration<SignalProcessor>* registration);

// The palette order of the program's own contraption types is one table,
// kept here, not the order in which static initialisers happen to run
// (which across libraries is link order). A type's rank is its place in that
// table, or -1 for a name outside it (test classes, plug-ins).
int32_t contraptionCatalogueRank(const char* shortName);

// Moves a registration that has just been appended to the registry to its
// place: after every registered type of lower or equal rank and before every
// type of higher rank and every type outside the table. Types outside the
// table therefore follow the table's types, in the order they registered.
// A registration outside the table, or not registered, stays where it is.
void placeContraptionInCatalogueOrder(BuilderRegistration<SignalProcessor>* registration);

// True when X keeps SignalProcessor's updateParameters: the name then
// designates the base's own member, whatever classes lie between. A
// declaration that cannot be seen from here counts as an override.
template <class X>
inline constexpr bool keepsBaseParameterUpdates = requires {
    requires std::is_same_v<decltype(&X::updateParameters), void (SignalProcessor::*)()>;
};

// The builder of contraption class X: X's constructor, and then what only
// the class can tell about its instances.
template <class X>
class ContraptionBuilder final : public ConstructorImpl<SignalProcessor, X>
{
public:
    using ConstructorImpl<SignalProcessor, X>::ConstructorImpl;

    SignalProcessor* create(ContraptionContext* context) override
    {
        SignalProcessor* contraption = ConstructorImpl<SignalProcessor, X>::create(context);
        if (contraption != nullptr)
            contraption->keepsBaseParameterUpdates_ = keepsBaseParameterUpdates<X>;
        return contraption;
    }
};

// The static registration of contraption class X:
//
//     namespace {
//     ContraptionRegistration<FlangerSP> flangerRegistration("Effects.FlangerSP", {2, 2, 0, 0});
//     }
//
// X is built from (type name, context). The full name is a palette name; its
// text after the last '.' is the short name. The registration takes its
// place in the catalogue order at once (placeContraptionInCatalogueOrder);
// its destructor, which runs at exit in the reverse order of construction,
// unregisters it quietly.
template <class X>
class ContraptionRegistration
{
public:
    ContraptionRegistration(const char* fullName, const ContraptionPinCounts& counts)
        : builder_(fullName), registration_(&builder_)
    {
        placeContraptionInCatalogueOrder(&registration_);
        registerContraptionPinCounts(counts, builder_.shortName());
    }

    ~ContraptionRegistration() { unregisterContraptionBuilderQuietly(&registration_); }

    ContraptionRegistration(const ContraptionRegistration&) = delete;
    ContraptionRegistration& operator=(const ContraptionRegistration&) = delete;

    const char* shortName() const { return builder_.shortName(); }

private:
    ContraptionBuilder<X> builder_;
    BuilderRegistration<SignalProcessor> registration_;
};
