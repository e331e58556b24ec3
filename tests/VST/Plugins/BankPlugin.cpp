// A test plug-in with named programs, for program selection and bank files.
// Its shape is set before an instance is made, through the exported
// velmoraBankPluginConfigure (programs, parameters, id, and a chunk length:
// 0 keeps the state as parameter values, more makes a chunk plug-in whose
// bank chunk has that many bytes). Program p starts named "Program <p+1>"
// with parameter k at (p * parameters + k + 1) / 256.
//
// Vendor-specific calls (effVendorSpecific, the command in index):
//   1: answer value to effGetProgram from now on (a misbehaving plug-in)
//   2: rename the current program to the text at ptr
//   3: answer the length of the last chunk set (-1: none)
//   4: answer how many effSetProgram calls arrived
//   5: answer how many setParameter calls named an index it does not have
//   6: answer how many setParameter calls arrived
//   7: call audioMasterIdle and answer what the host answered
//   8: grow to value programs
//   9: answer the length of the longest name effSetProgramName gave

#include "VST/Plugins/TestPlugin.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int32_t> shapePrograms{3};
std::atomic<int32_t> shapeParameters{2};
std::atomic<int32_t> shapeUniqueId{0x424E4B31}; // "BNK1"
std::atomic<int32_t> shapeChunkBytes{0};

std::vector<std::string> parameterNamesFor(int32_t count)
{
    std::vector<std::string> names;
    for (int32_t k = 0; k < count; ++k)
        names.push_back("Param " + std::to_string(k + 1));
    return names;
}

class BankPlugin final : public testplugin::Plugin
{
public:
    explicit BankPlugin(AudioMasterCallback host)
        : Plugin(host, shapeUniqueId.load(), 2, 2, shapeChunkBytes.load() > 0 ? effFlagsProgramChunks : 0,
                 parameterNamesFor(shapeParameters.load())),
          chunkBytes_(shapeChunkBytes.load())
    {
        const int32_t programs = shapePrograms.load();
        effect_.numPrograms = programs;
        originalSetParameter_ = effect_.setParameter;
        effect_.setParameter = &countingSetParameter;
        for (int32_t p = 0; p < programs; ++p) {
            names_.push_back("Program " + std::to_string(p + 1));
            std::vector<float> values;
            for (int32_t k = 0; k < effect_.numParams; ++k)
                values.push_back(static_cast<float>(p * effect_.numParams + k + 1) / 256.0F);
            programValues_.push_back(values);
        }
        if (programs > 0)
            values_ = programValues_[0];
    }

protected:
    void processBlock(float** inputs, float** outputs, int32_t frames) override
    {
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = inputs[c][i];
    }

    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override
    {
        switch (opcode) {
        case effSetProgram:
            ++setProgramCalls_;
            if (value >= 0 && value < effect_.numPrograms) {
                programValues_[static_cast<std::size_t>(program_)] = values_;
                program_ = static_cast<int32_t>(value);
                values_ = programValues_[static_cast<std::size_t>(program_)];
            }
            return 0;
        case effGetProgram:
            return reportsProgram_ ? reportedProgram_ : program_;
        case effGetProgramName:
            if (ptr != nullptr && program_ < effect_.numPrograms)
                std::strcpy(static_cast<char*>(ptr), names_[static_cast<std::size_t>(program_)].c_str());
            return 0;
        case effSetProgramName:
            if (ptr != nullptr && program_ < effect_.numPrograms) {
                names_[static_cast<std::size_t>(program_)] = static_cast<const char*>(ptr);
                // A plug-in may hold the name in the interface's 24
                // characters and a terminator; longer would overrun it.
                longestNameGiven_ = std::max(longestNameGiven_, std::strlen(static_cast<const char*>(ptr)));
            }
            return 0;
        case effGetChunk:
            return getChunk(static_cast<void**>(ptr));
        case effSetChunk:
            setChunk(static_cast<const uint8_t*>(ptr), value);
            return 1;
        case effVendorSpecific:
            return vendorSpecific(index, value, ptr);
        default:
            return Plugin::dispatch(opcode, index, value, ptr, opt);
        }
    }

private:
    // The chunk: the current program's values, then bytes i * 7 + 3 up to
    // the configured length.
    intptr_t getChunk(void** data)
    {
        chunk_.assign(static_cast<std::size_t>(chunkBytes_), 0);
        for (std::size_t i = 0; i < chunk_.size(); ++i)
            chunk_[i] = static_cast<uint8_t>(i * 7 + 3);
        const std::size_t valueBytes = values_.size() * sizeof(float);
        if (valueBytes <= chunk_.size() && !values_.empty())
            std::memcpy(chunk_.data(), values_.data(), valueBytes);
        *data = chunk_.data();
        return static_cast<intptr_t>(chunk_.size());
    }

