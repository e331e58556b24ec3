#pragma once

// Checks a contraption's property table against a table of expectations:
// names and indices in order (documents store both), value types, ranges,
// defaults and the read-only flag (or, where given, every flag), and that
// every scale maps both ends of its range to finite control positions and
// back.

#include "Portable/Contraptions/RegistrationChecks.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/Property/SoundfileProperty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace contraptiontest {

struct PropertyExpectation
{
    const char* name;
    int32_t typeCode;
    double minimum;
    double maximum;
    // For a range, the low end; for a bool, 0 or 1.
    double defaultValue;
    // For a range, the high end.
    double defaultHigh = 0.0;
    bool readOnly = false;
    // The descriptor's flags exactly, read-only included.
    std::optional<uint32_t> flags = std::nullopt;
};

inline void expectPropertyTable(SignalProcessor& contraption,
                                const std::vector<PropertyExpectation>& expected)
{
    PropertyTableRep& table = contraption.propertyTable().rep();
    ASSERT_EQ(table.propertyCount(), static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < table.propertyCount(); ++i) {
        const PropertyExpectation& p = expected[static_cast<std::size_t>(i)];
        SCOPED_TRACE(p.name);
        Property* property = table.property(i);
        EXPECT_STREQ(property->name(), p.name);
        EXPECT_EQ(property->index(), i);
        EXPECT_EQ(property->typeCode(), p.typeCode);
        if (p.flags) {
            EXPECT_EQ(property->traits()->flags(), *p.flags);
        } else {
            EXPECT_EQ(property->isReadOnly(), p.readOnly);
            EXPECT_EQ(property->isAutomatable(), !p.readOnly);
        }
        // Rhythmic units and patterns have neither range nor scale; a sound
        // file starts as none.
        if (p.typeCode == rhythmicUnitPropertyType || p.typeCode == patternPropertyType)
            continue;
        if (p.typeCode == soundfilePropertyType) {
            EXPECT_TRUE(dynamic_cast<SoundfileProperty&>(*property).value().isNull());
            continue;
        }
        if (p.typeCode == boolPropertyType) {
            EXPECT_EQ(dynamic_cast<BoolProperty&>(*property).value(), p.defaultValue != 0.0);
            continue;
        }
        auto* scalar = dynamic_cast<ScalarProperty*>(property);
        ASSERT_NE(scalar, nullptr);
        EXPECT_DOUBLE_EQ(scalar->minimum(), p.minimum);
        EXPECT_DOUBLE_EQ(scalar->maximum(), p.maximum);
        if (auto* value = dynamic_cast<DoubleProperty*>(property))
            EXPECT_DOUBLE_EQ(value->value(), p.defaultValue);
        else if (auto* range = dynamic_cast<RangeProperty*>(property))
            EXPECT_EQ(range->value(),
                      (Range{static_cast<float>(p.defaultValue), static_cast<float>(p.defaultHigh)}));
        else if (auto* integer = dynamic_cast<IntProperty*>(property))
            EXPECT_EQ(integer->value(), static_cast<int32_t>(p.defaultValue));
        else if (auto* enumeration = dynamic_cast<EnumProperty*>(property))
            EXPECT_EQ(enumeration->value(), static_cast<int32_t>(p.defaultValue));
        else
            ADD_FAILURE() << "unexpected property class";
        ASSERT_NO_FATAL_FAILURE(expectScaleRoundTrip(*scalar, p.minimum, p.maximum));
    }
}

} // namespace contraptiontest
