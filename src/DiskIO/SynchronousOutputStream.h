#pragma once

#include "DiskIO/IoError.h"

#include <cstdint>

class IoBuffer;

// Writes the sample data of one sound file from I/O buffers, for a write
// queue, keeping the file's header sizes current. Every call blocks for the
// disk operation and is made by the I/O thread only, once the stream is
// handed to its queue; construction and destruction happen on the owner's
// thread while the I/O thread does not use it. Failures are answered as
// codes, never thrown.
class SynchronousOutputStream
{
public:
    virtual ~SynchronousOutputStream() = default;

    // Deletes the stream; null is ignored.
    static void destroy(SynchronousOutputStream* stream) { delete stream; }

    // Opens the file for writing; with overwrite, or for a file not created
    // yet, the file is made anew with a fresh header. 0 or an error code.
    virtual IoError::ErrorCode open(bool overwrite) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Writes buffer.size() bytes from the buffer's data pointer at
    // filePosition (bytes, relative to the data start); contiguous tells that
    // the buffer begins where the previous one written ended. The stream must
    // be open. 0, SEEK_ERROR or WRITE_ERROR.
    virtual IoError::ErrorCode write(const IoBuffer& buffer, uint32_t filePosition, bool contiguous) = 0;

    // Brings the sound file's frame count and the file's header sizes up to
    // the data written. 0 or an error code.
    virtual IoError::ErrorCode updateFrameCount() = 0;

    // The queue's owner has asked the queue to end (the owner's thread):
    // what it committed before is still to be written. Then, on the I/O
    // thread, the queue has written all of it and closed the file.
    virtual void terminationRequested() {}
    virtual void terminated() {}

protected:
    SynchronousOutputStream() = default;
    SynchronousOutputStream(const SynchronousOutputStream&) = delete;
    SynchronousOutputStream& operator=(const SynchronousOutputStream&) = delete;
};
