#pragma once

#include "Portable/ParameterControl/Metasurface/SnapshotWeight.h"
#include "Portable/Property/PropertyRef.h"

#include <cstdint>
#include <map>
#include <vector>

class DocumentSnapshotCollection;

// A flat, read-only copy of all stored snapshots for the audio thread: for
// every enabled parameter of the snapshot target, the values of all snapshots
// side by side, so that one snapshot can be recalled, or all of them blended
// with a list of weights, without touching the document's objects and without
// allocating.
//
// Snapshots are numbered by compact index: the non-empty slots of the
// collection, 0, 1, 2, ... in slot order. A value is absent when its snapshot
// holds nothing for the parameter's contraption (it joined after the
// snapshot was taken).
//
// Thread: built on the GUI thread and not changed afterwards; recall and
// interpolate run on the audio thread after the hand-over (at most once a
// block), the queries on the GUI thread. It is destroyed on the GUI thread.
class CompiledDocumentSnapshots
{
public:
    template <class T>
    struct SnapshotValue
    {
        bool present = false;
        T value{};
    };

    template <class Ref, class T>
    struct Values
    {
        Ref property;
        std::vector<SnapshotValue<T>> values;
        bool constant = false;
    };
    using BoolSnapshotValues = Values<PropertyRef<bool>, bool>;
    using IntSnapshotValues = Values<PropertyRef<int32_t>, int32_t>;
    using DoubleSnapshotValues = Values<PropertyRef<double>, double>;
    struct RangeSnapshotValues
    {
        PropertyRef<Range> property;
        std::vector<SnapshotValue<double>> minimumValues;
        std::vector<SnapshotValue<double>> maximumValues;
        bool constant = false;
    };

    explicit CompiledDocumentSnapshots(const DocumentSnapshotCollection& collection);

    CompiledDocumentSnapshots(const CompiledDocumentSnapshots&) = delete;
    CompiledDocumentSnapshots& operator=(const CompiledDocumentSnapshots&) = delete;

    int32_t snapshotCount() const { return snapshotCount_; }
    // The compact index of the snapshot with that id, or -1.
    int32_t compactIndexOf(int32_t snapshotId) const;

    // One int per slot of the collection: the compact index of its snapshot,
    // -1 for an empty slot (or a snapshot compiled data does not know).
    void makeSlotIndexVector(const DocumentSnapshotCollection& collection, std::vector<int32_t>& out) const;
    // For each snapshot id, its compact index; false as soon as one is not
    // known (out is then incomplete).
    bool mapSnapshotsToCompactIndices(const std::vector<int32_t>& snapshotIds,
                                      std::vector<int32_t>& out) const;

    // Audio thread. Sets every compiled parameter to its value in the snapshot
    // of that slot; nothing for a slot outside the vector, an empty one, or a
    // compact index out of range.
    void recall(int32_t slotIndex, const std::vector<int32_t>& slotIndexVector) const;
    // Audio thread. Translates each weight's mesh client index through
    // meshIndexVector into scratch (entries that translate to nothing are
    // dropped; scratch never grows past its capacity) and applies the blend
    // to every compiled parameter. Nothing happens when no weight is left.
    void interpolate(const std::vector<SnapshotWeight>& weights, const std::vector<int32_t>& meshIndexVector,
                     std::vector<SnapshotWeight>& scratch) const;

    const std::vector<BoolSnapshotValues>& boolValues() const { return boolValues_; }
    const std::vector<IntSnapshotValues>& intValues() const { return intValues_; }
    const std::vector<DoubleSnapshotValues>& doubleValues() const { return doubleValues_; }
    const std::vector<RangeSnapshotValues>& rangeValues() const { return rangeValues_; }

private:
    void recallCompact(int32_t compactIndex) const;
    void apply(const std::vector<SnapshotWeight>& weights) const;

    std::vector<BoolSnapshotValues> boolValues_;
    std::vector<IntSnapshotValues> intValues_;
    std::vector<DoubleSnapshotValues> doubleValues_;
    std::vector<RangeSnapshotValues> rangeValues_;
    std::map<int32_t, int32_t> compactIndexById_;
    int32_t snapshotCount_ = 0;
};
