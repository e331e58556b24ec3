/*
 * Holds one process-wide flag whose release store pairs with the acquire load in the getter.
 */
#include "Portable/Settings/AsioEnabled.h"

#include <atomic>

namespace {

std::atomic<bool> enabled{false};

} // namespace

bool asioEnabled()
{
    return enabled.load(std::memory_order_acquire);
}

void setAsioEnabled(bool value)
{
    enabled.store(value, std::memory_order_release);
}
