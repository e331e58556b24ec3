#include "Win32/Settings/Win32Registry.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/ProgramLog.h"
#include "Win32/Settings/ERegistryException.h"
#include "Win32/Settings/RegistryTree.h"
#include "Win32/Win32FileSystem.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* settingsFileName = "settings.conf";
constexpr const char* lockFileName = "settings.conf.lock";
// Only the holder of the lock writes it, so one fixed name suffices: a copy
// left by a writer that was killed is removed by the next save.
constexpr const char* temporaryFileName = "settings.conf.tmp";

// The file is outside input: refuse to load anything larger than this rather
// than allocate for it, and never save a file that could not be loaded again.
// Real settings are a few kilobytes.
constexpr off_t maximumFileSize = off_t(64) * 1024 * 1024;

int64_t nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    int64_t modified = 0;
    off_t size = 0;
    mode_t mode = 0;

    static FileIdentity of(const struct stat& status)
    {
        FileIdentity identity;
        identity.exists = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
        identity.modified = int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        identity.size = status.st_size;
        identity.mode = status.st_mode;
        return identity;
    }

    bool sameFileAs(const FileIdentity& other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode &&
               modified == other.modified && size == other.size;
    }
};

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closes and reports the error of the close itself (delayed write errors).
    int close()
    {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

bool ensureFolder(const std::string& folder, std::string& error)
{
    for (size_t end = 1;; ++end) {
        end = folder.find('/', end);
        std::string prefix = folder.substr(0, end);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create folder " + prefix + ": " + systemErrorText(errno);
            return false;
        }
        if (end == std::string::npos)
            break;
    }
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = folder + " is not a folder";
        return false;
    }
    return true;
}

bool writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= size_t(written);
    }
    return true;
}

// Reads the settings file. A missing file is an empty tree. Anything that
// cannot be read whole (a folder in its place, an I/O error, a size past the
// limit) fails, so that it is never overwritten with less than it held.
bool loadFile(const std::string& path, RegistryTree& tree, FileIdentity& identity, std::string& error,
              RegistryTree::SkippedLines* skipped = nullptr)
{
    // Opened without waiting, so that a FIFO in its place is refused below
    // instead of blocking until something writes to it.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            tree = RegistryTree();
            identity = FileIdentity();
            return true;
        }
        error = "cannot open " + path + ": " + systemErrorText(errno);
        return false;
    }
    struct stat status;
    if (::fstat(fd.get(), &status) != 0) {
        error = "cannot examine " + path + ": " + systemErrorText(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = path + " is not a regular file";
        return false;
    }
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = "cannot read " + path + ": " + systemErrorText(errno);
        return false;
    }
    if (status.st_size > maximumFileSize) {
        error = path + " is larger than a settings file can be";
        return false;
    }
    std::string text;
    text.resize(size_t(status.st_size) + 1);
    size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            if (off_t(text.size()) > maximumFileSize) {
                error = path + " is larger than a settings file can be";
                return false;
            }
            text.resize(text.size() * 2);
        }
        ssize_t count = ::read(fd.get(), text.data() + used, text.size() - used);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            error = "cannot read " + path + ": " + systemErrorText(errno);
            return false;
        }
        if (count == 0)
            break;
        used += size_t(count);
    }
    text.resize(used);
    tree = RegistryTree::fromText(text, skipped);
    identity = FileIdentity::of(status);
    return true;
}

// The changes a registry object's open transaction has made to the view and
// not yet saved.
struct PendingChanges
{
    std::vector<RegistryChange> changes;
};

// The process's view of the settings file: the file as last read or saved,
// with the changes of the open transactions applied on top. Outside
// transactions every change is saved before the call that makes it returns.
// Every member is used with mutex_ held.
class SettingsFileStore
{
public:
    static SettingsFileStore& instance()
    {
        // Never destroyed: a registry object in a static destructor must still
        // find its store.
        static SettingsFileStore* store = new SettingsFileStore;
        return *store;
    }

    std::mutex& mutex() { return mutex_; }

