#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum SettingsScope : int32_t
{
    CURRENT_USER_SETTINGS = 0,  // the user's own settings; every preference uses it
    LOCAL_MACHINE_SETTINGS = 1, // shared by all users of the machine; not supported here
};

// The store every preference goes through. A user creates a store, opens one
// section, reads or writes a few values and deletes the store, which closes
// the section. Stores are not kept between uses and never shared between
// threads; each thread makes its own. Not for the audio thread (file I/O).
//
// Reads never throw: an absent value, or one stored with another type, gives
// the default. When found is given it is cleared and set only when the stored
// value was used. Writes replace a value of the same name whatever its type
// and throw a PersistentSettingsStoreException (the platform's
// ERegistryException) when the store refuses (no section open, the section
// was opened for reading, or the change cannot be saved).
//
// Every change is saved before its call returns, unless a transaction is
// open: then the changes are collected and saved together, once, when it is
// committed. A record's writer opens one, so that writing a record costs one
// save of the settings file, however many values it has.
class PersistentSettingsStore
{
public:
    virtual ~PersistentSettingsStore();

    // Opens a section for reading and writing, creating it (and its parents)
    // when create is set. False when it is absent and create is clear, or the
    // store cannot be written. A second open closes the first section.
    virtual bool openSectionForWriting(const std::string& sectionName, bool create) = 0;
    // Opens an existing section read-only; false when it is absent.
    virtual bool openSectionForReading(const std::string& sectionName) = 0;
    // The name given to the last open, whether or not it succeeded.
    virtual std::string sectionName() const = 0;

    // Opens a transaction (none may be open in this store). Until it is
    // committed, the sections created and the values written through this
    // store are visible to every reader of the process but not yet saved.
    virtual void beginTransaction() = 0;
    // Saves every change of the open transaction at once and closes it.
    // Throws PersistentSettingsStoreException when they cannot be saved;
    // none of them is then kept, in the file or in the process. Deleting the
    // store with a transaction open drops its changes the same way.
    virtual void commitTransaction() = 0;

    virtual void writeString(const std::string& valueName, const std::string& value) = 0;
    virtual void writeBool(const std::string& valueName, bool value) = 0;
    virtual void writeDouble(const std::string& valueName, double value) = 0;
    virtual void writeInt(const std::string& valueName, int32_t value) = 0;

    virtual std::string readString(const std::string& valueName, const std::string& defaultValue,
                                   bool* found = nullptr) const = 0;
    // Any stored integer other than 0 reads as true.
    virtual bool readBool(const std::string& valueName, bool defaultValue, bool* found = nullptr) const = 0;
    virtual double readDouble(const std::string& valueName, double defaultValue,
                              bool* found = nullptr) const = 0;
    virtual int32_t readInt(const std::string& valueName, int32_t defaultValue,
                            bool* found = nullptr) const = 0;
};

// A new store for the scope, owned by the caller; null when memory is
// exhausted. Only CURRENT_USER_SETTINGS is supported: asking for another scope
// is a programming error. Implemented by the platform layer.
std::unique_ptr<PersistentSettingsStore> createPersistentSettingsStore(SettingsScope scope);
