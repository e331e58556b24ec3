#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Clock synchronisation over OSC and UDP: the port on which clock messages
// are received while the program chases network sync, the address and port
// to which they are sent while it generates network sync, and an offset for
// each direction. Kept in the settings store section "NetworkSync". A value
// type; the real-time engine holds the live record and the settings dialog
// edits a copy. GUI thread.
class NetworkSyncSettings
{
public:
    static constexpr int32_t DEFAULT_PORT = 7000;
    // A broadcast address of a typical local network.
    static constexpr const char* DEFAULT_SYNC_OUT_ADDRESS = "192.168.0.255";
    static constexpr double MINIMUM_OFFSET_MILLISECONDS = -10000.0;
    static constexpr double MAXIMUM_OFFSET_MILLISECONDS = 10000.0;

    // Ports 7000, an empty address, offsets 0: readNetworkSyncSettings sets
    // every field.
    NetworkSyncSettings();
    NetworkSyncSettings(const NetworkSyncSettings& other);
    NetworkSyncSettings& operator=(const NetworkSyncSettings& other);
    ~NetworkSyncSettings();

    // A new copy owned by the caller.
    std::unique_ptr<NetworkSyncSettings> clone() const;

    // "SyncInPort": the UDP port clock messages are received on, 1 to 65535
    // (assertion "port > 0 && port < 65536").
    int32_t syncInPort() const;
    void setSyncInPort(int32_t port);

    // "SyncOutAddress": the host clock messages are sent to, as text (a name
    // or a numeric address); a copy.
    std::string syncOutAddress() const;
    void setSyncOutAddress(const std::string& address);

    // "SyncOutPort": 1 to 65535 (assertion "port > 0 && port < 65536").
    int32_t syncOutPort() const;
    void setSyncOutPort(int32_t port);

    // "ChaseSyncOffset" and "GenerateSyncOffset": milliseconds, -10000 to
    // 10000 (assertion in the setters).
    double chaseSyncOffset() const;
    void setChaseSyncOffset(double milliseconds);
    double generateSyncOffset() const;
    void setGenerateSyncOffset(double milliseconds);

private:
    struct Implementation;
    std::unique_ptr<Implementation> impl_;
};

// Sets the defaults (7000, "192.168.0.255", 7000, 0, 0), then reads what the
// section "NetworkSync" of the current user's settings store holds. Stored
// values are outside input: a port outside 1 to 65535 or an offset outside
// -10000 to 10000 keeps the default. GUI thread.
void readNetworkSyncSettings(NetworkSyncSettings& settings);

// Writes the five fields into the section "NetworkSync", creating it, with
// one save; nothing is written when the section cannot be opened. Throws
// PersistentSettingsStoreException, writing nothing, when the record cannot
// be saved. GUI thread.
void writeNetworkSyncSettings(const NetworkSyncSettings& settings);