    std::string folder() const
    {
        if (!folderOverride_.empty())
            return folderOverride_;
        if (const char* dir = std::getenv("VELMORA_CONFIG_DIR"); dir && *dir)
            return dir;
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
            return std::string(xdg) + "/velmora";
        // As for the data folder: a relative HOME would put the settings
        // wherever the program was started, and an unset one would lose
        // every change; the password database knows the home folder then.
        if (const std::string home = homeFolder(); !home.empty())
            return home + "/.config/velmora";
        return std::string();
    }

    // Empty when there is no settings folder.
    std::string filePath() const
    {
        const std::string where = folder();
        return where.empty() ? where : where + "/" + settingsFileName;
    }

    void reset(const std::string& folderOverride)
    {
        folderOverride_ = folderOverride;
        loaded_ = false;
        tree_ = RegistryTree();
        identity_ = FileIdentity();
        for (PendingChanges* transaction : transactions_)
            transaction->changes.clear();
    }

    // Brings the tree up to date with the file when the folder changed or
    // another process replaced the file.
    void refresh()
    {
        std::string currentFolder = folder();
        if (loaded_ && currentFolder == loadedFolder_) {
            FileIdentity current;
            struct stat status;
            if (::stat(filePath().c_str(), &status) == 0)
                current = FileIdentity::of(status);
            if (current.sameFileAs(identity_))
                return;
        } else {
            loadedFolder_ = currentFolder;
            loaded_ = true;
        }
        reload();
    }

    const RegistryTree& tree() const { return tree_; }

    enum class SaveResult
    {
        saved,
        nothingToChange, // the change found nothing to act on; the file is as it was
        failed,          // the file is as it was; the diagnostic went to stderr
    };

    // Applies one change to the file as it is now on disk and replaces the
    // file, under the lock that keeps other copies of the program from doing
    // the same at once; the process's view becomes the saved tree. A failure
    // changes neither the file nor the view, except when the new file is in
    // place but its folder could not be synced: the change then stays, and
    // the save is still reported as failed, since it may not survive a crash.
    SaveResult save(const RegistryChange& change) { return save(std::span<const RegistryChange>(&change, 1)); }

    // The same for several changes, applied in order: one save for them all.
    SaveResult save(std::span<const RegistryChange> changes)
    {
        lastError_.clear();
        SaveResult result = commit(changes, lastError_);
        if (result == SaveResult::failed)
            ProgramLog::write("the settings could not be saved to " + filePath() + ": " + lastError_);
        return result;
    }

    // Why the last save failed, in the system's words.
    const std::string& lastError() const { return lastError_; }

    void beginTransaction(PendingChanges& transaction) { transactions_.push_back(&transaction); }

    // Applies a change of an open transaction to the view only; it is saved
    // with the others when the transaction commits. False when the change
    // found nothing to act on (nothing is then recorded).
    bool stage(PendingChanges& transaction, RegistryChange change)
    {
        if (!tree_.apply(change))
            return false;
        transaction.changes.push_back(std::move(change));
        return true;
    }

    // Saves a transaction's changes in one save and closes it. On failure
    // the view is read again from the file, which drops them.
    SaveResult commitTransaction(PendingChanges& transaction)
    {
        forget(transaction);
        if (transaction.changes.empty())
            return SaveResult::nothingToChange;
        SaveResult result = save(transaction.changes);
        if (result == SaveResult::failed)
            reload();
        return result;
    }

    // Closes a transaction without saving: its changes leave the view.
    void discardTransaction(PendingChanges& transaction)
    {
        forget(transaction);
        if (!transaction.changes.empty())
            reload();
    }

private:
    SettingsFileStore() = default;

    static int openLockFile(const std::string& folderPath)
    {
        std::string path = folderPath + "/" + lockFileName;
        return ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    }

    void reload()
    {
        std::string error;
        RegistryTree loaded;
        FileIdentity identity;
        if (!folder().empty() && !loadFile(filePath(), loaded, identity, error)) {
            // Remember which file failed, so that it is read again only once it
            // has been replaced.
            ProgramLog::write("the settings could not be read: " + error);
            struct stat status;
            if (::stat(filePath().c_str(), &status) == 0)
                identity = FileIdentity::of(status);
        }
        tree_ = std::move(loaded);
        identity_ = identity;
        applyOpenTransactions();
    }

    void forget(PendingChanges& transaction)
    {
        transactions_.erase(std::remove(transactions_.begin(), transactions_.end(), &transaction),
                            transactions_.end());
    }

