/*
 * Checks the settings store for the current user through its public interface: open a section,
 * then read and write typed values by name. Each fixture-based test gets its store from one helper
 * and follows the same order, since a section must be open for writing before a write succeeds.
 * Reads fall back to the caller's default, while writes that cannot be done throw
 * ERegistryException. One test also looks at the stored keys through Win32Registry, and another
 * closes the settings folder to writing.
 */
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Win32/Settings/ERegistryException.h"
#include "Win32/Settings/Win32PersistentSettingsStore.h"
#include "Win32/Settings/Win32Registry.h"

#include "SettingsFolderFixture.h"
#include "Support/RunWithoutOverride.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sys/stat.h>

namespace {

using Win32SettingsStoreTest = SettingsFolderFixture;

// A null store is reported with EXPECT_NE because the ASSERT macros return without a value and so
// cannot be used in a function that returns one.
std::unique_ptr<PersistentSettingsStore> userStore()
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    EXPECT_NE(store, nullptr);
    return store;
}

TEST_F(Win32SettingsStoreTest, ASectionNeverWrittenKeepsEveryDefault)
{
    auto store = userStore();
    // The second argument says whether a missing section may be created. With false the open
    // fails, yet sectionName() still changes to the requested name.
    EXPECT_FALSE(store->openSectionForWriting("StartupActions", false));
    EXPECT_EQ(store->sectionName(), "StartupActions");
    EXPECT_FALSE(store->openSectionForReading("Meters"));
    EXPECT_EQ(store->sectionName(), "Meters");

    // The flag starts out as true before each read, so the check passes only if the store itself
    // sets it to false.
    bool found = true;
    EXPECT_EQ(store->readString("Document", "none", &found), "none");
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(store->readInt("Count", 12, &found), 12);
    EXPECT_FALSE(found);
    EXPECT_TRUE(store->readBool("Show", true));
    EXPECT_EQ(store->readDouble("Rate", 44100.0), 44100.0);
    EXPECT_THROW(store->writeInt("Count", 1), ERegistryException);
}

