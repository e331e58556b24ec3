// The recurrent kernels against an independent model of them in numpy
// (kernel_model.py beside this file), run by Debian's python3. The model
// processes the whole signal at once; here it goes through in blocks of
// varying length, so the state carried between blocks is checked too.

#include "Portable/dsp/DcBlocker.h"
#include "Portable/dsp/OnePoleFilter.h"
#include "Portable/dsp/OnePoleLowpass.h"
#include "Portable/dsp/PeakLimiter.h"
#include "Portable/dsp/SignalVector.h"
#include "Support/PythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Also handed to the model as an argument, so both sides produce the same number of samples.
constexpr int32_t sampleCount = 1000;

// The same bursts of noise as the model's test_input.
std::vector<float> testInput()
{
    // Seed, constants and order of steps must stay in line with the model's generator, or the two
    // sides filter different signals. The unsigned state wraps modulo 2^32 by definition.
    uint32_t state = 7;
    std::vector<float> out;
    for (int32_t i = 0; i < sampleCount; ++i) {
        // Taken before the state advances, so the first sample comes from the seed: 7 >> 16 is 0,
        // which gives 0 / 8192 - 2 = -2.
        const uint32_t u = (state >> 16) & 0x7fffu;
        state = state * 1103515245u + 12345u;
        // Loud for 96 samples, then a sixteenth of that for 192: samples 0 to 95 are loud, 96 to
        // 287 quiet, and 288 starts the next burst.
        const double amplitude = (i / 96) % 3 == 0 ? 1.0 : 0.0625;
        // u has 15 bits and the scaling is by powers of two, so the cast to float loses nothing.
        out.push_back(static_cast<float>((u / 8192.0 - 2.0) * amplitude));
    }
    return out;
}

// Runs the model for one kernel; fails the test when it cannot.
std::vector<float> runModel(const std::string& kernel)
{
    // The script path is quoted so that a folder name with spaces stays one argument. The kernel
    // name selects what the model computes.
    const std::vector<double> values = testsupport::numberLines(
        testsupport::runPythonPeer("'" + testsupport::testSourceFile("Portable/dsp", "kernel_model.py") +
                                       "' " + kernel + " " + std::to_string(sampleCount),
                                   {"numpy"}));
    std::vector<float> out;
    // Narrowed to float so that both sides are compared in the precision the kernels put out.
    for (const double value : values)
        out.push_back(static_cast<float>(value));
    return out;
}

// Block lengths that cut the signal unevenly, including single samples.
constexpr std::array<int32_t, 8> blockLengths{64, 13, 1, 50, 64, 37, 2, 64};

// The kernel is called with the input, the output and the length of one block, and must keep its
// own state between calls. The block lengths add up to 295 and repeat, so 1000 samples take three
// rounds and then 64, 13, 1 and a last block cut from 50 to 37.
std::vector<float> runInBlocks(const std::vector<float>& input,
                               const std::function<void(const float*, float*, int32_t)>& kernel)
{
    std::vector<float> output(input.size());
    std::size_t done = 0;
    for (std::size_t b = 0; done < input.size(); ++b) {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(blockLengths[b % blockLengths.size()]),
                                             input.size() - done);
        // Must come before the call: the filters, the smoother and the limiter are given no length
        // and depend on this shared setting.
        SignalVector::setCurrentVectorLength(static_cast<int32_t>(n));
        kernel(input.data() + done, output.data() + done, static_cast<int32_t>(n));
        done += n;
    }
    // The length is shared by the whole program, so it is put back for the tests that run
    // afterwards.
    SignalVector::setCurrentVectorLength(SignalVector::maxVectorLength_);
    return output;
}

