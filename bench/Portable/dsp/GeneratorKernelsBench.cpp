// Time per 64-sample block of the rotating-phasor sine (sineturnkernels) and
// of the denormal-noise draws in each instruction-set form (SSE2, AVX2,
// AVX-512, as the processor has them) beside their plain sample-by-sample
// loops. Before anything is timed, every form's output and state over random
// phasors, levels and uneven block lengths are checked bit for bit against
// the widest form's, and so are the plain loops' (which give the same bits);
// the sine must not be silent nor the noise all zero. The program exits
// non-zero when one differs or is silent. Run with
// --benchmark_repetitions and --benchmark_enable_random_interleaving to
// interleave the forms and read medians.

#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVectorKernels.h"
#include "Portable/dsp/SineTurnKernels.h"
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

constexpr int32_t blockLength = 64;

std::vector<sineturnkernels::Forms> sineForms()
{
    return testsupport::formsThisProcessorRuns(sineturnkernels::sse2Forms(), sineturnkernels::avx2Forms(),
                                               sineturnkernels::avx512Forms());
}

std::vector<DenormalNoiseForm> noiseForms()
{
    return testsupport::formsThisProcessorRuns(sse2DenormalNoiseForm(), avx2DenormalNoiseForm(),
                                               avx512DenormalNoiseForm());
}

// The turns of an oscillator's step, as its sample-by-sample render finds
// them.
sineturnkernels::Turns turnsOf(double step)
{
    sineturnkernels::Turns turns;
    const double c = std::cos(step);
    const double s = std::sin(step);
    double x = 1.0;
    double y = 0.0;
    for (int32_t k = 0; k < sineturnkernels::turnCount; ++k) {
        const double nx = x * c - y * s;
        y = y * c + x * s;
        x = nx;
        turns.cosines_[k] = x;
        turns.sines_[k] = y;
    }
    return turns;
}

bool sameBits(const void* a, const void* b, std::size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

constexpr std::array<int32_t, 8> checkLengths{64, 13, 1, 50, 64, 37, 8, 0};

// Renders a long run of blocks of uneven lengths and starts from a random
// phasor, step and level by render (a form's or the plain one).
std::vector<float> renderRun(sineturnkernels::RenderForm render, uint32_t seed,
                             sineturnkernels::Phasor* phasorAfter)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const sineturnkernels::Turns turns = turnsOf(0.3 * unit(generator));
    const double angle = 3.2 * unit(generator);
    sineturnkernels::Phasor phasor{std::cos(angle), std::sin(angle)};
    const double level = 2.0 * unit(generator);
    std::vector<float> out(1 + 4099);
    int32_t done = 1;
    for (std::size_t b = 0; done < static_cast<int32_t>(out.size()); ++b) {
        const int32_t n =
            std::min(checkLengths[b % checkLengths.size()], static_cast<int32_t>(out.size()) - done);
        render(turns, level, &phasor, n, out.data() + done);
        done += n;
    }
    *phasorAfter = phasor;
    return out;
}

// Draws a long run of uneven lengths and starts by draw from the state start.
std::vector<float> drawRun(void (*draw)(int32_t, float*), uint32_t start, uint32_t* stateAfter)
{
    denormalNoiseState = start;
    std::vector<float> out(1 + 4099);
    int32_t done = 1;
    for (std::size_t b = 0; done < static_cast<int32_t>(out.size()); ++b) {
        const int32_t n =
            std::min(checkLengths[b % checkLengths.size()], static_cast<int32_t>(out.size()) - done);
        draw(n, out.data() + done);
        done += n;
    }
    *stateAfter = denormalNoiseState;
    return out;
}

// The noise sample by sample, as a contraption mixing it in would draw it.
void plainDraw(int32_t n, float* v)
{
    for (int32_t i = 0; i < n; ++i)
        v[i] = nextDenormalNoise();
}

