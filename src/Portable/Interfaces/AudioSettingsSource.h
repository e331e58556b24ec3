#pragma once

#include "Portable/Interfaces/SettingsSourceInterface.h"

class AudioSettings;

// The audio settings source, with the restart of the audio system that the
// settings dialog offers. GUI thread.
class AudioSettingsSource : public SettingsSourceInterface<AudioSettings>
{
public:
    // Stops a running stream, shuts the audio system down and starts it again
    // with freshly read device settings; restarts audio when it ran before.
    virtual void reinitialiseAudioSystem() = 0;
};