    // Puts the changes of the transactions still open back on a view that was
    // just read or saved.
    void applyOpenTransactions()
    {
        for (const PendingChanges* transaction : transactions_)
            for (const RegistryChange& change : transaction->changes)
                tree_.apply(change);
    }

    SaveResult commit(std::span<const RegistryChange> changes, std::string& error)
    {
        std::string folderPath = folder();
        if (folderPath.empty()) {
            error = "no settings folder (no home folder is known)";
            return SaveResult::failed;
        }
        if (!ensureFolder(folderPath, error))
            return SaveResult::failed;
        FileDescriptor lock(openLockFile(folderPath));
        if (!lock.valid()) {
            error = "cannot open the lock file: " + systemErrorText(errno);
            return SaveResult::failed;
        }
        while (::flock(lock.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                error = "cannot lock the settings: " + systemErrorText(errno);
                return SaveResult::failed;
            }
        }

        // A file that cannot be read whole is never overwritten with less
        // than it held.
        std::string path = folderPath + "/" + settingsFileName;
        RegistryTree merged;
        FileIdentity before;
        RegistryTree::SkippedLines skipped;
        if (!loadFile(path, merged, before, error, &skipped))
            return SaveResult::failed;
        bool changed = false;
        for (const RegistryChange& change : changes)
            changed = merged.apply(change) || changed;
        if (!changed)
            return SaveResult::nothingToChange;
        std::string text = merged.toText();
        if (off_t(text.size()) > maximumFileSize) {
            error = "the settings would grow to " + std::to_string(text.size()) + " bytes, past the " +
                    std::to_string(maximumFileSize) + " bytes that can be read back";
            return SaveResult::failed;
        }
        // A file its owner made read-only is refused, as any safe save
        // refuses one, although a rename in the folder could replace it.
        // A settings file kept elsewhere through a symbolic link stays a
        // link, and the file it names gets the change.
        const std::string destination =
            followSymbolicLink(PortableFilePath(path, PortableFilePath::NATIVE_PATH)).toNativePath();
        errno = 0;
        if (before.exists && isFileReadOnly(PortableFilePath(destination, PortableFilePath::NATIVE_PATH))) {
            error = "cannot write " + destination + ": " + systemErrorText(errno != 0 ? errno : EACCES);
            return SaveResult::failed;
        }

        // Whatever a writer that was killed left under the temporary name
        // goes first; the exclusive creation then never opens something else
        // (a FIFO, a link) in its place. It lies beside the file that is
        // replaced, since a rename cannot cross into another file system.
        const std::size_t lastSlash = destination.rfind('/');
        const std::string destinationFolder = lastSlash == 0 ? "/" : destination.substr(0, lastSlash);
        std::string temporary =
            destination == path ? folderPath + "/" + temporaryFileName : destination + ".tmp";
        if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
            error = "cannot remove " + temporary + ": " + systemErrorText(errno);
            return SaveResult::failed;
        }
        FileDescriptor out(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid()) {
            error = "cannot create " + temporary + ": " + systemErrorText(errno);
            return SaveResult::failed;
        }
        const char* failedStep = nullptr;
        if (before.exists && ::fchmod(out.get(), before.mode & 07777) != 0)
            failedStep = "set the permissions of";
        else if (!writeAll(out.get(), text))
            failedStep = "write";
        else if (::fsync(out.get()) != 0)
            failedStep = "sync";
        else if (out.close() != 0)
            failedStep = "close";
        else if (::rename(temporary.c_str(), destination.c_str()) != 0)
            failedStep = "rename";
        if (failedStep != nullptr) {
            int code = errno;
            out.reset();
            ::unlink(temporary.c_str());
            error = std::string("cannot ") + failedStep + " " + temporary + ": " + systemErrorText(code);
            return SaveResult::failed;
        }

        // Lines that could not be read are not written again: say so once,
        // as they leave the file, for whoever edited it by hand.
        if (skipped.count > 0)
            ProgramLog::write("the settings file " + path + ": " + std::to_string(skipped.count) +
                              (skipped.count == 1 ? " line" : " lines") +
                              " could not be read (the first is line " + std::to_string(skipped.first) +
                              ") and " + (skipped.count == 1 ? "is" : "are") + " left out of it from now on");

