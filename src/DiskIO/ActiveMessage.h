#pragma once

#include "DiskIO/ArenaAllocatedSmallObject.h"

class ActiveMessageQueue;

// A small object that one thread pushes onto another thread's queue and that
// thread executes by calling receive. The threads of the disk I/O engine
// share no mutable request data under locks: they send each other these.
// A message comes from the arena of the thread that made it and is deleted
// on that thread again.
class ActiveMessage : public ArenaAllocatedSmallObject
{
public:
    ActiveMessage() = default;
    ~ActiveMessage() override;

    // Called by the thread that pops the message from its queue.
    virtual void receive() = 0;

private:
    friend class ActiveMessageThreadContext;

    // While a send that could not be pushed without blocking waits in its
    // sending context: the next waiting message and the queue it goes to.
    ActiveMessage* pendingNext_ = nullptr;
    ActiveMessageQueue* pendingDestination_ = nullptr;
};
