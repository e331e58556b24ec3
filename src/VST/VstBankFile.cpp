/*
 * Checks, applies and writes plug-in banks held in memory as big-endian bytes. The plug-in's
 * usesProgramChunks answer picks the layout on each path: a header with an opaque chunk, or a
 * header with a run of variable-length program records. checkVstBank walks the image without
 * changing the plug-in. applyVstBank then moves the same bytes into the plug-in and gives no
 * verdict of its own, so the check has to come first and accept. writeVstBank goes the other way,
 * appending parts in file order and filling in each byte size once its part is complete.
 */
#include "VST/VstBankFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace vstbank;

constexpr char chunkMagic[4] = {'C', 'c', 'n', 'K'};
constexpr char regularBankMagic[4] = {'F', 'x', 'B', 'k'};
constexpr char chunkBankMagic[4] = {'F', 'B', 'C', 'h'};
constexpr char programMagic[4] = {'F', 'x', 'C', 'k'};
constexpr int32_t formatVersion = 1;

// Builds the word byte by byte, so neither the host's byte order nor alignment matters: 00 00 01
// 02 gives 258. The caller must have made sure that four bytes are there.
uint32_t readWord(const uint8_t* at)
{
    return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
           (static_cast<uint32_t>(at[2]) << 8) | static_cast<uint32_t>(at[3]);
}

int32_t readInteger(const uint8_t* at)
{
    return static_cast<int32_t>(readWord(at));
}

