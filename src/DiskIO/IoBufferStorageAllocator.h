#pragma once

class IoBuffer;

// The source of I/O buffer storage. Implementations are safe to call from any
// thread; neither call is for the audio thread when it may have to ask the
// system for memory.
class IoBufferStorageAllocator
{
public:
    virtual ~IoBufferStorageAllocator();

    // Attaches a block to buffer: sets its storage, capacity and data pointer
    // (to the block's start). The buffer's size must already fit the block's
    // useful part. False, with the buffer unchanged, when no memory is left.
    virtual bool allocate(IoBuffer& buffer) = 0;

    // Takes the buffer's block back and clears its storage and capacity.
    virtual void release(IoBuffer& buffer) = 0;
};
