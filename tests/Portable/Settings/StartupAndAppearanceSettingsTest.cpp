/*
 * Checks how the start-up, appearance and document switcher records are stored and read, and how
 * audio meter visibility turns into text and back. For the stored records, one fixture helper
 * plants raw values for a record's reader to interpret, and the other opens a section to show what
 * a record's writer left there. Both drop the loaded settings, so that writing and reading meet in
 * the store and not in memory. The meter tests work on objects in memory only.
 */
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Portable/Settings/AudioMetersSettings.h"
#include "Portable/Settings/DocumentSwitcherSettings.h"
#include "Portable/Settings/StartupActionsSettings.h"

#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace {

class StartupAndAppearanceSettingsTest : public SettingsFolderFixture
{
protected:
    // Writes raw values into a section, as a hand-edited settings file or
    // another version of the program could have left them.
    void store(const char* section, const std::function<void(PersistentSettingsStore&)>& write)
    {
        // This local variable hides the method of the same name for the rest of the body.
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        ASSERT_TRUE(store->openSectionForWriting(section, true));
        write(*store);
        // Comes after the writes, so the record's reader that the test calls next has to load the
        // values again.
        forgetLoadedSettings();
    }

    // Opens a section to check stored names and forms directly. The loaded settings are dropped
    // first, so the values seen are those a writer saved.
    std::unique_ptr<PersistentSettingsStore> reader(const char* section)
    {
        forgetLoadedSettings();
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        // A fatal ASSERT can stand only in a function returning void, so a failure here is
        // recorded and the test goes on.
        EXPECT_TRUE(store->openSectionForReading(section));
        return store;
    }
};

TEST_F(StartupAndAppearanceSettingsTest, NothingStoredGivesTheDefaults)
{
    StartupActionsSettings startup;
    // Both flags start opposite to their defaults, which shows that the reader resets fields with
    // nothing stored and does not leave them as they were. The scheme, brightness and save mode
    // below are preset for the same reason.
    startup.setEnableMidi(true);
    startup.setEnableAudio(false);
    readStartupActionsSettings(startup);
    EXPECT_TRUE(startup.enableAudio());
    EXPECT_FALSE(startup.enableMidi());
    EXPECT_FALSE(startup.playFromStart());
    EXPECT_FALSE(startup.enableMidiDocumentSwitching());
    EXPECT_FALSE(startup.enableChaseMidiSync());
    EXPECT_FALSE(startup.enableChaseNetworkSync());
    EXPECT_FALSE(startup.enableGenerateMidiSync());
    EXPECT_FALSE(startup.enableGenerateNetworkSync());
    EXPECT_TRUE(startup.openDocumentFilePath().isEmpty());
    EXPECT_TRUE(startup.openDocumentSetFilePath().isEmpty());

    AppearanceSettings appearance;
    appearance.colourScheme_ = 0;
    appearance.brightness_ = 0.5f;
    readAppearanceSettings(appearance);
    EXPECT_EQ(appearance.colourScheme_, 1);
    EXPECT_EQ(appearance.brightness_, 0.0f);
    EXPECT_EQ(appearance.contrast_, 1.0f);

    DocumentSwitcherSettings switcher;
    switcher.openDocumentSaveMode_ = 2;
    readDocumentSwitcherSettings(switcher);
    EXPECT_EQ(switcher.openDocumentSaveMode_, 0);
    EXPECT_EQ(switcher.switchMidiMessage_, 0);
    EXPECT_FALSE(switcher.displayFullFilePaths_);
}

TEST_F(StartupAndAppearanceSettingsTest, StartupActionsRoundTripWithPathsAsFileUris)
{
    StartupActionsSettings written;
    written.setOpenDocumentFilePath(
        PortableFilePath("/home/u/My Songs/a b.vlh", PortableFilePath::NATIVE_PATH));
    written.setOpenDocumentSetFilePath(PortableFilePath("/home/u/set.vls", PortableFilePath::NATIVE_PATH));
    // The flags are mixed so that swapped value names show up: chase sync is on for MIDI and off
    // for network, generate sync the other way round, and audio is off against its default of on.
    written.setEnableAudio(false);
    written.setEnableMidi(true);
    written.setPlayFromStart(true);
    written.setEnableMidiDocumentSwitching(true);
    written.setEnableChaseMidiSync(true);
    written.setEnableGenerateNetworkSync(true);
    writeStartupActionsSettings(written);

    auto raw = reader("StartupActions");
    EXPECT_EQ(raw->readString("OpenDocumentFilePath", ""), "file:///home/u/My%20Songs/a%20b.vlh");
    EXPECT_EQ(raw->readString("OpenDocumentSetFilePath", ""), "file:///home/u/set.vls");

    StartupActionsSettings read;
    readStartupActionsSettings(read);
    EXPECT_EQ(read.openDocumentFilePath(), written.openDocumentFilePath());
    EXPECT_EQ(read.openDocumentSetFilePath(), written.openDocumentSetFilePath());
    EXPECT_FALSE(read.enableAudio());
    EXPECT_TRUE(read.enableMidi());
    EXPECT_TRUE(read.playFromStart());
    EXPECT_TRUE(read.enableMidiDocumentSwitching());
    EXPECT_TRUE(read.enableChaseMidiSync());
    EXPECT_FALSE(read.enableChaseNetworkSync());
    EXPECT_FALSE(read.enableGenerateMidiSync());
    EXPECT_TRUE(read.enableGenerateNetworkSync());

    // An empty path is written as empty text and read back as no path.
    writeStartupActionsSettings(StartupActionsSettings());
    // The record still holds the paths from the first read, so the empty path below proves that
    // the reader clears it.
    readStartupActionsSettings(read);
    EXPECT_TRUE(read.openDocumentFilePath().isEmpty());
    // The fallback "x" tells a stored empty text from a missing value, which would give "x".
    EXPECT_EQ(reader("StartupActions")->readString("OpenDocumentFilePath", "x"), "");
}

