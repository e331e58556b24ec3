/*
 * Checks Win32Registry, a registry-like store of keys and values kept in the text file
 * settings.conf. Tests write through one object, then call forgetLoadedSettings so that the next
 * object must read the file again; others compare the file's text directly. In the file a K line
 * names a key, and a V line gives key, value name, kind and data, separated by tabs. Much of the
 * rest makes loading or saving fail, through modes, FIFOs, oversized files, killed or competing
 * processes, and checks that file and loaded view both stay as they were.
 */
#include "Win32/Settings/Win32Registry.h"
#include "Win32/Settings/ERegistryException.h"

#include "SettingsFolderFixture.h"
#include "Support/AllocationCounter.h"
#include "Support/PythonPeer.h"
#include "Support/RunWithoutOverride.h"
#include "Support/TestFifo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Win32RegistryTest = SettingsFolderFixture;

// Stores four bytes as an integer, the size and kind that the integer reads accept. It throws
// ERegistryException when the value cannot be stored.
void writeInt(Win32Registry& registry, const std::string& name, int32_t value)
{
    registry.writeValue(name, &value, 4, Win32Registry::kindInteger);
}

// Turns a throw into text that can be compared. A call that does not throw gives a text unlike any
// expected message, so the comparison fails. Other exception types pass through.
std::string messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ERegistryException& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

TEST_F(Win32RegistryTest, OpensAbsoluteAndRelativePaths)
{
    {
        Win32Registry registry;
        // A leading backslash starts at the root. Without one the path continues from the open
        // key, so "Sub" below opens Software\X\Sub.
        ASSERT_TRUE(registry.openKey("\\Software\\X", true));
        EXPECT_EQ(registry.keyPath(), "Software\\X");
        ASSERT_TRUE(registry.openKey("Sub", true));
        EXPECT_EQ(registry.keyPath(), "Software\\X\\Sub");

        // A failed open leaves the open key as it was.
        EXPECT_FALSE(registry.openKey("Missing", false));
        EXPECT_FALSE(registry.openKeyReadOnly("\\Software\\Missing"));
        EXPECT_EQ(registry.keyPath(), "Software\\X\\Sub");
        // Written after the failed opens and read back from the file below, to show that the
        // object still points at a usable key and not just at its old path text.
        writeInt(registry, "Still", 7);
    }
    forgetLoadedSettings();

    Win32Registry registry;
    // The empty path opens the root itself; it is never created or changed.
    ASSERT_TRUE(registry.openKey("", false));
    EXPECT_TRUE(registry.isKeyOpen());
    EXPECT_EQ(registry.keyPath(), "");
    // No leading backslash is needed here, since the open key is the root itself.
    ASSERT_TRUE(registry.openKeyReadOnly("Software\\X\\Sub"));
    EXPECT_EQ(registry.readIntWithDefault("Still", 0), 7);
}

TEST_F(Win32RegistryTest, NothingIsCreatedWithoutTheCreateFlag)
{
    Win32Registry registry;
    // With the flag false a missing key is just a failed open, and the object stays closed.
    EXPECT_FALSE(registry.openKey("\\Software\\Absent", false));
    EXPECT_FALSE(registry.isKeyOpen());
    // A reader that finds nothing leaves no trace on disk.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/settings.conf"));
}

