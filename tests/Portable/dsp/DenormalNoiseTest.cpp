// The denormal noise drawn eight at a time: in every form, the values and
// the generator's state after them are, to the bit, those of drawing one
// value after another, at every length and from states that wrap.

#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVectorKernels.h"
#include "Support/KernelForms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

std::vector<DenormalNoiseForm> formsToTest()
{
    return testsupport::formsThisProcessorRuns(sse2DenormalNoiseForm(), avx2DenormalNoiseForm(),
                                               avx512DenormalNoiseForm());
}

TEST(DenormalNoiseTest, EveryFormDrawsWhatOneDrawAfterAnotherDraws)
{
    const uint32_t saved = denormalNoiseState;
    for (const DenormalNoiseForm& form : formsToTest())
        for (const uint32_t start : {1u, 0u, 0x7fffffffu, 0xfffffff0u, 2024u})
            for (const int32_t n : {0, 1, 7, 8, 9, 16, 63, 64, 65, 137}) {
                SCOPED_TRACE(testing::Message() << form.name << " from " << start << ", " << n);
                denormalNoiseState = start;
                std::vector<float> expected(static_cast<std::size_t>(n));
                for (float& v : expected)
                    v = nextDenormalNoise();
                const uint32_t expectedState = denormalNoiseState;
                // Written at an unaligned place; nothing past the end.
                std::vector<float> store(static_cast<std::size_t>(n) + 4, 5.0f);
                denormalNoiseState = start;
                form.draw(n, store.data() + 1);
                EXPECT_EQ(denormalNoiseState, expectedState);
                // An empty vector's data() may be null, which memcmp must not be given.
                if (n > 0) {
                    EXPECT_EQ(0, std::memcmp(store.data() + 1, expected.data(), expected.size() * sizeof(float)));
                }
                EXPECT_EQ(store[static_cast<std::size_t>(n) + 1], 5.0f) << "written past the end";
            }
    // Consecutive blocks carry the one sequence on.
    denormalNoiseState = 77u;
    std::vector<float> expected(200);
    for (float& v : expected)
        v = nextDenormalNoise();
    denormalNoiseState = 77u;
    std::vector<float> got(200);
    int32_t at = 0;
    for (const int32_t n : {64, 13, 1, 64, 58})
        drawDenormalNoise(n, got.data() + std::exchange(at, at + n));
    EXPECT_EQ(got, expected);
    denormalNoiseState = saved;
}

} // namespace
