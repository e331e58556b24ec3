// The plug-in's programs, their names and its bank files.

#include "VST/GuardedVstPlugin.h"
#include "VST/VstBankFile.h"
#include "VST/VstSP.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Foundation/SafeSave.h"
#include "Win32/Win32FileSystem.h"
#include "Win32/Win32Process.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One cache entry takes the name's 24 characters and a terminator, 25 bytes in all, which is also
// the distance from one program's name to the next.
constexpr std::size_t programNameEntryBytes = kVstMaxProgNameLen + 1;

// A plug-in may change its counts after it opened, past what it would have
// been hosted with: the host works with as many as it would have taken.
int32_t hostedProgramCount(const AEffect& effect)
{
    // A negative count becomes 0, so callers only have to handle "no programs" and never a
    // negative size.
    return std::clamp(effect.numPrograms, 0, VstSP::maximumProgramCount);
}

int32_t hostedParameterCount(const AEffect& effect)
{
    return std::clamp(effect.numParams, 0, VstSP::maximumParameterCount);
}

// Copies a name the plug-in wrote into a cleared buffer, cut to the
// interface's 24 characters, into a cache entry.
void copyProgramName(char* entry, const char* buffer)
{
    // Clearing all 25 bytes first supplies the terminator, because the copy below writes 24 at
    // most.
    std::memset(entry, 0, programNameEntryBytes);
    // The search stops after 24 characters, so the buffer needs no terminator within them; a
    // longer name is cut there.
    const void* end = std::memchr(buffer, '\0', kVstMaxProgNameLen);
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - buffer) : kVstMaxProgNameLen;
    std::memcpy(entry, buffer, length);
}

// The bank operations' view of a VstSP's plug-in: every call guarded, a
// crash raised as VstPluginCrashException.
class GuardedBankPlugin final : public VstBankPlugin
{
public:
    // Keeps references only, so the guarded plug-in must outlive this object and must already have
    // an effect to dereference.
    explicit GuardedBankPlugin(GuardedVstPlugin& plugin) : plugin_(plugin), effect_(*plugin.effect()) {}

    int32_t uniqueId() const override { return effect_.uniqueID; }
    int32_t pluginVersion() const override { return effect_.version; }
    // Read from the effect at each call, so a count the plug-in changes during a bank operation is
    // seen by the next call.
    int32_t programCount() const override { return hostedProgramCount(effect_); }
    int32_t parameterCount() const override { return hostedParameterCount(effect_); }
    bool usesProgramChunks() const override { return (effect_.flags & effFlagsProgramChunks) != 0; }

    int32_t currentProgram() override
    {
        return static_cast<int32_t>(plugin_.dispatcherOrThrow(effGetProgram));
    }
    void selectProgram(int32_t program) override { plugin_.dispatcherOrThrow(effSetProgram, 0, program); }
    std::string programName() override
    {
        char buffer[kVstSafeStringBuffer] = {};
        plugin_.dispatcherOrThrow(effGetProgramName, 0, 0, buffer);
        // Ends the name even when the plug-in wrote more than the interface's 24 characters into
        // the larger buffer.
        buffer[kVstMaxProgNameLen] = '\0';
        return std::string(buffer);
    }
    void setProgramName(const char* name) override
    {
        // A bank's name field has room for 28 characters, but the plug-in
        // may keep only the interface's 24 and a terminator.
        char buffer[kVstSafeStringBuffer] = {};
        // The buffer starts out zeroed, so a 28-character name arrives as its first 24 characters
        // followed by a terminator.
        std::memcpy(buffer, name, std::min(std::strlen(name), kVstMaxProgNameLen));
        plugin_.dispatcherOrThrow(effSetProgramName, 0, 0, buffer);
    }
    float parameter(int32_t index) override { return plugin_.getParameterOrThrow(index); }
    void setParameter(int32_t index, float value) override
    {
        // A false return from setParameter is turned into the crash exception the bank operations
        // expect. A plug-in that is already unhealthy is skipped without a call.
        if (plugin_.isHealthy() && !plugin_.setParameter(index, value))
            plugin_.raiseCrash();
    }
    void bankChunk(const uint8_t*& data, intptr_t& length) override
    {
        // The plug-in stores the address of its own chunk here and returns the length. Index 0
        // asks for the whole bank rather than a single program. The memory stays the plug-in's, so
        // the caller must not free it.
        void* chunk = nullptr;
        length = plugin_.dispatcherOrThrow(effGetChunk, 0, 0, &chunk);
        data = static_cast<const uint8_t*>(chunk);
    }
    void setBankChunk(uint8_t* data, std::size_t length) override
    {
        plugin_.dispatcherOrThrow(effSetChunk, 0, static_cast<intptr_t>(length), data);
    }

private:
    GuardedVstPlugin& plugin_;
    const AEffect& effect_;
};

