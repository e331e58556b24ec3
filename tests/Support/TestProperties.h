#pragma once

// Free-standing properties for tests that drive controllers without a
// contraption: a property class given its descriptor, and descriptors that
// several test folders share.

#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"

namespace testsupport {

// A property of the given class with its descriptor.
template <class P>
struct TestProperty : P
{
    explicit TestProperty(const PropertyTraits& traits) { this->setTraits(&traits); }
};

inline const ScalarPropertyTraits& levelTraits()
{
    static const ScalarPropertyTraits traits("Level", 0, 0.0, 1.0, &noUnit, &linearScale);
    return traits;
}
inline const PropertyTraits& switchTraits()
{
    static const PropertyTraits traits("Switch");
    return traits;
}
inline const PropertyTraits& fireTraits()
{
    static const PropertyTraits traits("Fire", PropertyTraits::notPresettable);
    return traits;
}

} // namespace testsupport