TEST_F(Win32RegistryTest, ReadsAcceptOnlyTheirOwnKindAndSize)
{
    Win32Registry registry;
    ASSERT_TRUE(registry.openKey("\\Software\\Kinds", true));
    writeInt(registry, "Int", 42);
    registry.writeDouble("Double", 2.5);
    registry.writeString("Text", "hello");
    // The right kind but only two bytes, so the integer reads must refuse it because of its size.
    registry.writeValue("Short", "\x01\x02", 2, Win32Registry::kindInteger);
    // Seven bytes: the six characters of %HOME% and the closing NUL.
    registry.writeValue("Expand", "%HOME%", 7, Win32Registry::kindExpandableString);
    // The opposite of Short: four bytes, as an integer has, under a kind that is not an integer.
    registry.writeValue("Odd", "\x01\x00\x00\x00", 4, Win32Registry::kindOther);

    // Each flag tells whether that read should find the value. Integers also serve as booleans,
    // and expandable strings as strings; nothing else crosses over.
    struct Case
    {
        const char* name;
        bool asInt, asBool, asDouble, asString;
    };
    const Case cases[] = {
        {"Int", true, true, false, false},       {"Double", false, false, true, false},
        {"Text", false, false, false, true},     {"Short", false, false, false, false},
        {"Expand", false, false, false, true},   {"Odd", false, false, false, false},
        {"Missing", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset to true before each read, so that a miss has to clear it. Left alone, it could
        // carry over the answer of the read before.
        bool found = true;
        int32_t i = registry.readIntWithDefault(c.name, -5, &found);
        EXPECT_EQ(found, c.asInt);
        EXPECT_EQ(i, c.asInt ? 42 : -5);
        found = true;
        bool b = registry.readBool(c.name, false, &found);
        EXPECT_EQ(found, c.asBool);
        // For Int the stored 42 must read as true; every other row gets the false default.
        EXPECT_EQ(b, c.asBool);
        found = true;
        double d = registry.readDouble(c.name, -1.0, &found);
        EXPECT_EQ(found, c.asDouble);
        EXPECT_EQ(d, c.asDouble ? 2.5 : -1.0);
        found = true;
        std::string s = registry.readString(c.name, "default", &found);
        EXPECT_EQ(found, c.asString);
        // Text and Expand hold different strings, so only the default is compared in the loop.
        if (!c.asString) {
            EXPECT_EQ(s, "default");
        }
    }
    EXPECT_EQ(registry.readString("Expand", ""), "%HOME%"); // not expanded
}

TEST_F(Win32RegistryTest, AnyBytesSurviveTheFile)
{
    std::string everyByte;
    // Twelve rounds of all 256 byte values. They include the tab, newline and percent sign that
    // have a meaning in the file, so unescaped data would break its lines.
    for (int round = 0; round < 12; ++round)
        for (int c = 0; c < 256; ++c)
            everyByte += static_cast<char>(c);
    const std::string oddName = "Tab\tPercent%Line\nBack\\slash";
    // If the percent sign were written as it is, %41 would come back as the letter A and the key
    // would not be found again.
    const std::string oddKey = "\\Software\\Odd %41 Key\t\x7f";
    {
        Win32Registry registry;
        ASSERT_TRUE(registry.openKey(oddKey, true));
        registry.writeString(oddName, everyByte);
        // The smallest positive double; rounding on the way to the file or back would turn it into
        // zero or another number.
        registry.writeDouble("Tiny", 5e-324);
    }
    forgetLoadedSettings();

    Win32Registry registry;
    ASSERT_TRUE(registry.openKeyReadOnly(oddKey));
    bool found = false;
    EXPECT_EQ(registry.readString(oddName, "", &found), everyByte); // 3072 bytes, NULs included
    EXPECT_TRUE(found);
    EXPECT_EQ(registry.readDouble("Tiny", 0.0), 5e-324);
}

// A stored double that is no number a caller can use reads as missing, so
// the caller's default applies; its bytes stay in the file.
TEST_F(Win32RegistryTest, NonFiniteDoublesReadAsMissing)
{
    // The doubles are given as bit patterns, because a NaN compares unequal even to itself and its
    // payload would be hard to write otherwise.
    const struct
    {
        const char* name;
        uint64_t bits;
        bool usable;
    } cases[] = {
        {"QuietNaN", 0x7ff8000000000000u, false},      {"NaNWithPayload", 0x7ff8000000000123u, false},
        {"SignallingNaN", 0x7ff0000000000001u, false}, {"NegativeNaN", 0xfff8000000000000u, false},
        {"PlusInfinity", 0x7ff0000000000000u, false},  {"MinusInfinity", 0xfff0000000000000u, false},
        {"Largest", 0x7fefffffffffffffu, true},        {"MinusZero", 0x8000000000000000u, true},
        {"Smallest", 0x0000000000000001u, true},
    };
    std::string text = "K\tSoftware\\D\t1\n";
    for (const auto& c : cases) {
        text += "V\tSoftware\\D\t" + std::string(c.name) + "\tbinary\t";
        // Bytes go out lowest first, each as two hex digits. MinusZero, with only its top bit set,
        // becomes 0000000000000080.
        for (int i = 0; i < 8; ++i) {
            static const char digits[] = "0123456789abcdef";
            const unsigned byte = unsigned(c.bits >> (8 * i)) & 0xFFu;
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
        }
        text += "\n";
    }
    writeFileText(text);

    Win32Registry registry;
    ASSERT_TRUE(registry.openKey("\\Software\\D", false));
    // Writing a NaN does not throw; the value is refused only when it is read, as the end of the
    // test shows.
    registry.writeDouble("WrittenNaN", std::bit_cast<double>(uint64_t(0x7ff8000000000001u)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so a read that never sets it fails the
        // check.
        bool found = !c.usable;
        const double value = registry.readDouble(c.name, 0.25, &found);
        EXPECT_EQ(found, c.usable);
        // Compares bits rather than numbers, since -0.0 == 0.0 would hide a lost sign.
        EXPECT_EQ(std::bit_cast<uint64_t>(value), c.usable ? c.bits : std::bit_cast<uint64_t>(0.25));
        int32_t kind = 0;
        uint32_t size = 0;
        // The value that reads as missing is still stored with its full eight bytes.
        EXPECT_TRUE(registry.valueKind(c.name, kind, size));
        EXPECT_EQ(size, 8u);
    }
    bool found = true;
    EXPECT_EQ(registry.readDouble("WrittenNaN", -1.0, &found), -1.0);
    EXPECT_FALSE(found);
}

TEST_F(Win32RegistryTest, ThrowingReadsAndWritesGiveTheExactMessages)
{
    Win32Registry registry;
    // Leaves the object with no open key, so the write below has nowhere to go and must throw.
    EXPECT_FALSE(registry.openKey("\\Software\\Nowhere", false));
    EXPECT_EQ(messageOf([&] { writeInt(registry, "Flag", 1); }),
              "Registry RegSetValueEx failed for value 'Flag'");

    ASSERT_TRUE(registry.openKey("\\Software\\Typed", true));
    registry.writeString("Name", "abc"); // 4 bytes with its NUL
    registry.writeDouble("Wide", 1.0);
    writeInt(registry, "Count", -3);
    EXPECT_EQ(registry.readInt("Count"), -3);
    // "abc" with its NUL is four bytes and so fits an int; what fails is the type. Wide, at eight
    // bytes, fails earlier with the query message, so the size is judged before the kind.
    EXPECT_EQ(messageOf([&] { registry.readInt("Name"); }), "Registry invalid type for Read of 'Name'");
    EXPECT_EQ(messageOf([&] { registry.readInt("Absent"); }),
              "Registry RegQueryValueEx failed for value 'Absent'");
    EXPECT_EQ(messageOf([&] { registry.readInt("Wide"); }), // 8 bytes do not fit
              "Registry RegQueryValueEx failed for value 'Wide'");

    unsigned char buffer[4] = {9, 9, 9, 9};
    int32_t kind = -1;
    // queryValue hands over the raw bytes and returns their number, without checking the kind;
    // that is left to the caller.
    EXPECT_EQ(registry.queryValue("Count", buffer, kind), 4u);
    EXPECT_EQ(kind, Win32Registry::kindInteger);
    // -3 is 0xFFFFFFFD, and the lowest byte is stored first.
    EXPECT_EQ(buffer[0], 0xFD);

    // After a throw the key is still open and usable.
    EXPECT_EQ(registry.readString("Name", ""), "abc");

    // The same key opened for reading only: writes throw, deletes return false, and reads go on
    // working.
    ASSERT_TRUE(registry.openKeyReadOnly("\\Software\\Typed"));
    EXPECT_EQ(messageOf([&] { registry.writeString("Name", "x"); }),
              "Registry RegSetValueEx failed for value 'Name'");
    EXPECT_FALSE(registry.deleteValue("Name"));
    EXPECT_EQ(registry.readString("Name", ""), "abc");
}

TEST_F(Win32RegistryTest, ValueKindReportsKindAndSize)
{
    Win32Registry registry;
    ASSERT_TRUE(registry.openKey("\\Software\\Sizes", true));
    registry.writeString("Text", "abc");
    int32_t kind = -1;
    // Both outputs start with values that no result here has, so the checks show that they were
    // set.
    uint32_t size = 99;
    ASSERT_TRUE(registry.valueKind("Text", kind, size));
    EXPECT_EQ(kind, Win32Registry::kindString);
    EXPECT_EQ(size, 4u);
    // A missing value also sets both outputs, to zero, so a caller never sees what an earlier call
    // left there.
    EXPECT_FALSE(registry.valueKind("None", kind, size));
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(size, 0u);
}

TEST_F(Win32RegistryTest, NamesIgnoreLetterCase)
{
    Win32Registry registry;
    ASSERT_TRUE(registry.openKey("\\Software\\Case\\Inner", true));
    writeInt(registry, "SampleRate", 1);
    // The same name in other letters, so this replaces the value above and does not add one; the
    // count at the end is 1.
    writeInt(registry, "SAMPLERATE", 2);
    ASSERT_TRUE(registry.openKeyReadOnly("\\software\\CASE\\inner"));
    EXPECT_EQ(registry.readIntWithDefault("samplerate", 0), 2);

    Win32Registry::KeyInfo info;
    ASSERT_TRUE(registry.keyInfo(info));
    EXPECT_EQ(info.valueCount, 1u);
}

TEST_F(Win32RegistryTest, DeleteKeyTreeRemovesTheWholeBranch)
{
    {
        Win32Registry registry;
        ASSERT_TRUE(registry.openKey("\\Software\\Tree\\A\\Deep", true));
        writeInt(registry, "V", 1);
        ASSERT_TRUE(registry.openKey("\\Software\\Tree\\B", true));
        // Starts with the same letters as the deleted key but is not below it. Matching by bare
        // prefix, without the separator, would delete it too.
        ASSERT_TRUE(registry.openKey("\\Software\\TreeSibling", true));
        writeInt(registry, "Kept", 5);
        // Left open inside the branch, so that the deletion through another object pulls the key
        // away from under this one.
        ASSERT_TRUE(registry.openKey("\\Software\\Tree\\A\\Deep", false));

        Win32Registry other;
        EXPECT_TRUE(other.deleteKeyTree("\\Software\\Tree"));
        // A branch that is already gone gives false, not a second success.
        EXPECT_FALSE(other.deleteKeyTree("\\Software\\Tree"));
        EXPECT_FALSE(other.deleteKeyTree("")); // never the root

        // The key the first object holds is gone: reads give defaults, writes fail.
        EXPECT_EQ(registry.readIntWithDefault("V", -1), -1);
        EXPECT_THROW(writeInt(registry, "V", 2), ERegistryException);

        ASSERT_TRUE(registry.openKeyReadOnly("\\Software"));
        Win32Registry::KeyInfo info;
        ASSERT_TRUE(registry.keyInfo(info));
        EXPECT_EQ(info.subkeyCount, 1u); // TreeSibling only
    }
    forgetLoadedSettings();
    // Repeated from the file, so the deletion and the surviving sibling are known to have been
    // saved and not just held in memory.
    Win32Registry reader;
    EXPECT_FALSE(reader.openKeyReadOnly("\\Software\\Tree\\A"));
    ASSERT_TRUE(reader.openKeyReadOnly("\\Software\\TreeSibling"));
    EXPECT_EQ(reader.readIntWithDefault("Kept", 0), 5);
}

TEST_F(Win32RegistryTest, DeleteKeyTreeReachesPastSiblingsThatSortBetween)
{
    // Names that continue the deleted key's name with a byte below the path
    // separator sort between the key and its subkeys.
    for (const std::string sibling : {"Tree 2", "Tree-old", "Tree.bak", "Tree0", "Tree!"}) {
        // The backslash is 0x5C, above the space, '!', '-', '.' and '0'. In byte order that gives
        // Software\Tree, Software\Tree-old, Software\Tree\Child, so a deletion that stops at the
        // first key outside the branch would leave Child behind.
        SCOPED_TRACE(sibling);
        // Every sibling starts with an empty store; both the file and the loaded copy have to go
        // for that.
        std::filesystem::remove(settingsFile());
        forgetLoadedSettings();
        {
            Win32Registry writer;
            ASSERT_TRUE(writer.openKey("\\Software\\Tree\\Child\\Deeper", true));
            writeInt(writer, "W", 8);
            ASSERT_TRUE(writer.openKey("\\Software\\" + sibling, true));
            writeInt(writer, "Kept", 5);
        }
        {
            Win32Registry registry;
            ASSERT_TRUE(registry.deleteKeyTree("\\Software\\Tree"));
            EXPECT_FALSE(registry.openKeyReadOnly("\\Software\\Tree\\Child"));
            EXPECT_FALSE(registry.openKeyReadOnly("\\Software\\Tree"));
        }
        // Searches the raw text, because a leftover line for Child would matter even if opening
        // the key failed.
        EXPECT_EQ(fileText().find("Child"), std::string::npos) << fileText();
        forgetLoadedSettings();
        Win32Registry reader;
        EXPECT_FALSE(reader.openKeyReadOnly("\\Software\\Tree"));
        ASSERT_TRUE(reader.openKeyReadOnly("\\Software\\" + sibling));
        EXPECT_EQ(reader.readIntWithDefault("Kept", 0), 5);
    }
}

TEST_F(Win32RegistryTest, DeleteValue)
{
    Win32Registry registry;
    ASSERT_TRUE(registry.openKey("\\Software\\Flags", true));
    writeInt(registry, "LaunchPAInitIncomplete", 1);
    EXPECT_TRUE(registry.deleteValue("LaunchPAInitIncomplete"));
    // Deleting twice is reported: the first call removes the value, the second finds none.
    EXPECT_FALSE(registry.deleteValue("LaunchPAInitIncomplete"));
    bool found = true;
    registry.readBool("LaunchPAInitIncomplete", false, &found);
    EXPECT_FALSE(found);
}

TEST_F(Win32RegistryTest, KeyInfoCountsSubkeysAndValues)
{
    Win32Registry registry;
    ASSERT_TRUE(registry.openKey("\\Software\\Info\\A", true));
    // Grandchild must not be counted, as only direct subkeys are. That leaves A and Longer: two
    // subkeys, the longest name with six characters.
    ASSERT_TRUE(registry.openKey("\\Software\\Info\\Longer\\Grandchild", true));
    ASSERT_TRUE(registry.openKey("\\Software\\Info", false));
    registry.writeString("x", "12345");
    registry.writeDouble("yyy", 0.0);

    Win32Registry::KeyInfo info;
    ASSERT_TRUE(registry.keyInfo(info));
    EXPECT_EQ(info.subkeyCount, 2u);
    EXPECT_EQ(info.longestSubkeyName, 6u);
    EXPECT_EQ(info.valueCount, 2u);
    EXPECT_EQ(info.longestValueName, 3u);
    // The double's eight bytes win over "12345", which has six with its NUL.
    EXPECT_EQ(info.longestValueData, 8u);
    EXPECT_GT(info.lastWriteTime, 0);

    Win32Registry closed;
    // A count that would be noticed if it stayed: the failed call has to clear the structure, not
    // leave old numbers in it.
    info.valueCount = 77;
    EXPECT_FALSE(closed.keyInfo(info));
    EXPECT_EQ(info.valueCount, 0u);
}

TEST_F(Win32RegistryTest, OnlyTheCurrentUserRootHasAStore)
{
    Win32Registry registry;
    ASSERT_TRUE(registry.openKey("\\Software\\Here", true));
    // Changing the root also closes the open key, since its path belongs to the old root.
    registry.setRoot(Win32Registry::HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(registry.isKeyOpen());
    // Even with the create flag nothing opens under this root, so no caller can store settings
    // there by mistake.
    EXPECT_FALSE(registry.openKey("\\Software\\Here", true));
    EXPECT_FALSE(registry.openKeyReadOnly(""));
    EXPECT_THROW(writeInt(registry, "X", 1), ERegistryException);
    registry.setRoot(Win32Registry::HKEY_CURRENT_USER);
    EXPECT_TRUE(registry.openKeyReadOnly("\\Software\\Here"));
}

TEST_F(Win32RegistryTest, MalformedLinesAreSkippedAndDroppedOnTheNextSave)
{
    // Most bad lines break one rule each: an odd number of hex digits, a digit string with a
    // letter, 4294967296 as one more than 32 bits hold, a missing field, a broken or cut escape,
    // an empty key part, an unknown kind or line type. The last line also lacks its newline. Good
    // lines stand among them, so skipping must not swallow a neighbour.
    writeFileText("# written by hand\n"
                  "K\tSoftware\\Test\t123\n"
                  "V\tSoftware\\Test\tGood\tsz\thello%09world%25\n"
                  "V\tSoftware\\Test\tOddHex\tbinary\tabc\n"
                  "V\tSoftware\\Test\tBadDword\tdword\t12x\n"
                  "V\tSoftware\\Test\tHuge\tdword\t4294967296\n"
                  "V\tSoftware\\Test\tTooFew\tsz\n"
                  "V\tSoftware\\Test\tBadEscape\tsz\t%G1\n"
                  "V\tSoftware\\Test\tCutEscape\tsz\tab%4\n"
                  "V\tSoftware\\\\Test\tEmptyPart\tsz\tx\n"
                  "V\tSoftware\\Test\tUnknown\tqword\t1\n"
                  "X\tSoftware\\Test\n"
                  "V\tSoftware\\Test\tMinusOne\tdword\t4294967295\r\n"
                  "V\tSoftware\\Test\tOne\tbinary\t000000000000f03f\r\n"
                  "V\tSoftware\\Other\tImplicit\tsz\tx\n"
                  "V\tSoftware\\Test\tTruncated\tsz");

    // Runs before and after a save, so the rewritten file has to give the same answers as the
    // hand-written one.
    auto check = [](Win32Registry& registry) {
        ASSERT_TRUE(registry.openKeyReadOnly("\\Software\\Test"));
        // %09 is a tab and %25 a percent sign.
        EXPECT_EQ(registry.readString("Good", ""), "hello\tworld%");
        // 4294967295 is the unsigned form of -1. Its line ends with a carriage return, which must
        // not count as part of the number.
        EXPECT_EQ(registry.readIntWithDefault("MinusOne", 0), -1);
        EXPECT_EQ(registry.readDouble("One", 0.0), 1.0);
        int32_t kind;
        uint32_t size;
        for (const char* bad : {"OddHex", "BadDword", "Huge", "TooFew", "BadEscape", "CutEscape", "EmptyPart",
                                "Unknown", "Truncated"}) {
            SCOPED_TRACE(bad);
            EXPECT_FALSE(registry.valueKind(bad, kind, size));
        }
        // No K line names this key; its V line alone is enough to bring it into being.
        ASSERT_TRUE(registry.openKeyReadOnly("\\Software\\Other"));
        EXPECT_EQ(registry.readString("Implicit", ""), "x");
    };
    {
        Win32Registry registry;
        check(registry);
        ASSERT_TRUE(registry.openKey("\\Software\\Test", false));
        // One change rewrites the whole file from what was understood, which is how the bad lines
        // disappear.
        registry.writeString("Added", "yes");
    }
    EXPECT_EQ(fileText().find("BadDword"), std::string::npos);
    forgetLoadedSettings();
    Win32Registry registry;
    check(registry);
    ASSERT_TRUE(registry.openKeyReadOnly("\\Software\\Test"));
    EXPECT_EQ(registry.readString("Added", ""), "yes");
}

// The file edited by hand (edit_settings.py says how) still reads as it was
// written, and the next save keeps every value.
TEST_F(Win32RegistryTest, HandEditedFilesKeepEveryValue)
{
    const std::string audio = "\\Software\\Orvendel\\Velmora\\2.0\\Audio Settings";
    const std::string window = "\\Software\\Orvendel\\Velmora\\2.0\\Main Window";
    {
        Win32Registry registry;
        ASSERT_TRUE(registry.openKey(audio, true));
        registry.writeString("Host API", "JACK");
        registry.writeDouble("SampleRate", 48000.0);
        writeInt(registry, "Flag", 1);
        ASSERT_TRUE(registry.openKey(window, true));
        writeInt(registry, "Left", -8);
        // Spaces at the start and a tab at the end belong to the value, so a reader that copes
        // with indented lines must not trim the data.
        registry.writeString("Title", "  spaces around\t");
    }
    const std::string original = fileText();
    // Forgets the loaded store first, so each round really reads the edited file.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        forgetLoadedSettings();
        Win32Registry registry;
        ASSERT_TRUE(registry.openKeyReadOnly(audio));
        EXPECT_EQ(registry.readString("Host API", ""), "JACK");
        EXPECT_EQ(registry.readDouble("SampleRate", 0.0), 48000.0);
        EXPECT_EQ(registry.readIntWithDefault("Flag", 0), 1);
        ASSERT_TRUE(registry.openKeyReadOnly(window));
        EXPECT_EQ(registry.readIntWithDefault("Left", 0), -8);
        EXPECT_EQ(registry.readString("Title", ""), "  spaces around\t");
    };

    for (const char* edit : {"crlf", "bom", "indent-spaces", "indent-tabs", "reorder", "duplicate"}) {
        SCOPED_TRACE(edit);
        // Every edit starts from the original text, so that the edits do not pile up.
        writeFileText(original);
        testsupport::runPythonPeer("'" + testsupport::testSourceFile("Win32", "edit_settings.py") + "' '" +
                                   settingsFile() + "' " + edit);
        // Makes sure the script changed something; otherwise the round would test the untouched
        // file.
        ASSERT_NE(fileText(), original);
        check("as edited");
        {
            Win32Registry registry;
            ASSERT_TRUE(registry.openKey(audio, false));
            // A save after the edit writes the file anew, and the second check finds out whether
            // something was lost on the way.
            writeInt(registry, "Saved", 1);
        }
        check("after a save");
    }
}

// Junk of the kinds that make many lines or many fields costs no more memory
// than the file itself, and a good line after it is still read.
TEST_F(Win32RegistryTest, JunkIsReadWithinTheFileSize)
{
    // 4 MiB of junk, the measure for the allocation limit below.
    constexpr std::size_t junkBytes = std::size_t(4) << 20;
    for (const char* junk : {"\\t", "\\n", "\\t\\n", "\\0"}) {
        SCOPED_TRACE(junk);
        // Python turns the escapes into real bytes. The repeat count is the size divided by the
        // length of the junk: the two bytes of tab and newline are repeated 2097152 times. One
        // valid line with the value 7 follows.
        testsupport::runPythonPeer("-c 'import sys; open(sys.argv[1], \"wb\").write(b\"" + std::string(junk) +
                                   "\" * (" + std::to_string(junkBytes) + " // len(b\"" + junk +
                                   "\")) + b\"\\nV\\tSoftware\\tGood\\tdword\\t7\\n\")' '" + settingsFile() +
                                   "'");
        forgetLoadedSettings();
        std::size_t largeAllocations = 0;
        {
            // The limit is 8 MiB, twice the junk. Keeping a record for each of four million fields
            // or lines would need a block larger than that and be counted.
            LargeAllocationHook hook(2 * junkBytes, [&largeAllocations] { ++largeAllocations; });
            Win32Registry registry;
            ASSERT_TRUE(registry.openKeyReadOnly("\\Software"));
            EXPECT_EQ(registry.readIntWithDefault("Good", 0), 7);
        }
        EXPECT_EQ(largeAllocations, 0u);
    }
}

// A line broken by hand is left out of the file at the next save, which says
// so in the program's log; comments are not counted, and once the line is
// gone, saves say nothing more.
TEST_F(Win32RegistryTest, ASaveThatLeavesOutUnreadLinesSaysSo)
{
    Win32Registry registry;
    ASSERT_TRUE(registry.openKey("\\Software\\Test", true));
    // The stored 7 is what the sed command looks for; B has another number so that its line stays
    // good.
    writeInt(registry, "A", 7);
    writeInt(registry, "B", 8);
    const std::string edit =
        "sed -i -e 's/\\tdword\\t7$/\\tdword\\tseven/' -e '1a # a note of my own' '" + settingsFile() + "'";
    ASSERT_EQ(std::system(edit.c_str()), 0);

    testing::internal::CaptureStderr();
    // This save has to notice that the file was changed outside the process: only then does it
    // meet the broken line and report it.
    writeInt(registry, "C", 9);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("settings.conf: 1 line could not be read (the first is line 5) and is left out"),
              std::string::npos)
        << said;
    // A's line was not understood, so A reads as missing although this object wrote it earlier; B
    // is unharmed.
    EXPECT_EQ(registry.readIntWithDefault("A", 0), 0);
    EXPECT_EQ(registry.readIntWithDefault("B", 0), 8);

    // The file no longer has the broken line, so the second save must be silent about it.
    testing::internal::CaptureStderr();
    writeInt(registry, "D", 10);
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("could not be read"), std::string::npos) << said;
}

