// A test plug-in whose state the host saves and restores: four parameters,
// sixteen programs, and with STATE_PLUGIN_CHUNKS=1 its state as a chunk (the
// four values and a blob of adjustable length). Its audio is a stereo gain by
// the first parameter, so a test hears when a value arrived. Vendor-specific
// calls (effVendorSpecific, the command in index) let a test act as the
// plug-in's own editor and look inside:
//   1: set parameter value to opt and report it (audioMasterAutomate)
//   2: ask for a display update (audioMasterUpdateDisplay)
//   3: switch to program value, which moves every parameter, telling no one
//   4: make the chunk's blob value bytes long (negative: effGetChunk answers 0)
//   5: answer how many setParameter calls arrived
//   6: answer the length of the last chunk set
//   7: set parameter value to opt, telling no one
//   8: fault (write through a null pointer) in every effGetProgram from now on

#include "VST/VstAbi.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#ifndef STATE_PLUGIN_CHUNKS
#define STATE_PLUGIN_CHUNKS 0
#endif
// With STATE_PLUGIN_HIDDEN_PARAMETERS=1 it shows the host no parameters; its
// state, kept inside, reaches the host only as the chunk.
#ifndef STATE_PLUGIN_HIDDEN_PARAMETERS
#define STATE_PLUGIN_HIDDEN_PARAMETERS 0
#endif
// With STATE_PLUGIN_ACCUMULATING=1 it offers only the old accumulating
// process call, which adds its output to what the output buffers hold.
#ifndef STATE_PLUGIN_ACCUMULATING
#define STATE_PLUGIN_ACCUMULATING 0
#endif

