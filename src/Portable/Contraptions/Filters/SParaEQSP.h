#pragma once

#include "Portable/Contraptions/Filters/MParaEQSP.h"

// The stereo parametric equaliser: two audio inlets and outlets, a second set
// of sections and DC blocker for the right channel, and the properties (and
// the class table) of MParaEQSP. An inlet left unconnected gives that
// channel's DC-blocked denormal noise, about 3e-8, not the other side.
//
// Registered as "Filters.SParaEQ". Thread: as MParaEQSP.
class SParaEQSP final : public MParaEQSP
{
public:
    SParaEQSP(const char* typeName, ContraptionContext* context);
};