TEST_F(Win32RegistryTest, AFileThatCannotBeReadWholeIsNeverOverwritten)
{
    // Past the size limit (sparse, so it costs no disk).
    {
        std::ofstream out(settingsFile());
    }
    // Extending by truncate gives the file a length of 65 MiB without writing data.
    ASSERT_EQ(::truncate(settingsFile().c_str(), off_t(65) * 1024 * 1024), 0);

    testing::internal::CaptureStderr();
    Win32Registry registry;
    // Creating a key in an empty store and saving that would wipe the unread file, so even an open
    // with the create flag must fail.
    EXPECT_FALSE(registry.openKey("\\Software\\New", true));
    EXPECT_FALSE(registry.openKeyReadOnly("\\Software"));
    std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("settings.conf"), std::string::npos);

    struct stat status;
    ASSERT_EQ(::stat(settingsFile().c_str(), &status), 0);
    // The length is unchanged, so nothing replaced or shortened the file.
    EXPECT_EQ(status.st_size, off_t(65) * 1024 * 1024);
}

// There is no separate save call: creating a key, writing, and deleting a value or branch each
// update the file before they return. The text is checked after every step.
TEST_F(Win32RegistryTest, EveryChangeIsInTheFileWhenItsCallReturns)
{
    Win32Registry registry;
    ASSERT_TRUE(registry.openKey("\\Software\\Now\\Inner", true));
    EXPECT_NE(fileText().find("K\tSoftware\\Now\\Inner\t"), std::string::npos);
    writeInt(registry, "Value", 3);
    EXPECT_NE(fileText().find("V\tSoftware\\Now\\Inner\tValue\tdword\t3\n"), std::string::npos);
    ASSERT_TRUE(registry.deleteValue("Value"));
    EXPECT_EQ(fileText().find("Value"), std::string::npos);
    ASSERT_TRUE(registry.deleteKeyTree("\\Software\\Now"));
    EXPECT_EQ(fileText().find("Now"), std::string::npos);
    // Deleting Now takes away only its own branch; the parent created along with it stays.
    EXPECT_NE(fileText().find("K\tSoftware\t"), std::string::npos);
}

