#pragma once

#include "DiskIO/Soundfile.h"

#include <exception>
#include <string>

class ActiveMessagePort;
class IoScheduler;
class PortableFilePath;
class SoundfileFormat;
class SoundfileFormatIdentifier;

// The engine's registry of sound files by path. Whoever needs a sound file (a
// sound-file or sample property, a file dialog's preview, the export, the
// search for missing files) asks the pool for its path and gets a counted
// handle shared with every other user of that path. A new sound file is
// identified on the I/O thread; the GUI polls its state. The pool also
// prepares sound files about to be written, relocates one to another path,
// lets other threads wait for identifications, and destroys each sound file
// on the GUI thread when its last handle goes, wherever that happens.
//
// Every method runs on the GUI thread (the thread that owns the port's
// context), which must keep receiving the port's returned messages.
class SoundfilePool
{
public:
    class SoundfilePoolImpl;

    // createSoundfile's answer for a path the pool already supplies.
    class SoundfileCurrentlySuppliedException : public std::exception
    {
    public:
        explicit SoundfileCurrentlySuppliedException(std::string path) : path_(std::move(path)) {}
        const char* what() const noexcept override { return "soundfile currently supplied"; }
        // The native path of the sound file.
        const std::string& path() const { return path_; }

    private:
        std::string path_;
    };

    // guiPort: the GUI context's port to the I/O thread of scheduler.
    SoundfilePool(IoScheduler& scheduler, ActiveMessagePort& guiPort);

    // Receives what has returned, then sends the termination; the pool's
    // memory is freed when it comes back to the GUI thread. Sound files
    // still held after that are deleted by their last release.
    ~SoundfilePool();

    SoundfilePool(const SoundfilePool&) = delete;
    SoundfilePool& operator=(const SoundfilePool&) = delete;

    // The sound file of path, shared: the one the pool holds, else a new one
    // being identified (sLoading). A held sound file whose file another
    // program has rewritten since its identification (size or modification
    // time changed, and no output stream of ours has written it) is not
    // handed out: a new one is made for the path, and the holders of the
    // old one keep it; so is one that a stream could not read
    // (Soundfile::unreadableCode). The null handle for an empty path. A path
    // that does not exist gives a sound file that ends in sError with
    // FILE_NOT_FOUND; nothing is reported here. A held sound file that could
    // not be opened (not found, no access, another system error) is
    // identified again, in place, when its path now exists on disk.
    Soundfile soundfile(const PortableFilePath& path);

    // A sound file about to be written in format (sPendingCreation; no file
    // is touched until an output stream writes). The null handle for an
    // empty path; throws SoundfileCurrentlySuppliedException when the pool
    // already supplies the path.
    Soundfile createSoundfile(const PortableFilePath& path, double sampleRate, int channelCount,
                              int sampleFormat, const SoundfileFormat& format);

    // Whether the pool holds a sound file of path (false for an empty path).
    // Does not receive returned messages, so a sound file released on
    // another thread a moment ago may still be found.
    bool contains(const PortableFilePath& path) const;

    // Points soundfile at path (not empty, assertion "!path.isEmpty()") and
    // has it identified again. The pool does not check whether another of
    // its sound files has that path. Used when the user locates a missing
    // file; no other thread may use the sound file meanwhile.
    void relocateSoundfile(Soundfile& soundfile, const PortableFilePath& path);

    // The sound files in the order they were added; index below the count.
    int soundfileCount() const;
    Soundfile soundfileAt(int index) const;

    // The identification service for other threads' waits.
    SoundfileFormatIdentifier& identifier();

private:
    SoundfilePoolImpl* impl_;
};
