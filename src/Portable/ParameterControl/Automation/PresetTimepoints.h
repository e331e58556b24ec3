#pragma once

#include "Portable/ParameterControl/Automation/DiscreteTimepointList.h"

struct PresetTimepointsXmlTagName
{
    static constexpr const char* name = "preset-timepoints";
};

extern template class ConcreteTimepointList<PresetTimepoint, PresetTimepointsXmlTagName,
                                            DefaultTimepointPersistenceContext>;
extern template class DiscreteTimepointList<PresetTimepoint, PresetTimepointsXmlTagName,
                                            DefaultTimepointPersistenceContext>;

// A lane of a contraption's preset number: the number steps at each point.
class PresetTimepoints final : public DiscreteTimepointList<PresetTimepoint, PresetTimepointsXmlTagName,
                                                            DefaultTimepointPersistenceContext>
{
public:
    using DiscreteTimepointList::DiscreteTimepointList;
};

// The list's value at t (see TimepointTraits<PresetTimepoint>); under the lock
// that guards the list.
inline int32_t presetTimepointValueAt(const PresetTimepoints& list, double t)
{
    return list.valueAt(t);
}
