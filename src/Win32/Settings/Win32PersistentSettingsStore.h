#pragma once

#include "Portable/Interfaces/PersistentSettingsStore.h"

#include <memory>
#include <string>

class Win32Registry;

// The settings store over Win32Registry: section S is the key
// "\Software\Orvendel\Velmora\2.0\" followed by S below the current user's
// root. Strings are stored as kindString with a terminating NUL, booleans
// (0 or 1) and integers as 4-byte kindInteger, doubles as their 8 bytes of
// kindBinary, low byte first.
class Win32PersistentSettingsStore : public PersistentSettingsStore
{
public:
    // Asserts that scope is CURRENT_USER_SETTINGS, the only scope with a store
    // on this platform.
    explicit Win32PersistentSettingsStore(SettingsScope scope);
    ~Win32PersistentSettingsStore() override;

    bool openSectionForWriting(const std::string& sectionName, bool create) override;
    bool openSectionForReading(const std::string& sectionName) override;
    std::string sectionName() const override;

    // The registry object's transaction (Win32Registry::beginTransaction).
    void beginTransaction() override;
    // Throws ERegistryException when the changes cannot be saved.
    void commitTransaction() override;

    void writeString(const std::string& valueName, const std::string& value) override;
    void writeBool(const std::string& valueName, bool value) override;
    void writeDouble(const std::string& valueName, double value) override;
    void writeInt(const std::string& valueName, int32_t value) override;

    std::string readString(const std::string& valueName, const std::string& defaultValue,
                           bool* found) const override;
    bool readBool(const std::string& valueName, bool defaultValue, bool* found) const override;
    double readDouble(const std::string& valueName, double defaultValue, bool* found) const override;
    int32_t readInt(const std::string& valueName, int32_t defaultValue, bool* found) const override;

private:
    static std::string sectionKeyPath(const std::string& sectionName);

    SettingsScope scope_;
    std::unique_ptr<Win32Registry> registry_;
    std::string sectionName_;
};
