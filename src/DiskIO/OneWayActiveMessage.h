#pragma once

#include "DiskIO/ActiveMessage.h"

class ActiveMessageQueue;
class SmallObjectAllocator;

// A message that does its work on the receiving thread and needs no answer.
// Executed messages are not freed by the receiver (it may not touch the
// sender's arena): they gather in a recycler, which goes home to the sending
// thread once ten have been executed, and are deleted there.
class OneWayActiveMessage : public ActiveMessage
{
public:
    class Recycler;

    OneWayActiveMessage() = default;
    ~OneWayActiveMessage() override;

    // On the receiving thread: execute, then park in the recycler.
    void receive() override;

    // The message's work, on the receiving thread.
    virtual void execute() = 0;

private:
    friend class ActiveMessagePort;
    friend class ActiveMessageThreadContext;

    // Home thread, once the receiver has stopped: gives back a message that
    // was never sent.
    void discardUnsent();

    Recycler* recycler_ = nullptr;
};

// A batch of one-way messages on their way back to the thread that made
// them. A port attaches up to capacity messages to one recycler; the
// receiver parks each after executing it and pushes the recycler home when
// all have been parked, where receive deletes them and the recycler.
class OneWayActiveMessage::Recycler final : public ActiveMessage
{
public:
    static constexpr int capacity = 10;

    // Allocated from the sending context's arena, with the parked array from
    // the same arena. home: the sending context's queue.
    Recycler(ActiveMessageQueue& home, SmallObjectAllocator& arena);

    // Returns the parked array to the arena. Home thread.
    ~Recycler() override;

    // On the home thread: deletes every parked message, then the recycler.
    void receive() override;

    // Sending thread: counts one more attached message; true when the
    // recycler is now full and the port must start a new one.
    bool attach();

    // Receiving thread: parks an executed message and sends the recycler home
    // once every attached message has been parked.
    void park(OneWayActiveMessage* message);

    // Home thread, after the receiver has stopped: parks a message that was
    // never sent, without executing it; frees the batch at once if that
    // completes it.
    void parkUnsent(OneWayActiveMessage* message);

    int attachedCount() const { return attached_; }
    int parkedCount() const { return parkedCount_; }

private:
    bool store(OneWayActiveMessage* message);

    ActiveMessageQueue& homeQueue_;
    OneWayActiveMessage** parked_;
    int attached_ = 0;
    int parkedCount_ = 0;
};
