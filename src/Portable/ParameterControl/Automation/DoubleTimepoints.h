#pragma once

#include "Portable/ParameterControl/Automation/ContinuousTimepointList.h"

struct DoubleTimepointsXmlTagName
{
    static constexpr const char* name = "double-timepoints";
};

extern template class ConcreteTimepointList<DoubleTimepoint, DoubleTimepointsXmlTagName,
                                            DefaultTimepointPersistenceContext>;
extern template class ContinuousTimepointList<DoubleTimepoint, DoubleTimepointsXmlTagName,
                                              DefaultTimepointPersistenceContext>;

// A lane of a double parameter: the value runs linearly between points.
class DoubleTimepoints final : public ContinuousTimepointList<DoubleTimepoint, DoubleTimepointsXmlTagName,
                                                              DefaultTimepointPersistenceContext>
{
public:
    using ContinuousTimepointList::ContinuousTimepointList;
};

// The list's value at t (see TimepointTraits<DoubleTimepoint>); under the lock
// that guards the list.
inline double doubleTimepointValueAt(const DoubleTimepoints& list, double t)
{
    return list.valueAt(t);
}
