#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The program's only door to its registry: a tree of keys holding typed
// values. On this platform the tree lives in one text file per user,
// "settings.conf" in the settings folder (see settingsFolder), and only the
// current user's root is backed; the machine-wide and classes roots have no
// store, so every open below them fails.
//
// An object holds at most one open key. Every change (a value written or
// deleted, a key created or deleted) is saved before the call that makes it
// returns, and a change that cannot be saved is reported by that call (a
// throw or false) and leaves the file and the process's view as they were;
// unless the object has a transaction open, which collects its changes and
// saves them together (see beginTransaction).
// Saving takes a lock file beside the settings file, re-reads the file,
// applies the change to it and replaces it through a temporary file (fsync,
// rename, fsync of the folder), so two running copies of the program never
// lose each other's changes and a crash at any moment leaves either the old
// or the new file, whole. A settings file that is a symbolic link stays one:
// the file it names is replaced. A read-only settings file is not replaced,
// although a rename could: its changes fail as in a folder that cannot be
// written. Changes are visible at once to every object of the
// process; closing a key has nothing left to save.
//
// The file is outside input: it is read without waiting (a FIFO in its place
// is refused, not waited on); keys more than 32 levels deep, key names longer
// than 255 bytes and value names longer than 16383 bytes are dropped when it
// is read and refused when written (see RegistryTree.h); and a save that
// would make it larger than can be read back (64 MiB) is refused. A line
// that cannot be read is skipped; the save that leaves it out of the file
// says so in the program's log.
//
// Key and value names compare without regard to ASCII letter case, as the
// registry's do; the case first written is kept.
//
// An object is used by one thread at a time. Objects on different threads may
// run at once: the shared tree is guarded by a process-wide mutex, held for
// each call (a save does file I/O under it). Never used on the audio thread.
class Win32Registry
{
public:
    enum Root : int32_t
    {
        HKEY_CURRENT_USER = 0,
        HKEY_LOCAL_MACHINE = 1,
        HKEY_CLASSES_ROOT = 2,
    };

    // The class's own value kinds (3 and 4 are swapped against the system's
    // type codes).
    enum ValueKind : int32_t
    {
        kindOther = 0,
        kindString = 1,
        kindExpandableString = 2,
        kindInteger = 3,
        kindBinary = 4,
    };

    struct KeyInfo
    {
        uint32_t subkeyCount;
        uint32_t longestSubkeyName;
        uint32_t valueCount;
        uint32_t longestValueName;
        uint32_t longestValueData;
        int64_t lastWriteTime; // nanoseconds since 1970-01-01 UTC
    };

    Win32Registry();
    virtual ~Win32Registry();

    Win32Registry(const Win32Registry&) = delete;
    Win32Registry& operator=(const Win32Registry&) = delete;

    // Closes the open key when root differs from the current one.
    void setRoot(Root root);
    Root root() const { return root_; }

    // Opens the key at path with full access, creating it and its missing
    // parents when create is set and path is not empty. A path beginning with
    // a backslash starts at the root; any other path is relative to the open
    // key, or to the root when none is open. On success the previous key is
    // closed; on failure the object is unchanged. Fails when the key is absent
    // and not created, when creating it cannot be saved, or when the path is
    // deeper or its names longer than the store allows. Opening an existing
    // key never depends on the file being writable: writes then throw.
    bool openKey(const std::string& path, bool create);

    // Opens an existing key for reading only; writes through it throw.
    bool openKeyReadOnly(const std::string& path);

    bool isKeyOpen() const { return key_.open; }

    // The open key's path below the root, components joined by single
    // backslashes; empty when no key is open or the root itself is open.
    const std::string& keyPath() const { return keyPath_; }

    // Counts and sizes of the open key; info is zeroed first. False when no key
    // is open or it has been deleted.
    bool keyInfo(KeyInfo& info) const;

    // Deletes the key at path (resolved like openKey) with all its subkeys.
    // True when the key existed and its deletion was saved. The root cannot be
    // deleted.
    bool deleteKeyTree(const std::string& path);