// The kernel name serves twice, as the model's argument and as the name of the test. run takes the
// whole input and builds a fresh kernel on each call, so no state leaks between cases.
struct CrossCheckCase
{
    const char* kernel;
    std::function<std::vector<float>(const std::vector<float>&)> run;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failure would print the raw bytes of the case.
void PrintTo(const CrossCheckCase& c, std::ostream* os)
{
    *os << c.kernel;
}

class RecurrenceCrossCheckTest : public ::testing::TestWithParam<CrossCheckCase>
{
};

TEST_P(RecurrenceCrossCheckTest, MatchesTheNumpyModel)
{
    const std::vector<float> model = runModel(GetParam().kernel);
    // Stops here on a wrong count, as the loop below indexes our output by the model's size.
    ASSERT_EQ(model.size(), static_cast<std::size_t>(sampleCount));
    const std::vector<float> ours = GetParam().run(testInput());
    // The tolerance is absolute up to magnitude 1 and relative above it: a model value of 2 allows
    // a difference of 2e-6.
    for (std::size_t i = 0; i < model.size(); ++i)
        ASSERT_NEAR(ours[i], model[i], 1e-6 * std::max(1.0f, std::fabs(model[i]))) << "sample " << i;
}

// The model is found wherever the test program is started from, not only in
// the folder the test runner starts it in (which also names the tree).
TEST(RecurrenceCrossCheck, TheModelIsFoundFromAnyWorkingFolder)
{
    const std::filesystem::path before = std::filesystem::current_path();
    const char* named = std::getenv("VELMORA_SOURCE_DIR");
    // Copied because the pointer from getenv need not stay valid once the environment changes.
    // Null is caught first, as a string cannot be built from it.
    const std::string saved = named != nullptr ? named : "";
    ::unsetenv("VELMORA_SOURCE_DIR");
    std::filesystem::current_path("/");
    const std::vector<float> model = runModel("dc");
    // Folder and environment belong to the whole process, so both are restored before the check. A
    // variable that was not set stays unset rather than becoming empty.
    std::filesystem::current_path(before);
    if (named != nullptr)
        ::setenv("VELMORA_SOURCE_DIR", saved.c_str(), 1);
    EXPECT_EQ(model.size(), static_cast<std::size_t>(sampleCount));
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, RecurrenceCrossCheckTest,
    ::testing::Values(CrossCheckCase{"dc",
                                     [](const std::vector<float>& input) {
                                         // Lives outside the block lambda, which captures it by
                                         // reference. Declared inside, it would start afresh with
                                         // each block and the carried state would go unchecked.
                                         DcBlocker blocker;
                                         return runInBlocks(input,
                                                            [&](const float* in, float* out, int32_t n) {
                                                                blocker.process(n, in, out);
                                                            });
                                     }},
                      CrossCheckCase{"lowpass",
                                     [](const std::vector<float>& input) {
                                         OnePoleFilter filter;
                                         filter.setCutoff(1000.0, 44100.0);
                                         return runInBlocks(input, [&](const float* in, float* out, int32_t) {
                                             filter.lowpass(in, out);
                                         });
                                     }},
                      CrossCheckCase{"highpass",
                                     [](const std::vector<float>& input) {
                                         OnePoleFilter filter;
                                         filter.setCutoff(1000.0, 44100.0);
                                         return runInBlocks(input, [&](const float* in, float* out, int32_t) {
                                             filter.highpass(in, out);
                                         });
                                     }},
                      CrossCheckCase{"smoother",
                                     [](const std::vector<float>& input) {
                                         OnePoleLowpass smoother;
                                         smoother.initialise(0.003, 44100.0, 0.25);
                                         // Set once, before the first block, so the smoother's
                                         // movement runs on across the block edges. Note that
                                         // applyTo takes the output first, unlike the other
                                         // kernels here.
                                         smoother.target_ = 1.0;
                                         return runInBlocks(input, [&](const float* in, float* out, int32_t) {
                                             smoother.applyTo(out, in);
                                         });
                                     }},
                      CrossCheckCase{"limiter",
                                     [](const std::vector<float>& input) {
                                         // Starts idle and then meets both levels of the input:
                                         // bursts that reach 2 in magnitude and quiet stretches
                                         // within 0.125.
                                         PeakLimiter limiter{0.95f, 1.5f, 20, 7, 30, PeakLimiter::idle,
                                                             1.0f,  0.0f, 0};
                                         return runInBlocks(input, [&](const float* in, float* out, int32_t) {
                                             limiter.process(in, out);
                                         });
                                     }}),
    [](const ::testing::TestParamInfo<CrossCheckCase>& info) { return std::string(info.param.kernel); });

} // namespace