float readFloat(const uint8_t* at)
{
    const uint32_t word = readWord(at);
    float value = 0.0F;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

bool hasMagic(const uint8_t* at, const char (&magic)[4])
{
    return std::memcmp(at, magic, 4) == 0;
}

float clampedValue(float value)
{
    // The test is negated because a comparison with NaN is false; value < 0 would let NaN through,
    // and std::min would return it.
    if (!(value >= 0.0F))
        return 0.0F; // negative or NaN
    return std::min(value, 1.0F);
}

void appendWord(std::vector<uint8_t>& bytes, uint32_t word)
{
    bytes.push_back(static_cast<uint8_t>(word >> 24));
    bytes.push_back(static_cast<uint8_t>(word >> 16));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
    bytes.push_back(static_cast<uint8_t>(word));
}

void appendInteger(std::vector<uint8_t>& bytes, int32_t value)
{
    appendWord(bytes, static_cast<uint32_t>(value));
}

void appendFloat(std::vector<uint8_t>& bytes, float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    appendWord(bytes, word);
}

void appendMagic(std::vector<uint8_t>& bytes, const char (&magic)[4])
{
    bytes.insert(bytes.end(), magic, magic + 4);
}

// Overwrites four bytes that already exist and never grows the vector, so offset + 3 must lie
// inside it.
void putWord(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t word)
{
    bytes[offset] = static_cast<uint8_t>(word >> 24);
    bytes[offset + 1] = static_cast<uint8_t>(word >> 16);
    bytes[offset + 2] = static_cast<uint8_t>(word >> 8);
    bytes[offset + 3] = static_cast<uint8_t>(word);
}

// The first 28 bytes every bank and record share; the byte size is filled
// in once the whole is known.
void appendCommonHeader(std::vector<uint8_t>& bytes, const char (&formatMagic)[4], const VstBankPlugin& plugin,
                        int32_t count)
{
    // The order of these appends fixes the offsets the readers use: format magic at 8, id at 16,
    // count at 24.
    appendMagic(bytes, chunkMagic);
    appendWord(bytes, 0);
    appendMagic(bytes, formatMagic);
    appendInteger(bytes, formatVersion);
    appendInteger(bytes, plugin.uniqueId());
    appendInteger(bytes, plugin.pluginVersion());
    appendInteger(bytes, count);
}

// The size of the record at offset, or 0 when it is not a whole program
// record of this plug-in. anotherPlugin is set for a record of another id.
std::size_t checkedRecordSize(const uint8_t* data, std::size_t size, std::size_t offset, int32_t uniqueId,
                              bool& anotherPlugin)
{
    // offset never passes size, since each earlier record was found to fit, so the subtraction
    // can't wrap.
    if (size - offset < programHeaderBytes)
        return 0;
    const uint8_t* record = data + offset;
    if (!hasMagic(record, chunkMagic) || !hasMagic(record + 8, programMagic))
        return 0;
    const int32_t values = readInteger(record + 24);
    if (values < 0)
        return 0;
    // Worked out in 64 bits, as a count near the int32_t limit times 4 exceeds 32 bits. Ten values
    // give 56 + 40 = 96 bytes.
    const uint64_t recordSize = programHeaderBytes + 4 * static_cast<uint64_t>(values);
    if (recordSize > size - offset)
        return 0;
    // A foreign id is noted but the walk goes on, so that damage further along still makes the
    // bank notABank rather than anotherPlugin.
    if (readInteger(record + 16) != uniqueId)
        anotherPlugin = true;
    return static_cast<std::size_t>(recordSize);
}

void applyProgramRecord(const uint8_t* record, VstBankPlugin& plugin)
{
    // One byte more than the field, zeroed, so a name that fills all 28 bytes is still terminated.
    char name[programNameBytes + 1] = {};
    std::memcpy(name, record + programNameOffset, programNameBytes);
    plugin.setProgramName(name);
    const int32_t values = readInteger(record + 24);
    // When the record has fewer values than the plug-in has parameters, the remaining parameters
    // keep what they had.
    const int32_t parameters = std::min(values, plugin.parameterCount());
    for (int32_t i = 0; i < parameters; ++i)
        plugin.setParameter(i, clampedValue(readFloat(record + programHeaderBytes + 4 * static_cast<std::size_t>(i))));
}

void appendProgramRecord(std::vector<uint8_t>& bytes, VstBankPlugin& plugin)
{
    const std::size_t start = bytes.size();
    const int32_t parameters = std::max(plugin.parameterCount(), 0);
    appendCommonHeader(bytes, programMagic, plugin, parameters);
    const std::string name = plugin.programName();
    char field[programNameBytes] = {};
    // At most 27 characters are copied, which leaves a zero at the end of the field.
    std::memcpy(field, name.data(), std::min(name.size(), programNameBytes - 1));
    bytes.insert(bytes.end(), field, field + programNameBytes);
    for (int32_t i = 0; i < parameters; ++i)
        appendFloat(bytes, plugin.parameter(i));
    // The size leaves out the magic and the size field itself: ten parameters make a 96-byte
    // record that states 88.
    putWord(bytes, start + 4, static_cast<uint32_t>(bytes.size() - start - 8));
}

} // namespace

VstBankCheck checkVstBank(const uint8_t* data, std::size_t size, const VstBankPlugin& plugin)
{
    const bool chunks = plugin.usesProgramChunks();
    if (data == nullptr || size < (chunks ? chunkBankHeaderBytes : bankHeaderBytes))
        return VstBankCheck::notABank;
    if (!hasMagic(data, chunkMagic) || !hasMagic(data + 8, chunks ? chunkBankMagic : regularBankMagic))
        return VstBankCheck::notABank;
    const bool ownId = readInteger(data + 16) == plugin.uniqueId();

    if (chunks) {
        const int32_t chunkSize = readInteger(data + chunkSizeOffset);
        // The length test above keeps the subtraction from wrapping. A 200-byte file can hold a
        // chunk of at most 40 bytes; bytes left over after a shorter chunk are accepted.
        if (chunkSize < 0 || static_cast<uint64_t>(chunkSize) > size - chunkBankHeaderBytes)
            return VstBankCheck::notABank;
        return ownId ? VstBankCheck::accepted : VstBankCheck::anotherPlugin;
    }

    const int32_t count = readInteger(data + 24);
    if (count < 0)
        return VstBankCheck::notABank;
    // Every record the bank claims must be there, whole: each takes at least
    // a header's bytes, so a huge count ends the walk at the file's end.
    bool anotherPlugin = !ownId;
    std::size_t offset = bankHeaderBytes;
    for (int32_t i = 0; i < count; ++i) {
        const std::size_t recordSize = checkedRecordSize(data, size, offset, plugin.uniqueId(), anotherPlugin);
        if (recordSize == 0)
            return VstBankCheck::notABank;
        offset += recordSize;
    }
    return anotherPlugin ? VstBankCheck::anotherPlugin : VstBankCheck::accepted;
}