// With the settings folder closed to writing (the file readable, as after a
// change of owner or a read-only mount), keys still open and read, and every
// change reports its failure instead of being lost after seeming to succeed.
TEST_F(Win32RegistryTest, ChangesThatCannotBeSavedAreReportedAndChangeNothing)
{
    {
        Win32Registry registry;
        ASSERT_TRUE(registry.openKey("\\Software\\Kept\\Child", true));
        writeInt(registry, "Count", 7);
    }
    const std::string before = fileText();
    // Mode 0555 forbids new names in the folder, which a save needs for its temporary file. The
    // file itself is made readable for everyone, so that only saving can fail.
    ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(settingsFile().c_str(), 0644), 0);

    // The callback collects its results as bits of one number, since that is all it returns. A
    // result of 12, for example, would mean that both failing writes, bits 4 and 8, gave the wrong
    // message.
    const int failures = testsupport::runWithoutOverride([&] {
        int result = 0;
        forgetLoadedSettings();
        Win32Registry registry;
        if (!registry.openKey("\\Software\\Kept\\Child", false) ||
            registry.readIntWithDefault("Count", 0) != 7)
            result |= 1;
        // The create flag is harmless when the key exists: nothing changes, so no save is needed
        // and the open succeeds.
        if (!registry.openKey("\\Software\\Kept\\Child", true))
            result |= 2;
        if (messageOf([&] { writeInt(registry, "Count", 8); }) !=
            "Registry RegSetValueEx failed for value 'Count'")
            result |= 4;
        if (messageOf([&] { registry.writeString("New", "x"); }) !=
            "Registry RegSetValueEx failed for value 'New'")
            result |= 8;
        // After the failed writes the loaded view must show the old state too, or the program
        // would go on with values that the file does not hold.
        if (registry.readIntWithDefault("Count", 0) != 7 || registry.readString("New", "none") != "none")
            result |= 16;
        if (registry.deleteValue("Count") || registry.readIntWithDefault("Count", 0) != 7)
            result |= 32;
        Win32Registry other;
        // Deleting a branch and creating a key both need a save, so both must return false.
        if (other.deleteKeyTree("\\Software\\Kept") || other.openKey("\\Software\\Created", true))
            result |= 64;
        if (!registry.openKeyReadOnly("\\Software\\Kept\\Child"))
            result |= 128;
        return result;
    });
    ::chmod(folder_.c_str(), 0700);
    EXPECT_EQ(failures, 0);
    // Read after the folder's mode is restored; the text must match byte for byte.
    EXPECT_EQ(fileText(), before);
}

