#pragma once

#include <atomic>
#include <cstdint>

class IoBufferStorageAllocator;

// The disk I/O engine's streaming parameters: how much data the streams keep
// in flight, how large their buffers are, and whether they wait for the disk
// instead of dropping or missing data.
class IoParameters
{
public:
    virtual ~IoParameters();

    // How many bytes an input stream keeps requested ahead of its read
    // position, at bytesPerSecond: whole buffers of maxDataSize bytes.
    // Any thread.
    virtual uint32_t readAheadBytes(uint32_t bytesPerSecond) const = 0;

    // Useful bytes per prefetch buffer: whole frames of bytesPerFrame (not 0).
    // bytesWanted and bytesPerSecond are not used. Any thread.
    virtual uint32_t readBufferDataSize(uint32_t bytesWanted, uint32_t bytesPerFrame,
                                        uint32_t bytesPerSecond) const = 0;

    // How many bytes an output stream may have in flight; as readAheadBytes.
    virtual uint32_t writeBehindBytes(uint32_t bytesPerSecond) const = 0;

    // Useful bytes per write buffer, as readBufferDataSize (the write queue
    // passes 0xFFFFFFFF as byteLimit).
    virtual uint32_t writeBufferDataSize(uint32_t byteLimit, uint32_t bytesPerFrame,
                                         uint32_t bytesPerSecond) const = 0;

    // The engine's buffer storage; owned by the parameters object.
    virtual IoBufferStorageAllocator* bufferStorageAllocator() = 0;

    // The wait-for-disk flags of input streams, output streams and samples.
    // They are handed out by address because they change while the streams
    // that hold the address live; the address stays valid as long as the
    // parameters object. Read with acquire on any thread, the audio thread
    // included.
    virtual const std::atomic<bool>* inputWaitsForDisk() const = 0;
    virtual const std::atomic<bool>* outputWaitsForDisk() const = 0;
    virtual const std::atomic<bool>* samplesWaitForDisk() const = 0;
};
