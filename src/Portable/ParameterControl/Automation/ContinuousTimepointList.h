#pragma once

#include "Portable/ParameterControl/Automation/ConcreteTimepointList.h"

#include <cmath>
#include <vector>

// Time editing for lists whose value runs between points (double, int,
// range). Built from the notified edits like the discrete family; the caller
// holds the dispatcher lock and wraps the operation in an undo verb.
template <class Timepoint, class TagName, class Context>
class ContinuousTimepointList : public ConcreteTimepointList<Timepoint, TagName, Context>
{
    using Base = ConcreteTimepointList<Timepoint, TagName, Context>;

public:
    using Base::Base;

    // The value at t holds over the inserted span.
    void insertTime(double t, double duration) override
    {
        if (!std::isfinite(t) || !std::isfinite(duration) || duration < 0.0 || this->lastPointTime() <= t)
            return;
        // Of a step at t, the value after it holds: valueAt reads the one
        // before it at the first point, and int and range lanes read it
        // everywhere.
        const int32_t atT = this->indexOfLastPointAtOrBefore(t);
        const bool pointAtT = atT >= 0 && this->pointTime(atT) == t;
        const Timepoint held{t, pointAtT ? this->point(atT).value : this->valueAt(t)};
        if (!pointAtT)
            this->insertPoint(held);
        const int32_t i = this->insertPoint(held);
        this->shiftPointRange(i, this->lastIndex(), duration, false, 0);
    }

    // The lane jumps at start from its value there to the value at end.
    void deleteTime(double start, double end) override
    {
        if (!Base::validSpan(start, end) || this->lastPointTime() <= start)
            return;
        const int32_t i = this->pinAt(start);
        const int32_t j = this->pinAt(end);
        this->deletePointRange(i + 1, j - 1, false, 0);
        this->shiftPointRange(i + 1, this->lastIndex(), start - end, false, 0);
    }

    // The lane then runs straight from its value at start to that at end.
    void clearTimeRange(double start, double end) override
    {
        if (!Base::validSpan(start, end) || this->lastPointTime() <= start)
            return;
        const int32_t i = this->pinAt(start);
        const int32_t j = this->pinAt(end);
        this->deletePointRange(i + 1, j - 1, false, 0);
    }

    // The pins and the pasted boundary points all stay, so the lane steps at
    // start and at start + newDuration where the values differ.
    bool replaceRangeFromXml(const InstancePtr<DOM::Element>& parent, double start, double end,
                             double newDuration) override
    {
        std::vector<Timepoint> run;
        double shift = 0.0;
        if (!this->readPasteRun(parent, start, end, newDuration, run) ||
            !this->placePaste(start, end, newDuration, end, run, shift))
            return false;
        const int32_t e = this->spliceForPaste(start, end, shift);
        this->insertPlacedRun(std::move(run), e + 1);
        return true;
    }
};
