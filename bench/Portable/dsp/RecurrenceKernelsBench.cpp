// Time per 64-sample block of each recurrent kernel in each instruction-set
// form (SSE2, AVX2, AVX-512, as the processor has them) beside the plain
// sample-by-sample loops. Before anything is timed, every form's output and
// state over a random signal are checked bit for bit against the widest
// form's, and the widest form's outputs against the plain loops' within a
// relative 1e-5 of their peak, which must be above 0.01 (a silent kernel
// would agree with anything); the program exits non-zero when one differs
// or is silent. Run with
// --benchmark_repetitions and --benchmark_enable_random_interleaving to
// interleave the forms and read medians.

#include "Portable/dsp/RecurrenceKernels.h"
#include "Portable/dsp/SignalVectorKernels.h"
#include "Support/KernelForms.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace recurrencekernels;

constexpr int32_t blockLength = 64;

std::vector<Forms> availableForms()
{
    return testsupport::formsThisProcessorRuns(sse2Forms(), avx2Forms(), avx512Forms());
}

std::vector<float> randomSignal(int32_t n, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> out(static_cast<std::size_t>(n));
    for (float& sample : out)
        sample = value(generator);
    return out;
}

// The single-precision difference sample by sample, as the kernels' own
// tail does it: the scalar reference for that kernel.
void plainSingleDifference(const SingleDifference& recurrence, int32_t n)
{
    SingleState& state = *recurrence.state;
    float previousInput = state.previousInput;
    float feedback = state.feedback;
    for (int32_t k = 0; k < n; ++k) {
        const float x =
            recurrence.addend != nullptr ? recurrence.x[k] + recurrence.addend[k] : recurrence.x[k];
        const float y = recurrence.a * (x - previousInput) + feedback;
        recurrence.y[k] = y;
        previousInput = x;
        feedback = recurrence.p * y;
    }
    state = {previousInput, feedback};
}

// Everything one kernel reads and writes: two inputs, two outputs, the
// states, so that each kernel can be driven from the same buffers.
struct Workspace
{
    std::vector<float> x0;
    std::vector<float> x1;
    std::vector<float> addend;
    std::vector<float> y0;
    std::vector<float> y1;
    State states[2];
    SecondOrderState secondOrderState;
    SingleState singleState;
    SingleState pairStates[2];
    // Found once, as the owners find them.
    SecondOrderWeights secondOrderWeights_ = secondOrderWeights(0.2, 0.4, 0.2, -1.6, 0.81);
    SingleDifferencePowers singleDifferencePowers_ = singleDifferencePowers(0.996f);

    explicit Workspace(int32_t n)
        : x0(randomSignal(n, 1)), x1(randomSignal(n, 2)), addend(randomSignal(n, 3)),
          y0(static_cast<std::size_t>(n)), y1(static_cast<std::size_t>(n))
    {
        for (float& v : addend)
            v *= 1e-6f;
        states[0] = {0.25, -0.5};
        states[1] = {-0.125, 0.75};
        secondOrderState = {0.1, -0.2, 0.3, -0.4};
        singleState = {0.5f, -0.25f};
        pairStates[0] = {0.25f, -0.5f};
        pairStates[1] = {-0.125f, 0.75f};
    }

    Recurrence recurrence(int r, int32_t offset)
    {
        return {(r == 0 ? x0 : x1).data() + offset,
                (r == 0 ? y0 : y1).data() + offset,
                r == 0 ? 0.7 : 1.0,
                r == 0 ? -0.7 : 0.3,
                r == 0 ? 0.995 : -0.6,
                &states[r]};
    }

    SecondOrder secondOrder(int32_t offset)
    {
        return {x0.data() + offset, y0.data() + offset,  0.2, 0.4, 0.2, -1.6, 0.81,
                &secondOrderState,  &secondOrderWeights_};
    }

    DifferencePair differencePair(int32_t offset)
    {
        return {x0.data() + offset,
                {y0.data() + offset, y1.data() + offset},
                0.998f,
                0.996f,
                {1e-9f, -1e-9f},
                {&pairStates[0], &pairStates[1]},
                &singleDifferencePowers_};
    }

    SingleDifference singleDifference(int32_t offset, bool withAddend)
    {
        return {x0.data() + offset,
                y0.data() + offset,
                0.998f,
                0.996f,
                &singleState,
                withAddend ? addend.data() + offset : nullptr,
                &singleDifferencePowers_};
    }
};

enum class Kernel
{
    run,
    runPair,
    secondOrder,
    differencePair,
    singleDifference,
    singleDifferenceAddend
};

constexpr std::array<Kernel, 6> kernels{Kernel::run,
                                        Kernel::runPair,
                                        Kernel::secondOrder,
                                        Kernel::differencePair,
                                        Kernel::singleDifference,
                                        Kernel::singleDifferenceAddend};

const char* kernelName(Kernel kernel)
{
    switch (kernel) {
    case Kernel::run:
        return "run";
    case Kernel::runPair:
        return "runPair";
    case Kernel::secondOrder:
        return "runSecondOrder";
    case Kernel::differencePair:
        return "runDifferencePair";
    case Kernel::singleDifference:
        return "runSingleDifference";
    case Kernel::singleDifferenceAddend:
        return "runSingleDifferenceAddend";
    }
    return "?";
}

