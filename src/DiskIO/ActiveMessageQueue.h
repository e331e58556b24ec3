#pragma once

#include "DiskIO/Win32Queue.h"

#include <cstdint>

class ActiveMessage;

// The bounded queue of messages that one thread receives: the queue of a
// thread messaging context, or the I/O thread's own queue. Any thread may
// push; only the receiving thread pops and executes.
class ActiveMessageQueue
{
public:
    explicit ActiveMessageQueue(uint32_t capacity);

    // The queue must be empty (assertion "messages_.isEmpty()").
    ~ActiveMessageQueue();

    ActiveMessageQueue(const ActiveMessageQueue&) = delete;
    ActiveMessageQueue& operator=(const ActiveMessageQueue&) = delete;

    // Appends a message, blocking while the queue is full. Not for the audio
    // thread. Always true.
    bool push(ActiveMessage* message);

    // Appends a message if there is room; false, without blocking, if not.
    bool tryPush(ActiveMessage* message);

    // The oldest message, or null at once.
    ActiveMessage* pop();

    // Pops and receives messages until the queue is empty. Receiving thread.
    void executeAll();

    // Sleeps until a message is waiting, or at most timeoutMilliseconds.
    // Returns at once if one already is. Does not take it: follow with
    // executeAll. Receiving thread; never on the audio thread.
    void waitForMessage();
    void waitForMessage(uint32_t timeoutMilliseconds);

    bool isEmpty() const;

private:
    Win32Queue messages_;
};
