#pragma once

#include "Portable/Interfaces/AppearanceSettingsSource.h"

#include <memory>

// The process-wide appearance settings source of the style: applying or
// previewing a record selects its palette and reloads the style, so every
// widget repaints in the new colours. GUI thread.
class VelmoraStyleAppearanceSettingsSource : public AppearanceSettingsSource
{
public:
    VelmoraStyleAppearanceSettingsSource();
    // A preview still pending at exit is a programming error (asserted).
    ~VelmoraStyleAppearanceSettingsSource() override;

    // A new record read from the settings store (not the state in force, so a
    // preview does not show in it); owned by the caller until released.
    AppearanceSettings* currentSettings() override;
    void releaseSettings(AppearanceSettings* settings) override;
    // Drops a pending preview's backup, selects the palette, reloads the
    // style and writes the record to the settings store.
    void applySettings(const AppearanceSettings& settings) override;
    void previewSettings(const AppearanceSettings& settings) override;
    void revertPreview() override;

    bool previewIsPending() const { return backupSettings_ != nullptr; }

private:
    std::unique_ptr<AppearanceSettings> backupSettings_;
};

// The one source, made on first use: it then reads the appearance settings
// from the store and selects their palette. Lives to the end of the program.
VelmoraStyleAppearanceSettingsSource* appearanceSettingsSource();