// The largest file a bank can be: a chunk bank's header and a chunk of the
// format's largest length. Anything longer is refused before it is read.
constexpr uint64_t largestBankFile =
    vstbank::chunkBankHeaderBytes + static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

// Reads the whole file; false with the system's text when it cannot, or
// with an empty text when it is too long to be a bank.
bool readBankFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& errorText)
{
    // Without waiting: a FIFO chosen as a bank would block the open until
    // something writes to it. It is refused below, as anything but a file is.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        errorText = systemErrorText(errno);
        return false;
    }
    struct stat status = {};
    // Asks about the open descriptor, not the path, so the file checked is the one that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &status) != 0) {
        // The error number is turned into text before close, which may overwrite errno.
        errorText = systemErrorText(errno);
        ::close(fd);
        return false;
    }
    // Only a regular file has a size that can be relied on for the limit and the allocation below.
    // A folder reports EISDIR, a FIFO or device EINVAL.
    if (!S_ISREG(status.st_mode)) {
        errorText = systemErrorText(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
        ::close(fd);
        return false;
    }
    if (static_cast<uint64_t>(status.st_size) > largestBankFile) {
        ::close(fd);
        // The empty text is the signal for "too long": loadBank turns it into notABank, and a text
        // into cannotOpen.
        errorText.clear();
        return false;
    }
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until the size seen at the
    // start is reached. Bytes appended to the file after that are not read.
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        // A read interrupted by a signal has delivered nothing and is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            errorText = systemErrorText(errno);
            ::close(fd);
            return false;
        }
        if (got == 0)
            break; // the file shrank meanwhile: what was read is checked
        done += static_cast<std::size_t>(got);
    }
    // Drops the zero bytes left at the end when the file turned out shorter than its reported
    // size.
    bytes.resize(done);
    ::close(fd);
    return true;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& errorText)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        errorText = systemErrorText(errno);
        return false;
    }
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved at once, because fclose may change errno before the failure is reported.
    const int writeError = errno;
    // Buffered bytes may reach the system only at fclose, so a full disk can show up here although
    // fwrite succeeded. Both results must be good.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        errorText = systemErrorText(written ? errno : writeError);
        return false;
    }
    return true;
}

} // namespace

int32_t VstSP::programCount() const
{
    return hostedProgramCount(*effect());
}

char* VstSP::programNameEntry(int32_t program)
{
    // Entry 3 starts at byte 3 * 25 = 75. The cache must exist and hold the program; nothing is
    // checked here.
    return programNames_.get() + static_cast<std::size_t>(program) * programNameEntryBytes;
}

// Gives 0 for a crashed plug-in, -1 for one without programs, and otherwise an index within the
// count. It sets up no ForeignCallFloatingPointState, so a caller about to enter the plug-in has
// to hold one already, as setProgram does.
int32_t VstSP::currentProgramWithoutReset()
{
    const int32_t programs = programCount();
    if (!isHealthy())
        return 0;
    if (programs <= 0)
        return -1;
    int32_t program = 0;
    try {
        program = static_cast<int32_t>(plugin_->dispatcherOrThrow(effGetProgram));
    } catch (const VstPluginCrashException&) {
        program = 0;
    }
    // The plug-in's answer is not taken as it is: with 16 programs, 200 becomes 15 and -5 becomes
    // 0. The check for no programs above keeps the upper bound from falling below the lower one.
    return std::clamp(program, 0, programs - 1);
}

