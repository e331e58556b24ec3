#pragma once

// A contraption holding one pattern property, in a patch stand-in whose lock
// is real, with the musical pools published for reading.

#include "PatchCoreTestSupport.h"
#include "Portable/MusicalTime/PersistencePoolScope.h"
#include "Portable/PatchCore/Pattern.h"

namespace patchtest {

class PatternSP : public SignalProcessor
{
public:
    PatternSP(ContraptionContext* context, std::string_view channelTypes)
        : SignalProcessor("PatternSP", context, 0, 1, 0, 0)
    {
        pattern_.initValue(Pattern::create(channelTypes));
        status_.initValue(Pattern::create("tt"));
    }

    void initPropertyTable() override
    {
        static PropertyTraits pattern("Pattern", PropertyTraits::notControllable);
        static PropertyTraits status("Status", PropertyTraits::readOnly);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&PatternSP::pattern_>(pattern);
            t.bindMember<&PatternSP::status_>(status);
        });
        rep_.install(*this, table);
    }

    void process(const ProcessIo&) override {}

    // Found through the table, as editors find them (which binds it).
    Property* patternProperty() { return propertyTable().rep().findProperty("Pattern"); }
    Property* statusProperty() { return propertyTable().rep().findProperty("Status"); }

    PatternProperty pattern_;
    PatternProperty status_;
    StaticPropertyTableRep rep_;
};

struct MusicalPools
{
    MusicalPools()
    {
        signatures.addStandardEntries();
        units.addStandardUnits();
    }
    TimeSignaturePool signatures;
    RhythmicUnitPool units;
};

} // namespace patchtest
