#pragma once

#include "Portable/ParameterControl/ParameterControlSources.h"

#include <cstdint>

class SignalProcessor;

// The control sources of the parameter a facade addresses: the contraption's
// preset target for ParameterDialogFacade::kPresetNumberIndex, else the
// target of that property (the contraption's property targets are made on
// first use).
ParameterControlSources::TargetSources* parameterControlTargetOf(SignalProcessor* contraption,
                                                                 int32_t propertyIndex);