// A settings file made read-only by its owner is refused as a read-only
// document is, although the folder is writable and a rename could replace
// it: each change reports its failure and the file keeps its content.
TEST_F(Win32RegistryTest, AReadOnlySettingsFileIsNotReplaced)
{
    {
        Win32Registry registry;
        ASSERT_TRUE(registry.openKey("\\Software\\Frozen", true));
        writeInt(registry, "Count", 7);
    }
    const std::string before = fileText();
    // Everything except the settings file is opened up, folder and lock file alike, so that the
    // file's own 0444 is the only possible reason for a refusal.
    ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((settingsFile() + ".lock").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(settingsFile().c_str(), 0444), 0);

    testing::internal::CaptureStderr();
    const int failures = testsupport::runWithoutOverride([&] {
        int result = 0;
        forgetLoadedSettings();
        Win32Registry registry;
        // Opening an existing key with the create flag works on a read-only file, since it changes
        // nothing.
        if (!registry.openKey("\\Software\\Frozen", true) || registry.readIntWithDefault("Count", 0) != 7)
            result |= 1;
        if (messageOf([&] { writeInt(registry, "Count", 8); }) !=
            "Registry RegSetValueEx failed for value 'Count'")
            result |= 2;
        if (registry.deleteValue("Count") || registry.readIntWithDefault("Count", 0) != 7)
            result |= 4;
        return result;
    });
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    ::chmod(folder_.c_str(), 0700);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(fileText(), before);
    struct stat status;
    ASSERT_EQ(::lstat(settingsFile().c_str(), &status), 0);
    // The mode is checked as well as the text: a replacement with equal content could show itself
    // by different permission bits.
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    EXPECT_NE(diagnostics.find("cannot write " + settingsFile() + ": Permission denied"), std::string::npos)
        << diagnostics;
}

// A settings file kept elsewhere through a symbolic link (a folder of
// dotfiles, say) stays a link: the file it names takes each change, and
// nothing is left beside it.
TEST_F(Win32RegistryTest, ALinkedSettingsFileStaysALink)
{
    const std::string elsewhere = folder_ + "/dotfiles";
    ASSERT_TRUE(std::filesystem::create_directory(elsewhere));
    std::ofstream(elsewhere + "/velmora.conf") << "K\tSoftware\\Kept\t1\n";
    // The link's target is relative to the folder that holds the link, not to the process's
    // current folder.
    std::filesystem::create_symlink("dotfiles/velmora.conf", settingsFile());

    {
        Win32Registry registry;
        ASSERT_TRUE(registry.openKey("\\Software\\Linked", true));
        writeInt(registry, "Count", 3);
    }
    // A rename onto the link's own name would put a regular file in its place and cut the
    // connection to the file it names.
    EXPECT_TRUE(std::filesystem::is_symlink(settingsFile()));
    std::ifstream in(elsewhere + "/velmora.conf", std::ios::binary);
    const std::string linked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The key that was there before shows that the store was loaded through the link and not
    // started empty.
    EXPECT_NE(linked.find("K\tSoftware\\Kept\t"), std::string::npos) << linked;
    EXPECT_NE(linked.find("V\tSoftware\\Linked\tCount\tdword\t3\n"), std::string::npos) << linked;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(elsewhere))
        names.push_back(entry.path().filename().string());
    // Neither a temporary file nor a lock file may stay in the folder that the link points into.
    EXPECT_EQ(names, std::vector<std::string>{"velmora.conf"});

    forgetLoadedSettings();
    Win32Registry registry;
    ASSERT_TRUE(registry.openKeyReadOnly("\\Software\\Linked"));
    EXPECT_EQ(registry.readIntWithDefault("Count", 0), 3);
}

