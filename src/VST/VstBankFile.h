#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bank files (".fxb") in the published VST bank format: every integer a
// 32-bit big-endian value, every parameter value a big-endian float. A
// regular bank (plug-ins that keep their state as parameter values) is a
// 156-byte header followed by one program record a program (a 56-byte header
// with the program's name, then its values); a chunk bank (plug-ins that keep
// their state as an opaque chunk) is a 160-byte header ending in the chunk's
// length, followed by the chunk.
//
// A bank file is outside input: it is checked whole against the plug-in and
// the file's own length before anything of it reaches the plug-in, so that a
// refused file changes nothing. What is checked: "CcnK" and the format magic
// of the plug-in's kind ("FxBk" regular, "FBCh" chunk; a single program's
// ".fxp" is refused), the plug-in id of the bank and of every record read,
// and every count and size against the bytes that are really there.
// Parameter values for indices the plug-in does not have are skipped; the
// others are clamped to 0..1.

// The plug-in a bank is read from or applied to. VstSP answers through its
// guarded calls (a crash raises VstPluginCrashException through these).
class VstBankPlugin
{
public:
    virtual ~VstBankPlugin() = default;

    virtual int32_t uniqueId() const = 0;
    virtual int32_t pluginVersion() const = 0;
    virtual int32_t programCount() const = 0;
    virtual int32_t parameterCount() const = 0;
    virtual bool usesProgramChunks() const = 0;

    // The current program as the plug-in answers it (not clamped).
    virtual int32_t currentProgram() = 0;
    virtual void selectProgram(int32_t program) = 0;
    // The current program's name, at most 24 characters.
    virtual std::string programName() = 0;
    // name is terminated and at most 28 characters long.
    virtual void setProgramName(const char* name) = 0;
    virtual float parameter(int32_t index) = 0;
    virtual void setParameter(int32_t index, float value) = 0;
    // The whole bank as one chunk: its bytes are the plug-in's and stay
    // valid until the next call into it. length < 0 or null data: no chunk.
    virtual void bankChunk(const uint8_t*& data, intptr_t& length) = 0;
    virtual void setBankChunk(uint8_t* data, std::size_t length) = 0;
};

// The published format's sizes.
namespace vstbank {
constexpr std::size_t bankHeaderBytes = 156;
constexpr std::size_t chunkBankHeaderBytes = 160;
constexpr std::size_t programHeaderBytes = 56;
constexpr std::size_t programNameOffset = 28;
constexpr std::size_t programNameBytes = 28;
constexpr std::size_t chunkSizeOffset = 156;
} // namespace vstbank

enum class VstBankCheck
{
    accepted,
    // Not a bank this plug-in can take: wrong magic, the other kind of bank,
    // a single program, negative or impossible counts, cut short.
    notABank,
    // A well-formed bank of another plug-in (another id).
    anotherPlugin,
};

// Checks a bank held in memory against the plug-in's id, kind, program
// count; nothing is asked of the plug-in beyond its fixed fields. Any
// thread; allocates nothing.
VstBankCheck checkVstBank(const uint8_t* data, std::size_t size, const VstBankPlugin& plugin);

// Applies a bank that checkVstBank accepted: the chunk, or the first
// programs (as many as the plug-in has), each selected in turn when the
// plug-in has several, with its name and values; ends on program 0 when the
// plug-in has more than one. Plug-in crashes propagate. GUI thread.
void applyVstBank(const uint8_t* data, std::size_t size, VstBankPlugin& plugin);

// The plug-in's programs as a bank, with the byte-size fields holding the
// real sizes. Leaves the plug-in on the program it was on. Plug-in crashes
// propagate; false (bytes unspecified) when the plug-in's chunk is too large
// for the format's 32-bit length.
bool writeVstBank(VstBankPlugin& plugin, std::vector<uint8_t>& bytes);

// What loading or saving a bank came to, for the editor to tell the user.
enum class VstBankOutcome
{
    done,
    // The file could not be read or written; errorText has the system's
    // text.
    cannotOpen,
    notABank,
    anotherPlugin,
    // The plug-in has crashed, before or during the operation.
    crashed,
};

struct VstBankResult
{
    VstBankOutcome outcome = VstBankOutcome::done;
    std::string errorText;
};
