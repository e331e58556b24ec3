#include "Portable/Application/AudioDriverCrashAvoidance.h"

#include "Portable/Settings/AsioEnabled.h"
#include "Win32/Settings/Win32Registry.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace {

const char* const crashAvoidanceKey = "\\Software\\Orvendel\\Velmora\\2.0\\Audio Driver Crash Avoidance";
const char* const audioSettingsKey = "\\Software\\Orvendel\\Velmora\\2.0\\Audio Settings";
const char* const launchFlag = "LaunchPAInitIncomplete";
const char* const resetFlag = "ResetPAInitIncomplete";
const char* const enableAsioFlag = "EnableASIOPAInitIncomplete";
const char* const disableAsioValue = "DisableASIO";
const char* const hostApiValue = "Host API";
const char* const asioHostApiName = "ASIO";

std::atomic<bool> admitted{false};

// The crash-avoidance key, opened (created when missing) for one operation.
// Closing it on destruction saves the settings file, synced to disk, before
// the operation returns.
class CrashAvoidanceKey
{
public:
    CrashAvoidanceKey()
    {
        // The flags must be on disk before the guarded call runs.
        registry_.skipFlush_ = false;
        // A key that cannot be opened makes the writes below throw.
        registry_.openKey(crashAvoidanceKey, true);
    }

    void writeDword(const char* name, uint32_t value)
    {
        unsigned char bytes[4];
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        registry_.writeValue(name, bytes, 4, Win32Registry::kindInteger);
    }

    void deleteValue(const char* name) { registry_.deleteValue(name); }

    Win32Registry& registry() { return registry_; }

private:
    Win32Registry registry_;
};

} // namespace

void AudioDriverCrashAvoidance::launchCheck()
{
    std::string storedHostApi;
    {
        Win32Registry settings;
        if (settings.openKeyReadOnly(audioSettingsKey))
            storedHostApi = settings.readString(hostApiValue, std::string());
    }

    CrashAvoidanceKey key;
    bool leftOver = false;
    for (const char* flag : {launchFlag, resetFlag, enableAsioFlag}) {
        // A flag of another kind than a number (a damaged file) reads as
        // clear, but goes all the same.
        leftOver = key.registry().readBool(flag, false) || leftOver;
        int32_t kind = 0;
        uint32_t size = 0;
        if (key.registry().valueKind(flag, kind, size))
            key.deleteValue(flag);
    }

    bool found = false;
    bool disable = key.registry().readBool(disableAsioValue, false, &found);
    if (!found)
        disable = storedHostApi != asioHostApiName;
    if (leftOver)
        disable = true;
    key.writeDword(disableAsioValue, disable ? 1 : 0);

    if (disable && storedHostApi == asioHostApiName) {
        // The settings then fall back to their default host API.
        Win32Registry settings;
        settings.skipFlush_ = false;
        if (settings.openKey(audioSettingsKey, false))
            settings.deleteValue(hostApiValue);
    }
    admitted.store(!disable);

    key.writeDword(launchFlag, 1);
}

void AudioDriverCrashAvoidance::clearLaunchFlag()
{
    // First, so that the run knows its host APIs even when the store then
    // fails.
    setAsioEnabled(admitted.load());
    CrashAvoidanceKey key;
    key.deleteValue(launchFlag);
}

void AudioDriverCrashAvoidance::setResetFlag()
{
    CrashAvoidanceKey key;
    key.writeDword(resetFlag, 1);
}

void AudioDriverCrashAvoidance::clearResetFlag()
{
    CrashAvoidanceKey key;
    key.deleteValue(resetFlag);
}

void AudioDriverCrashAvoidance::setEnableAsioFlag()
{
    admitted.store(true);
    CrashAvoidanceKey key;
    key.writeDword(enableAsioFlag, 1);
}

void AudioDriverCrashAvoidance::clearEnableAsioFlag()
{
    setAsioEnabled(admitted.load());
    CrashAvoidanceKey key;
    key.deleteValue(enableAsioFlag);
    key.writeDword(disableAsioValue, 0);
}

bool AudioDriverCrashAvoidance::jackAdmitted()
{
    return admitted.load();
}
