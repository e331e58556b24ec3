#pragma once

#include <cstdint>
#include <functional>

struct RowMoveOperations;

// Turns a drop of one numbered row onto another into a plan that the list's
// model applies to its own data. Whoever applies it takes a copy of every
// copy source, takes out every move source, clears `removals_`, then fills the
// move destinations and last the copy destinations, in list order: every
// source is read before any destination is written, so the rotations of an
// inserting move lose no item.
//
// Mode 0 copies the source over the target, mode 1 moves it over the target,
// any other mode inserts it at the target and pushes the items between the
// target and the nearest empty row (or the source) one row toward the source.
// The rows are taken at face value: the caller has already clipped the target
// and knows the source holds an item, so `isOccupied` is never asked about
// the source. Only appends to `plan`. False, with nothing appended, when the
// source is the target.
bool planRowMove(const std::function<bool(int32_t)>& isOccupied, RowMoveOperations& plan, int mode,
                 int32_t source, int32_t target);

// The same with the occupancy test as an object and one of its member
// functions (e.g. a preset bank and its `indexHasPreset`).
template <class Object>
bool planRowMove(const Object& object, bool (Object::*isOccupied)(int32_t) const,
                 RowMoveOperations& plan, int mode, int32_t source, int32_t target)
{
    return planRowMove([&object, isOccupied](int32_t row) { return (object.*isOccupied)(row); },
                       plan, mode, source, target);
}