TEST_F(Win32SettingsStoreTest, ValuesRoundTripThroughTheFile)
{
    // A read that stopped at a smaller fixed buffer would return fewer than these 5000 characters.
    const std::string longText(5000, 'q');
    {
        auto store = userStore();
        ASSERT_TRUE(store->openSectionForWriting("Audio Settings\\ASIO", true));
        store->writeString("Device", "Dummy #1");
        store->writeString("Long", longText);
        store->writeBool("openAllChannels", true);
        store->writeInt("bufferSize", -256);
        store->writeDouble("SampleRate", 48000.5);
    }
    // The first store is gone by now; dropping the loaded settings as well makes the reads below
    // depend on what reached the file.
    forgetLoadedSettings();

    auto store = userStore();
    ASSERT_TRUE(store->openSectionForReading("Audio Settings\\ASIO"));
    bool found = false;
    EXPECT_EQ(store->readString("Device", "", &found), "Dummy #1");
    EXPECT_TRUE(found);
    EXPECT_EQ(store->readString("Long", ""), longText);
    found = false;
    EXPECT_TRUE(store->readBool("openAllChannels", false, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(store->readInt("bufferSize", 0), -256);
    EXPECT_EQ(store->readDouble("SampleRate", 0.0), 48000.5);

    // Sections are keys below the product key, nested by backslashes.
    Win32Registry registry;
    // The leading backslash gives a full path, whereas the later "ASIO" is opened relative to the
    // key opened here.
    ASSERT_TRUE(registry.openKeyReadOnly("\\Software\\Orvendel\\Velmora\\2.0\\Audio Settings"));
    Win32Registry::KeyInfo info;
    ASSERT_TRUE(registry.keyInfo(info));
    EXPECT_EQ(info.subkeyCount, 1u);
    ASSERT_TRUE(registry.openKeyReadOnly("ASIO"));
    int32_t kind = 0;
    uint32_t size = 0;
    ASSERT_TRUE(registry.valueKind("openAllChannels", kind, size));
    EXPECT_EQ(kind, Win32Registry::kindInteger);
    EXPECT_EQ(size, 4u);
    ASSERT_TRUE(registry.valueKind("SampleRate", kind, size));
    EXPECT_EQ(kind, Win32Registry::kindBinary);
    EXPECT_EQ(size, 8u);
    ASSERT_TRUE(registry.valueKind("Device", kind, size));
    EXPECT_EQ(kind, Win32Registry::kindString);
    // The size counts the terminating null: "Dummy #1" has 8 characters, so 9 bytes.
    EXPECT_EQ(size, 9u);
}

TEST_F(Win32SettingsStoreTest, TypesAreNotConverted)
{
    auto store = userStore();
    ASSERT_TRUE(store->openSectionForWriting("Types", true));
    store->writeInt("Int", 7);
    store->writeString("Text", "7");
    store->writeBool("Flag", true);
    store->writeDouble("Double", 7.0);

    bool found = true;
    // A stored integer 7 is not widened to 7.0; a value of the wrong type counts as not found and
    // yields the default.
    EXPECT_EQ(store->readDouble("Int", -1.0, &found), -1.0);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(store->readInt("Text", -1, &found), -1);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(store->readInt("Double", -1, &found), -1);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(store->readString("Int", "d", &found), "d");
    EXPECT_FALSE(found);

    EXPECT_EQ(store->readInt("Flag", 0), 1);    // a bool is the integer 1
    EXPECT_TRUE(store->readBool("Int", false)); // any integer but 0 is true
    store->writeInt("Int", 0);
    EXPECT_FALSE(store->readBool("Int", true));

    // A write replaces a value of another type.
    store->writeString("Int", "now text");
    EXPECT_EQ(store->readString("Int", ""), "now text");
}

TEST_F(Win32SettingsStoreTest, WritesNeedASectionOpenForWriting)
{
    auto store = userStore();
    // Returns the exception text, or a marker that matches no expected message, so a missing throw
    // shows up as a plain string mismatch.
    auto messageOf = [&](auto call) -> std::string {
        try {
            call();
        } catch (const ERegistryException& e) {
            return e.what();
        }
        return "(nothing thrown)";
    };
    EXPECT_EQ(messageOf([&] { store->writeString("Path", "x"); }),
              "Registry RegSetValueEx failed for value 'Path'");

    ASSERT_TRUE(store->openSectionForWriting("VSTPlugins", true));
    store->writeString("Path", "/usr/lib/vst");
    // Reopening the same section for reading takes away the write access gained above, but the
    // stored value stays readable.
    ASSERT_TRUE(store->openSectionForReading("VSTPlugins"));
    EXPECT_EQ(messageOf([&] { store->writeBool("Scan", true); }),
              "Registry RegSetValueEx failed for value 'Scan'");
    EXPECT_EQ(store->readString("Path", ""), "/usr/lib/vst");
}

// Readers open their section for writing without creating it; with the
// settings folder closed to writing they still get the stored values, and a
// write reports that it was not saved.
TEST_F(Win32SettingsStoreTest, AStoreThatCannotBeWrittenIsStillReadAndItsWritesThrow)
{
    {
        auto store = userStore();
        ASSERT_TRUE(store->openSectionForWriting("IoParameters", true));
        store->writeInt("ReadAhead", 1500);
        store->writeDouble("Level", 0.5);
    }
    const std::string before = fileText();
    // Mode 0555 stops files being created or replaced in the folder, while the file itself keeps
    // its owner write bit.
    ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(settingsFile().c_str(), 0644), 0);

    // Each failed check sets its own bit, so the result names the combination: 20 is 4 + 16, a
    // write that did not throw and changed the value. Only a failed open returns at once, since
    // the later checks need the section.
    const int failures = testsupport::runWithoutOverride([&] {
        int result = 0;
        forgetLoadedSettings();
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        if (!store->openSectionForWriting("IoParameters", false))
            return 1;
        if (store->readInt("ReadAhead", 0) != 1500 || store->readDouble("Level", 0.0) != 0.5)
            result |= 2;
        try {
            store->writeInt("ReadAhead", 2000);
            result |= 4;
        } catch (const ERegistryException& e) {
            if (std::string(e.what()) != "Registry RegSetValueEx failed for value 'ReadAhead'")
                result |= 8;
        }
        // A rejected write must not linger in memory either: the old 1500 has to come back, not
        // 2000.
        if (store->readInt("ReadAhead", 0) != 1500)
            result |= 16;
        // Creating a new section must fail here, and that failure must not prevent an existing one
        // from being opened afterwards.
        if (store->openSectionForWriting("Meters", true) || !store->openSectionForReading("IoParameters"))
            result |= 32;
        return result;
    });
    ::chmod(folder_.c_str(), 0700);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(fileText(), before);
}

TEST_F(Win32SettingsStoreTest, ASecondOpenSwitchesSections)
{
    auto store = userStore();
    ASSERT_TRUE(store->openSectionForWriting("First", true));
    store->writeInt("Value", 1);
    ASSERT_TRUE(store->openSectionForWriting("Second", true));
    // Both sections use the same value name. If the second open had not switched, this 2 would
    // overwrite the 1 expected below.
    store->writeInt("Value", 2);
    ASSERT_TRUE(store->openSectionForReading("First"));
    EXPECT_EQ(store->readInt("Value", 0), 1);
}

TEST(Win32SettingsStoreScopeTest, OnlyTheCurrentUserScopeIsSupported)
{
    // The statement runs in a child process, which must die with the failed condition's text in
    // its error output.
    EXPECT_DEATH(createPersistentSettingsStore(LOCAL_MACHINE_SETTINGS), "scope_ == CURRENT_USER_SETTINGS");
}

} // namespace
