/*
 * Loads and saves the three look values of the program as one section of the current user's
 * settings. Reading starts from a default record and replaces a field only when the store yields a
 * usable value, so a caller ends up with a complete record. Writing puts the three values into one
 * transaction. The colour scheme is stored as a word, and the two name functions convert it in
 * each direction.
 */
#include "Portable/Settings/AppearanceSettings.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const char* const SECTION_NAME = "Appearance";

// A stored double taken only when it stays finite as a float, and then held
// to the range the page offers: a contrast of 0 read from a hand-edited file
// would turn every colour of the program to the same grey.
void readBoundedFloat(const PersistentSettingsStore& store, const char* name, float minimum, float maximum,
                      float& value)
{
    bool found = false;
    double stored = store.readDouble(name, value, &found);
    if (!found)
        return;
    const float narrowed = static_cast<float>(stored);
    // The test comes before the clamp because std::clamp hands a NaN back unchanged. It looks at
    // the narrowed number, since a double such as 1e300 is finite but has no finite float. With
    // the contrast range 0.5 to 1.5, a stored 7 becomes 1.5 and a stored 0 becomes 0.5.
    if (std::isfinite(narrowed))
        value = std::clamp(narrowed, minimum, maximum);
}

} // namespace

std::string colorSchemeName(int32_t scheme)
{
    switch (scheme) {
    case AppearanceSettings::LIGHT_COLOUR_SCHEME:
        return "light";
    case AppearanceSettings::DARK_COLOUR_SCHEME:
        return "dark";
    default:
        VL_ASSERT_MSG(false, "false");
        return std::string();
    }
}

int32_t colorSchemeFromName(const std::string& text, bool& ok)
{
    ok = true;
    if (text == "light")
        return AppearanceSettings::LIGHT_COLOUR_SCHEME;
    if (text == "dark")
        return AppearanceSettings::DARK_COLOUR_SCHEME;
    ok = false;
    // This 0 equals LIGHT_COLOUR_SCHEME, so a caller must look at ok before using the result.
    return 0;
}

void readAppearanceSettings(AppearanceSettings& settings)
{
    // Resetting first means the early return below leaves defaults, not what the caller's record
    // held before.
    settings = AppearanceSettings();
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store || !store->openSectionForReading(SECTION_NAME))
        return;

    bool found = false;
    std::string name = store->readString("ColorScheme", std::string(), &found);
    bool ok = false;
    int32_t scheme = colorSchemeFromName(name, ok);
    // Both flags count: a missing value and an unknown word such as "Dark", with its capital, each
    // keep the default scheme.
    if (found && ok)
        settings.colourScheme_ = scheme;
    readBoundedFloat(*store, "Contrast", AppearanceSettings::MINIMUM_CONTRAST,
                     AppearanceSettings::MAXIMUM_CONTRAST, settings.contrast_);
    readBoundedFloat(*store, "Brightness", AppearanceSettings::MINIMUM_BRIGHTNESS,
                     AppearanceSettings::MAXIMUM_BRIGHTNESS, settings.brightness_);
}

void writeAppearanceSettings(const AppearanceSettings& settings)
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store)
        return;
    // One save for the whole record.
    store->beginTransaction();
    if (!store->openSectionForWriting(SECTION_NAME, true))
        return;
    // The scheme must be 0 or 1 here, because colorSchemeName asserts on any other number.
    store->writeString("ColorScheme", colorSchemeName(settings.colourScheme_));
    store->writeDouble("Contrast", settings.contrast_);
    store->writeDouble("Brightness", settings.brightness_);
    store->commitTransaction();
}
