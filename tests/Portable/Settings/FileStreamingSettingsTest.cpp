/*
 * Checks how buffer capacity, read-ahead and write-behind times and the performance mode flag pass
 * between a FileStreamingSettings record and the "IoParameters" section of the settings store.
 * Tests put values there raw through storeInt or by way of writeIoParameters, then load a fresh
 * record with readBack. Reading repairs what it finds: capacities are rounded up and looked up in
 * a fixed list, times are held between 500 and 10000, and unusable values become 65536 and 3800.
 */
#include "Portable/Settings/FileStreamingSettings.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"

#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

class FileStreamingSettingsTest : public SettingsFolderFixture
{
protected:
    // Writes raw values into the section, as another version of the program
    // or a hand-edited settings file could have left them.
    void storeInt(const char* name, int32_t value)
    {
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        ASSERT_TRUE(store->openSectionForWriting("IoParameters", true));
        store->writeInt(name, value);
    }

    int32_t storedInt(const char* name)
    {
        // A failed ASSERT returns without a value, which a function returning int32_t cannot do,
        // so this helper uses EXPECT and carries on.
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        EXPECT_TRUE(store->openSectionForReading("IoParameters"));
        bool found = false;
        // found tells a missing value from a stored one; the odd fallback makes a miss easy to
        // spot in the output as well.
        int32_t value = store->readInt(name, -12345, &found);
        EXPECT_TRUE(found) << name;
        return value;
    }

    FileStreamingSettings readBack()
    {
        // Must come before the read, so that the values are taken from the store again and not
        // from settings already loaded.
        forgetLoadedSettings();
        FileStreamingSettings settings;
        readIoParameters(settings);
        return settings;
    }
};

TEST_F(FileStreamingSettingsTest, ConstructionGivesTheCapacityListAndLimitsOnly)
{
    FileStreamingSettings settings;
    EXPECT_EQ(settings.allowedBufferCapacities_,
              (std::vector<int32_t>{32768, 65536, 131072, 196608, 262144}));
    EXPECT_EQ(settings.readAheadMinimum_, 500.0);
    EXPECT_EQ(settings.readAheadMaximum_, 10000.0);
    EXPECT_EQ(settings.writeBehindMinimum_, 500.0);
    EXPECT_EQ(settings.writeBehindMaximum_, 10000.0);
    EXPECT_EQ(settings.bufferCapacityInEffect_, 0);
    EXPECT_EQ(settings.chosenBufferCapacity_, 0);
    EXPECT_EQ(settings.readAhead_, 0.0);
    EXPECT_EQ(settings.writeBehind_, 0.0);
    EXPECT_FALSE(settings.performanceModeBlocks_);
}

TEST_F(FileStreamingSettingsTest, AMissingSectionLeavesTheDefaults)
{
    FileStreamingSettings settings;
    // Values that differ from the defaults go in first, to show that reading without a section
    // overwrites the record instead of leaving it alone.
    settings.readAhead_ = 1.0;
    settings.performanceModeBlocks_ = true;
    readIoParameters(settings);
    EXPECT_EQ(settings.bufferCapacityInEffect_, 65536);
    EXPECT_EQ(settings.chosenBufferCapacity_, 65536);
    EXPECT_EQ(settings.readAhead_, 3800.0);
    EXPECT_EQ(settings.writeBehind_, 3800.0);
    EXPECT_FALSE(settings.performanceModeBlocks_);
}