    // Reads never throw: a missing value, a value of another kind or size, or
    // no open key give the default. found, when given, is cleared first and set
    // only when the stored value was used.
    // Accepts string and expandable-string values (returned unexpanded, without
    // the terminating NUL; any other byte, NUL included, is kept).
    std::string readString(const std::string& name, const std::string& defaultValue,
                           bool* found = nullptr) const;
    // Accepts only a 4-byte integer value; true when it is not 0.
    bool readBool(const std::string& name, bool defaultValue, bool* found = nullptr) const;
    // Accepts only a 4-byte integer value.
    int32_t readIntWithDefault(const std::string& name, int32_t defaultValue, bool* found = nullptr) const;
    // Accepts only an 8-byte binary value, an IEEE 754 double, low byte first,
    // that is finite: a stored NaN or infinity gives the default.
    double readDouble(const std::string& name, double defaultValue, bool* found = nullptr) const;

    // Copies a value of at most 4 bytes into buffer (4 bytes, zero-filled
    // first), sets kind and returns the size. Throws the query message when
    // there is no such value or it is larger than 4 bytes.
    uint32_t queryValue(const std::string& name, void* buffer, int32_t& kind) const;

    // queryValue, then throws the invalid-type message unless the kind is
    // kindInteger.
    int32_t readInt(const std::string& name) const;

    // The kind and size in bytes of a value without reading it; false (kind
    // and size 0) when there is no such value.
    bool valueKind(const std::string& name, int32_t& kind, uint32_t& size) const;

    // Writes throw the write message when no key is open, the key was opened
    // read-only or has been deleted, the name is longer than 16383 bytes, or
    // the change cannot be saved (the folder or
    // file cannot be written, the file cannot be read whole, or it would grow
    // past what can be read back); the file then keeps its old content. A
    // value of the same name is replaced whatever its kind.
    void writeValue(const std::string& name, const void* data, uint32_t size, int32_t kind);
    // kindString: the text and a terminating NUL.
    void writeString(const std::string& name, const std::string& text);
    // kindBinary: the 8 bytes of x, low byte first.
    void writeDouble(const std::string& name, double x);

    // Removes a value from the open key. False when there is no such value,
    // the key is not open with full access or the change cannot be saved;
    // never throws.
    bool deleteValue(const std::string& name);

    // Opens a transaction: from now on this object's changes (keys created
    // or deleted, values written or deleted) are applied to the process's
    // view at once, so every object of the process reads them, but not saved
    // one by one. commitTransaction saves them all with one save of the file
    // (one temporary file, one rename), replayed onto the file as it is on
    // disk then, as a single change is. Asserts that none is open.
    void beginTransaction();
    // Saves the open transaction's changes and closes it (nothing to save:
    // nothing is written). When they cannot be saved, throws
    // ERegistryException naming the file and the reason, and none of them is
    // kept: the file and the process's view are as they were before the
    // transaction (the folder-sync case of a single change aside). Asserts
    // that one is open.
    void commitTransaction();
    // Drops the open transaction's changes from the view and closes it; the
    // file is untouched. The destructor does this for a transaction left open.
    void discardTransaction();
    bool transactionIsOpen() const { return transaction_ != nullptr; }

    // While true, closing a key does not flush it. Every change here is
    // already written through to disk when its call returns, so a false value
    // adds nothing further; it is kept for callers that must state that their
    // writes have to be on disk.
    bool skipFlush_;

    // The folder that holds the settings file: the one given to
    // setSettingsFolder when not empty, else $VELMORA_CONFIG_DIR, else
    // $XDG_CONFIG_HOME/velmora, else ~/.config/velmora (the home folder as
    // homeFolder finds it, also without HOME).
    static std::string settingsFolder();
    // The settings file in that folder; empty when there is no folder.
    static std::string settingsFilePath();

    // Points the store at another folder (empty: back to the environment's
    // choice) and forgets what was loaded, including changes not yet saved
    // (those of open transactions too). For tests; call it while no key is
    // open in any object.
    static void setSettingsFolder(const std::string& folder);

private:
    struct KeyHandle
    {
        bool open = false;
        bool writable = false;
    };

    bool open(const std::string& path, bool create, bool writable);
    void closeKey();
    std::string resolve(const std::string& path) const;

    KeyHandle key_;
    Root root_;
    std::string keyPath_;
    // The changes of the open transaction; null while none is open.
    struct Transaction;
    std::unique_ptr<Transaction> transaction_;
};
