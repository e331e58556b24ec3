#pragma once

// How the holder of a live settings record lends it to editors: an editor
// takes a copy, changes it and hands it back through applySettings, and gives
// every copy back through releaseSettings. S is one of the settings records
// (AudioSettings, MidiAndSyncSettings, ...). GUI thread.
template <class S>
class SettingsSourceInterface
{
public:
    virtual ~SettingsSourceInterface() = default;

    // A new copy of the current settings, owned by the caller until it is
    // given to releaseSettings.
    virtual S* currentSettings() = 0;

    // Deletes a copy made by currentSettings; null is ignored.
    virtual void releaseSettings(S* settings) = 0;

    // Installs settings as the current ones; a holder whose record has a
    // section in the settings store also writes that section.
    virtual void applySettings(const S& settings) = 0;
};