TEST_F(FileStreamingSettingsTest, WrittenSettingsReadBackWithWholeMilliseconds)
{
    FileStreamingSettings settings;
    // Fills the record with defaults, so that bufferCapacityInEffect_ is 65536 when the record is
    // written. It later reads back as 196608, which shows that the chosen capacity is the one
    // stored.
    readIoParameters(settings);
    settings.chosenBufferCapacity_ = 196608;
    settings.readAhead_ = 1234.9;
    settings.writeBehind_ = 777.25;
    settings.performanceModeBlocks_ = true;
    writeIoParameters(settings);

    EXPECT_EQ(storedInt("BufferCapacity"), 196608);
    // Fractions are cut off, not rounded: 1234.9 is stored as 1234.
    EXPECT_EQ(storedInt("ReadAhead"), 1234);
    EXPECT_EQ(storedInt("WriteBehind"), 777);

    FileStreamingSettings read = readBack();
    EXPECT_EQ(read.bufferCapacityInEffect_, 196608);
    EXPECT_EQ(read.chosenBufferCapacity_, 196608);
    EXPECT_EQ(read.readAhead_, 1234.0);
    EXPECT_EQ(read.writeBehind_, 777.0);
    EXPECT_TRUE(read.performanceModeBlocks_);

    // Clearing the flag after it was stored as true shows that false is written too and replaces
    // the earlier value.
    read.performanceModeBlocks_ = false;
    writeIoParameters(read);
    EXPECT_FALSE(readBack().performanceModeBlocks_);
}

TEST_F(FileStreamingSettingsTest, WritingKeepsTimesWithinTheirLimits)
{
    FileStreamingSettings settings;
    readIoParameters(settings);
    // 1e12 does not fit an int32_t, so the limit has to be applied before the conversion. A
    // negative time is written as the minimum, 500, whereas a negative one found in the store
    // reads as 3800.
    settings.readAhead_ = 1e12;
    settings.writeBehind_ = -3.0;
    writeIoParameters(settings);
    EXPECT_EQ(storedInt("ReadAhead"), 10000);
    EXPECT_EQ(storedInt("WriteBehind"), 500);
}

TEST_F(FileStreamingSettingsTest, StoredCapacitiesAreRoundedToPagesAndCheckedAgainstTheList)
{
    // With pages of 4096, 30000 rounds up to 32768, which is in the list, while 32769 rounds up to
    // 36864, which is not, and gives 65536. INT32_MAX - 4094 is the smallest value for which
    // adding 4095 to round up would overflow.
    const struct
    {
        int32_t stored;
        int32_t expected;
    } cases[] = {
        {65536, 65536},
        {32768, 32768},
        {30000, 32768},
        {131000, 131072},
        {196608, 196608},
        {262144, 262144},
        {32769, 65536},
        {262145, 65536},
        {0, 65536},
        {-1, 65536},
        {4096, 65536},
        {INT32_MAX, 65536},
        {INT32_MAX - 4094, 65536},
        {INT32_MIN, 65536},
    };
    for (const auto& c : cases) {
        storeInt("BufferCapacity", c.stored);
        FileStreamingSettings settings = readBack();
        EXPECT_EQ(settings.bufferCapacityInEffect_, c.expected) << c.stored;
        EXPECT_EQ(settings.chosenBufferCapacity_, c.expected) << c.stored;
    }
}

TEST_F(FileStreamingSettingsTest, StoredTimesAreClampedAndNonPositiveOnesGiveTheDefault)
{
    // Positive values are clamped, so 1 becomes 500 and 10001 becomes 10000. Zero and below count
    // as no setting and give 3800 instead of the minimum.
    const struct
    {
        int32_t stored;
        double expected;
    } cases[] = {
        {1, 500.0},       {499, 500.0},         {500, 500.0}, {4321, 4321.0}, {10000, 10000.0},
        {10001, 10000.0}, {INT32_MAX, 10000.0}, {0, 3800.0},  {-1, 3800.0},   {INT32_MIN, 3800.0},
    };
    for (const auto& c : cases) {
        storeInt("ReadAhead", c.stored);
        storeInt("WriteBehind", c.stored);
        FileStreamingSettings settings = readBack();
        EXPECT_EQ(settings.readAhead_, c.expected) << c.stored;
        EXPECT_EQ(settings.writeBehind_, c.expected) << c.stored;
    }
}

} // namespace
