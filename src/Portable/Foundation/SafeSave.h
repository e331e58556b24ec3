#pragma once

#include <memory>
#include <string>

class PortableFilePath;

// Makes a save atomic: the content goes to a temporary file in the target's
// folder, which replaces the target in one rename only after it was written
// completely and flushed. The target is never deleted or truncated first, so
// a failed or interrupted save leaves it as it was.
//
//     SafeSave save;
//     PortableFilePath temporary = save.begin(target);
//     ... write everything to temporary; on failure simply destroy save ...
//     if (!save.commit()) report(save.errorText());
//
// Thread: any one thread at a time, never the audio thread (file I/O).
class SafeSave
{
public:
    SafeSave();
    // Deletes the temporary file of a save that was not committed.
    ~SafeSave();

    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    // Starts a save to target (not allowed while one is in progress) and
    // returns the path of a new, empty temporary file beside it (beside the
    // file a symbolic link points to), or an empty path for a target that
    // exists but cannot be written (a read-only file is never replaced,
    // although a rename could; errorText tells why it cannot be written). Each target has one temporary name,
    // "vls", 16 hexadecimal digits drawn from the target's file name, ".tmp";
    // the file is locked while it carries that name, so whatever a save that
    // was killed left under it is removed here, and at most one temporary
    // file of a target can ever exist. Returns an empty path when the target
    // is empty or the file cannot be created, also while another save of the
    // same target is under way (EBUSY); errorText tells why.
    PortableFilePath begin(const PortableFilePath& target);
    // Flushes the temporary file, gives it the old target's permission bits
    // (and its owner and group, where the system allows) and renames it over
    // the target. On failure the temporary file is
    // removed, the target keeps its old content and errorText tells why. The
    // save is over in either case.
    bool commit();

    // The system's text for the last failure; empty when there was none.
    const std::string& errorText() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> impl_;
};
