#pragma once

// Sets how delay lines are written for one scope, and lets the lines choose
// again when it ends, however it ends: a failed fatal assertion must not
// leave every later test of the binary on one way of writing.

#include "Portable/dsp/DelayLine.h"

namespace testsupport {

class ForcedStores
{
public:
    explicit ForcedStores(DelayLine::Stores stores) { DelayLine::setStores(stores); }
    ~ForcedStores() { DelayLine::setStores(DelayLine::Stores::chosen); }
    ForcedStores(const ForcedStores&) = delete;
    ForcedStores& operator=(const ForcedStores&) = delete;
};

} // namespace testsupport
