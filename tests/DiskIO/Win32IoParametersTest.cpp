/*
 * Checks how Win32IoParameters turns the user's streaming settings into buffer sizes, byte counts
 * and three wait-for-disk flags. Settings reach it in two ways: the constructor reads the stored
 * ones, and applySettings takes an edited copy, saves it and puts it into effect. Times and the
 * blocking choice then change at once, while the buffer capacity stays as it was at construction.
 * The blocking mode decides whether the flags follow the setting: they are clear before a mode is
 * set, equal to the setting in settings mode, and raised in forced mode.
 */
#include "DiskIO/Win32IoParameters.h"
#include "DiskIO/IoBuffer.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Settings/FileStreamingSettings.h"

#include "Support/RunWithoutOverride.h"
#include "Win32/Settings/ERegistryException.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include <sys/stat.h>

namespace {

class Win32IoParametersTest : public SettingsFolderFixture
{
protected:
    // Writes through a store of its own, so a test must call this before it constructs the
    // parameters that are to read these values. It returns void because ASSERT_TRUE needs that; a
    // failed assertion leaves only this helper.
    void storeSettings(int32_t capacity, int32_t readAhead, int32_t writeBehind, bool blocks)
    {
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        ASSERT_TRUE(store->openSectionForWriting("IoParameters", true));
        store->writeInt("BufferCapacity", capacity);
        store->writeInt("ReadAhead", readAhead);
        store->writeInt("WriteBehind", writeBehind);
        store->writeBool("PerformanceModeBlocks", blocks);
    }

    // True only when all three flags equal expected. With mixed flags it is false for either
    // argument, so a test for clear flags has to pass false rather than negate the result for
    // true.
    static bool flags(const Win32IoParameters& parameters, bool expected)
    {
        return parameters.inputWaitsForDisk()->load() == expected &&
               parameters.outputWaitsForDisk()->load() == expected &&
               parameters.samplesWaitForDisk()->load() == expected;
    }

