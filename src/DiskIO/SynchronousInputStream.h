#pragma once

#include "DiskIO/IoError.h"

#include <cstdint>

class IoBuffer;

// Reads byte ranges of one sound file's sample data into I/O buffers, for a
// prefetch queue. Every call blocks for the disk operation and is made by the
// I/O thread only, once the stream is handed to its queue; construction and
// destruction happen on the owner's thread while the I/O thread does not use
// it. Failures are answered as codes, never thrown.
class SynchronousInputStream
{
public:
    virtual ~SynchronousInputStream() = default;

    // Deletes the stream; null is ignored.
    static void destroy(SynchronousInputStream* stream) { delete stream; }

    // Opens the file for reading; 0 or the code of the system's error.
    virtual IoError::ErrorCode open() = 0;
    // Closes the file if it is open.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Fills buffer.size() bytes of the sample data from filePosition (bytes,
    // relative to the data start) and points the buffer's data pointer at
    // them; the stream must be open. 0, SEEK_ERROR or READ_ERROR.
    virtual IoError::ErrorCode read(IoBuffer& buffer, uint32_t filePosition) = 0;

protected:
    SynchronousInputStream() = default;
    SynchronousInputStream(const SynchronousInputStream&) = delete;
    SynchronousInputStream& operator=(const SynchronousInputStream&) = delete;
};
