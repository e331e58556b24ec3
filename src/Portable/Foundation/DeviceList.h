#pragma once

#include "Portable/Foundation/DeviceDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

// Device descriptors in the order they were appended: devices as the system
// enumerates them, or those chosen in the settings. Lookups compare unique
// names only. A plain value; GUI thread.
class DeviceList
{
public:
    int32_t count() const { return static_cast<int32_t>(devices_.size()); }

    // A copy of the descriptor at index, which must lie in the list.
    DeviceDescriptor device(int32_t index) const;

    void append(const DeviceDescriptor& descriptor);

    // Removes the descriptors at first up to, not including, last.
    void erase(int32_t first, int32_t last);

    // A copy of the first descriptor with that unique name, or a default
    // (null) descriptor.
    DeviceDescriptor findByName(const std::string& uniqueName) const;

    // True when a descriptor with the same unique name is in the list.
    bool contains(const DeviceDescriptor& descriptor) const;

    // Replaces target's descriptors by a copy of this list's.
    void cloneInto(DeviceList& target) const;

private:
    std::vector<DeviceDescriptor> devices_;
};
