#pragma once

// The checks every contraption family's registration test makes: the short
// name is registered under its palette name with its pin counts and builds
// an object of that type name, and each scalar property's scale carries a
// control over the whole range and back.

#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace contraptiontest {

// shortName is registered as fullName with counts, and the factory builds
// it in context as built, of that type name. Call it inside
// ASSERT_NO_FATAL_FAILURE: it stops at the first check the rest needs.
inline void expectRegisteredAndBuilt(const char* shortName, const char* fullName,
                                     const ContraptionPinCounts& counts, ContraptionContext* context,
                                     std::unique_ptr<SignalProcessor>& built)
{
    ASSERT_TRUE(Factory<SignalProcessor>::instance().containsBuilder(shortName));
    EXPECT_STREQ(Factory<SignalProcessor>::builderNamed(shortName)->constructor->fullName(), fullName);
    ASSERT_NE(lookupContraptionPinCounts(shortName), nullptr);
    EXPECT_EQ(*lookupContraptionPinCounts(shortName), counts);

    built.reset(Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf(shortName), context));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->typeName(), shortName);
}

// A control travels the property's whole range and back without a value
// that is not a number, at the ends least of all: both ends and the middle
// map to finite positions and back to themselves. Call it inside
// ASSERT_NO_FATAL_FAILURE: a property without a scale stops the test.
inline void expectScaleRoundTrip(const ScalarProperty& property, double minimum, double maximum)
{
    const PropertyScale* scale = property.scale();
    ASSERT_NE(scale, nullptr);
    for (double value : {minimum, (minimum + maximum) / 2.0, maximum}) {
        const double position = scale->valueToPosition(value);
        EXPECT_TRUE(std::isfinite(position)) << value;
        EXPECT_NEAR(scale->positionToValue(position), value, 1e-9 * std::max(1.0, std::fabs(value))) << value;
    }
}

} // namespace contraptiontest