int32_t VstSP::currentProgram()
{
    const ForeignCallFloatingPointState floatingPointState;
    return currentProgramWithoutReset();
}

void VstSP::setProgram(int32_t program)
{
    assert(program >= 0 && "newProgramNumber >= 0");
    assert(program < programCount() && "newProgramNumber < aeffect_->effect()->numPrograms");
    if (!isHealthy())
        return;
    const ForeignCallFloatingPointState floatingPointState;
    // Choosing the current program again neither calls the plug-in's selection nor reads its
    // values back.
    if (program == currentProgramWithoutReset())
        return;
    try {
        plugin_->dispatcherOrThrow(effSetProgram, 0, program);
    } catch (const VstPluginCrashException&) {
    }
    // Reached after a crash too, since the exception above is swallowed; the crash remains visible
    // through isHealthy.
    rep_.readValuesFromPlugin();
}

// The returned text belongs to this object. With indexed names all programs share entry 0, so the
// next call overwrites the previous result; otherwise the pointer lasts until refreshProgramNames
// rewrites or replaces the cache.
const char* VstSP::programName(int32_t program)
{
    static const char empty[1] = {'\0'};
    if (!isHealthy() || programNames_ == nullptr || program < 0 || program >= programCount())
        return empty;
    // The plug-in may report more programs now than when the cache was filled; those without an
    // entry get the empty name.
    if (!hasIndexedProgramNames_)
        return static_cast<std::size_t>(program) < programNameEntries_ ? programNameEntry(program) : empty;
    char* entry = programNameEntry(0);
    const ForeignCallFloatingPointState floatingPointState;
    char buffer[kVstSafeStringBuffer] = {};
    try {
        // The plug-in's return value is ignored: if it writes nothing, the zeroed buffer yields an
        // empty name.
        plugin_->dispatcherOrThrow(effGetProgramNameIndexed, program, -1, buffer);
        buffer[kVstMaxProgNameLen] = '\0';
        copyProgramName(entry, buffer);
    } catch (const VstPluginCrashException&) {
        std::memset(entry, 0, programNameEntryBytes);
    }
    return entry;
}

// Fills the cache for plug-ins that can name only their current program, by selecting each in turn
// and then going back. Plug-ins with indexed names are left alone, as programName asks them
// directly.
void VstSP::refreshProgramNames()
{
    const int32_t programs = programCount();
    assert(programs > 0 && "aeffect_->effect()->numPrograms > 0");
    if (hasIndexedProgramNames_ || programNames_ == nullptr || programs <= 0)
        return;
    const std::size_t cacheBytes = static_cast<std::size_t>(programs) * programNameEntryBytes;
    // A plug-in that now reports more programs than when the cache was made
    // gets a cache for all of them.
    if (static_cast<std::size_t>(programs) > programNameEntries_) {
        programNames_ = std::make_unique<char[]>(cacheBytes);
        std::memset(programNames_.get(), 0, cacheBytes);
        programNameEntries_ = static_cast<std::size_t>(programs);
    }
    if (!isHealthy()) {
        std::memset(programNames_.get(), 0, cacheBytes);
        return;
    }
    char buffer[kVstSafeStringBuffer];
    try {
        // A single program is necessarily the current one, so its name is read without any
        // selection.
        if (programs == 1) {
            std::memset(buffer, 0, sizeof buffer);
            plugin_->dispatcherOrThrow(effGetProgramName, 0, 0, buffer);
            buffer[kVstMaxProgNameLen] = '\0';
            copyProgramName(programNameEntry(0), buffer);
            return;
        }
        const int32_t noted = currentProgramWithoutReset();
        int32_t current = noted;
        for (int32_t p = 0; p < programs; ++p) {
            // Selects only on a change. With 4 programs and program 0 current, 0 is read at once,
            // 1 to 3 are selected in turn, and 0 is selected again at the end. Had 3 been current,
            // no final selection would be needed.
            if (current != p) {
                plugin_->dispatcherOrThrow(effSetProgram, 0, p);
                current = p;
            }
            // Cleared for each program, so that a plug-in writing nothing does not leave the
            // previous program's name in this one.
            std::memset(buffer, 0, sizeof buffer);
            plugin_->dispatcherOrThrow(effGetProgramName, 0, 0, buffer);
            buffer[kVstMaxProgNameLen] = '\0';
            copyProgramName(programNameEntry(p), buffer);
        }
        if (current != noted)
            plugin_->dispatcherOrThrow(effSetProgram, 0, noted);
    } catch (const VstPluginCrashException&) {
        // A crash part of the way through also discards the names already read, so the cache never
        // mixes fresh names with old ones.
        std::memset(programNames_.get(), 0, cacheBytes);
    }
}

