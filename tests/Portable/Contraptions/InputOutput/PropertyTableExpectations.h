/*
 * Checks a contraption's live property table against a list of expected rows, matched by position.
 * Name, type code and flags are compared for each row, then the property's dynamic type decides
 * which of the numeric fields count.
 */
#pragma once

// The property table a sound-file contraption must have: names, order,
// types, flags, ranges and defaults.

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/Property/SoundfileProperty.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace iotest {

struct Expected
{
    const char* name;
    int32_t typeCode;
    uint32_t flags;
    double minimum;
    double maximum;
    // A bool expects true for any nonzero value, an enum compares the value truncated to int32_t,
    // and a sound file ignores it.
    double defaultValue;
};

// Names, order, types, flags, ranges and defaults of a property table.
inline void expectTable(SignalProcessor& contraption, const std::vector<Expected>& expected)
{
    PropertyTableRep& table = contraption.propertyTable().rep();
    // Fatal, so a length mismatch returns before expected could be indexed past its end.
    ASSERT_EQ(table.propertyCount(), int32_t(expected.size()));
    for (int32_t i = 0; i < table.propertyCount(); ++i) {
        const Expected& e = expected[std::size_t(i)];
        SCOPED_TRACE(e.name);
        Property* property = table.property(i);
        EXPECT_STREQ(property->name(), e.name);
        EXPECT_EQ(property->typeCode(), e.typeCode);
        EXPECT_EQ(property->traits()->flags(), e.flags);
        // The range of a bool row is not compared.
        if (auto* flag = dynamic_cast<BoolProperty*>(property)) {
            EXPECT_EQ(flag->value(), e.defaultValue != 0.0);
        } else if (auto* file = dynamic_cast<SoundfileProperty*>(property)) {
            EXPECT_TRUE(file->value().isNull());
        } else {
            auto* scalar = dynamic_cast<ScalarProperty*>(property);
            ASSERT_NE(scalar, nullptr);
            EXPECT_EQ(scalar->minimum(), e.minimum);
            EXPECT_EQ(scalar->maximum(), e.maximum);
            // A scalar that is neither double nor enum makes the reference cast below throw
            // std::bad_cast.
            if (auto* number = dynamic_cast<DoubleProperty*>(property))
                EXPECT_EQ(number->value(), e.defaultValue);
            else
                EXPECT_EQ(dynamic_cast<EnumProperty&>(*property).value(), int32_t(e.defaultValue));
        }
    }
}

} // namespace iotest
