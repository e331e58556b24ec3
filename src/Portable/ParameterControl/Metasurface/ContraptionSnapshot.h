#pragma once

#include <cstdint>
#include <vector>

class ContraptionSnapshotTarget;

// One stored parameter value as two doubles: bool 1 or 0, int and double the
// value (second 0), range the minimum and the maximum.
struct PropertySnapshot
{
    double first = 0.0;
    double second = 0.0;
};

// The stored values of one contraption in one document snapshot: one
// property snapshot per entry of its ContraptionSnapshotTarget, in entry
// order, enabled or not.
//
// Thread: the GUI thread.
class ContraptionSnapshot
{
public:
    // All values 0, one per entry of the target.
    explicit ContraptionSnapshot(const ContraptionSnapshotTarget& target);

    // Reads every entry's current value (a plain read, no lock: a value the
    // audio thread writes meanwhile is taken as it stands).
    void capture(const ContraptionSnapshotTarget& target);

    int32_t size() const { return static_cast<int32_t>(propertySnapshots_.size()); }
    const PropertySnapshot& at(int32_t entry) const;
    PropertySnapshot& at(int32_t entry);

private:
    std::vector<PropertySnapshot> propertySnapshots_;
};
