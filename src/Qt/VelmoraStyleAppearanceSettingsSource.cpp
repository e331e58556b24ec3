/*
 * Changes the program's colours by selecting the palette of a settings record and then reloading
 * the style, in that order because the new style takes its standard palette from the selected
 * scheme. Applying also writes the record to the store, while a preview leaves the store alone and
 * holds a backup until it is applied or reverted.
 */
#include "Qt/VelmoraStyleAppearanceSettingsSource.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Qt/AppearanceColours.h"
#include "Qt/VelmoraStyle.h"

VelmoraStyleAppearanceSettingsSource::VelmoraStyleAppearanceSettingsSource() = default;

VelmoraStyleAppearanceSettingsSource::~VelmoraStyleAppearanceSettingsSource()
{
    VL_ASSERT(!backupSettings_);
}

AppearanceSettings* VelmoraStyleAppearanceSettingsSource::currentSettings()
{
    auto* settings = new AppearanceSettings();
    readAppearanceSettings(*settings);
    return settings;
}

void VelmoraStyleAppearanceSettingsSource::releaseSettings(AppearanceSettings* settings)
{
    delete settings;
}

void VelmoraStyleAppearanceSettingsSource::applySettings(const AppearanceSettings& settings)
{
    backupSettings_.reset();
    selectPaletteFromSettings(settings);
    reloadStyle();
    writeAppearanceSettings(settings);
}

void VelmoraStyleAppearanceSettingsSource::previewSettings(const AppearanceSettings& settings)
{
    // Only the first of several previews takes the backup: previewing A and then B still reverts
    // to the stored record, not to A.
    if (!backupSettings_)
        backupSettings_.reset(currentSettings());
    selectPaletteFromSettings(settings);
    reloadStyle();
}

void VelmoraStyleAppearanceSettingsSource::revertPreview()
{
    if (!backupSettings_)
        return;
    selectPaletteFromSettings(*backupSettings_);
    reloadStyle();
    // Freed last, since the palette is selected from it.
    backupSettings_.reset();
}

VelmoraStyleAppearanceSettingsSource* appearanceSettingsSource()
{
    static VelmoraStyleAppearanceSettingsSource* source = [] {
        static VelmoraStyleAppearanceSettingsSource instance;
        AppearanceSettings settings;
        readAppearanceSettings(settings);
        selectPaletteFromSettings(settings);
        return &instance;
    }();
    return source;
}
