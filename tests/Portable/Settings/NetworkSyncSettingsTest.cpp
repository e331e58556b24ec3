/*
 * Checks how the network sync record is read from and written to its section of the settings
 * store: the defaults, the range checks, and the stored names and types. A test either saves a
 * record through its writer or plants raw values in the section. It then calls
 * forgetLoadedSettings() before reading, so that the result comes from what was stored and not
 * from values still in memory. The port setters' assertions are checked apart from the settings
 * folder, in a death test.
 */
#include "Portable/Settings/NetworkSyncSettings.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"

#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class NetworkSyncSettingsTest : public SettingsFolderFixture
{
protected:
    // Opens the section for raw writes that bypass the record's setters, so a test can plant
    // values such as port 0, on which the setters would assert.
    std::unique_ptr<PersistentSettingsStore> section()
    {
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        EXPECT_TRUE(store->openSectionForWriting("NetworkSync", true));
        return store;
    }

    // Reads into a new record, so each value checked comes from the reader and not from the record
    // that was written.
    NetworkSyncSettings readBack()
    {
        forgetLoadedSettings();
        NetworkSyncSettings settings;
        readNetworkSyncSettings(settings);
        return settings;
    }
};

TEST_F(NetworkSyncSettingsTest, WithoutAStoredSectionTheDefaultsHold)
{
    NetworkSyncSettings settings;
    EXPECT_EQ(settings.syncOutAddress(), "") << "construction leaves the address to the reader";
    readNetworkSyncSettings(settings);
    EXPECT_EQ(settings.syncInPort(), 7000);
    EXPECT_EQ(settings.syncOutAddress(), "192.168.0.255");
    EXPECT_EQ(settings.syncOutPort(), 7000);
    EXPECT_EQ(settings.chaseSyncOffset(), 0.0);
    EXPECT_EQ(settings.generateSyncOffset(), 0.0);
}

TEST_F(NetworkSyncSettingsTest, ARecordWrittenAndReadBackIsUnchanged)
{
    NetworkSyncSettings settings;
    readNetworkSyncSettings(settings);
    // Ports 1 and 65535 are the two ends of the accepted range. The offsets -12.25 and 9999.5 are
    // exact in binary, so they can be compared with == afterwards.
    settings.setSyncInPort(1);
    settings.setSyncOutAddress("sync-host.local");
    settings.setSyncOutPort(65535);
    settings.setChaseSyncOffset(-12.25);
    settings.setGenerateSyncOffset(9999.5);
    writeNetworkSyncSettings(settings);

    const NetworkSyncSettings back = readBack();
    EXPECT_EQ(back.syncInPort(), 1);
    EXPECT_EQ(back.syncOutAddress(), "sync-host.local");
    EXPECT_EQ(back.syncOutPort(), 65535);
    EXPECT_EQ(back.chaseSyncOffset(), -12.25);
    EXPECT_EQ(back.generateSyncOffset(), 9999.5);

    const auto copy = back.clone();
    EXPECT_EQ(copy->syncOutAddress(), "sync-host.local");
    EXPECT_EQ(copy->generateSyncOffset(), 9999.5);
}

// Stored values are outside input: whatever a hand-edited file holds, the
// reader keeps to the ranges and never trips the setters' assertions.
TEST_F(NetworkSyncSettingsTest, StoredValuesOutsideTheirRangesKeepTheDefaults)
{
    // Port and offset are judged separately: the first row loses port 0 to the default 7000 but
    // keeps its offset. The offset limits are inclusive, so -10000.0 and 10000.0 stay, while
    // -10000.001 becomes the default 0.0 and is not held to the limit.
    const struct
    {
        int32_t port;
        double offset;
        int32_t expectedPort;
        double expectedOffset;
    } cases[] = {
        {0, -10000.0, 7000, -10000.0},
        {65536, -10000.001, 7000, 0.0},
        {-5, 10000.0, 7000, 10000.0},
        {65535, 10000.01, 65535, 0.0},
        {1, 0.5, 1, 0.5},
    };
    for (const auto& c : cases) {
        {
            auto store = section();
            // Each row overwrites the same four values, so nothing is left over from the row
            // before.
            store->writeInt("SyncInPort", c.port);
            store->writeInt("SyncOutPort", c.port);
            store->writeDouble("ChaseSyncOffset", c.offset);
            store->writeDouble("GenerateSyncOffset", c.offset);
        }
        const NetworkSyncSettings settings = readBack();
        EXPECT_EQ(settings.syncInPort(), c.expectedPort) << c.port;
        EXPECT_EQ(settings.syncOutPort(), c.expectedPort) << c.port;
        EXPECT_EQ(settings.chaseSyncOffset(), c.expectedOffset) << c.offset;
        EXPECT_EQ(settings.generateSyncOffset(), c.expectedOffset) << c.offset;
    }
}

TEST_F(NetworkSyncSettingsTest, ValuesOfAnotherTypeAreIgnored)
{
    {
        auto store = section();
        // "7001" and "3" would parse as numbers and differ from the defaults 7000 and 0.0, so a
        // reader that converted text would fail here.
        store->writeString("SyncInPort", "7001");
        store->writeInt("SyncOutAddress", 5);
        store->writeString("ChaseSyncOffset", "3");
    }
    const NetworkSyncSettings settings = readBack();
    EXPECT_EQ(settings.syncInPort(), 7000);
    EXPECT_EQ(settings.syncOutAddress(), "192.168.0.255");
    EXPECT_EQ(settings.chaseSyncOffset(), 0.0);
}

TEST_F(NetworkSyncSettingsTest, WritingUsesTheStoresValueNamesAndTypes)
{
    NetworkSyncSettings settings;
    readNetworkSyncSettings(settings);
    settings.setSyncOutAddress("127.0.0.1");
    writeNetworkSyncSettings(settings);

    forgetLoadedSettings();
    // Looks at the section without the record's reader: a value name misspelt alike in reader and
    // writer would survive a round trip, but not this.
    auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    ASSERT_TRUE(store->openSectionForReading("NetworkSync"));
    bool found = false;
    EXPECT_EQ(store->readInt("SyncInPort", 0, &found), 7000);
    EXPECT_TRUE(found);
    EXPECT_EQ(store->readString("SyncOutAddress", "", &found), "127.0.0.1");
    EXPECT_TRUE(found);
    EXPECT_EQ(store->readInt("SyncOutPort", 0, &found), 7000);
    EXPECT_TRUE(found);
    store->readDouble("ChaseSyncOffset", 1.0, &found);
    EXPECT_TRUE(found);
    store->readDouble("GenerateSyncOffset", 1.0, &found);
    EXPECT_TRUE(found);
}

TEST(NetworkSyncSettingsDeathTest, PortsOutsideTheRangeAreProgrammingErrors)
{
    NetworkSyncSettings settings;
    // 0 and 65536 are the nearest values outside the range. Each death statement runs in a child
    // process, so the record here stays unchanged.
    EXPECT_DEATH(settings.setSyncInPort(0), "port > 0 && port < 65536");
    EXPECT_DEATH(settings.setSyncOutPort(65536), "port > 0 && port < 65536");
}

} // namespace
