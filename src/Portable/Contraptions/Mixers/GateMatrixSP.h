#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The fade of one matrix cell (one input into one output), over the current
// vector length. position is the cell's fade position: 0 fully open (gain
// 1), 1 fully closed (gain 0); each sample it first moves by step towards
// open (gate on) or closed (gate off), snapping to 0 below 1e-7 and to 1
// above 0.9999999, and the sample's gain is then 1 - position^3. A cell at
// rest is a plain copy or add (open) or silence (closed). Audio thread.
//
// applyGateFade writes the cell's contribution to y; mixGateFade adds it.
void applyGateFade(double& position, double step, const float* x, float* y, bool on);
void mixGateFade(double& position, double step, const float* x, float* y, bool on);

// The gate matrices: N inputs ("Input 1" ... "Input N") and N outputs
// ("Output 1" ... "Output N"); output c is the sum of the inputs r whose
// gate "Gate_r_c" is on. A switched gate fades its cell open or closed over
// "FadeTime" milliseconds (gain 1 - p^3 of the fade position p), and one
// switched back during a fade turns round where it is.
//
// "FadeTime" is property 0; the gates follow, by input then output in the
// 4x4 matrix (Gate_1_1, Gate_1_2, ...) and by output then input in the larger
// ones (Gate_1_1, Gate_2_1, ...), as documents have always stored them.
//
// Thread: as SignalProcessor. updateParameters and process run on the audio
// thread and allocate nothing; reset keeps the fade positions.
class GateMatrixSP : public SignalProcessor
{
public:
    static constexpr double maximumFadeTime_ = 100000.0;
    static constexpr double defaultFadeTime_ = 50.0;

    // "FadeTime": milliseconds for a cell to go from closed to open or back.
    DoubleProperty fadeTime_;

    int32_t size() const { return size_; }
    // The gate from input r to output c (both from 0).
    BoolProperty& gate(int32_t input, int32_t output) const;
    // For tests: the cell's fade position and the step per sample.
    double cellFade(int32_t input, int32_t output) const;
    double fadeStep() const { return fadeStep_; }
    // The gate at table position k (from 0, after "FadeTime") as its place
    // in the input x size + output arrays.
    static int32_t gateElement(int32_t size, int32_t k)
    {
        return size == 4 ? k : (k % size) * size + k / size;
    }

    // GUI thread: the next update recomputes the fade step at the new rate.
    void setSampleRate(double sampleRate) override;
    // Audio thread: the fade step, when "FadeTime" moved.
    void updateParameters() override;
    // Audio thread: every cell of every output, connected inputs or not (an
    // unconnected one reads silence).
    void process(const ProcessIo& io) override;

protected:
    // gates and fades: size x size each, indexed input x size + output, kept
    // by the sized subclass. The fade step comes from the context's sample
    // rate (44100 without a context).
    GateMatrixSP(const char* typeName, ContraptionContext* context, int32_t size, BoolProperty* gates,
                 double* fades);

    // Binds "FadeTime", the first property of every matrix. Only inside
    // StaticPropertyTable::bindOnce.
    static void bindFadeTime(StaticPropertyTable& table);

private:
    const int32_t size_;
    BoolProperty* gates_;
    double* fades_;
    double fadeStep_ = 1.0;
    double sampleRate_;
};

// The "Gate_r_c" descriptors of one matrix size, in table order, built when
// its table is first bound and kept until exit.
class GateDescriptors
{
public:
    explicit GateDescriptors(int32_t size);
    ~GateDescriptors();
    GateDescriptors(const GateDescriptors&) = delete;
    GateDescriptors& operator=(const GateDescriptors&) = delete;

    PropertyTraits& at(int32_t k) { return *traits_[static_cast<std::size_t>(k)]; }

private:
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<PropertyTraits>> traits_;
};

// A matrix of N x N gates with its own property table.
template <int32_t N>
class GateMatrixSP_T final : public GateMatrixSP
{
public:
    GateMatrixSP_T(const char* typeName, ContraptionContext* context)
        : GateMatrixSP(typeName, context, N, gates_, fades_)
    {
        for (int32_t i = 0; i < N * N; ++i) {
            gates_[i].initValue(false);
            fades_[i] = 1.0;
        }
    }

    void initPropertyTable() override
    {
        static GateDescriptors descriptors(N);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            bindFadeTime(t);
            for (int32_t k = 0; k < N * N; ++k)
                t.bindElement<&GateMatrixSP_T::gates_>(descriptors.at(k), gateElement(N, k));
        });
        rep_.install(*this, table);
    }

private:
    BoolProperty gates_[N * N];
    double fades_[N * N];
    StaticPropertyTableRep rep_;
};

using _4x4MatrixSP = GateMatrixSP_T<4>;
using _8x8MatrixSP = GateMatrixSP_T<8>;
using _16x16MatrixSP = GateMatrixSP_T<16>;