bool checkForms(const std::vector<sineturnkernels::Forms>& sines,
                const std::vector<DenormalNoiseForm>& noises)
{
    // Each form's render, then the plain loop's, to be checked alike.
    std::vector<std::pair<const char*, sineturnkernels::RenderForm>> renders;
    for (const sineturnkernels::Forms& form : sines)
        renders.emplace_back(form.name, form.render);
    renders.emplace_back("plain", &sineturnkernels::plainRender);
    std::vector<std::pair<const char*, void (*)(int32_t, float*)>> draws;
    for (const DenormalNoiseForm& form : noises)
        draws.emplace_back(form.name, form.draw);
    draws.emplace_back("plain", &plainDraw);

    bool good = true;
    float sinePeak = 0.0f;
    float noisePeak = 0.0f;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        sineturnkernels::Phasor expectedPhasor;
        const std::vector<float> expected = renderRun(sines.back().render, seed, &expectedPhasor);
        for (const float v : expected)
            sinePeak = std::max(sinePeak, std::fabs(v));
        for (const auto& [name, render] : renders) {
            sineturnkernels::Phasor phasor;
            const std::vector<float> got = renderRun(render, seed, &phasor);
            if (!sameBits(got.data(), expected.data(), got.size() * sizeof(float)) ||
                !sameBits(&phasor, &expectedPhasor, sizeof phasor)) {
                std::fprintf(stderr, "sine render: the %s form's output differs from the %s form's\n", name,
                             sines.back().name);
                good = false;
            }
        }
        const uint32_t start = seed * 2654435761u;
        uint32_t expectedState = 0;
        const std::vector<float> expectedNoise = drawRun(noises.back().draw, start, &expectedState);
        for (const float v : expectedNoise)
            noisePeak = std::max(noisePeak, std::fabs(v));
        for (const auto& [name, draw] : draws) {
            uint32_t state = 0;
            const std::vector<float> got = drawRun(draw, start, &state);
            if (!sameBits(got.data(), expectedNoise.data(), got.size() * sizeof(float)) ||
                state != expectedState) {
                std::fprintf(stderr, "denormal noise: the %s form's output differs from the %s form's\n",
                             name, noises.back().name);
                good = false;
            }
        }
    }
    if (!(sinePeak > 0.1f)) {
        std::fprintf(stderr, "sine render: the output peaks at %g, below 0.1\n",
                     static_cast<double>(sinePeak));
        good = false;
    }
    if (!(noisePeak > 0.0f)) {
        std::fprintf(stderr, "denormal noise: every draw is zero\n");
        good = false;
    }
    return good;
}

// One iteration is one 64-sample block, so the time per iteration is the
// time per block.
void timeRender(benchmark::State& state, sineturnkernels::RenderForm render)
{
    const sineturnkernels::Turns turns = turnsOf(0.0123);
    sineturnkernels::Phasor phasor;
    alignas(64) float out[blockLength];
    for (auto _ : state) {
        render(turns, 0.8, &phasor, blockLength, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

void timeDraw(benchmark::State& state, void (*draw)(int32_t, float*))
{
    alignas(64) float out[blockLength];
    for (auto _ : state) {
        draw(blockLength, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char** argv)
{
    static const std::vector<sineturnkernels::Forms> sines = sineForms();
    static const std::vector<DenormalNoiseForm> noises = noiseForms();
    if (!checkForms(sines, noises)) {
        std::fprintf(stderr, "the forms disagree; nothing timed\n");
        return 1;
    }
    for (const sineturnkernels::Forms& form : sines)
        benchmark::RegisterBenchmark((std::string("sineRender/") + form.name).c_str(), timeRender,
                                     form.render);
    benchmark::RegisterBenchmark("sineRender/plain", timeRender, &sineturnkernels::plainRender);
    for (const DenormalNoiseForm& form : noises)
        benchmark::RegisterBenchmark((std::string("denormalNoise/") + form.name).c_str(), timeDraw,
                                     form.draw);
    benchmark::RegisterBenchmark("denormalNoise/plain", timeDraw, &plainDraw);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
