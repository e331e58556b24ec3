#pragma once

#include "DiskIO/IoError.h"

#include <cstdint>

class IoBuffer;

// Reads byte ranges of one sound file's sample data into I/O buffers, for a
// prefetch queue. Every call blocks for the disk operation and is made by the
// I/O thread only, once the stream is handed to its queue; construction and
// destruction happen on the owner's thread while the I/O thread does not use
// it. Failures are answered as codes, never thrown.
//
// Reads may overlap: beginRead starts one and, in a stream that can keep
// several transfers going, returns before it ends; finishRead waits for the
// oldest one begun. A stream that cannot overlap transfers does the whole
// read in beginRead. Reads finish in the order they began.
class SynchronousInputStream
{
public:
    virtual ~SynchronousInputStream() = default;

    // Deletes the stream; null is ignored.
    static void destroy(SynchronousInputStream* stream) { delete stream; }

    // Opens the file for reading; 0 or the code of the system's error.
    virtual IoError::ErrorCode open() = 0;
    // Closes the file if it is open, first waiting for every read begun.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Fills buffer.size() bytes of the sample data from filePosition (bytes,
    // relative to the data start) and points the buffer's data pointer at
    // them; the stream must be open and have no read begun. 0, SEEK_ERROR or
    // READ_ERROR.
    virtual IoError::ErrorCode read(IoBuffer& buffer, uint32_t filePosition) = 0;

    // How many reads may be begun and not yet finished at a time (at least 1).
    virtual uint32_t maximumReadsInFlight() const { return 1; }
    // Reads begun and not yet finished.
    virtual uint32_t readsInFlight() const { return inFlight_; }

    // Starts a read as read() would do it; fewer than maximumReadsInFlight()
    // may be in flight. The buffer's storage must stay attached until the
    // read is finished. The base does the whole read here.
    virtual void beginRead(IoBuffer& buffer, uint32_t filePosition);

    // Waits for the oldest read begun and answers its code, as read() would;
    // one must be in flight.
    virtual IoError::ErrorCode finishRead();

protected:
    SynchronousInputStream() = default;
    SynchronousInputStream(const SynchronousInputStream&) = delete;
    SynchronousInputStream& operator=(const SynchronousInputStream&) = delete;

private:
    uint32_t inFlight_ = 0;
    IoError::ErrorCode finishedCode_ = IoError::NO_ERROR;
};
