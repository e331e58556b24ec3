#pragma once

#include "Portable/Interfaces/SettingsSourceInterface.h"

class AppearanceSettings;

// The appearance settings source: besides lending and applying records, it
// lets the settings dialog and the welcome screen show a record before it is
// applied. GUI thread.
class AppearanceSettingsSource : public SettingsSourceInterface<AppearanceSettings>
{
public:
    // Shows settings at once without storing them; the settings in the store
    // are remembered the first time, for revertPreview.
    virtual void previewSettings(const AppearanceSettings& settings) = 0;

    // Returns to the settings remembered by the first preview; nothing when
    // no preview is pending.
    virtual void revertPreview() = 0;
};
