// The list templates are instantiated once here for the value types of the
// automation lanes; the leaf headers declare them extern.
#include "Portable/ParameterControl/Automation/BoolTimepoints.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Portable/ParameterControl/Automation/PresetTimepoints.h"
#include "Portable/ParameterControl/Automation/RangeTimepoints.h"

// Each lane type needs both lines: instantiating a derived class template explicitly does not do
// the same for its base. Both match extern declarations in the leaf header, so dropping either can
// leave members unresolved at link time.
template class ConcreteTimepointList<BoolTimepoint, BoolTimepointsXmlTagName,
                                     DefaultTimepointPersistenceContext>;
template class DiscreteTimepointList<BoolTimepoint, BoolTimepointsXmlTagName,
                                     DefaultTimepointPersistenceContext>;

// Preset numbers use the discrete list because they step: between points of 3 and 5 there is no 4.
template class ConcreteTimepointList<PresetTimepoint, PresetTimepointsXmlTagName,
                                     DefaultTimepointPersistenceContext>;
template class DiscreteTimepointList<PresetTimepoint, PresetTimepointsXmlTagName,
                                     DefaultTimepointPersistenceContext>;

// Doubles use the continuous list, whose values run linearly between points.
template class ConcreteTimepointList<DoubleTimepoint, DoubleTimepointsXmlTagName,
                                     DefaultTimepointPersistenceContext>;
template class ContinuousTimepointList<DoubleTimepoint, DoubleTimepointsXmlTagName,
                                       DefaultTimepointPersistenceContext>;

// Whole numbers are continuous too, rounded to the nearest: a quarter of the way from 0 to 10
// gives 2.5, which becomes 3.
template class ConcreteTimepointList<IntTimepoint, IntTimepointsXmlTagName,
                                     DefaultTimepointPersistenceContext>;
template class ContinuousTimepointList<IntTimepoint, IntTimepointsXmlTagName,
                                       DefaultTimepointPersistenceContext>;

// One point carries both ends of a range, so low and high share their times and are interpolated
// by the same fraction.
template class ConcreteTimepointList<RangeTimepoint, RangeTimepointsXmlTagName,
                                     DefaultTimepointPersistenceContext>;
template class ContinuousTimepointList<RangeTimepoint, RangeTimepointsXmlTagName,
                                       DefaultTimepointPersistenceContext>;