    void setChunk(const uint8_t* data, intptr_t length)
    {
        lastSetChunkLength_ = length;
        const std::size_t valueBytes = values_.size() * sizeof(float);
        if (length == chunkBytes_ && valueBytes <= static_cast<std::size_t>(length) && !values_.empty())
            std::memcpy(values_.data(), data, valueBytes);
    }

    intptr_t vendorSpecific(int32_t command, intptr_t value, void* ptr)
    {
        switch (command) {
        case 1:
            reportsProgram_ = true;
            reportedProgram_ = value;
            return 1;
        case 2:
            if (ptr != nullptr && program_ < effect_.numPrograms)
                names_[static_cast<std::size_t>(program_)] = static_cast<const char*>(ptr);
            return 1;
        case 3:
            return lastSetChunkLength_;
        case 4:
            return setProgramCalls_;
        case 5:
            return badParameterCalls_;
        case 6:
            return setParameterCalls_;
        case 7:
            return callHost(audioMasterIdle);
        case 8:
            // The plug-in grows to value programs, the new ones named as at
            // construction, their values zero.
            for (int32_t p = effect_.numPrograms; p < value; ++p) {
                names_.push_back("Program " + std::to_string(p + 1));
                programValues_.push_back(std::vector<float>(static_cast<std::size_t>(effect_.numParams), 0.0F));
            }
            effect_.numPrograms = std::max(effect_.numPrograms, static_cast<int32_t>(value));
            return 1;
        case 9:
            return static_cast<intptr_t>(longestNameGiven_);
        default:
            return 0;
        }
    }

    static void countingSetParameter(AEffect* effect, int32_t index, float value)
    {
        auto* self = static_cast<BankPlugin*>(Plugin::of(effect));
        ++self->setParameterCalls_;
        if (index < 0 || index >= effect->numParams)
            ++self->badParameterCalls_;
        self->originalSetParameter_(effect, index, value);
    }

    int32_t chunkBytes_ = 0;
    int32_t program_ = 0;
    bool reportsProgram_ = false;
    intptr_t reportedProgram_ = 0;
    intptr_t lastSetChunkLength_ = -1;
    intptr_t setProgramCalls_ = 0;
    intptr_t setParameterCalls_ = 0;
    intptr_t badParameterCalls_ = 0;
    std::size_t longestNameGiven_ = 0;
    std::vector<std::string> names_;
    std::vector<std::vector<float>> programValues_;
    std::vector<uint8_t> chunk_;
    VstSetParameterProc originalSetParameter_ = nullptr;
};

} // namespace

VELMORA_TEST_PLUGIN_EXPORTS

// The shape of the instances made from now on.
extern "C" [[gnu::visibility("default")]] void velmoraBankPluginConfigure(int32_t programs, int32_t parameters,
                                                                          int32_t uniqueId, int32_t chunkBytes)
{
    shapePrograms.store(programs);
    shapeParameters.store(parameters);
    shapeUniqueId.store(uniqueId);
    shapeChunkBytes.store(chunkBytes);
}

extern "C" [[gnu::visibility("default")]] AEffect* VSTPluginMain(AudioMasterCallback host)
{
    return testplugin::makeInstance<BankPlugin>(host);
}
