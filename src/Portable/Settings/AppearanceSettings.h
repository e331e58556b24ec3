#pragma once

#include <cstdint>
#include <string>

// The look of the program's style: which palette (colour scheme 0 light,
// 1 dark) and the brightness and contrast adjustment applied to its colours.
// A value type; GUI thread.
class AppearanceSettings
{
public:
    static constexpr int32_t LIGHT_COLOUR_SCHEME = 0;
    static constexpr int32_t DARK_COLOUR_SCHEME = 1;

    // What the appearance page's sliders offer; a stored value is held to it.
    static constexpr float MINIMUM_BRIGHTNESS = -0.5f;
    static constexpr float MAXIMUM_BRIGHTNESS = 0.5f;
    static constexpr float MINIMUM_CONTRAST = 0.5f;
    static constexpr float MAXIMUM_CONTRAST = 1.5f;

    int32_t colourScheme_ = DARK_COLOUR_SCHEME;
    float brightness_ = 0.0f; // added to each colour component (0..1 scale)
    float contrast_ = 1.0f;   // factor around the mid grey
};

// "light" for scheme 0, "dark" for 1. Any other scheme is a programming error
// (asserted) and gives empty text.
std::string colorSchemeName(int32_t scheme);

// The scheme of "light" or "dark", compared exactly; ok is cleared for any
// other text (and 0 returned).
int32_t colorSchemeFromName(const std::string& text, bool& ok);

// Sets the defaults (dark, brightness 0, contrast 1), then reads the section
// "Appearance" over them: "ColorScheme" when it names a scheme, "Contrast" and
// "Brightness" as doubles, each held to its range above. A missing store,
// section or value keeps the default, and so does a number that is not
// finite as a float. GUI thread (file I/O).
void readAppearanceSettings(AppearanceSettings& settings);

// Writes "ColorScheme", "Contrast" and "Brightness" into "Appearance",
// creating it, with one save; does nothing when it cannot be opened. Throws
// PersistentSettingsStoreException, writing nothing, when the record cannot
// be saved. GUI thread.
void writeAppearanceSettings(const AppearanceSettings& settings);