        // The new file is in place from here on: the view follows it even if
        // its durability is in doubt below.
        struct stat status;
        identity_ = ::stat(path.c_str(), &status) == 0 ? FileIdentity::of(status) : FileIdentity();
        tree_ = std::move(merged);
        applyOpenTransactions();
        FileDescriptor dir(::open(destinationFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Some file systems cannot sync a folder (EINVAL); there is nothing
        // more to do on those.
        if (!dir.valid() || (::fsync(dir.get()) != 0 && errno != EINVAL)) {
            error = "cannot sync the folder " + destinationFolder + ": " + systemErrorText(errno);
            return SaveResult::failed;
        }
        return SaveResult::saved;
    }

    std::mutex mutex_;
    std::string lastError_;
    std::vector<PendingChanges*> transactions_;
    std::string folderOverride_;
    std::string loadedFolder_;
    bool loaded_ = false;
    FileIdentity identity_;
    RegistryTree tree_;
};

std::string valueMessage(const char* prefix, const std::string& name)
{
    return std::string(prefix) + name + "'";
}

constexpr const char* queryMessage = "Registry RegQueryValueEx failed for value '";
constexpr const char* writeMessage = "Registry RegSetValueEx failed for value '";
constexpr const char* invalidTypeMessage = "Registry invalid type for Read of '";

} // namespace

struct Win32Registry::Transaction
{
    PendingChanges pending;
};

Win32Registry::Win32Registry() : skipFlush_(true), root_(HKEY_CURRENT_USER) {}

Win32Registry::~Win32Registry()
{
    if (transaction_)
        discardTransaction();
    closeKey();
}

void Win32Registry::beginTransaction()
{
    VL_ASSERT(transaction_ == nullptr);
    auto transaction = std::make_unique<Transaction>();
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    store.beginTransaction(transaction->pending);
    transaction_ = std::move(transaction);
}

void Win32Registry::commitTransaction()
{
    VL_ASSERT(transaction_ != nullptr);
    const std::unique_ptr<Transaction> transaction = std::move(transaction_);
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    if (store.commitTransaction(transaction->pending) == SettingsFileStore::SaveResult::failed) {
        const std::string file = store.filePath();
        throw ERegistryException("The settings could not be saved" + (file.empty() ? "" : " to " + file) + ": " +
                                     store.lastError(),
                                 file, store.lastError());
    }
}

void Win32Registry::discardTransaction()
{
    VL_ASSERT(transaction_ != nullptr);
    const std::unique_ptr<Transaction> transaction = std::move(transaction_);
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    store.discardTransaction(transaction->pending);
}

std::string Win32Registry::settingsFolder()
{
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    return store.folder();
}

std::string Win32Registry::settingsFilePath()
{
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    return store.filePath();
}

void Win32Registry::setSettingsFolder(const std::string& folder)
{
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    store.reset(folder);
}

void Win32Registry::closeKey()
{
    // Every change was saved when it was made: closing has nothing to write.
    key_ = KeyHandle();
    keyPath_.clear();
}

void Win32Registry::setRoot(Root root)
{
    if (root == root_)
        return;
    closeKey();
    root_ = root;
}

std::string Win32Registry::resolve(const std::string& path) const
{
    if (!path.empty() && path[0] == '\\')
        return canonicalRegistryPath(path);
    if (key_.open)
        return canonicalRegistryPath(keyPath_ + '\\' + path);
    return canonicalRegistryPath(path);
}

bool Win32Registry::open(const std::string& path, bool create, bool writable)
{
    if (root_ != HKEY_CURRENT_USER)
        return false;
    std::string target = resolve(path);
    if (!isAcceptableKeyPath(target))
        return false;
    {
        SettingsFileStore& store = SettingsFileStore::instance();
        std::lock_guard<std::mutex> lock(store.mutex());
        store.refresh();
        // Opening an existing key never depends on being able to save: a
        // store that cannot be written can still be read, and each write
        // reports its own failure.
        if (store.tree().findKey(target) == nullptr) {
            if (!(writable && create && !path.empty()))
                return false;
            RegistryChange change;
            change.type = RegistryChange::createKey;
            change.path = target;
            change.time = nowNanoseconds();
            if (transaction_)
                store.stage(transaction_->pending, std::move(change));
            else if (store.save(change) == SettingsFileStore::SaveResult::failed)
                return false;
        }
    }
    closeKey();
    key_.open = true;
    key_.writable = writable;
    keyPath_ = std::move(target);
    return true;
}

