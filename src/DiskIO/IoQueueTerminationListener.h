#pragma once

// Told when a prefetch or write queue has finished its termination and is
// destroyed, on the thread that owns the queue, from inside that thread's
// message execution. Whoever waits for a stream's file to be closed (an
// export that reopens its file, a test) listens here.
class IoQueueTerminationListener
{
public:
    virtual ~IoQueueTerminationListener() = default;

    virtual void queueTerminated() = 0;
};
