// A test plug-in that states whatever counts of parameters, programs and
// audio pins a test sets before an instance is made (through the exported
// velmoraCountsPluginConfigure), however large, without holding anything per
// parameter or program: names are made when asked, every value is 0.5, and
// audio is silence. effVendorSpecific with index 1 makes the instance state
// value programs from then on, as a plug-in that changes its count does.

#include "VST/VstAbi.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

std::atomic<int32_t> shapeParameters{4};
std::atomic<int32_t> shapePrograms{1};
std::atomic<int32_t> shapeInputs{2};
std::atomic<int32_t> shapeOutputs{2};

struct Counts
{
    AEffect effect{};
    int32_t program = 0;
};

Counts* countsOf(AEffect* effect)
{
    return static_cast<Counts*>(effect->object);
}

intptr_t dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
    Counts* counts = countsOf(effect);
    switch (opcode) {
    case effClose:
        delete counts;
        return 1;
    case effGetVstVersion:
        return 2400;
    case effSetProgram:
        counts->program = static_cast<int32_t>(value);
        return 0;
    case effGetProgram:
        return counts->program;
    case effGetProgramName:
        if (ptr != nullptr)
            std::snprintf(static_cast<char*>(ptr), kVstMaxProgNameLen + 1, "Program %d", counts->program);
        return 0;
    case effVendorSpecific:
        if (index == 1)
            effect->numPrograms = static_cast<int32_t>(value);
        else if (index == 2)
            effect->numParams = static_cast<int32_t>(value);
        return 1;
    case effGetParamName:
        if (ptr != nullptr)
            std::snprintf(static_cast<char*>(ptr), kVstMaxParamStrLen + 1, "P%d", index);
        return 0;
    default:
        return 0;
    }
}

void setParameter(AEffect*, int32_t, float) {}

float getParameter(AEffect*, int32_t)
{
    return 0.5f;
}

void processReplacing(AEffect* effect, float**, float** outputs, int32_t frames)
{
    for (int32_t c = 0; c < effect->numOutputs; ++c)
        std::memset(outputs[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
}

} // namespace

extern "C" [[gnu::visibility("default")]] void
velmoraCountsPluginConfigure(int32_t parameters, int32_t programs, int32_t inputs, int32_t outputs)
{
    shapeParameters.store(parameters);
    shapePrograms.store(programs);
    shapeInputs.store(inputs);
    shapeOutputs.store(outputs);
}

extern "C" [[gnu::visibility("default")]] AEffect* VSTPluginMain(AudioMasterCallback host)
{
    if (host == nullptr)
        return nullptr;
    auto* counts = new (std::nothrow) Counts;
    if (counts == nullptr)
        return nullptr;
    AEffect& effect = counts->effect;
    effect.magic = kEffectMagic;
    effect.dispatcher = &dispatcher;
    effect.setParameter = &setParameter;
    effect.getParameter = &getParameter;
    effect.processReplacing = &processReplacing;
    effect.numParams = shapeParameters.load();
    effect.numPrograms = shapePrograms.load();
    effect.numInputs = shapeInputs.load();
    effect.numOutputs = shapeOutputs.load();
    effect.flags = effFlagsCanReplacing;
    effect.object = counts;
    effect.uniqueID = 0x434E5431; // "CNT1"
    effect.version = 1;
    return &effect;
}
