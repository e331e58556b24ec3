#include "Portable/PatchCore/BusSummerSP.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/dsp/SignalVector.h"

BusSummerSP::BusSummerSP() : SignalProcessor(std::string(), nullptr, 0, 0, 0, 0) {}

void BusSummerSP::process(const ProcessIo& io)
{
    VL_ASSERT(!io.inputs_.empty() && !io.outputs_.empty());
    float* sum = *io.outputs_[0];
    // In batches whose sums stay in registers; each batch after the first
    // starts from the sum so far, so the order of the additions is the
    // inputs' order.
    constexpr std::size_t batchSize = 32;
    const float* batch[batchSize];
    const std::size_t count = io.inputs_.size();
    std::size_t next = 0;
    std::size_t m = 0;
    batch[m++] = *io.inputs_[next++];
    for (;;) {
        while (m < batchSize && next < count)
            batch[m++] = *io.inputs_[next++];
        sumSignalVectors(batch, static_cast<int32_t>(m), sum);
        if (next == count)
            break;
        m = 0;
        batch[m++] = sum;
    }
}
