// Bank files are outside input: whatever the bytes, a bank must be refused or
// applied without reading past them, and an applied bank must never hand the
// plug-in a program or parameter it does not have, a value outside 0..1, an
// unterminated name or a chunk longer than the file. The plug-ins here are
// stubs that stop the run at the first such call; every input meets a
// regular plug-in and a chunk plug-in, and what they then save must be a
// bank they accept again.

#include "VST/VstBankFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class StubPlugin final : public VstBankPlugin
{
public:
    StubPlugin(bool chunks, std::size_t inputSize) : chunks_(chunks), inputSize_(inputSize)
    {
        values_.assign(programs * parameters, 0.5F);
    }

    int32_t uniqueId() const override { return 0x424E4B31; }
    int32_t pluginVersion() const override { return 1; }
    int32_t programCount() const override { return programs; }
    int32_t parameterCount() const override { return parameters; }
    bool usesProgramChunks() const override { return chunks_; }

    int32_t currentProgram() override { return program_; }
    void selectProgram(int32_t program) override
    {
        check(program >= 0 && program < programs);
        program_ = program;
    }
    std::string programName() override { return name_; }
    void setProgramName(const char* name) override
    {
        check(std::memchr(name, '\0', 29) != nullptr);
        name_ = name;
    }
    float parameter(int32_t index) override
    {
        check(index >= 0 && index < parameters);
        return values_[static_cast<std::size_t>(program_ * parameters + index)];
    }
    void setParameter(int32_t index, float value) override
    {
        check(!chunks_);
        check(index >= 0 && index < parameters);
        check(value >= 0.0F && value <= 1.0F);
        values_[static_cast<std::size_t>(program_ * parameters + index)] = value;
    }
    void bankChunk(const uint8_t*& data, intptr_t& length) override
    {
        data = chunk_.data();
        length = static_cast<intptr_t>(chunk_.size());
    }
    void setBankChunk(uint8_t* data, std::size_t length) override
    {
        check(chunks_);
        check(length <= inputSize_);
        chunk_.assign(data, data + length);
    }

private:
    static constexpr int32_t programs = 4;
    static constexpr int32_t parameters = 3;
    bool chunks_;
    std::size_t inputSize_;
    int32_t program_ = 0;
    std::string name_;
    std::vector<float> values_;
    std::vector<uint8_t> chunk_;
};

void run(const uint8_t* data, std::size_t size, bool chunks)
{
    StubPlugin plugin(chunks, size);
    if (checkVstBank(data, size, plugin) != VstBankCheck::accepted)
        return;
    applyVstBank(data, size, plugin);
    std::vector<uint8_t> saved;
    check(writeVstBank(plugin, saved));
    check(checkVstBank(saved.data(), saved.size(), plugin) == VstBankCheck::accepted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's length, so that any read past it is seen.
    std::vector<uint8_t> bytes(data, data + size);
    run(bytes.data(), bytes.size(), false);
    run(bytes.data(), bytes.size(), true);
    return 0;
}