bool Win32Registry::openKey(const std::string& path, bool create)
{
    return open(path, create, true);
}

bool Win32Registry::openKeyReadOnly(const std::string& path)
{
    return open(path, false, false);
}

namespace {

const RegistryValue* findValue(const RegistryTree& tree, bool open, const std::string& keyPath,
                               const std::string& name)
{
    if (!open)
        return nullptr;
    const RegistryKey* key = tree.findKey(keyPath);
    if (!key)
        return nullptr;
    auto it = key->values.find(name);
    return it == key->values.end() ? nullptr : &it->second;
}

void clearFound(bool* found)
{
    if (found)
        *found = false;
}

void setFound(bool* found)
{
    if (found)
        *found = true;
}

// The number a value holds in byteCount little-endian bytes (at most 8); none
// unless the value is of the kind and exactly that size.
std::optional<uint64_t> readLittleEndianValue(bool open, const std::string& keyPath, const std::string& name,
                                              int32_t kind, std::size_t byteCount, bool* found)
{
    clearFound(found);
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    const RegistryValue* value = findValue(store.tree(), open, keyPath, name);
    if (!value || value->kind != kind || value->data.size() != byteCount)
        return std::nullopt;
    setFound(found);
    uint64_t word = 0;
    for (std::size_t i = 0; i < byteCount; ++i)
        word |= uint64_t(static_cast<unsigned char>(value->data[i])) << (8 * i);
    return word;
}

} // namespace

bool Win32Registry::keyInfo(KeyInfo& info) const
{
    info = KeyInfo{};
    if (!key_.open)
        return false;
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    const RegistryKey* key = store.tree().findKey(keyPath_);
    if (!key)
        return false;
    std::vector<const RegistryKey*> subkeys = store.tree().subkeys(keyPath_);
    info.subkeyCount = uint32_t(subkeys.size());
    size_t nameStart = keyPath_.empty() ? 0 : keyPath_.size() + 1;
    for (const RegistryKey* subkey : subkeys)
        info.longestSubkeyName = std::max(info.longestSubkeyName, uint32_t(subkey->path.size() - nameStart));
    info.valueCount = uint32_t(key->values.size());
    for (const auto& [name, value] : key->values) {
        info.longestValueName = std::max(info.longestValueName, uint32_t(value.name.size()));
        info.longestValueData = std::max(info.longestValueData, uint32_t(value.data.size()));
    }
    info.lastWriteTime = key->lastWriteTime;
    return true;
}

bool Win32Registry::deleteKeyTree(const std::string& path)
{
    if (root_ != HKEY_CURRENT_USER)
        return false;
    std::string target = resolve(path);
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    store.refresh();
    if (target.empty() || !store.tree().findKey(target))
        return false;
    RegistryChange change;
    change.type = RegistryChange::deleteKeyTree;
    change.path = std::move(target);
    change.time = nowNanoseconds();
    if (transaction_)
        return store.stage(transaction_->pending, std::move(change));
    return store.save(change) == SettingsFileStore::SaveResult::saved;
}