// Reads the file, checks it against the plug-in and only then applies it, so an unreadable or
// refused file returns before applyVstBank is called.
VstBankResult VstSP::loadBank(const std::string& path)
{
    VstBankResult result;
    if (!isHealthy()) {
        result.outcome = VstBankOutcome::crashed;
        return result;
    }
    std::vector<uint8_t> bytes;
    if (!readBankFile(path, bytes, result.errorText)) {
        result.outcome = result.errorText.empty() ? VstBankOutcome::notABank : VstBankOutcome::cannotOpen;
        return result;
    }
    GuardedBankPlugin bankPlugin(*plugin_);
    switch (checkVstBank(bytes.data(), bytes.size(), bankPlugin)) {
    case VstBankCheck::notABank:
        result.outcome = VstBankOutcome::notABank;
        return result;
    case VstBankCheck::anotherPlugin:
        result.outcome = VstBankOutcome::anotherPlugin;
        return result;
    case VstBankCheck::accepted:
        break;
    }
    const ForeignCallFloatingPointState floatingPointState;
    // The exception is not reported here: the outcome below is taken from isHealthy, after names
    // and values have been brought up to date.
    try {
        applyVstBank(bytes.data(), bytes.size(), bankPlugin);
    } catch (const VstPluginCrashException&) {
    }
    // refreshProgramNames asserts at least one program, so a plug-in without programs must not get
    // there.
    if (programCount() > 0)
        refreshProgramNames();
    rep_.readValuesFromPlugin();
    result.outcome = isHealthy() ? VstBankOutcome::done : VstBankOutcome::crashed;
    return result;
}

// The whole bank is built in memory before the first file operation, so a crash in the plug-in or
// an oversized bank ends the save without touching the disk.
VstBankResult VstSP::saveBank(const std::string& path)
{
    VstBankResult result;
    if (!isHealthy()) {
        result.outcome = VstBankOutcome::crashed;
        return result;
    }
    std::vector<uint8_t> bytes;
    bool complete = false;
    {
        // The inner block ends this state with the plug-in calls, before any file work starts.
        const ForeignCallFloatingPointState floatingPointState;
        GuardedBankPlugin bankPlugin(*plugin_);
        try {
            complete = writeVstBank(bankPlugin, bytes);
        } catch (const VstPluginCrashException&) {
            result.outcome = VstBankOutcome::crashed;
            return result;
        }
    }
    // An incomplete bank is reported with the system's "file too large" text, since no system call
    // failed that could supply one.
    if (!complete) {
        result.outcome = VstBankOutcome::cannotOpen;
        result.errorText = systemErrorText(EFBIG);
        return result;
    }

    SafeSave safeSave;
    const PortableFilePath temporary = safeSave.begin(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
    if (temporary.isEmpty()) {
        result.outcome = VstBankOutcome::cannotOpen;
        result.errorText = safeSave.errorText();
        return result;
    }
    if (!writeWholeFile(temporary.toNativePath(), bytes, result.errorText)) {
        result.outcome = VstBankOutcome::cannotOpen;
        return result;
    }
    // Commits only after the temporary file has been written and closed without error.
    if (!safeSave.commit()) {
        result.outcome = VstBankOutcome::cannotOpen;
        result.errorText = safeSave.errorText();
        return result;
    }
    return result;
}
