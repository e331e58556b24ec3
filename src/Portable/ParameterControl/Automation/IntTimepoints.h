#pragma once

#include "Portable/ParameterControl/Automation/ContinuousTimepointList.h"

struct IntTimepointsXmlTagName
{
    static constexpr const char* name = "int-timepoints";
};

extern template class ConcreteTimepointList<IntTimepoint, IntTimepointsXmlTagName,
                                            DefaultTimepointPersistenceContext>;
extern template class ContinuousTimepointList<IntTimepoint, IntTimepointsXmlTagName,
                                              DefaultTimepointPersistenceContext>;

// A lane of an int parameter: the value runs linearly between points, rounded.
class IntTimepoints final : public ContinuousTimepointList<IntTimepoint, IntTimepointsXmlTagName,
                                                           DefaultTimepointPersistenceContext>
{
public:
    using ContinuousTimepointList::ContinuousTimepointList;
};

// The list's value at t (see TimepointTraits<IntTimepoint>); under the lock
// that guards the list.
inline int32_t intTimepointValueAt(const IntTimepoints& list, double t)
{
    return list.valueAt(t);
}
