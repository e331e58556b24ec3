#pragma once

// Keeps a host API whose initialisation crashed or hung the program out of
// use at the next launch. Around each initialisation of the audio library the
// stream controller sets a flag under the settings key "Audio Driver Crash
// Avoidance" and deletes it when the call returns; each flag reaches the disk
// before the call is made. A flag still there at the next launch shows that
// the call never returned: the "ASIO" slot (JACK here) is then kept out of use
// ("DisableASIO" = 1), hidden from the settings and streams, until the enable
// wizard initialises the audio system with it again.
//
// The audio library is not rebuilt for this: keeping the slot out of use
// means that its settings object offers no devices (asioEnabled false).
//
// GUI thread. Every operation opens the key (creating it), writes or deletes
// its values and closes it, which saves the settings file through to disk. A
// write that fails throws ERegistryException.
class AudioDriverCrashAvoidance
{
public:
    // Once per launch, before the audio library's first initialisation:
    // clears left-over flags, decides whether the JACK slot takes part
    // (stored "DisableASIO"; without it, only when the stored "Host API" is
    // "ASIO"; never after a left-over flag), writes the decision, forgets a
    // "Host API" of "ASIO" that is not admitted, and sets
    // "LaunchPAInitIncomplete".
    static void launchCheck();
    // Right after that initialisation returned: deletes the flag and makes
    // the launch decision the run's asioEnabled.
    static void clearLaunchFlag();

    // Around the initialisation of reinitialiseAudioSystem.
    static void setResetFlag();
    static void clearResetFlag();

    // Around the initialisation by the enable wizard: admits the JACK slot
    // and sets the flag; clearing deletes it, stores "DisableASIO" = 0 and
    // enables the slot for the run.
    static void setEnableAsioFlag();
    static void clearEnableAsioFlag();

    // Whether the slot is admitted to this run (the launch check's decision,
    // or the enable wizard's).
    static bool jackAdmitted();
};
