#pragma once

#include <string>

class PersistentSettingsStoreException;

// What the user is told when settings they applied could not be saved and so
// were not applied: which settings, the settings file and the reason, e.g.
// "The audio settings were not changed: the settings file
// /home/ann/.config/velmora/settings.conf could not be saved (cannot create
// /home/ann/.config/velmora/settings.conf.tmp: Permission denied)."
// settingsName is the plural name of the record ("audio settings").
std::string settingsNotSavedText(const std::string& settingsName, const PersistentSettingsStoreException& failure);