std::string Win32Registry::readString(const std::string& name, const std::string& defaultValue,
                                      bool* found) const
{
    clearFound(found);
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    const RegistryValue* value = findValue(store.tree(), key_.open, keyPath_, name);
    if (!value || (value->kind != kindString && value->kind != kindExpandableString))
        return defaultValue;
    setFound(found);
    std::string_view text = value->data;
    if (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    return std::string(text);
}

bool Win32Registry::readBool(const std::string& name, bool defaultValue, bool* found) const
{
    bool present = false;
    int32_t value = readIntWithDefault(name, 0, &present);
    if (found)
        *found = present;
    return present ? value != 0 : defaultValue;
}

int32_t Win32Registry::readIntWithDefault(const std::string& name, int32_t defaultValue, bool* found) const
{
    std::optional<uint64_t> word = readLittleEndianValue(key_.open, keyPath_, name, kindInteger, 4, found);
    return word ? static_cast<int32_t>(static_cast<uint32_t>(*word)) : defaultValue;
}

double Win32Registry::readDouble(const std::string& name, double defaultValue, bool* found) const
{
    std::optional<uint64_t> bits = readLittleEndianValue(key_.open, keyPath_, name, kindBinary, 8, found);
    if (!bits)
        return defaultValue;
    // The file is outside input: a NaN or an infinity is no setting any
    // caller can use, so the caller's default applies.
    double value = std::bit_cast<double>(*bits);
    if (!std::isfinite(value)) {
        clearFound(found);
        return defaultValue;
    }
    return value;
}

uint32_t Win32Registry::queryValue(const std::string& name, void* buffer, int32_t& kind) const
{
    VL_ASSERT(buffer != nullptr);
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    const RegistryValue* value = findValue(store.tree(), key_.open, keyPath_, name);
    if (!value || value->data.size() > 4)
        throw ERegistryException(valueMessage(queryMessage, name));
    std::memset(buffer, 0, 4);
    std::memcpy(buffer, value->data.data(), value->data.size());
    kind = value->kind;
    return uint32_t(value->data.size());
}

int32_t Win32Registry::readInt(const std::string& name) const
{
    unsigned char buffer[4];
    int32_t kind = kindOther;
    queryValue(name, buffer, kind);
    if (kind != kindInteger)
        throw ERegistryException(valueMessage(invalidTypeMessage, name));
    uint32_t word = uint32_t(buffer[0]) | uint32_t(buffer[1]) << 8 | uint32_t(buffer[2]) << 16 |
                    uint32_t(buffer[3]) << 24;
    return static_cast<int32_t>(word);
}

bool Win32Registry::valueKind(const std::string& name, int32_t& kind, uint32_t& size) const
{
    kind = kindOther;
    size = 0;
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    const RegistryValue* value = findValue(store.tree(), key_.open, keyPath_, name);
    if (!value)
        return false;
    kind = value->kind;
    size = uint32_t(value->data.size());
    return true;
}

void Win32Registry::writeValue(const std::string& name, const void* data, uint32_t size, int32_t kind)
{
    VL_ASSERT(kind >= kindOther && kind <= kindBinary);
    VL_ASSERT(data != nullptr || size == 0);
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    if (!key_.open || !key_.writable || !store.tree().findKey(keyPath_))
        throw ERegistryException(valueMessage(writeMessage, name), store.filePath(),
                                 "no key is open for writing");
    if (!isAcceptableValueName(name))
        throw ERegistryException(valueMessage(writeMessage, name), store.filePath(),
                                 "the value name is longer than the store accepts");
    RegistryChange change;
    change.type = RegistryChange::setValue;
    change.path = keyPath_;
    change.name = name;
    change.kind = kind;
    change.data.assign(static_cast<const char*>(data), size);
    change.time = nowNanoseconds();
    if (transaction_) {
        store.stage(transaction_->pending, std::move(change));
        return;
    }
    if (store.save(change) != SettingsFileStore::SaveResult::saved)
        throw ERegistryException(valueMessage(writeMessage, name), store.filePath(), store.lastError());
}

void Win32Registry::writeString(const std::string& name, const std::string& text)
{
    VL_ASSERT(text.size() < UINT32_MAX);
    writeValue(name, text.c_str(), uint32_t(text.size() + 1), kindString);
}

void Win32Registry::writeDouble(const std::string& name, double x)
{
    uint64_t bits = std::bit_cast<uint64_t>(x);
    unsigned char bytes[8];
    for (size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    writeValue(name, bytes, 8, kindBinary);
}

bool Win32Registry::deleteValue(const std::string& name)
{
    SettingsFileStore& store = SettingsFileStore::instance();
    std::lock_guard<std::mutex> lock(store.mutex());
    if (!key_.open || !key_.writable)
        return false;
    RegistryChange change;
    change.type = RegistryChange::deleteValue;
    change.path = keyPath_;
    change.name = name;
    change.time = nowNanoseconds();
    if (transaction_)
        return store.stage(transaction_->pending, std::move(change));
    return store.save(change) == SettingsFileStore::SaveResult::saved;
}
