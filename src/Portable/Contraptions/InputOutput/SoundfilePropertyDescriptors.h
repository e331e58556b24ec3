#pragma once

#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyTraits.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The descriptors of the sound-file players' and recorders' properties. A
// descriptor carries its index in its class's table, and the players and
// recorders place these properties differently (after "UseADC", after N
// files, ...), so each class keeps a set of its own, made once in its
// initPropertyTable, and binds it in table order. Owner is the class whose
// members carry the engines' property names (file_, active_, ...).

// "File", then the transport: "Active", "State", "Loop", "LoopDelay",
// "AutoRewind", "Location".
struct SoundfilePlaybackDescriptors
{
    PropertyTraits file{"File"};
    PropertyTraits active{"Active", PropertyTraits::notPresettable};
    ScalarPropertyTraits state{"State", PropertyTraits::readOnly, 0, 2, &noUnit, &linearScale};
    PropertyTraits loop{"Loop"};
    ScalarPropertyTraits loopDelay{"LoopDelay", 0, 0.0, 3600000.0, &timeMillisecondsUnit, &linearScale};
    PropertyTraits autoRewind{"AutoRewind"};
    ScalarPropertyTraits location{"Location",
                                  PropertyTraits::notPresettable | PropertyTraits::notControllable,
                                  0.0,
                                  DBL_MAX,
                                  &timeMillisecondsUnit,
                                  &linearScale};

    template <class Owner>
    void bindFileAndTransport(StaticPropertyTable& table)
    {
        table.bindMember<&Owner::file_>(file);
        bindTransport<Owner>(table);
    }

    template <class Owner>
    void bindTransport(StaticPropertyTable& table)
    {
        table.bindMember<&Owner::active_>(active);
        table.bindMember<&Owner::state_>(state);
        table.bindMember<&Owner::loop_>(loop);
        table.bindMember<&Owner::loopDelay_>(loopDelay);
        table.bindMember<&Owner::autoRewind_>(autoRewind);
        table.bindMember<&Owner::location_>(location);
    }
};

// "File", then the controls: "PlayActive", "RecordActive", "FileMode",
// "State", "ErrorReason", "PunchMode", "RecordDuration", "Location".
struct SoundfileRecordingDescriptors
{
    PropertyTraits file{"File"};
    PropertyTraits playActive{"PlayActive", PropertyTraits::notPresettable};
    PropertyTraits recordActive{"RecordActive", PropertyTraits::notPresettable};
    ScalarPropertyTraits fileMode{"FileMode", 0, 0, 1, &noUnit, &linearScale};
    ScalarPropertyTraits state{"State", PropertyTraits::readOnly, -1, 3, &noUnit, &linearScale};
    ScalarPropertyTraits errorReason{"ErrorReason", PropertyTraits::readOnly, 0, 12, &noUnit, &linearScale};
    ScalarPropertyTraits punchMode{"PunchMode", 0, 0, 2, &noUnit, &linearScale};
    ScalarPropertyTraits recordDuration{"RecordDuration", PropertyTraits::notControllable, 0.0,
                                        DBL_MAX,          &timeMillisecondsUnit,           &linearScale};
    ScalarPropertyTraits location{"Location",
                                  PropertyTraits::notPresettable | PropertyTraits::notControllable,
                                  0.0,
                                  DBL_MAX,
                                  &timeMillisecondsUnit,
                                  &linearScale};

    template <class Owner>
    void bindFileAndControls(StaticPropertyTable& table)
    {
        table.bindMember<&Owner::file_>(file);
        bindControls<Owner>(table);
    }

    template <class Owner>
    void bindControls(StaticPropertyTable& table)
    {
        table.bindMember<&Owner::playActive_>(playActive);
        table.bindMember<&Owner::recordActive_>(recordActive);
        table.bindMember<&Owner::fileMode_>(fileMode);
        table.bindMember<&Owner::state_>(state);
        table.bindMember<&Owner::errorReason_>(errorReason);
        table.bindMember<&Owner::punchMode_>(punchMode);
        table.bindMember<&Owner::recordDuration_>(recordDuration);
        table.bindMember<&Owner::location_>(location);
    }
};

// Descriptors named "<prefix>_1" to "<prefix>_N", one for each slot of a
// multi-file player's or recorder's size ("File_k", ...), built when the
// size's table is first bound and kept until exit; make(name) makes each.
template <typename Traits>
class NumberedDescriptors
{
public:
    template <typename Make>
    NumberedDescriptors(const char* prefix, int32_t count, Make make)
    {
        names_.reserve(static_cast<std::size_t>(count));
        for (int32_t k = 1; k <= count; ++k)
            names_.push_back(std::string(prefix) + "_" + std::to_string(k));
        for (const std::string& name : names_)
            descriptors_.push_back(make(name.c_str()));
    }
    NumberedDescriptors(const NumberedDescriptors&) = delete;
    NumberedDescriptors& operator=(const NumberedDescriptors&) = delete;

    // Slot k, from 0.
    Traits& operator[](int32_t k) { return *descriptors_[static_cast<std::size_t>(k)]; }

private:
    // Kept by pointer by the descriptors: filled first, never resized.
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<Traits>> descriptors_;
};

// "File_1" to "File_N".
inline NumberedDescriptors<PropertyTraits> numberedFileDescriptors(int32_t count)
{
    return NumberedDescriptors<PropertyTraits>(
        "File", count, [](const char* name) { return std::make_unique<PropertyTraits>(name); });
}
