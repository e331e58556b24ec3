// A program that dies inside the audio system's initialisation, as a crashing
// or hanging driver makes the real program die: it sets the crash guard's
// flag for one kind of initialisation and is killed before it can clear it.
//
// usage: crash_guard_child FOLDER launch|reset|enable|clean
// FOLDER is the settings folder; "clean" runs a launch that completes.

#include "Portable/Application/AudioDriverCrashAvoidance.h"
#include "Win32/Settings/Win32Registry.h"

#include <csignal>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    Win32Registry::setSettingsFolder(argv[1]);
    const char* operation = argv[2];
    if (std::strcmp(operation, "launch") == 0) {
        AudioDriverCrashAvoidance::launchCheck();
    } else if (std::strcmp(operation, "reset") == 0) {
        AudioDriverCrashAvoidance::launchCheck();
        AudioDriverCrashAvoidance::clearLaunchFlag();
        AudioDriverCrashAvoidance::setResetFlag();
    } else if (std::strcmp(operation, "enable") == 0) {
        AudioDriverCrashAvoidance::launchCheck();
        AudioDriverCrashAvoidance::clearLaunchFlag();
        AudioDriverCrashAvoidance::setEnableAsioFlag();
    } else if (std::strcmp(operation, "clean") == 0) {
        AudioDriverCrashAvoidance::launchCheck();
        AudioDriverCrashAvoidance::clearLaunchFlag();
        return 0;
    } else {
        return 2;
    }
    // The initialisation never returns: nothing after this point runs, no
    // destructor, no clean-up.
    ::kill(::getpid(), SIGKILL);
    return 3;
}