void applyVstBank(const uint8_t* data, std::size_t size, VstBankPlugin& plugin)
{
    if (plugin.usesProgramChunks()) {
        const auto chunkSize = static_cast<std::size_t>(readInteger(data + chunkSizeOffset));
        // The plug-in gets a copy of its own: it may keep or change it.
        std::vector<uint8_t> chunk(data + chunkBankHeaderBytes, data + chunkBankHeaderBytes + chunkSize);
        plugin.setBankChunk(chunk.data(), chunk.size());
        return;
    }

    const int32_t programs = plugin.programCount();
    const int32_t count = std::min(readInteger(data + 24), programs);
    std::size_t offset = bankHeaderBytes;
    // The verdict on the ids was checkVstBank's; here only the record size is wanted, to step to
    // the next record.
    bool ignored = false;
    for (int32_t i = 0; i < count; ++i) {
        // Record i is program i, even when the bank has fewer programs than
        // the plug-in: a single record goes to program 0, not to whichever
        // program is current.
        if (programs > 1)
            plugin.selectProgram(i);
        applyProgramRecord(data + offset, plugin);
        offset += checkedRecordSize(data, size, offset, plugin.uniqueId(), ignored);
    }
    if (programs > 1)
        plugin.selectProgram(0);
}

bool writeVstBank(VstBankPlugin& plugin, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const int32_t programs = std::max(plugin.programCount(), 0);
    if (plugin.usesProgramChunks()) {
        const uint8_t* chunk = nullptr;
        intptr_t length = 0;
        plugin.bankChunk(chunk, length);
        // No chunk is written as an empty one: the bank is then just the 160-byte header with
        // length 0.
        if (chunk == nullptr || length < 0)
            length = 0;
        // The header is taken off the limit so that the whole file, not just the chunk, stays
        // within the int32_t range.
        if (static_cast<uint64_t>(length) >
            static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) - chunkBankHeaderBytes)
            return false;
        appendCommonHeader(bytes, chunkBankMagic, plugin, programs);
        // Zeroes bytes 28 to 155, so the length appended next lands at 156, where the readers look
        // for it.
        bytes.resize(chunkSizeOffset, 0);
        appendInteger(bytes, static_cast<int32_t>(length));
        if (length > 0)
            bytes.insert(bytes.end(), chunk, chunk + length);
        putWord(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
        return true;
    }

    appendCommonHeader(bytes, regularBankMagic, plugin, programs);
    bytes.resize(bankHeaderBytes, 0);
    if (programs == 1) {
        appendProgramRecord(bytes, plugin);
    } else if (programs > 1) {
        // Tracks the selection to avoid needless switches. With three programs and program 1
        // current, it selects 0, 1 and 2, then 1 again; with program 2 current, the loop already
        // ends there and nothing is restored.
        const int32_t noted = plugin.currentProgram();
        int32_t current = noted;
        for (int32_t p = 0; p < programs; ++p) {
            if (current != p) {
                plugin.selectProgram(p);
                current = p;
            }
            appendProgramRecord(bytes, plugin);
        }
        if (current != noted)
            plugin.selectProgram(noted);
    }
    // The header is already in bytes, so the subtraction can't wrap; a larger bank would not fit
    // the 32-bit size field.
    if (bytes.size() - 8 > std::numeric_limits<uint32_t>::max())
        return false;
    putWord(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
    return true;
}
