/*
 * Keeps devices in a vector and searches it from the front by unique name, so the earliest of
 * several equal names wins. Nothing here rejects duplicates on append.
 */
#include "Portable/Foundation/DeviceList.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>

DeviceDescriptor DeviceList::device(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && static_cast<size_t>(index) < devices_.size(),
                  "index >= 0 && index < devices_.size()");
    return devices_[static_cast<size_t>(index)];
}

void DeviceList::append(const DeviceDescriptor& descriptor)
{
    devices_.push_back(descriptor);
}

void DeviceList::erase(int32_t first, int32_t last)
{
    // An empty range (first equal to last) is allowed and removes nothing. With four devices,
    // erase(1, 3) leaves the former devices 0 and 3.
    VL_ASSERT(first >= 0 && first <= last && last <= count());
    devices_.erase(devices_.begin() + first, devices_.begin() + last);
}

DeviceDescriptor DeviceList::findByName(const std::string& uniqueName) const
{
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const DeviceDescriptor& d) { return d.uniqueName() == uniqueName; });
    return it == devices_.end() ? DeviceDescriptor() : *it;
}

bool DeviceList::contains(const DeviceDescriptor& descriptor) const
{
    // Display names play no part: "None" matches a default descriptor, as both unique names are
    // empty.
    return std::any_of(devices_.begin(), devices_.end(),
                       [&](const DeviceDescriptor& d) { return d.uniqueName() == descriptor.uniqueName(); });
}

void DeviceList::cloneInto(DeviceList& target) const
{
    target.devices_ = devices_;
}