// The reader refuses a file past its size limit, and with it every setting:
// a save that would produce one is refused instead, and the file stays as
// it was.
TEST_F(Win32RegistryTest, ASaveLargerThanTheReaderAcceptsIsRefused)
{
    Win32Registry registry;
    ASSERT_TRUE(registry.openKey("\\Software\\Big", true));
    writeInt(registry, "Small", 1);
    const std::string before = fileText();

    testing::internal::CaptureStderr();
    // 68 MiB of data alone is past the reader's limit, as a file of 65 MiB is already refused. The
    // write therefore fails with the ordinary message, and the log gives the reason.
    EXPECT_EQ(messageOf([&] { registry.writeString("Huge", std::string(68 * 1024 * 1024, 'x')); }),
              "Registry RegSetValueEx failed for value 'Huge'");
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("can be read back"), std::string::npos) << diagnostics;
    EXPECT_EQ(fileText(), before);
    int32_t kind = 0;
    uint32_t size = 0;
    // The refused value must be gone from memory too; otherwise every later save would carry it
    // along and be refused as well.
    EXPECT_FALSE(registry.valueKind("Huge", kind, size));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/settings.conf.tmp"));

    // Proves just that: a small change after the refusal is saved and read back.
    writeInt(registry, "Small", 2);
    forgetLoadedSettings();
    Win32Registry reader;
    ASSERT_TRUE(reader.openKeyReadOnly("\\Software\\Big"));
    EXPECT_EQ(reader.readIntWithDefault("Small", 0), 2);
}

// A FIFO in place of the settings file is refused at once, not waited on; a
// FIFO left under the temporary name is removed by the next save.
TEST_F(Win32RegistryTest, TheFileIsNeverWaitedOn)
{
    {
        // Opening a FIFO normally blocks until another process opens its other end, so a careless
        // open here would hang the program.
        testsupport::TestFifo fifo(settingsFile());
        ASSERT_TRUE(fifo.made());
        // Starts as true, so only an open that ran and failed can make it false.
        bool opened = true;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(fifo.returnsWithoutAPeer([&] {
            Win32Registry registry;
            opened = registry.openKey("\\Software\\Any", true);
        }));
        const std::string diagnostics = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened);
        EXPECT_NE(diagnostics.find("not a regular file"), std::string::npos) << diagnostics;
    }
    // Drops what was learned from the FIFO, so that the second half starts by looking at the
    // folder again.
    forgetLoadedSettings();

    testsupport::TestFifo staleTemporary(folder_ + "/settings.conf.tmp");
    ASSERT_TRUE(staleTemporary.made());
    bool saved = false;
    EXPECT_TRUE(staleTemporary.returnsWithoutAPeer([&] {
        Win32Registry registry;
        saved = registry.openKey("\\Software\\Any", true);
        if (saved) {
            // A failed save becomes a false result here, so that no exception leaves the callback.
            try {
                writeInt(registry, "Value", 5);
            } catch (const ERegistryException&) {
                saved = false;
            }
        }
    }));
    EXPECT_TRUE(saved);
    EXPECT_NE(fileText().find("V\tSoftware\\Any\tValue\tdword\t5\n"), std::string::npos);
    // The leftover name must be free after the save: the FIFO was removed and the new temporary
    // file was moved into place.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/settings.conf.tmp"));
}

// Every key brings its ancestors along, so a path of thousands of
// components would cost time and file size quadratic in its length: depth
// and name lengths are bounded on reading and on writing.
TEST_F(Win32RegistryTest, KeyDepthAndNameLengthsAreBounded)
{
    // Repeats one name as a path: depth 3 with "a" gives a\a\a.
    auto path = [](int depth, const std::string& name) {
        std::string result;
        for (int i = 0; i < depth; ++i)
            result += (i == 0 ? "" : "\\") + name;
        return result;
    };
    const std::string longestKeyName(255, 'k');
    const std::string longestValueName(16383, 'v');
    // Lines stand at each limit and just past it: 32 and 33 levels, key names of 255 and 256
    // characters, value names of 16383 and 16384. The Plain value at the end shows that reading
    // goes on after the refused lines.
    writeFileText("K\t" + path(32, "a") + "\t1\n" +                      // deepest kept
                  "K\t" + path(2000, "b") + "\t1\n" +                    // too deep
                  "V\t" + path(33, "c") + "\tValue\tdword\t1\n" +        // too deep
                  "K\tSoftware\\" + longestKeyName + "\t1\n" +           // longest kept
                  "K\tSoftware\\" + longestKeyName + "k\t1\n" +          // too long
                  "V\tSoftware\t" + longestValueName + "\tdword\t2\n" +  // longest kept
                  "V\tSoftware\t" + longestValueName + "v\tdword\t3\n" + // too long
                  "V\tSoftware\tPlain\tdword\t4\n");

    Win32Registry registry;
    EXPECT_TRUE(registry.openKeyReadOnly("\\" + path(32, "a")));
    // A path that is too deep is dropped whole, so not even its upper levels exist.
    EXPECT_FALSE(registry.openKeyReadOnly("\\" + path(2, "b")));
    EXPECT_FALSE(registry.openKeyReadOnly("\\c"));
    EXPECT_TRUE(registry.openKeyReadOnly("\\Software\\" + longestKeyName));
    EXPECT_FALSE(registry.openKeyReadOnly("\\Software\\" + longestKeyName + "k"));
    ASSERT_TRUE(registry.openKey("\\Software", false));
    EXPECT_EQ(registry.readIntWithDefault(longestValueName, 0), 2);
    EXPECT_EQ(registry.readIntWithDefault(longestValueName + "v", 0), 0);
    EXPECT_EQ(registry.readIntWithDefault("Plain", 0), 4);

    // Writing: the same bounds, for new keys relative to an open one too.
    EXPECT_FALSE(registry.openKey("\\" + path(33, "d"), true));
    EXPECT_FALSE(registry.openKey("\\Software\\" + longestKeyName + "k", true));
    // 31 levels are open. "Deeper\Still" would make 33 and is refused; "Deepest" makes 32 and is
    // allowed. The limit therefore counts the full path and not only the relative part.
    ASSERT_TRUE(registry.openKey("\\" + path(31, "e"), true));
    EXPECT_FALSE(registry.openKey("Deeper\\Still", true));
    EXPECT_EQ(registry.keyPath(), path(31, "e"));
    ASSERT_TRUE(registry.openKey("Deepest", true));
    // A name that is one character too long is refused like any other failed write, while the
    // longest allowed name is stored right after it.
    EXPECT_EQ(messageOf([&] { writeInt(registry, longestValueName + "v", 1); }),
              "Registry RegSetValueEx failed for value '" + longestValueName + "v'");
    writeInt(registry, longestValueName, 1);

    // What was dropped is gone from the saved file, which stays the size of
    // what it holds.
    const std::string saved = fileText();
    EXPECT_EQ(saved.find("b\\b"), std::string::npos);
    EXPECT_EQ(saved.find("c\\c"), std::string::npos);
    // Writing all ancestors of the 2000-level path would take about four million bytes for the
    // paths alone, as level n has 2n - 1 characters. The two longest value names need only some 32
    // KiB.
    EXPECT_LT(saved.size(), 64u * 1024);
}