TEST_F(StartupAndAppearanceSettingsTest, ColourSchemeNamesAreExact)
{
    EXPECT_EQ(colorSchemeName(0), "light");
    EXPECT_EQ(colorSchemeName(1), "dark");
    bool ok = false;
    EXPECT_EQ(colorSchemeFromName("light", ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(colorSchemeFromName("dark", ok), 1);
    EXPECT_TRUE(ok);
    // Matching is case-sensitive and does not trim spaces. For an unknown name only ok is checked,
    // so these tests promise nothing about the number returned.
    colorSchemeFromName("Dark", ok);
    EXPECT_FALSE(ok);
    colorSchemeFromName(" light", ok);
    EXPECT_FALSE(ok);
}

TEST_F(StartupAndAppearanceSettingsTest, AppearanceReadsWhatIsStoredAndKeepsDefaultsForTheRest)
{
    struct Case
    {
        const char* scheme;
        double brightness;
        double contrast;
        int32_t expectedScheme;
        float expectedBrightness;
        float expectedContrast;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Brightness is held to -0.5 to 0.5 and contrast to 0.5 to 1.5, but only if the value is
    // finite as a float. 1e30 fits a float and is held to the end, 0.5 for brightness. 1e300 is a
    // finite double beyond the float range, so it gives the default 0.0, as -inf does.
    const Case cases[] = {
        {"light", 0.25, 1.5, 0, 0.25f, 1.5f},
        {"light", -0.5, 0.5, 0, -0.5f, 0.5f},
        {"Dark", -0.1, 2.0, 1, -0.1f, 1.5f},          // not a scheme name: the dark default
        {"dark", 1e300, std::nan(""), 1, 0.0f, 1.0f}, // no finite float: the defaults
        {"", -inf, 0.0, 1, 0.0f, 0.5f},
        // Beyond what the page's sliders offer: held to their ends, so that
        // a hand-edited file cannot wash every colour out to one grey.
        {"dark", 1e30, -3.0, 1, 0.5f, 0.5f},
        {"dark", -7.0, 1e30, 1, -0.5f, 1.5f},
        {"light", 0.500001, 0.0, 0, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        // Each row writes all three values, so no row depends on what an earlier one stored.
        store("Appearance", [&](PersistentSettingsStore& s) {
            s.writeString("ColorScheme", c.scheme);
            s.writeDouble("Brightness", c.brightness);
            s.writeDouble("Contrast", c.contrast);
        });
        AppearanceSettings settings;
        readAppearanceSettings(settings);
        EXPECT_EQ(settings.colourScheme_, c.expectedScheme) << c.scheme;
        EXPECT_EQ(settings.brightness_, c.expectedBrightness) << c.scheme;
        EXPECT_EQ(settings.contrast_, c.expectedContrast) << c.scheme;
    }

    AppearanceSettings written;
    written.colourScheme_ = 0;
    // 0.125 and 0.75 are exact in binary, so they compare equal after widening to double. The
    // fallback 9 below differs from both, so a missing value would fail the check.
    written.brightness_ = 0.125f;
    written.contrast_ = 0.75f;
    writeAppearanceSettings(written);
    auto raw = reader("Appearance");
    EXPECT_EQ(raw->readString("ColorScheme", ""), "light");
    EXPECT_EQ(raw->readDouble("Brightness", 9), 0.125);
    EXPECT_EQ(raw->readDouble("Contrast", 9), 0.75);
}

TEST_F(StartupAndAppearanceSettingsTest, SwitcherMessageIsStoredAsFourPartsAndPackedBack)
{
    DocumentSwitcherSettings written;
    written.openDocumentSaveMode_ = 1;
    // Packs the port from bit 16, the MIDI status byte from bit 8 and the number in the low bits.
    // The status byte 0xB5 is stored as two parts, type 0xB0 and channel 5.
    written.switchMidiMessage_ = (2 << 16) | (0xB5 << 8) | 64;
    written.displayFullFilePaths_ = true;
    writeDocumentSwitcherSettings(written);

    auto raw = reader("DocumentSwitcher");
    EXPECT_EQ(raw->readInt("DocumentSwitchMidiMessageType", -1), 0xB0);
    EXPECT_EQ(raw->readInt("DocumentSwitchMidiMessagePort", -1), 2);
    EXPECT_EQ(raw->readInt("DocumentSwitchMidiMessageChannel", -1), 5);
    EXPECT_EQ(raw->readInt("DocumentSwitchMidiMessageNumber", -1), 64);

    DocumentSwitcherSettings read;
    readDocumentSwitcherSettings(read);
    EXPECT_EQ(read.openDocumentSaveMode_, 1);
    EXPECT_EQ(read.switchMidiMessage_, written.switchMidiMessage_);
    EXPECT_TRUE(read.displayFullFilePaths_);

    // Out-of-range parts are masked to their fields; a mode of 3 is refused.
    store("DocumentSwitcher", [](PersistentSettingsStore& s) {
        s.writeInt("OpenDocumentSaveMode", 3);
        s.writeInt("DocumentSwitchMidiMessagePort", 9);
        s.writeInt("DocumentSwitchMidiMessageChannel", 0x13);
        s.writeInt("DocumentSwitchMidiMessageNumber", 200);
        s.writeInt("DocumentSwitchMidiMessageType", 0x7FFF90);
    });
    // Reads into the record that still holds mode 1, so the 0 below shows that a refused mode is
    // replaced by the default and not merely skipped.
    readDocumentSwitcherSettings(read);
    EXPECT_EQ(read.openDocumentSaveMode_, 0);
    // Port 9 comes back as 1. Channel 0x13 keeps its low four bits, 3, and type 0x7FFF90 is cut to
    // 0x90, which together give 0x93. Number 200 keeps seven bits: 200 - 128 = 72.
    EXPECT_EQ(read.switchMidiMessage_, (1 << 16) | (0x93 << 8) | 72);
}

TEST_F(StartupAndAppearanceSettingsTest, MeterVisibilityTextForms)
{
    std::unique_ptr<AudioMetersSettings> meters = AudioMetersSettings::create();
    EXPECT_EQ(meters->inputMeterCount(), 128);
    EXPECT_EQ(outputMeterCount(meters), 128);
    EXPECT_EQ(inputMetersTextOf(meters), std::string(128, '0'));

    // The first character belongs to meter 0. The text may be shorter than the 128 meters, and
    // those it does not reach are hidden.
    meters->setInputMetersVisibleFromText("101");
    EXPECT_TRUE(meters->inputMeterVisible(0));
    EXPECT_FALSE(meters->inputMeterVisible(1));
    EXPECT_TRUE(meters->inputMeterVisible(2));
    std::string expected(128, '0');
    expected[0] = '1';
    expected[2] = '1';
    EXPECT_EQ(meters->inputMetersVisibleText(), expected);

    // Anything but '1' hides; characters past the 128th are ignored.
    std::string text(132, '1');
    // Leaves '1' at positions 127 to 131 only: the first of them is the last meter, and the other
    // four lie past the end and must have no effect.
    text.replace(0, 127, 127, 'x');
    meters->setOutputMetersVisibleFromText(text);
    expected.assign(128, '0');
    expected[127] = '1';
    EXPECT_EQ(outputMetersTextOf(meters), expected);
    // Setting a meter by index and reading the text must agree: index 5 is the character at
    // position 5.
    meters->setOutputMeterVisible(5, true);
    EXPECT_EQ(meters->outputMetersVisibleText()[5], '1');
    // Meters 0 and 2 are still visible from "101", so this shows that meters without a character
    // are cleared, not left alone.
    meters->setInputMetersVisibleFromText("");
    EXPECT_EQ(meters->inputMetersVisibleText(), std::string(128, '0'));
}

TEST(AudioMetersSettingsDeathTest, IndexOutsideTheMetersIsAProgrammingError)
{
    AudioMetersSettings meters;
    // 128 is the first index past the last meter, 127. The expected message is a regular
    // expression, so the parentheses of size() are escaped to match literally.
    EXPECT_DEATH(meters.setInputMeterVisible(128, true),
                 "index >= 0 && index < inputMetersVisible_.size\\(\\)");
    EXPECT_DEATH(meters.setOutputMeterVisible(-1, true),
                 "index >= 0 && index < outputMetersVisible_.size\\(\\)");
}

} // namespace
