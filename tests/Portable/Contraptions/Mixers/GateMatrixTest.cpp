// The gate matrices rendered through a compiled schedule: the cubic fade of
// a cell opening and closing, a fade turned round halfway, instant gates,
// unconnected inputs, a new sample rate, and whole renders with gates
// switching during playback against the numpy model.

#include "Portable/Contraptions/Mixers/MixerTestSupport.h"

#include "Portable/Contraptions/Mixers/GateMatrixSP.h"

#include <cmath>
#include <string>
#include <vector>

namespace mixertest {
namespace {

using contraptiontest::ContraptionRig;

std::string matrixName(int size)
{
    return std::to_string(size) + "x" + std::to_string(size) + "Matrix";
}

TEST(GateMatrix, ANewMatrixIsSilentOnEveryOutput)
{
    for (int size : {4, 8, 16}) {
        SCOPED_TRACE(size);
        ContraptionRig rig(matrixName(size), 44100.0);
        for (int32_t r = 0; r < size; ++r)
            rig.play(r, noise(1000, static_cast<uint32_t>(r + 7)));
        for (const auto& outlet : rig.render(1000, {64, 21, 43}))
            for (float sample : outlet)
                ASSERT_EQ(sample, 0.0f);
    }
}

// "FadeTime" 50 ms at 44100 Hz is a step of 1/2205: the gain of sample i
// after the switch is 1 - (1 - (i + 1)/2205)^3, and from sample 2205 on the
// output is the input itself. The other outputs stay silent.
TEST(GateMatrix, AnOpeningCellRisesAlongTheCubicLaw)
{
    ContraptionRig rig("4x4Matrix", 44100.0);
    auto& matrix = rig.as<GateMatrixSP>();
    const std::vector<float> input = noise(5000, 3);
    rig.play(0, input);
    rig.render(128);
    matrix.gate(0, 0).setValue(true);
    const auto out = rig.render(4096, {64, 17, 47});
    EXPECT_DOUBLE_EQ(matrix.fadeStep(), 1.0 / 2205.0);
    for (std::size_t i = 0; i < 2205; ++i) {
        const double p = 1.0 - static_cast<double>(i + 1) / 2205.0;
        ASSERT_NEAR(out[0][i], input[128 + i] * (1.0 - p * p * p), 1e-6) << i;
    }
    for (std::size_t i = 2205; i < out[0].size(); ++i)
        ASSERT_EQ(out[0][i], input[128 + i]) << i;
    for (std::size_t c = 1; c < out.size(); ++c)
        for (float sample : out[c])
            ASSERT_EQ(sample, 0.0f);
}

// With "FadeTime" 0 a gate takes full effect from the first sample of the
// next block, on and off.
TEST(GateMatrix, WithoutAFadeTimeGatesSwitchAtTheNextBlock)
{
    ContraptionRig rig("8x8Matrix", 44100.0);
    auto& matrix = rig.as<GateMatrixSP>();
    matrix.fadeTime_.setValue(0.0);
    const std::vector<float> input = noise(640, 11);
    rig.play(1, input);
    rig.render(64);
    matrix.gate(1, 2).setValue(true);
    auto out = rig.render(64);
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_EQ(out[2][i], input[64 + i]) << i;
    matrix.gate(1, 2).setValue(false);
    out = rig.render(64);
    for (float sample : out[2])
        ASSERT_EQ(sample, 0.0f);
}

// At 64000 Hz a fade of 2 ms is 128 samples. Switched off after 64 samples
// (p = 0.5, gain 0.875), the cell turns round where it is and closes over
// the remaining 64 samples, landing on exact silence.
TEST(GateMatrix, AGateSwitchedBackHalfwayTurnsRoundWhereItIs)
{
    ContraptionRig rig("4x4Matrix", 64000.0);
    auto& matrix = rig.as<GateMatrixSP>();
    matrix.fadeTime_.setValue(2.0);
    rig.play(2, constant(1024, 1.0f));
    matrix.gate(2, 3).setValue(true);
    const std::vector<float> opening = rig.render(64)[3];
    EXPECT_NEAR(matrix.cellFade(2, 3), 0.5, 1e-9);
    EXPECT_NEAR(opening.back(), 0.875, 1e-6);
    matrix.gate(2, 3).setValue(false);
    const std::vector<float> closing = rig.render(256, {64, 5, 59})[3];
    for (std::size_t i = 0; i < 63; ++i) {
        const double p = 0.5 + static_cast<double>(i + 1) / 128.0;
        ASSERT_NEAR(closing[i], 1.0 - p * p * p, 1e-6) << i;
    }
    for (std::size_t i = 63; i < closing.size(); ++i)
        ASSERT_EQ(closing[i], 0.0f) << i;
    EXPECT_EQ(matrix.cellFade(2, 3), 1.0);
}

// An open gate from an unconnected input adds silence; once every gate to
// an output has closed, that output is exactly 0.
TEST(GateMatrix, UnconnectedInputsRouteSilence)
{
    ContraptionRig rig("4x4Matrix", 44100.0, {false, true, true, true});
    auto& matrix = rig.as<GateMatrixSP>();
    const std::vector<float> input = noise(20000, 5);
    rig.play(1, input);
    matrix.gate(0, 0).setValue(true);
    matrix.gate(1, 0).setValue(true);
    auto out = rig.render(4096);
    for (std::size_t i = 2205; i < 4096; ++i)
        ASSERT_EQ(out[0][i], input[i]) << i;
    matrix.gate(1, 0).setValue(false);
    out = rig.render(4096);
    EXPECT_NE(out[0][100], 0.0f);
    for (std::size_t i = 2205; i < 4096; ++i)
        ASSERT_EQ(out[0][i], 0.0f) << i;
}

// After a change of sample rate the next block's step is that of the new
// rate; and fade times past the range are held to it.
TEST(GateMatrix, TheFadeStepFollowsTheSampleRateAndTheRange)
{
    ContraptionRig rig("16x16Matrix", 44100.0);
    auto& matrix = rig.as<GateMatrixSP>();
    rig.render(64);
    EXPECT_DOUBLE_EQ(matrix.fadeStep(), 1.0 / 2205.0);
    rig.graph_.graph_.setSampleRate(96000.0);
    rig.render(64);
    EXPECT_DOUBLE_EQ(matrix.fadeStep(), 1.0 / 4800.0);
    matrix.fadeTime_.setValue(1e12);
    rig.render(64);
    EXPECT_DOUBLE_EQ(matrix.fadeStep(), 1.0 / (100.0 * 96000.0));
    matrix.fadeTime_.setValue(std::nan(""));
    rig.render(64);
    EXPECT_EQ(matrix.fadeStep(), 1.0);
}

// The 16x16 routes a permutation exactly: output (r + 5) mod 16 is input r.
TEST(GateMatrix, ALargeMatrixRoutesAPermutation)
{
    ContraptionRig rig("16x16Matrix", 48000.0);
    auto& matrix = rig.as<GateMatrixSP>();
    matrix.fadeTime_.setValue(0.0);
    std::vector<std::vector<float>> inputs;
    for (int32_t r = 0; r < 16; ++r) {
        inputs.push_back(noise(512, static_cast<uint32_t>(100 + r)));
        rig.play(r, inputs.back());
        matrix.gate(r, (r + 5) % 16).setValue(true);
    }
    const auto out = rig.render(512, {64, 30, 34});
    for (int32_t r = 0; r < 16; ++r)
        EXPECT_EQ(out[static_cast<std::size_t>((r + 5) % 16)], inputs[static_cast<std::size_t>(r)]) << r;
}

// Noise through the 4x4 and 8x8 while gates switch on and off, some of
// them during their own fades, against the numpy model of every cell.
TEST(GateMatrix, WholeRendersFollowTheNumpyModel)
{
    for (int size : {4, 8}) {
        SCOPED_TRACE(size);
        ContraptionRig rig(matrixName(size), 48000.0);
        auto& matrix = rig.as<GateMatrixSP>();
        matrix.fadeTime_.setValue(10.0);
        const std::size_t frames = 4800;
        std::vector<std::vector<float>> inputs;
        for (int32_t r = 0; r < size; ++r) {
            inputs.push_back(r % 2 == 0 ? noise(frames, static_cast<uint32_t>(r + 40))
                                        : sine(frames, 0.003 * (r + 1)));
            rig.play(r, inputs.back());
        }
        // Gates as bits, by input then output, switched at block starts.
        std::string bits(static_cast<std::size_t>(size * size), '0');
        std::string changes;
        const int changeFrames[] = {0, 192, 448, 512, 1024, 2560};
        for (std::size_t step = 0; step < std::size(changeFrames); ++step) {
            const int frame = changeFrames[step];
            for (int32_t cell = 0; cell < size * size; ++cell)
                if ((cell * 7 + static_cast<int32_t>(step) * 3) % 5 < 2)
                    bits[static_cast<std::size_t>(cell)] =
                        bits[static_cast<std::size_t>(cell)] == '1' ? '0' : '1';
            rig.render_.renderTo(frame, {64, 23, 41});
            for (int32_t cell = 0; cell < size * size; ++cell)
                matrix.gate(cell / size, cell % size).setValue(bits[static_cast<std::size_t>(cell)] == '1');
            changes += (changes.empty() ? "" : ",") + std::to_string(frame) + ":" + bits;
        }
        rig.render_.renderTo(static_cast<int64_t>(frames), {64, 23, 41});
        std::vector<std::vector<float>> outputs;
        for (int32_t c = 0; c < size; ++c)
            outputs.push_back(rig.render_.output(c));
        char step[32];
        std::snprintf(step, sizeof step, "%.17g", matrix.fadeStep());
        EXPECT_LT(modelError("matrix", inputs, outputs, std::to_string(size) + " " + step + " " + changes),
                  1e-5);
    }
}

} // namespace
} // namespace mixertest
