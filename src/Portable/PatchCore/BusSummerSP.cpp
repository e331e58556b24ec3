#include "Portable/PatchCore/BusSummerSP.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/dsp/SignalVector.h"

BusSummerSP::BusSummerSP() : SignalProcessor(std::string(), nullptr, 0, 0, 0, 0) {}

void BusSummerSP::process(const ProcessIo& io)
{
    VL_ASSERT(!io.inputs_.empty() && !io.outputs_.empty());
    float* sum = *io.outputs_[0];
    copySignalVector(*io.inputs_[0], sum);
    for (std::size_t i = 1; i < io.inputs_.size(); ++i)
        addSignalVector(*io.inputs_[i], sum);
}