TEST_F(Win32RegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    {
        // Load the store in this process first, so that it must notice the
        // children's saves.
        Win32Registry registry;
        ASSERT_TRUE(registry.openKey("\\Software\\Shared", true));
        writeInt(registry, "Parent", 1);
    }

    // The pipe is a starting gate. Nothing is ever written to it; closing the last write end
    // releases both children together.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    constexpr int rounds = 25;
    auto writer = [&](const std::string& section) {
        // Captures its own copy of section, because the parameter is gone by the time the child
        // runs the returned function.
        return [&, section] {
            char go;
            ::close(gate[1]);
            // read returns 0 once no write end is open any more. The child has to close its
            // inherited copy first, or it would wait for itself.
            if (::read(gate[0], &go, 1) != 0)
                return false;
            for (int i = 0; i < rounds; ++i) {
                // A new object for each value, so every round opens the key and saves while the
                // other process does the same.
                Win32Registry registry;
                if (!registry.openKey("\\Software\\Shared\\" + section, true))
                    return false;
                writeInt(registry, "Value" + std::to_string(i), i);
            }
            return true;
        };
    };
    pid_t first = startChild(writer("First"));
    pid_t second = startChild(writer("Second"));
    ::close(gate[0]);
    ::close(gate[1]); // both start now
    ASSERT_TRUE(exitedCleanly(first));
    ASSERT_TRUE(exitedCleanly(second));

    Win32Registry registry;
    for (const char* section : {"First", "Second"}) {
        ASSERT_TRUE(registry.openKeyReadOnly(std::string("\\Software\\Shared\\") + section));
        for (int i = 0; i < rounds; ++i) {
            bool found = false;
            // Each of the 50 values must be there. A process that saved its own view without
            // merging in the other's would lose some of them.
            EXPECT_EQ(registry.readIntWithDefault("Value" + std::to_string(i), -1, &found), i);
            EXPECT_TRUE(found) << section << " " << i;
        }
    }
    ASSERT_TRUE(registry.openKeyReadOnly("\\Software\\Shared"));
    // The value saved before the children started has to survive their saves as well.
    EXPECT_EQ(registry.readIntWithDefault("Parent", 0), 1);
}