// One kernel over n samples from offset, by the given forms, or by the plain
// loops when forms is null.
void runKernel(Kernel kernel, const Forms* forms, Workspace& space, int32_t offset, int32_t n)
{
    switch (kernel) {
    case Kernel::run: {
        const Recurrence r = space.recurrence(0, offset);
        forms != nullptr ? forms->run(r, n) : plainRun(r, n);
        break;
    }
    case Kernel::runPair: {
        const Recurrence pair[2] = {space.recurrence(0, offset), space.recurrence(1, offset)};
        if (forms != nullptr) {
            forms->runPair(pair, n);
        } else {
            plainRun(pair[0], n);
            plainRun(pair[1], n);
        }
        break;
    }
    case Kernel::secondOrder: {
        const SecondOrder r = space.secondOrder(offset);
        forms != nullptr ? forms->runSecondOrder(r, n) : plainRunSecondOrder(r, n);
        break;
    }
    case Kernel::differencePair: {
        const DifferencePair r = space.differencePair(offset);
        forms != nullptr ? forms->runDifferencePair(r, n) : plainRunDifferencePair(r, n);
        break;
    }
    case Kernel::singleDifference:
    case Kernel::singleDifferenceAddend: {
        const SingleDifference r = space.singleDifference(offset, kernel == Kernel::singleDifferenceAddend);
        forms != nullptr ? forms->runSingleDifference(r, n) : plainSingleDifference(r, n);
        break;
    }
    }
}

bool sameBits(const void* a, const void* b, std::size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

// The largest difference between two outputs over the largest sample of
// the second (the difference itself when that is silent), and that sample.
std::pair<double, double> relativeDifference(const std::vector<float>& got,
                                             const std::vector<float>& expected)
{
    double largest = 0.0;
    double difference = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        largest = std::max(largest, static_cast<double>(std::fabs(expected[i])));
        difference = std::max(difference, std::fabs(static_cast<double>(got[i]) - expected[i]));
    }
    return {largest > 0.0 ? difference / largest : difference, largest};
}

// One kernel by the given forms (the plain loops when null) over a long
// random signal cut into blocks of uneven lengths and starts.
Workspace runInBlocks(Kernel kernel, const Forms* forms)
{
    constexpr int32_t total = 4099;
    constexpr std::array<int32_t, 7> lengths{64, 13, 1, 50, 64, 37, 130};
    Workspace space(total);
    for (int32_t done = 0, b = 0; done < total; ++b) {
        const int32_t n = std::min(lengths[static_cast<std::size_t>(b) % lengths.size()], total - done);
        runKernel(kernel, forms, space, done, n);
        done += n;
    }
    return space;
}

// Every form against the widest, bit for bit, and the widest against the
// plain loops within the stated tolerance; false (and a message) when any
// differs or the output is silent.
bool checkForms(const std::vector<Forms>& forms)
{
    constexpr double plainTolerance = 1e-5;
    constexpr double quietest = 0.01;
    const Forms& reference = forms.back();
    bool good = true;
    for (const Kernel kernel : kernels) {
        const Workspace expected = runInBlocks(kernel, &reference);
        for (const Forms& form : forms) {
            const Workspace got = runInBlocks(kernel, &form);
            const bool same =
                sameBits(got.y0.data(), expected.y0.data(), got.y0.size() * sizeof(float)) &&
                sameBits(got.y1.data(), expected.y1.data(), got.y1.size() * sizeof(float)) &&
                sameBits(got.states, expected.states, sizeof got.states) &&
                sameBits(&got.secondOrderState, &expected.secondOrderState, sizeof got.secondOrderState) &&
                sameBits(&got.singleState, &expected.singleState, sizeof got.singleState) &&
                sameBits(got.pairStates, expected.pairStates, sizeof got.pairStates);
            if (!same) {
                std::fprintf(stderr, "%s: the %s form's output differs from the %s form's\n",
                             kernelName(kernel), form.name, reference.name);
                good = false;
            }
        }
        // The second output is written by the kernels of two recurrences
        // only; elsewhere both stay zero.
        const Workspace plain = runInBlocks(kernel, nullptr);
        for (const auto& [got, want] :
             {std::pair{&expected.y0, &plain.y0}, std::pair{&expected.y1, &plain.y1}}) {
            const auto [difference, peak] = relativeDifference(*got, *want);
            const bool written =
                got == &expected.y0 || kernel == Kernel::runPair || kernel == Kernel::differencePair;
            if (written && peak < quietest) {
                std::fprintf(stderr, "%s: the plain loop's output peaks at %g, below %g\n",
                             kernelName(kernel), peak, quietest);
                good = false;
            }
            if (difference > plainTolerance) {
                std::fprintf(stderr,
                             "%s: the %s form differs from the plain loop by %g of its peak, over %g\n",
                             kernelName(kernel), reference.name, difference, plainTolerance);
                good = false;
            }
        }
    }
    return good;
}

// One iteration is one 64-sample block, so the time per iteration is the
// time per block.
void timeKernel(benchmark::State& state, Kernel kernel, const Forms* forms)
{
    Workspace space(blockLength);
    for (auto _ : state) {
        runKernel(kernel, forms, space, 0, blockLength);
        benchmark::DoNotOptimize(space.y0.data());
        benchmark::DoNotOptimize(space.y1.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char** argv)
{
    static const std::vector<Forms> forms = availableForms();
    if (!checkForms(forms)) {
        std::fprintf(stderr, "the forms disagree; nothing timed\n");
        return 1;
    }
    for (const Kernel kernel : kernels) {
        for (const Forms& form : forms)
            benchmark::RegisterBenchmark((std::string(kernelName(kernel)) + "/" + form.name).c_str(),
                                         timeKernel, kernel, &form);
        benchmark::RegisterBenchmark((std::string(kernelName(kernel)) + "/plain").c_str(), timeKernel, kernel,
                                     nullptr);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
