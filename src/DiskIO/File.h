#pragma once

#include "DiskIO/ArenaAllocatedSmallObject.h"
#include "DiskIO/IoError.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A file as the sound-file format readers and writers, the identification and
// the synchronous output stream see it: open, a byte position of its own, and
// synchronous transfers at that position. Positions are 64-bit. Nothing here
// throws; failures come back as codes, false or short counts. Used by one
// thread at a time; not for the audio thread.
class File : public ArenaAllocatedSmallObject
{
public:
    ~File() override;

    // Opens path (a native path, any bytes but NUL) for reading or for
    // writing. With create the file is made anew, replacing any file of that
    // name; without it the file must exist. Only a regular file opens: a
    // folder, FIFO or device named there fails at once with
    // OTHER_SYSTEM_ERROR, never waiting for a peer. The position becomes 0.
    // Returns 0 on success, else the code of the failure.
    virtual IoError::ErrorCode open(const std::string& path, bool forReading, bool create) = 0;

    // Closes the file; true on success. The file is closed afterwards either way.
    virtual bool close() = 0;
    virtual bool isOpen() const = 0;

    // The current byte position.
    virtual int64_t position() const = 0;

    // Moves to an absolute byte position; false (position unchanged) when the
    // file is closed or the position is negative.
    virtual bool seek(int64_t position) = 0;

    // Moves by a signed distance; false (position unchanged) when the file is
    // closed or the result would be negative.
    virtual bool skip(int64_t distance) = 0;

    // Transfers up to byteCount bytes at the position and advances it by the
    // bytes transferred. A count below byteCount means the end of the file
    // (read) or a failure; 0 when nothing could be transferred.
    virtual std::size_t read(void* buffer, std::size_t byteCount) = 0;
    virtual std::size_t write(const void* buffer, std::size_t byteCount) = 0;

    // Waits until the data written so far is on the disk; false on failure
    // or when the file is closed.
    virtual bool sync() = 0;
    // Cuts the file to byteCount bytes (or extends it with zeros); the
    // position stays. False on failure or when the file is closed.
    virtual bool truncate(int64_t byteCount) = 0;

    // Deletes the file object (into the arena it came from, so on the thread
    // that owns that arena); null is ignored.
    static void destroy(File* file);
};
