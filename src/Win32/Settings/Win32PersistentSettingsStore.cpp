/*
 * Maps named settings sections to registry keys and passes typed reads and writes to one
 * Win32Registry object. Opening a section joins its name to the product's key path and opens that
 * key. The value calls carry no section of their own and rely on the key opened before them.
 * Integers are turned into bytes here, and booleans are written as integers; strings and doubles
 * are left to the registry object.
 */
#include "Win32/Settings/Win32PersistentSettingsStore.h"

#include "Portable/Foundation/Assert.h"
#include "Win32/Settings/Win32Registry.h"

#include <new>

namespace {

// Ends in a backslash because sectionKeyPath appends the section name directly.
constexpr const char* productKeyPath = "\\Software\\Orvendel\\Velmora\\2.0\\";

} // namespace

Win32PersistentSettingsStore::Win32PersistentSettingsStore(SettingsScope scope)
    : scope_(scope), registry_(std::make_unique<Win32Registry>())
{
    VL_ASSERT(scope_ == CURRENT_USER_SETTINGS);
}

Win32PersistentSettingsStore::~Win32PersistentSettingsStore() = default;

std::string Win32PersistentSettingsStore::sectionKeyPath(const std::string& sectionName)
{
    return productKeyPath + sectionName;
}

bool Win32PersistentSettingsStore::openSectionForWriting(const std::string& sectionName, bool create)
{
    VL_ASSERT(scope_ == CURRENT_USER_SETTINGS);
    // Set before the open is tried, so sectionName reports the section last asked for even when
    // opening it fails.
    sectionName_ = sectionName;
    return registry_->openKey(sectionKeyPath(sectionName), create);
}

bool Win32PersistentSettingsStore::openSectionForReading(const std::string& sectionName)
{
    VL_ASSERT(scope_ == CURRENT_USER_SETTINGS);
    sectionName_ = sectionName;
    return registry_->openKeyReadOnly(sectionKeyPath(sectionName));
}

std::string Win32PersistentSettingsStore::sectionName() const
{
    return sectionName_;
}

void Win32PersistentSettingsStore::beginTransaction()
{
    registry_->beginTransaction();
}

void Win32PersistentSettingsStore::commitTransaction()
{
    registry_->commitTransaction();
}

void Win32PersistentSettingsStore::writeString(const std::string& valueName, const std::string& value)
{
    registry_->writeString(valueName, value);
}

void Win32PersistentSettingsStore::writeBool(const std::string& valueName, bool value)
{
    // A boolean is stored as the integer 1 or 0, with the same kind and size as any writeInt
    // value.
    writeInt(valueName, value ? 1 : 0);
}

void Win32PersistentSettingsStore::writeDouble(const std::string& valueName, double value)
{
    registry_->writeDouble(valueName, value);
}

void Win32PersistentSettingsStore::writeInt(const std::string& valueName, int32_t value)
{
    unsigned char bytes[4];
    auto word = static_cast<uint32_t>(value);
    // Shifting the unsigned word puts the lowest byte first on any host: 300 is stored as 2C 01 00
    // 00 and -1 as four FF bytes. RegistryTree decodes integers in the same order, so the two must
    // agree.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(word >> (8 * i));
    registry_->writeValue(valueName, bytes, 4, Win32Registry::kindInteger);
}

std::string Win32PersistentSettingsStore::readString(const std::string& valueName,
                                                     const std::string& defaultValue, bool* found) const
{
    return registry_->readString(valueName, defaultValue, found);
}

bool Win32PersistentSettingsStore::readBool(const std::string& valueName, bool defaultValue,
                                            bool* found) const
{
    return registry_->readBool(valueName, defaultValue, found);
}

double Win32PersistentSettingsStore::readDouble(const std::string& valueName, double defaultValue,
                                                bool* found) const
{
    return registry_->readDouble(valueName, defaultValue, found);
}

int32_t Win32PersistentSettingsStore::readInt(const std::string& valueName, int32_t defaultValue,
                                              bool* found) const
{
    return registry_->readIntWithDefault(valueName, defaultValue, found);
}

std::unique_ptr<PersistentSettingsStore> createPersistentSettingsStore(SettingsScope scope)
{
    try {
        // Exhausted memory becomes a null result, which callers must check for; other exceptions
        // pass through.
        return std::make_unique<Win32PersistentSettingsStore>(scope);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
