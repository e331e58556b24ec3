/*
 * Routes a square matrix of inputs to outputs, where each crossing has an on/off gate that fades
 * instead of clicking. Every cell keeps a fade position from 0 (open) to 1 (closed), which moves
 * by a common step per sample and is turned into a gain by a cubic curve. For each output the
 * first input overwrites the buffer and the others are added to it. The step is recalculated when
 * the fade time or the sample rate changes, and a separate class builds the names and traits of
 * the gates.
 */
#include "Portable/Contraptions/Mixers/GateMatrixSP.h"

#include "Portable/Contraptions/Mixers/MixerParameters.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/dsp/SignalVector.h"

#include <cstdio>

namespace {

// Repeated steps collect rounding errors and may overshoot, so positions this near an end are set
// to exactly 0 or 1. The shortcuts in applyGateFade and mixGateFade compare for equality and would
// otherwise be missed.
constexpr double openThreshold = 1e-7;
constexpr double closedThreshold = 0.9999999;

// The walk of a cell in motion; store(i, gain) writes or adds sample i.
template <class Store>
void fadeCell(double& position, double step, bool on, int32_t n, Store&& store)
{
    // The gain is 1 - p³. Opening from 1 with a step of 0.25 gives p = 0.75, 0.5, 0.25, 0 and
    // gains of about 0.578, 0.875, 0.984, 1. A gate reversed halfway goes on from its present
    // position, so the gain does not jump.
    double p = position;
    if (on) {
        for (int32_t i = 0; i < n; ++i) {
            p -= step;
            if (p < openThreshold)
                p = 0.0;
            store(i, 1.0 - p * p * p);
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            p += step;
            if (p > closedThreshold)
                p = 1.0;
            store(i, 1.0 - p * p * p);
        }
    }
    position = p;
}

} // namespace

void applyGateFade(double& position, double step, const float* x, float* y, bool on)
{
    if (on && position == 0.0) {
        copySignalVector(x, y);
        return;
    }
    if (!on && position == 1.0) {
        // A closed cell still has to write silence, because this call is the one that sets the
        // output's content before others add to it.
        fillSignalVector(y, 0.0f);
        return;
    }
    fadeCell(position, step, on, SignalVector::currentVectorLength(),
             [&](int32_t i, double gain) { y[i] = static_cast<float>(gain * x[i]); });
}

void mixGateFade(double& position, double step, const float* x, float* y, bool on)
{
    if (on && position == 0.0) {
        addSignalVector(x, y);
        return;
    }
    // Nothing to add, so the output stays as the earlier cells left it.
    if (!on && position == 1.0)
        return;
    fadeCell(position, step, on, SignalVector::currentVectorLength(),
             [&](int32_t i, double gain) { y[i] = static_cast<float>(y[i] + gain * x[i]); });
}

// ---- GateMatrixSP -----------------------------------------------------------

GateMatrixSP::GateMatrixSP(const char* typeName, ContraptionContext* context, int32_t size,
                           BoolProperty* gates, double* fades)
    : SignalProcessor(typeName, context, size, size, 0, 0), size_(size), gates_(gates), fades_(fades),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    fadeTime_.initValue(defaultFadeTime_);
}

BoolProperty& GateMatrixSP::gate(int32_t input, int32_t output) const
{
    VL_ASSERT(input >= 0 && input < size_ && output >= 0 && output < size_);
    // Rows are inputs and columns are outputs: in a matrix of size 4, input 1 and output 2 are
    // element 6. fades_ has the same layout.
    return gates_[input * size_ + output];
}

double GateMatrixSP::cellFade(int32_t input, int32_t output) const
{
    VL_ASSERT(input >= 0 && input < size_ && output >= 0 && output < size_);
    return fades_[input * size_ + output];
}

void GateMatrixSP::bindFadeTime(StaticPropertyTable& table)
{
    static ScalarPropertyTraits fadeTime("FadeTime", 0, 0.0, maximumFadeTime_, &timeMillisecondsUnit,
                                         &linearScale);
    table.bindMember<&GateMatrixSP::fadeTime_>(fadeTime);
}

void GateMatrixSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    // Puts the seen counter one behind, so the next updateParameters finds a change and
    // recalculates the step for the new rate even though the fade time is the same.
    fadeTime_.setSeenCounter(fadeTime_.changeCounter() - 1);
}

void GateMatrixSP::updateParameters()
{
    if (!fadeTime_.takeChange())
        return;
    // Milliseconds to seconds. At 44100 Hz, 0.01 s is 441 samples and a step of 1/441, while a
    // time of 0 gives a step of 1 without a division by zero.
    const double seconds = clampedMixerParameter(fadeTime_.value(), 0.0, maximumFadeTime_) * 0.001;
    const double samples = seconds * sampleRate_;
    // A fade of a sample or less is a switch at the next sample.
    fadeStep_ = samples > 1.0 ? 1.0 / samples : 1.0;
}

void GateMatrixSP::process(const ProcessIo& io)
{
    for (int32_t c = 0; c < size_; ++c) {
        float* out = *io.output(c);
        // Input 0 has to come first, since it replaces what the buffer held. Each cell feeds
        // exactly one output, so its fade advances once per block.
        applyGateFade(fades_[c], fadeStep_, *io.input(0), out, gates_[c].value());
        for (int32_t r = 1; r < size_; ++r) {
            const int32_t cell = r * size_ + c;
            mixGateFade(fades_[cell], fadeStep_, *io.input(r), out, gates_[cell].value());
        }
    }
}

// ---- GateDescriptors --------------------------------------------------------

GateDescriptors::GateDescriptors(int32_t size)
{
    const int32_t count = size * size;
    names_.reserve(static_cast<std::size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        // The position in the list and the element in the matrix may differ, so the name is formed
        // from the element. With size 4, element 6 becomes "Gate_2_3", input before output and
        // both counted from 1.
        const int32_t element = GateMatrixSP::gateElement(size, k);
        char name[32];
        std::snprintf(name, sizeof name, "Gate_%d_%d", element / size + 1, element % size + 1);
        names_.emplace_back(name);
    }
    // Runs only once names_ is complete, so the strings no longer move and the pointers from c_str
    // stay valid as long as names_ is left alone.
    for (const std::string& name : names_)
        traits_.push_back(std::make_unique<PropertyTraits>(name.c_str()));
}

GateDescriptors::~GateDescriptors() = default;

// ---- Registrations ----------------------------------------------------------

namespace {

ContraptionRegistration<_4x4MatrixSP> matrix4("Mixers.4x4Matrix", {4, 4, 0, 0});
ContraptionRegistration<_8x8MatrixSP> matrix8("Mixers.8x8Matrix", {8, 8, 0, 0});
ContraptionRegistration<_16x16MatrixSP> matrix16("Mixers.16x16Matrix", {16, 16, 0, 0});

} // namespace