namespace {

constexpr int32_t parameterCount = 4;
constexpr int32_t programCount = 16;
const char* const parameterNames[parameterCount] = {"Gain", "Tone", "Mix", "Width"};
constexpr uint32_t chunkMagic = 0x53544348; // "STCH"

struct State
{
    AEffect effect{};
    AudioMasterCallback host = nullptr;
    float values[parameterCount] = {1.0f, 0.5f, 0.25f, 0.0f};
    int32_t program = 0;
    int32_t setParameterCalls = 0;
    intptr_t lastSetChunkLength = -1;
    std::vector<uint8_t> blob = std::vector<uint8_t>(16, 0xA5);
    std::vector<uint8_t> chunk;
    bool chunkAnswersZero = false;
    bool faultInProgramQuery = false;
};

State* stateOf(AEffect* effect)
{
    return static_cast<State*>(effect->object);
}

void copyText(void* ptr, const char* text)
{
    std::strcpy(static_cast<char*>(ptr), text);
}

intptr_t getChunk(State& s, void** data)
{
    const uint32_t blobLength = static_cast<uint32_t>(s.blob.size());
    s.chunk.resize(8 + sizeof s.values + s.blob.size());
    std::memcpy(s.chunk.data(), &chunkMagic, 4);
    std::memcpy(s.chunk.data() + 4, &blobLength, 4);
    std::memcpy(s.chunk.data() + 8, s.values, sizeof s.values);
    if (!s.blob.empty())
        std::memcpy(s.chunk.data() + 8 + sizeof s.values, s.blob.data(), s.blob.size());
    if (s.chunkAnswersZero)
        return 0;
    *data = s.chunk.data();
    return static_cast<intptr_t>(s.chunk.size());
}

void setChunk(State& s, const uint8_t* data, intptr_t length)
{
    s.lastSetChunkLength = length;
    if (length < 8 + static_cast<intptr_t>(sizeof s.values))
        return;
    uint32_t magic = 0;
    uint32_t blobLength = 0;
    std::memcpy(&magic, data, 4);
    std::memcpy(&blobLength, data + 4, 4);
    if (magic != chunkMagic || 8 + sizeof s.values + blobLength != static_cast<std::size_t>(length))
        return;
    std::memcpy(s.values, data + 8, sizeof s.values);
    s.blob.assign(data + 8 + sizeof s.values, data + length);
}

intptr_t vendorSpecific(AEffect* effect, State& s, int32_t command, intptr_t value, float opt)
{
    switch (command) {
    case 1:
        if (value >= 0 && value < parameterCount) {
            s.values[value] = opt;
            s.host(effect, audioMasterAutomate, static_cast<int32_t>(value), 0, nullptr, opt);
        }
        return 1;
    case 2:
        s.host(effect, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
        return 1;
    case 3:
        s.program = static_cast<int32_t>(value);
        for (int32_t i = 0; i < parameterCount; ++i)
            s.values[i] = static_cast<float>(value) / 16.0f + static_cast<float>(i) / 64.0f;
        return 1;
    case 4:
        s.chunkAnswersZero = value < 0;
        if (value < 0)
            return 1;
        s.blob.assign(static_cast<std::size_t>(value), 0x5A);
        for (std::size_t i = 0; i < s.blob.size(); ++i)
            s.blob[i] = static_cast<uint8_t>(i * 7 + 3);
        return 1;
    case 5:
        return s.setParameterCalls;
    case 6:
        return s.lastSetChunkLength;
    case 7:
        if (value >= 0 && value < parameterCount)
            s.values[value] = opt;
        return 1;
    case 8:
        s.faultInProgramQuery = true;
        return 1;
    default:
        return 0;
    }
}

intptr_t dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    State& s = *stateOf(effect);
    switch (opcode) {
    case effClose:
        delete &s;
        return 1;
    case effSetProgram:
        if (value >= 0 && value < programCount)
            s.program = static_cast<int32_t>(value);
        return 0;
    case effGetProgram:
        if (s.faultInProgramQuery) {
            volatile int* volatile target = nullptr;
            *target = 1;
        }
        return s.program;
    case effGetParamName:
        if (index >= 0 && index < parameterCount)
            copyText(ptr, parameterNames[index]);
        return 0;
    case effGetChunk:
        return getChunk(s, static_cast<void**>(ptr));
    case effSetChunk:
        setChunk(s, static_cast<const uint8_t*>(ptr), value);
        return 1;
    case effGetInputProperties:
    case effGetOutputProperties:
        if (index < 0 || index > 1)
            return 0;
        copyText(ptr, index == 0 ? "  Left \t" : "Right");
        return 1;
    case effVendorSpecific:
        return vendorSpecific(effect, s, index, value, opt);
    case effGetVstVersion:
        return 2400;
    default:
        return 0;
    }
}

void setParameter(AEffect* effect, int32_t index, float value)
{
    State& s = *stateOf(effect);
    ++s.setParameterCalls;
    if (index >= 0 && index < parameterCount)
        s.values[index] = value;
}

float getParameter(AEffect* effect, int32_t index)
{
    const State& s = *stateOf(effect);
    return index >= 0 && index < parameterCount ? s.values[index] : 0.0f;
}

void processReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    const float gain = stateOf(effect)->values[0];
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < frames; ++i)
            outputs[c][i] = inputs[c][i] * gain;
}

void processAccumulating(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    const float gain = stateOf(effect)->values[0];
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < frames; ++i)
            outputs[c][i] += inputs[c][i] * gain;
}

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(AudioMasterCallback host)
{
    auto* s = new (std::nothrow) State();
    if (s == nullptr)
        return nullptr;
    s->host = host;
    AEffect& e = s->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatcher;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = STATE_PLUGIN_ACCUMULATING ? nullptr : processReplacing;
    e.process = processAccumulating;
    e.numPrograms = programCount;
    e.numParams = STATE_PLUGIN_HIDDEN_PARAMETERS ? 0 : parameterCount;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = (STATE_PLUGIN_ACCUMULATING ? 0 : effFlagsCanReplacing) | (STATE_PLUGIN_CHUNKS ? effFlagsProgramChunks : 0);
    e.object = s;
    e.uniqueID = STATE_PLUGIN_CHUNKS ? 0x53544331 : 0x53544330;
    e.version = 1;
    return &e;
}
