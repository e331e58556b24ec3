#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/OnePoleLowpass.h"
#include "Portable/dsp/TableFunction.h"
#include "Portable/dsp/Wavetable.h"

#include <cstdint>

// A waveshaper whose transfer curve is a weighted sum of the Chebyshev
// polynomials T_1 to T_28, so that a full-scale sine comes out with
// harmonics 1 to 28 in the proportions of the weights. A second table holds
// for each input amplitude the inverse of the largest output the curve
// reaches within it, which keeps the output level normalised whatever the
// weights and the drive. A weight change rebuilds both tables into a spare
// pair and cross-fades to it over one block; the gains glide.
//
// Registered as "Effects.Shaper": one audio inlet, one audio outlet.
// Thread: as SignalProcessor; process runs on the audio thread and
// allocates nothing (a rebuild only fills tables that exist).
class ShaperSP final : public SignalProcessor
{
public:
    static constexpr int32_t weightCount_ = 28;
    static constexpr uint32_t transferSize_ = 4096;
    static constexpr uint32_t compensationSize_ = 2048;
    // The curve covers the inputs from -1.01 to 1.01.
    static constexpr double inputLimit_ = 1.01;

    // GUI thread. Silent until both gains are raised.
    ShaperSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // GUI thread.
    void setSampleRate(double sampleRate) override;
    // Audio thread.
    void process(const ProcessIo& io) override;

    // "InputGain", "OutputGain": 0 to 1.
    DoubleProperty inputGain_;
    DoubleProperty outputGain_;
    // "Weight_1" to "Weight_28": 0 to 1, of T_1 to T_28.
    DoubleProperty weights_[weightCount_];

    // For tests: the current transfer and compensation tables.
    const Wavetable& transferTable() const { return *transfer_[current_].table_; }
    const Wavetable& compensationTable() const { return *compensation_[current_].table_; }

private:
    void buildSpare();

    Wavetable transferTables_[2];
    Wavetable compensationTables_[2];
    TableFunction transfer_[2];
    TableFunction compensation_[2];
    int32_t current_ = 0;
    OnePoleLowpass inputSmoother_;
    OnePoleLowpass outputSmoother_;
    DcBlocker dcBlocker_;
    StaticPropertyTableRep rep_;
};
