#pragma once

#include "Portable/ParameterControl/Automation/ConcreteTimepointList.h"

#include <cmath>
#include <vector>

// Time editing for lists whose value steps from point to point (bool,
// preset, time signature). Every change goes through the notified edits, so
// the caller's undo verb records it; the caller holds the dispatcher lock.
template <class Timepoint, class TagName, class Context>
class DiscreteTimepointList : public ConcreteTimepointList<Timepoint, TagName, Context>
{
    using Base = ConcreteTimepointList<Timepoint, TagName, Context>;

public:
    using Base::Base;

    // Later points move by duration; points at exactly t stay.
    void insertTime(double t, double duration) override
    {
        if (!std::isfinite(t) || !std::isfinite(duration) || duration < 0.0)
            return;
        const int32_t i = this->indexOfFirstPointAfter(t);
        if (i >= 0)
            this->shiftPointRange(i, this->lastIndex(), duration, false, 0);
    }

    // Removes (start, end] and closes the gap. The value in force at end
    // carries on from start; points at start itself go.
    void deleteTime(double start, double end) override
    {
        if (!Base::validSpan(start, end) || this->lastPointTime() <= start)
            return;
        int32_t i = this->indexOfFirstPointAfter(start);
        const int32_t j = this->indexOfFirstPointAfter(end);
        if (i == j) {
            this->shiftPointRange(j, this->lastIndex(), start - end, false, 0);
            return;
        }
        const int32_t f = this->pinAt(end);
        const int32_t atStart = this->indexOfPointAt(start);
        if (atStart >= 0)
            i = atStart;
        this->deletePointRange(i, f - 1, false, 0);
        this->shiftPointRange(i, this->lastIndex(), start - end, false, 0);
    }

    // Removes the points from start up to end, pinning the value in force at
    // end there; nothing moves.
    void clearTimeRange(double start, double end) override
    {
        if (!Base::validSpan(start, end) || this->lastPointTime() <= start)
            return;
        const int32_t i = this->indexOfFirstPointAfter(start);
        const int32_t j = this->indexOfFirstPointAfter(end);
        if (i == j)
            return;
        const int32_t f = this->pinAt(end);
        const int32_t atStart = this->indexOfPointAt(start);
        this->deletePointRange(atStart >= 0 ? atStart : i, f - 1, false, 0);
    }

    // The pasted start value takes over at start, and the old value at end
    // carries on at start + newDuration.
    bool replaceRangeFromXml(const InstancePtr<DOM::Element>& parent, double start, double end,
                             double newDuration) override
    {
        std::vector<Timepoint> run;
        double shift = 0.0;
        if (!this->readPasteRun(parent, start, end, newDuration, run) ||
            !this->placePaste(start, end, newDuration, end, run, shift))
            return false;
        const int32_t e = this->spliceForPaste(start, end, shift);
        const int32_t n = this->insertPlacedRun(std::move(run), e + 1);
        this->deletePoint(e + n, false, 0); // the pasted range's own end point
        this->deletePoint(e, false, 0);     // the pin at start
        return true;
    }
};