    // Applies a copy of the current settings with one change made by edit.
    template <class Edit>
    static void apply(Win32IoParameters& parameters, Edit edit)
    {
        FileStreamingSettings* copy = parameters.currentSettings();
        edit(*copy);
        parameters.applySettings(*copy);
        parameters.releaseSettings(copy);
    }
};

TEST_F(Win32IoParametersTest, DefaultsGiveTheKnownBufferSizesAndByteCounts)
{
    Win32IoParameters parameters;
    // The default capacity of 65536 less 8192, the room kept for transfers that don't start on a
    // page boundary.
    EXPECT_EQ(parameters.maxDataSize(), 57344u);

    const struct
    {
        uint32_t bytesPerFrame;
        uint32_t dataSize;
    } frames[] = {{6, 57342}, {4, 57344}, {1, 57344}, {9, 57339}, {0, 0}, {57345, 0}, {57344, 57344}};
    for (const auto& f : frames) {
        // The size is the largest whole number of frames that fits: for 6 bytes, 57344 / 6 gives
        // 9557 frames, or 57342 bytes. A frame of 0 bytes, or one larger than the buffer, gives 0.
        EXPECT_EQ(parameters.readBufferDataSize(1000, f.bytesPerFrame, 176400), f.dataSize)
            << f.bytesPerFrame;
        EXPECT_EQ(parameters.writeBufferDataSize(0xFFFFFFFFu, f.bytesPerFrame, 176400), f.dataSize)
            << f.bytesPerFrame;
    }

    // 3800 ms: 0.001 x 3800 x rate bytes, in whole buffers of 57344.
    const struct
    {
        uint32_t bytesPerSecond;
        uint32_t bytes;
    } rates[] = {
        {176400, 12 * 57344},           // 670320 bytes of data
        {0, 0},                         // nothing to cover
        {1, 57344},                     // 3.8 bytes still take one buffer
        {15090, 57344},                 // 57342 bytes
        {15091, 2 * 57344},             // 57345.8 bytes
        {30181, 2 * 57344},             // 114687.8 bytes
        {30182, 3 * 57344},             // 114691.6 bytes
        {0xFFFFFFFFu, 74898u * 57344u}, // saturated at the most whole buffers a 32-bit count holds
    };
    for (const auto& r : rates) {
        EXPECT_EQ(parameters.readAheadBytes(r.bytesPerSecond), r.bytes) << r.bytesPerSecond;
        EXPECT_EQ(parameters.writeBehindBytes(r.bytesPerSecond), r.bytes) << r.bytesPerSecond;
    }
}

TEST_F(Win32IoParametersTest, ConstructionReadsTheStoredSettingsAndLeavesTheFlagsClear)
{
    storeSettings(131072, 1000, 2000, true);
    forgetLoadedSettings();
    Win32IoParameters parameters;
    EXPECT_EQ(parameters.maxDataSize(), 131072u - 8192u);
    // The new capacity changes the rounding unit too: 1000000 / 122880 is about 8.1, so nine
    // buffers.
    EXPECT_EQ(parameters.readAheadBytes(1000000), 9 * 122880u);    // 1000000 bytes
    EXPECT_EQ(parameters.writeBehindBytes(1000000), 17 * 122880u); // 2000000 bytes
    EXPECT_EQ(parameters.blockingMode(), Win32IoParameters::BLOCKING_MODE_NOT_STARTED);
    // The stored setting is true here, yet the flags stay clear until a blocking mode is set.
    EXPECT_TRUE(flags(parameters, false));

    IoBuffer buffer;
    ASSERT_TRUE(parameters.bufferStorageAllocator()->allocate(buffer));
    // The block has the full capacity, 8192 bytes more than maxDataSize allows as data.
    EXPECT_EQ(buffer.capacity(), 131072u);
    parameters.bufferStorageAllocator()->release(buffer);

    parameters.setBlockingMode(Win32IoParameters::BLOCKING_MODE_SETTINGS);
    EXPECT_TRUE(flags(parameters, true));
}

TEST_F(Win32IoParametersTest, AppliedSettingsAreStoredAndTimesTakeEffectButNotTheCapacity)
{
    Win32IoParameters parameters;
    apply(parameters, [](FileStreamingSettings& s) {
        s.chosenBufferCapacity_ = 262144;
        s.readAhead_ = 500.75;
        s.writeBehind_ = 10000.0;
    });
    // A capacity of 262144 in effect would give 253952 here.
    EXPECT_EQ(parameters.maxDataSize(), 57344u);
    EXPECT_EQ(parameters.readAheadBytes(176400), 2 * 57344u);    // 88332.3 bytes
    EXPECT_EQ(parameters.writeBehindBytes(176400), 31 * 57344u); // 1764000 bytes

    FileStreamingSettings* copy = parameters.currentSettings();
    // The copy carries both capacities, the chosen one and the one still in use, so the two differ
    // after such a change.
    EXPECT_EQ(copy->chosenBufferCapacity_, 262144);
    EXPECT_EQ(copy->bufferCapacityInEffect_, 65536);
    parameters.releaseSettings(copy);
    // Null must be accepted and do nothing harmful.
    parameters.releaseSettings(nullptr);

    forgetLoadedSettings();
    FileStreamingSettings stored;
    readIoParameters(stored);
    EXPECT_EQ(stored.chosenBufferCapacity_, 262144);
    // Times are stored as whole milliseconds: 500.75 comes back as 500, though the running object
    // used the fraction.
    EXPECT_EQ(stored.readAhead_, 500.0);
    EXPECT_EQ(stored.writeBehind_, 10000.0);
}

TEST_F(Win32IoParametersTest, AnExportKeepsTheFlagsForcedUntilItEnds)
{
    Win32IoParameters parameters;
    parameters.setBlockingMode(Win32IoParameters::BLOCKING_MODE_SETTINGS);
    EXPECT_TRUE(flags(parameters, false));

    apply(parameters, [](FileStreamingSettings& s) { s.performanceModeBlocks_ = true; });
    EXPECT_TRUE(flags(parameters, true));

    parameters.setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    // The change is taken in but must not show in the flags while the mode is forced; returning to
    // settings mode below reveals it.
    apply(parameters, [](FileStreamingSettings& s) { s.performanceModeBlocks_ = false; });
    EXPECT_EQ(parameters.blockingMode(), Win32IoParameters::BLOCKING_MODE_FORCED);
    EXPECT_TRUE(flags(parameters, true));

    parameters.setBlockingMode(Win32IoParameters::BLOCKING_MODE_SETTINGS);
    EXPECT_TRUE(flags(parameters, false));
}

// The user's new settings apply even when the settings store cannot save
// them; the failed save is reported, not lost in silence.
TEST_F(Win32IoParametersTest, AFailedSaveIsReportedWithTheSettingsInEffect)
{
    storeSettings(65536, 3800, 3800, false);
    // Without write permission on the folder no entry can be created, renamed or removed in it.
    // The settings file itself stays writable, so the failure has to come from the folder. The
    // settings are stored beforehand, while writing still works.
    ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(settingsFile().c_str(), 0644), 0);
    const int failures = testsupport::runWithoutOverride([&] {
        // Collects failures as bits: 1 when no exception came, 2 when the new settings are not in
        // effect, 3 for both.
        int result = 0;
        forgetLoadedSettings();
        Win32IoParameters parameters;
        parameters.setBlockingMode(Win32IoParameters::BLOCKING_MODE_SETTINGS);
        FileStreamingSettings* copy = parameters.currentSettings();
        copy->performanceModeBlocks_ = true;
        copy->readAhead_ = 1000.0;
        try {
            parameters.applySettings(*copy);
            result |= 1;
        } catch (const ERegistryException&) {
        }
        // Comes after the catch, so that the copy is given back whether or not the save threw.
        parameters.releaseSettings(copy);
        // 1000 ms at 176400 bytes per second is 176400 bytes, about 3.1 buffers, hence 4; the old
        // 3800 ms would give 12.
        if (!flags(parameters, true) || parameters.readAheadBytes(176400) != 4 * 57344u)
            result |= 2;
        return result;
    });
    ::chmod(folder_.c_str(), 0700);
    EXPECT_EQ(failures, 0);
}

} // namespace
