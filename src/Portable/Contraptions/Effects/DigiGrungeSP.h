#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <cstdint>

// Degrades a mono signal digitally: quantises it to "BitDepth" bits
// (truncating towards zero) and holds each quantised sample for "Decimation"
// input samples, so that the output steps at a reduced rate. "InputGain"
// drives the quantiser; the output is scaled back by its inverse. Both
// counts may be fractional.
//
// Registered as "Effects.DigiGrunge": one audio inlet, one audio outlet.
// Thread: as SignalProcessor; process and updateParameters run on the audio
// thread and allocate nothing.
class DigiGrungeSP final : public SignalProcessor
{
public:
    // The quantised values: -(2^23 - 1) to 2^23.
    static constexpr double lowestLevel_ = -8388607.0;
    static constexpr double highestLevel_ = 8388608.0;

    DigiGrungeSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // Audio thread.
    void updateParameters() override;
    // Audio thread.
    void process(const ProcessIo& io) override;

    // "InputGain": 0 to 2.
    DoubleProperty inputGain_;
    // "BitDepth": 1 to 24 bits.
    DoubleProperty bitDepth_;
    // "Decimation": hold length in input samples, 1 to 100.
    DoubleProperty decimation_;

    // The quantised level of sample x at a scale: x * scale truncated
    // towards zero, held to the levels above; a product that is not a
    // number gives level 0. Defined for every input.
    static double quantisedLevel(float x, double scale);

    // For tests.
    double scale() const { return scale_; }
    double inverseScale() const { return inverseScale_; }
    float step() const { return step_; }

private:
    double scale_ = 0.0;
    double inverseScale_ = 0.0;
    float step_ = 1.0f;
    float phase_ = 0.0f;
    float held_ = 0.0f;
    StaticPropertyTableRep rep_;
};
