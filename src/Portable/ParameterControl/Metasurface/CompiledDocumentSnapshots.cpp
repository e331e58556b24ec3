/*
 * Copies the stored snapshots into per-type lists of records, each with one property and its
 * values by compact index, and later writes those values back to the properties. The constructor
 * does the whole copy and marks constant records. recall looks up a slot's compact index and
 * applies that one column; interpolate translates its weights to compact indices and hands them to
 * apply, which blends record by record. An index vector belongs to the compiled object that made
 * it, since compact indices shift when slots are filled or emptied. A property that already has
 * the wanted value is not set again.
 */
#include "Portable/ParameterControl/Metasurface/CompiledDocumentSnapshots.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Metasurface/ContraptionSnapshot.h"
#include "Portable/ParameterControl/Metasurface/ContraptionSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"

#include <algorithm>
#include <cmath>

namespace {

template <class T>
using SnapshotValue = CompiledDocumentSnapshots::SnapshotValue<T>;

// True when all snapshots agree: all absent, or all present with equal values. A present NaN
// differs even from itself, so it makes the list non-constant and sends it through blend. The list
// must not be empty, which the constructor's early return ensures.
template <class T>
bool isConstant(const std::vector<SnapshotValue<T>>& values)
{
    VL_ASSERT_MSG(!values.empty(), "!values.empty()");
    const SnapshotValue<T>& first = values.front();
    for (const SnapshotValue<T>& v : values) {
        if (v.present != first.present)
            return false;
        if (first.present && !(v.value == first.value))
            return false;
    }
    return true;
}

// The blend of one list of values: each weight entry takes its snapshot's
// value, or the parameter's current value where the snapshot has none. When
// every value taken equals the first (a NaN equals nothing), that value
// exactly; otherwise the weighted sum.
template <class T>
double blend(const std::vector<SnapshotValue<T>>& values, const std::vector<SnapshotWeight>& weights,
             double current)
{
    // Indexes without a check: snapshotIndex is by now a compact index that interpolate has tested
    // against snapshotCount_.
    const auto valueOf = [&](const SnapshotWeight& w) {
        const SnapshotValue<T>& v = values[static_cast<std::size_t>(w.snapshotIndex)];
        return v.present ? static_cast<double>(v.value) : current;
    };
    const double first = valueOf(weights.front());
    double sum = 0.0;
    bool allEqual = true;
    for (const SnapshotWeight& w : weights) {
        const double v = valueOf(w);
        sum += w.weight * v;
        if (!(v == first))
            allEqual = false;
    }
    // The sum is not divided by the total weight: values 0 and 10 with weights 0.25 and 0.75 give
    // 7.5. Equal values bypass the sum because its rounding error could make an unchanged value
    // look like a new one.
    return allEqual ? first : sum;
}

// Drops the fraction and saturates, because converting an out-of-range double to int32_t is
// undefined in C++. 2.9 becomes 2 and 3e9 becomes INT32_MAX. The tests are negated so that NaN is
// caught too: it fails the first one and gives INT32_MIN.
int32_t truncatedToInt(double value)
{
    if (!(value >= -2147483648.0))
        return INT32_MIN;
    if (!(value <= 2147483647.0))
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

} // namespace

CompiledDocumentSnapshots::CompiledDocumentSnapshots(const DocumentSnapshotCollection& collection)
{
    std::vector<const DocumentSnapshot*> snapshots;
    for (int32_t slot = 0; slot < collection.slotCount(); ++slot) {
        if (const DocumentSnapshot* snapshot = collection.snapshotAt(slot)) {
            // Empty slots take no number: with slots filled, empty, filled, the two snapshots get
            // 0 and 1. The local list grows in step, so position i in it, and in each values list
            // built from it, is compact index i.
            compactIndexById_[snapshot->id()] = snapshotCount_++;
            snapshots.push_back(snapshot);
        }
    }
    // Records are made only when a snapshot exists, so values.front() in apply has an element to
    // return.
    if (snapshots.empty())
        return;

    const DocumentSnapshotTarget& target = collection.target();
    for (int32_t c = 0; c < target.count(); ++c) {
        const ContraptionSnapshotTarget& contraptionTarget = *target.contraptionTargetAt(c);
        for (int32_t e = 0; e < contraptionTarget.snapshottablePropertiesCount(); ++e) {
            const SnapshottableProperty& entry = contraptionTarget.entry(e);
            // A disabled entry gets no record, which is how recalls and blends leave it alone. The
            // flag is not looked at again, so changing it takes effect only in a newly built
            // object.
            if (!entry.enabled)
                continue;
            // The stored values of this entry, snapshot by snapshot.
            const auto stored = [&](const DocumentSnapshot* snapshot) -> const PropertySnapshot* {
                // Null where the snapshot holds nothing for contraption c. The cases below then
                // push an absent value instead of skipping it, so that the list keeps one element
                // per snapshot.
                const ContraptionSnapshot* cs = snapshot->contraptionSnapshotAt(c);
                return cs != nullptr ? &cs->at(e) : nullptr;
            };
            switch (entry.property->typeCode()) {
            case boolPropertyType: {
                BoolSnapshotValues record{PropertyRef<bool>(entry.property), {}, false};
                for (const DocumentSnapshot* snapshot : snapshots) {
                    const PropertySnapshot* s = stored(snapshot);
                    record.values.push_back(s ? SnapshotValue<bool>{true, truncatedToInt(s->first) != 0}
                                              : SnapshotValue<bool>{});
                }
                record.constant = isConstant(record.values);
                boolValues_.push_back(std::move(record));
                break;
            }
            case intPropertyType: {
                IntSnapshotValues record{PropertyRef<int32_t>(entry.property), {}, false};
                for (const DocumentSnapshot* snapshot : snapshots) {
                    const PropertySnapshot* s = stored(snapshot);
                    record.values.push_back(s ? SnapshotValue<int32_t>{true, truncatedToInt(s->first)}
                                              : SnapshotValue<int32_t>{});
                }
                record.constant = isConstant(record.values);
                intValues_.push_back(std::move(record));
                break;
            }
            case doublePropertyType: {
                DoubleSnapshotValues record{PropertyRef<double>(entry.property), {}, false};
                for (const DocumentSnapshot* snapshot : snapshots) {
                    const PropertySnapshot* s = stored(snapshot);
                    record.values.push_back(s ? SnapshotValue<double>{true, s->first}
                                              : SnapshotValue<double>{});
                }
                record.constant = isConstant(record.values);
                doubleValues_.push_back(std::move(record));
                break;
            }
            case rangePropertyType: {
                RangeSnapshotValues record{PropertyRef<Range>(entry.property), {}, {}, false};
                for (const DocumentSnapshot* snapshot : snapshots) {
                    const PropertySnapshot* s = stored(snapshot);
                    record.minimumValues.push_back(s ? SnapshotValue<double>{true, s->first}
                                                     : SnapshotValue<double>{});
                    record.maximumValues.push_back(s ? SnapshotValue<double>{true, s->second}
                                                     : SnapshotValue<double>{});
                }
                // Both ends must be constant: a range whose minimum agrees while its maximum
                // varies is still blended.
                record.constant = isConstant(record.minimumValues) && isConstant(record.maximumValues);
                rangeValues_.push_back(std::move(record));
                break;
            }
            default:
                VL_ASSERT_MSG(false, "false");
            }
        }
    }
}

int32_t CompiledDocumentSnapshots::compactIndexOf(int32_t snapshotId) const
{
    const auto found = compactIndexById_.find(snapshotId);
    return found != compactIndexById_.end() ? found->second : -1;
}

void CompiledDocumentSnapshots::makeSlotIndexVector(const DocumentSnapshotCollection& collection,
                                                    std::vector<int32_t>& out) const
{
    out.clear();
    for (int32_t slot = 0; slot < collection.slotCount(); ++slot) {
        const DocumentSnapshot* snapshot = collection.snapshotAt(slot);
        // Empty slots get an element too, because recall uses the slot number as the position in
        // this vector.
        out.push_back(snapshot != nullptr ? compactIndexOf(snapshot->id()) : -1);
    }
}

bool CompiledDocumentSnapshots::mapSnapshotsToCompactIndices(const std::vector<int32_t>& snapshotIds,
                                                             std::vector<int32_t>& out) const
{
    out.clear();
    for (int32_t id : snapshotIds) {
        const int32_t index = compactIndexOf(id);
        if (index < 0)
            return false;
        out.push_back(index);
    }
    return true;
}

// ---- Audio thread ---------------------------------------------------------------------

void CompiledDocumentSnapshots::recall(int32_t slotIndex, const std::vector<int32_t>& slotIndexVector) const
{
    if (slotIndex < 0 || slotIndex >= static_cast<int32_t>(slotIndexVector.size()))
        return;
    const int32_t compactIndex = slotIndexVector[static_cast<std::size_t>(slotIndex)];
    // Catches the -1 of an empty slot and protects recallCompact, which indexes the values lists
    // unchecked.
    if (compactIndex < 0 || compactIndex >= snapshotCount_)
        return;
    recallCompact(compactIndex);
}

// Reads one column, the element at index a of each record. An absent value leaves its property as
// it is, so a recall can change some contraptions and not others.
void CompiledDocumentSnapshots::recallCompact(int32_t a) const
{
    const auto index = static_cast<std::size_t>(a);
    for (const BoolSnapshotValues& r : boolValues_) {
        const SnapshotValue<bool>& v = r.values[index];
        if (v.present && r.property.value() != v.value)
            r.property.property().setValue(v.value);
    }
    for (const IntSnapshotValues& r : intValues_) {
        const SnapshotValue<int32_t>& v = r.values[index];
        if (v.present && r.property.value() != v.value)
            r.property.property().setValue(v.value);
    }
    for (const DoubleSnapshotValues& r : doubleValues_) {
        const SnapshotValue<double>& v = r.values[index];
        if (v.present && r.property.value() != v.value)
            r.property.property().setValue(v.value);
    }
    for (const RangeSnapshotValues& r : rangeValues_) {
        const SnapshotValue<double>& low = r.minimumValues[index];
        const SnapshotValue<double>& high = r.maximumValues[index];
        // One test covers both ends: the constructor fills the two lists from the same
        // PropertySnapshot, so they are present or absent together.
        if (!low.present)
            continue;
        const Range value{static_cast<float>(low.value), static_cast<float>(high.value)};
        if (!(r.property.value() == value))
            r.property.property().setValue(value);
    }
}

void CompiledDocumentSnapshots::interpolate(const std::vector<SnapshotWeight>& weights,
                                            const std::vector<int32_t>& meshIndexVector,
                                            std::vector<SnapshotWeight>& scratch) const
{
    scratch.clear();
    for (const SnapshotWeight& w : weights) {
        if (w.snapshotIndex < 0 || w.snapshotIndex >= static_cast<int32_t>(meshIndexVector.size()))
            continue;
        const int32_t compactIndex = meshIndexVector[static_cast<std::size_t>(w.snapshotIndex)];
        // A full scratch drops the remaining entries, because growing it would allocate on the
        // audio thread. The caller has to reserve room beforehand; with capacity 0 nothing is
        // applied.
        if (compactIndex < 0 || compactIndex >= snapshotCount_ || scratch.size() == scratch.capacity())
            continue;
        scratch.push_back({compactIndex, w.weight});
    }
    if (!scratch.empty())
        apply(scratch);
}

// Handles each record on its own. A constant record needs no weights: its one stored value is set,
// or the property is left alone when all values are absent. In the others the property's current
// value stands in for an absent one, so the result also depends on what the property holds when
// the call is made.
void CompiledDocumentSnapshots::apply(const std::vector<SnapshotWeight>& weights) const
{
    for (const BoolSnapshotValues& r : boolValues_) {
        const bool current = r.property.value();
        if (r.constant) {
            if (r.values.front().present && current != r.values.front().value)
                r.property.property().setValue(r.values.front().value);
            continue;
        }
        // Kept within 0.01 of the decision boundary (and for NaN).
        const double x = blend(r.values, weights, current ? 1.0 : 0.0);
        // A current true stays true down to 0.49 and a current false stays false up to 0.51, so a
        // blend hovering around 0.5 does not toggle the property.
        const bool value = x < 0.49 ? false : x > 0.51 ? true : current;
        if (value != current)
            r.property.property().setValue(value);
    }
    for (const IntSnapshotValues& r : intValues_) {
        const int32_t current = r.property.value();
        if (r.constant) {
            if (r.values.front().present && current != r.values.front().value)
                r.property.property().setValue(r.values.front().value);
            continue;
        }
        // Kept while the blend stays within 0.51 of the current value; then
        // rounded half away from zero.
        const double c = blend(r.values, weights, current);
        // With a current value of 3, a blend of 3.5 keeps 3 while 3.6 goes on to become 4. The
        // test is negated so that NaN keeps the value too.
        if (!(c > current + 0.51 || c < current - 0.51))
            continue;
        // Whole-number bounds, so that clamping the rounded blend cannot bring back a fraction.
        const double minimum = std::trunc(r.property->minimum());
        const double maximum = std::trunc(r.property->maximum());
        const int32_t value = truncatedToInt(std::clamp(std::round(c), minimum, maximum));
        if (value != current)
            r.property.property().setValue(value);
    }
    for (const DoubleSnapshotValues& r : doubleValues_) {
        const double current = r.property.value();
        if (r.constant) {
            if (r.values.front().present && current != r.values.front().value)
                r.property.property().setValue(r.values.front().value);
            continue;
        }
        const double value =
            std::clamp(blend(r.values, weights, current), r.property->minimum(), r.property->maximum());
        // NaN passes through std::clamp unchanged, as its comparisons are false, and is stopped
        // here.
        if (std::isfinite(value) && value != current)
            r.property.property().setValue(value);
    }
    for (const RangeSnapshotValues& r : rangeValues_) {
        const Range current = r.property.value();
        if (r.constant) {
            const SnapshotValue<double>& low = r.minimumValues.front();
            const Range value{static_cast<float>(low.value),
                              static_cast<float>(r.maximumValues.front().value)};
            if (low.present && !(current == value))
                r.property.property().setValue(value);
            continue;
        }
        const double minimum = r.property->minimum();
        const double maximum = r.property->maximum();
        const double low = std::clamp(blend(r.minimumValues, weights, current.low), minimum, maximum);
        const double high = std::clamp(blend(r.maximumValues, weights, current.high), minimum, maximum);
        // One failing end rejects both, so a new minimum is not set together with an old maximum.
        if (!std::isfinite(low) || !std::isfinite(high))
            continue;
        // Narrowed before the comparison, because current holds floats: a blend of 0.1 as a double
        // would differ from the float already stored and be set again on each call.
        const Range value{static_cast<float>(low), static_cast<float>(high)};
        if (!(current == value))
            r.property.property().setValue(value);
    }
}
