#pragma once

#include "Portable/ParameterControl/Automation/ContinuousTimepointList.h"

struct RangeTimepointsXmlTagName
{
    static constexpr const char* name = "range-timepoints";
};

extern template class ConcreteTimepointList<RangeTimepoint, RangeTimepointsXmlTagName,
                                            DefaultTimepointPersistenceContext>;
extern template class ContinuousTimepointList<RangeTimepoint, RangeTimepointsXmlTagName,
                                              DefaultTimepointPersistenceContext>;

// A lane of a range parameter: both ends run linearly between points.
class RangeTimepoints final : public ContinuousTimepointList<RangeTimepoint, RangeTimepointsXmlTagName,
                                                             DefaultTimepointPersistenceContext>
{
public:
    using ContinuousTimepointList::ContinuousTimepointList;
};

// The list's value at t (see TimepointTraits<RangeTimepoint>); under the lock
// that guards the list.
inline Range rangeTimepointValueAt(const RangeTimepoints& list, double t)
{
    return list.valueAt(t);
}
