#pragma once

#include "Portable/ParameterControl/Automation/DiscreteTimepointList.h"

struct BoolTimepointsXmlTagName
{
    static constexpr const char* name = "bool-timepoints";
};

extern template class ConcreteTimepointList<BoolTimepoint, BoolTimepointsXmlTagName,
                                            DefaultTimepointPersistenceContext>;
extern template class DiscreteTimepointList<BoolTimepoint, BoolTimepointsXmlTagName,
                                            DefaultTimepointPersistenceContext>;

// A lane of a bool parameter: the value steps at each point.
class BoolTimepoints final : public DiscreteTimepointList<BoolTimepoint, BoolTimepointsXmlTagName,
                                                          DefaultTimepointPersistenceContext>
{
public:
    using DiscreteTimepointList::DiscreteTimepointList;
};

// The list's value at t (see TimepointTraits<BoolTimepoint>); under the lock
// that guards the list.
inline bool boolTimepointValueAt(const BoolTimepoints& list, double t)
{
    return list.valueAt(t);
}