TEST_F(Win32RegistryTest, AWriterKilledMidSaveLeavesTheOldFileWhole)
{
    // 64 values of 16 KiB make a file of about 1 MiB, so that a save takes long enough to be
    // caught halfway.
    constexpr int valueCount = 64;
    const std::string filler(16 * 1024, 'f');
    auto writeGeneration = [&](int generation) {
        Win32Registry registry;
        if (!registry.openKey("\\Software\\Big", true))
            return false;
        // Every value starts with its generation number, and each write is a save of its own, so
        // the file always tells how far the writer had got.
        for (int i = 0; i < valueCount; ++i)
            registry.writeString("Value" + std::to_string(i), std::to_string(generation) + ":" + filler);
        return true;
    };
    ASSERT_TRUE(writeGeneration(0));

    pid_t child = startChild([&] {
        // Runs until it is killed; it ends by itself only when a key cannot be opened.
        for (int generation = 1;; ++generation)
            if (!writeGeneration(generation))
                return false;
    });
    const std::string temporary = folder_ + "/settings.conf.tmp";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool caughtWriting = false;
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat status;
        // A temporary file with some content means that a save is in progress at this moment.
        if (::stat(temporary.c_str(), &status) == 0 && status.st_size > 0) {
            caughtWriting = true;
            break;
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Confirms that the signal ended the child, and not a failure of its own.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(caughtWriting);

    forgetLoadedSettings();
    {
        // Each write is one save: the values are whole, and at most the
        // generation that was being written is ahead of the one before.
        Win32Registry registry;
        ASSERT_TRUE(registry.openKeyReadOnly("\\Software\\Big"));
        std::vector<int> generations;
        for (int i = 0; i < valueCount; ++i) {
            bool found = false;
            std::string value = registry.readString("Value" + std::to_string(i), "", &found);
            ASSERT_TRUE(found) << i;
            std::string prefix = value.substr(0, value.find(':'));
            // For generation 12 the length is 2 + 1 + 16384. A shorter value would mean that a
            // half-written file had been put in place.
            EXPECT_EQ(value.size(), prefix.size() + 1 + filler.size()) << i;
            generations.push_back(std::stoi(prefix));
        }
        // Value0 is written first, so lower numbers carry the newer generation, as in 5 5 5 4 4.
        // Sorted from the back means never rising from front to back.
        EXPECT_TRUE(std::is_sorted(generations.rbegin(), generations.rend()));
        EXPECT_LE(generations.front() - generations.back(), 1);
    }
    // The lock died with the writer: saving goes on.
    ASSERT_TRUE(writeGeneration(-1));
    forgetLoadedSettings();
    Win32Registry registry;
    ASSERT_TRUE(registry.openKeyReadOnly("\\Software\\Big"));
    EXPECT_EQ(registry.readString("Value0", "").substr(0, 3), "-1:");
}

// The settings file's identity: a save replaces it by a new file (a rename),
// so every save gives it a new inode.
ino_t fileInode(const std::string& path)
{
    struct stat status;
    // 0 stands for a file that cannot be examined.
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A transaction's changes are read at once through every object of the
// process, but reach the file only with the commit, in one save, merged
// onto what another process saved meanwhile.
TEST_F(Win32RegistryTest, ATransactionIsSavedOnceWithEverythingItChanged)
{
    {
        Win32Registry registry;
        ASSERT_TRUE(registry.openKey("\\Software\\Kept", true));
        writeInt(registry, "Gone", 1);
        writeInt(registry, "Stays", 2);
    }
    // Text and inode are both noted: the text shows that nothing was added, the inode that no save
    // with the same content took place.
    const std::string before = fileText();
    const ino_t inodeBefore = fileInode(settingsFile());

    Win32Registry writer;
    writer.beginTransaction();
    EXPECT_TRUE(writer.transactionIsOpen());
    // Inside a transaction even the creation of a key waits for the commit.
    ASSERT_TRUE(writer.openKey("\\Software\\New\\Deep", true));
    for (int i = 0; i < 300; ++i)
        writeInt(writer, "Value" + std::to_string(i), i);
    writer.writeString("Text", "written in a transaction");
    ASSERT_TRUE(writer.openKey("\\Software\\Kept", false));
    EXPECT_TRUE(writer.deleteValue("Gone"));
    // The answer follows the transaction's own view, so a value that never existed gives false as
    // usual.
    EXPECT_FALSE(writer.deleteValue("NeverThere"));

    // A second object without a transaction of its own; it must still see the uncommitted changes.
    Win32Registry reader;
    ASSERT_TRUE(reader.openKeyReadOnly("\\Software\\New\\Deep"));
    EXPECT_EQ(reader.readIntWithDefault("Value299", -1), 299);
    EXPECT_EQ(reader.readString("Text", ""), "written in a transaction");
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(fileInode(settingsFile()), inodeBefore);

    // Another copy of the program saves meanwhile: the commit keeps it.
    pid_t other = startChild([] {
        Win32Registry registry;
        if (!registry.openKey("\\Software\\Other", true))
            return false;
        writeInt(registry, "FromOther", 7);
        return true;
    });
    ASSERT_TRUE(exitedCleanly(other));
    // Taken after the other process has saved, so that the change of inode below can only come
    // from the commit.
    const ino_t inodeOfOther = fileInode(settingsFile());

    writer.commitTransaction();
    EXPECT_FALSE(writer.transactionIsOpen());
    EXPECT_NE(fileInode(settingsFile()), inodeOfOther);

    forgetLoadedSettings();
    Win32Registry check;
    ASSERT_TRUE(check.openKeyReadOnly("\\Software\\New\\Deep"));
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(check.readIntWithDefault("Value" + std::to_string(i), -1), i) << i;
    // The commit carries deletions as well as writes: Gone must be missing from the file, while
    // Stays, which the transaction did not touch, remains.
    ASSERT_TRUE(check.openKeyReadOnly("\\Software\\Kept"));
    EXPECT_EQ(check.readIntWithDefault("Gone", -1), -1);
    EXPECT_EQ(check.readIntWithDefault("Stays", -1), 2);
    ASSERT_TRUE(check.openKeyReadOnly("\\Software\\Other"));
    EXPECT_EQ(check.readIntWithDefault("FromOther", -1), 7);
}

// A transaction that cannot be saved keeps nothing, in the file or in the
// process, and says which file and why; one that is dropped keeps nothing
// either. Both conditions are real: a folder closed to writing (for a user
// without root's rights) and a file where the folder should be.
TEST_F(Win32RegistryTest, ATransactionThatCannotBeSavedKeepsNothing)
{
    {
        Win32Registry registry;
        ASSERT_TRUE(registry.openKey("\\Software\\Kept", true));
        writeInt(registry, "Count", 1);
    }
    const std::string before = fileText();

    {
        // Goes out of scope without a commit, which must undo the new key and the value together.
        Win32Registry dropped;
        dropped.beginTransaction();
        ASSERT_TRUE(dropped.openKey("\\Software\\Kept\\Child", true));
        writeInt(dropped, "Count", 5);
    }
    Win32Registry reader;
    EXPECT_FALSE(reader.openKeyReadOnly("\\Software\\Kept\\Child"));
    EXPECT_EQ(fileText(), before);

    // Failures are told to the log as well as thrown; the transaction's
    // changes are gone from the view in both cases.
    struct Outcome
    {
        std::string what;
        std::string filePath;
        std::string reason;
        bool keptNothing = false;
    };
    // Makes three kinds of change in a transaction, a replaced value, a new value and a new key,
    // and tries to commit them. If an open fails it returns early with an empty outcome, which the
    // callers' checks then reject.
    auto attempt = [](Outcome& outcome) {
        Win32Registry registry;
        registry.beginTransaction();
        if (!registry.openKey("\\Software\\Kept", true))
            return;
        writeInt(registry, "Count", 2);
        registry.writeString("Added", "x");
        if (!registry.openKey("\\Software\\Kept\\New", true))
            return;
        try {
            registry.commitTransaction();
        } catch (const ERegistryException& e) {
            outcome.what = e.what();
            outcome.filePath = e.filePath();
            outcome.reason = e.reason();
        }
        // A separate object looks at the view after the failed commit. Count must be back at 1 and
        // the additions gone, and the failed transaction must no longer be open.
        Win32Registry check;
        outcome.keptNothing = check.openKeyReadOnly("\\Software\\Kept") && check.readIntWithDefault("Count", 0) == 1 &&
                              check.readString("Added", "none") == "none" &&
                              !check.openKeyReadOnly("\\Software\\Kept\\New") && !registry.transactionIsOpen();
    };

    ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(settingsFile().c_str(), 0644), 0);
    const int failures = testsupport::runWithoutOverride([&] {
        forgetLoadedSettings();
        Outcome outcome;
        attempt(outcome);
        int result = 0;
        // Bit 1 is the path, 2 the reason, 4 the full message and 8 the rollback.
        if (outcome.filePath != settingsFile())
            result |= 1;
        if (outcome.reason.find("Permission denied") == std::string::npos)
            result |= 2;
        if (outcome.what != "The settings could not be saved to " + settingsFile() + ": " + outcome.reason)
            result |= 4;
        if (!outcome.keptNothing)
            result |= 8;
        return result;
    });
    ::chmod(folder_.c_str(), 0700);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(fileText(), before);

    forgetLoadedSettings();
    {
        // Loaded before the folder goes, as a running program has it.
        Win32Registry registry;
        ASSERT_TRUE(registry.openKeyReadOnly("\\Software\\Kept"));
    }
    // The store stays loaded while its folder turns into a file, so the opens in attempt can
    // succeed and the failure comes from the commit.
    replaceSettingsFolderWithFile();
    Outcome outcome;
    attempt(outcome);
    EXPECT_EQ(outcome.filePath, settingsFile());
    EXPECT_EQ(outcome.reason, folder_ + " is not a folder");
    restoreSettingsFolder();
    // The file must have come through both failed commits unchanged.
    EXPECT_EQ(fileText(), before);
}

// Tries the sources in order: VELMORA_CONFIG_DIR is taken as it is, XDG_CONFIG_HOME gets /velmora
// added and HOME gets /.config/velmora. A null entry in the table means that the variable is not
// set.
TEST(Win32RegistryFolderTest, FolderComesFromTheEnvironment)
{
    struct Case
    {
        const char* configDir;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // Without an absolute HOME the password database names the home folder,
    // as for the data folder: settings are neither lost nor put wherever the
    // program was started.
    const passwd* user = ::getpwuid(::getuid());
    // The last two cases need an absolute home folder in the password database, so the test stops
    // here without one.
    ASSERT_TRUE(user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/');
    const std::string fromDatabase = std::string(user->pw_dir) + "/.config/velmora";
    const Case cases[] = {
        {"/tmp/explicit", "/xdg", "/home/u", "/tmp/explicit"},
        {nullptr, "/xdg", "/home/u", "/xdg/velmora"},
        {nullptr, "relative", "/home/u", "/home/u/.config/velmora"}, // XDG paths must be absolute
        {nullptr, nullptr, "/home/u", "/home/u/.config/velmora"},
        {nullptr, nullptr, nullptr, fromDatabase.c_str()},
        {nullptr, nullptr, "relative/home", fromDatabase.c_str()},
    };
    // Copies the value, since the pointer from getenv may not survive the changes made below. An
    // unset variable is kept as nullopt and is later removed again rather than set.
    auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto set = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    auto configDir = saved("VELMORA_CONFIG_DIR");
    auto xdg = saved("XDG_CONFIG_HOME");
    auto home = saved("HOME");

    // Clears any folder set earlier in the process; otherwise it would hide the environment in
    // every case.
    Win32Registry::setSettingsFolder(std::string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        set("VELMORA_CONFIG_DIR", c.configDir ? std::optional<std::string>(c.configDir) : std::nullopt);
        set("XDG_CONFIG_HOME", c.xdg ? std::optional<std::string>(c.xdg) : std::nullopt);
        set("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
        EXPECT_EQ(Win32Registry::settingsFolder(), c.expected);
    }
    Win32Registry::setSettingsFolder("/given");
    // A folder set by the program comes before all the variables.
    EXPECT_EQ(Win32Registry::settingsFolder(), "/given");
    EXPECT_EQ(Win32Registry::settingsFilePath(), "/given/settings.conf");
    // The folder is shared by the whole process, so it must be cleared for whatever runs after
    // this test.
    Win32Registry::setSettingsFolder(std::string());

    set("VELMORA_CONFIG_DIR", configDir);
    set("XDG_CONFIG_HOME", xdg);
    set("HOME", home);
}

} // namespace
