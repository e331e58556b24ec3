#pragma once

// The body of a thread started by Win32Thread. The disk I/O engine's I/O
// scheduler and sample loader are tasks, as are the loopers' memory allocator
// and the network listener.
class ThreadTask
{
public:
    virtual ~ThreadTask();

    // The whole life of the thread; runs on the new thread and returns when
    // the thread should end.
    virtual void run() = 0;

    // Asks run to return soon. Called from another thread, usually the owner
    // just before it waits for the thread. Does nothing in the base.
    virtual void requestStop();
};
