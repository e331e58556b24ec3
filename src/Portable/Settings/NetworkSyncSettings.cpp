/*
 * Keeps the network sync record and moves it to and from the settings store. The fields sit in a
 * heap block owned by each record, so copies are deep and share nothing. The port and offset
 * setters assert their ranges, while the reader tests stored values with the same two predicates
 * before it calls a setter. Reading sets every default first and then overlays what the store
 * holds; writing puts all five fields into one transaction.
 */
#include "Portable/Settings/NetworkSyncSettings.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"

namespace {

const char* const SECTION_NAME = "NetworkSync";

// Ports 1 and 65535 pass, 0 and 65536 do not. Shared by the setters' assertions and the reader, so
// both accept the same range.
bool isPort(int32_t port)
{
    return port > 0 && port < 65536;
}

// Both limits are included. A NaN fails both comparisons and so counts as out of range.
bool isOffset(double milliseconds)
{
    return milliseconds >= NetworkSyncSettings::MINIMUM_OFFSET_MILLISECONDS &&
           milliseconds <= NetworkSyncSettings::MAXIMUM_OFFSET_MILLISECONDS;
}

} // namespace

struct NetworkSyncSettings::Implementation
{
    int32_t syncInPort = DEFAULT_PORT;
    // Empty in a new record; the default address comes only from readNetworkSyncSettings.
    std::string syncOutAddress;
    int32_t syncOutPort = DEFAULT_PORT;
    double chaseSyncOffset = 0.0;
    double generateSyncOffset = 0.0;
};

NetworkSyncSettings::NetworkSyncSettings() : impl_(std::make_unique<Implementation>()) {}

NetworkSyncSettings::NetworkSyncSettings(const NetworkSyncSettings& other)
    : impl_(std::make_unique<Implementation>(*other.impl_))
{
}

// Copies the fields into the block this record already owns, so impl_ stays put and
// self-assignment is harmless.
NetworkSyncSettings& NetworkSyncSettings::operator=(const NetworkSyncSettings& other)
{
    *impl_ = *other.impl_;
    return *this;
}

// Defined here because unique_ptr needs the complete Implementation to delete it.
NetworkSyncSettings::~NetworkSyncSettings() = default;

std::unique_ptr<NetworkSyncSettings> NetworkSyncSettings::clone() const
{
    return std::make_unique<NetworkSyncSettings>(*this);
}

int32_t NetworkSyncSettings::syncInPort() const
{
    return impl_->syncInPort;
}

void NetworkSyncSettings::setSyncInPort(int32_t port)
{
    VL_ASSERT_MSG(isPort(port), "port > 0 && port < 65536");
    impl_->syncInPort = port;
}

std::string NetworkSyncSettings::syncOutAddress() const
{
    return impl_->syncOutAddress;
}

void NetworkSyncSettings::setSyncOutAddress(const std::string& address)
{
    impl_->syncOutAddress = address;
}

int32_t NetworkSyncSettings::syncOutPort() const
{
    return impl_->syncOutPort;
}

void NetworkSyncSettings::setSyncOutPort(int32_t port)
{
    VL_ASSERT_MSG(isPort(port), "port > 0 && port < 65536");
    impl_->syncOutPort = port;
}

double NetworkSyncSettings::chaseSyncOffset() const
{
    return impl_->chaseSyncOffset;
}

void NetworkSyncSettings::setChaseSyncOffset(double milliseconds)
{
    VL_ASSERT(isOffset(milliseconds));
    impl_->chaseSyncOffset = milliseconds;
}

double NetworkSyncSettings::generateSyncOffset() const
{
    return impl_->generateSyncOffset;
}

void NetworkSyncSettings::setGenerateSyncOffset(double milliseconds)
{
    VL_ASSERT(isOffset(milliseconds));
    impl_->generateSyncOffset = milliseconds;
}

void readNetworkSyncSettings(NetworkSyncSettings& settings)
{
    // Defaults go in before the store is opened, so the early return below still leaves a complete
    // record, whatever settings held before.
    settings.setSyncInPort(NetworkSyncSettings::DEFAULT_PORT);
    settings.setSyncOutAddress(NetworkSyncSettings::DEFAULT_SYNC_OUT_ADDRESS);
    settings.setSyncOutPort(NetworkSyncSettings::DEFAULT_PORT);
    settings.setChaseSyncOffset(0.0);
    settings.setGenerateSyncOffset(0.0);

    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store || !store->openSectionForReading(SECTION_NAME))
        return;

    // A port outside the valid range (a hand-edited or damaged file) must not
    // reach the asserting setters: the default stays.
    bool found = false;
    // The fallback 0 is never used as a port: found must be true, and isPort rejects 0 as well.
    int32_t port = store->readInt("SyncInPort", 0, &found);
    if (found && isPort(port))
        settings.setSyncInPort(port);
    // Only found decides here, so a stored empty address replaces the default one.
    const std::string address = store->readString("SyncOutAddress", std::string(), &found);
    if (found)
        settings.setSyncOutAddress(address);
    port = store->readInt("SyncOutPort", 0, &found);
    if (found && isPort(port))
        settings.setSyncOutPort(port);
    double offset = store->readDouble("ChaseSyncOffset", 0.0, &found);
    if (found && isOffset(offset))
        settings.setChaseSyncOffset(offset);
    offset = store->readDouble("GenerateSyncOffset", 0.0, &found);
    if (found && isOffset(offset))
        settings.setGenerateSyncOffset(offset);
}

void writeNetworkSyncSettings(const NetworkSyncSettings& settings)
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store)
        return;
    // One save for the whole record.
    store->beginTransaction();
    // Returning here leaves the transaction uncommitted, before any value has been written.
    if (!store->openSectionForWriting(SECTION_NAME, true))
        return;
    store->writeInt("SyncInPort", settings.syncInPort());
    store->writeString("SyncOutAddress", settings.syncOutAddress());
    store->writeInt("SyncOutPort", settings.syncOutPort());
    store->writeDouble("ChaseSyncOffset", settings.chaseSyncOffset());
    store->writeDouble("GenerateSyncOffset", settings.generateSyncOffset());
    store->commitTransaction();
}
