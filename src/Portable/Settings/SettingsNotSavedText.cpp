/*
 * Builds one sentence from the failure: an empty file path selects the wording without a file, and
 * the reason follows in parentheses only when there is one.
 */
#include "Portable/Settings/SettingsNotSavedText.h"

#include "Portable/Interfaces/PersistentSettingsStoreException.h"

std::string settingsNotSavedText(const std::string& settingsName, const PersistentSettingsStoreException& failure)
{
    std::string text = "The " + settingsName + " were not changed: ";
    if (failure.filePath().empty())
        text += "there is no settings file to save them to";
    else
        text += "the settings file " + failure.filePath() + " could not be saved";
    if (!failure.reason().empty())
        text += " (" + failure.reason() + ")";
    return text + ".";
}
