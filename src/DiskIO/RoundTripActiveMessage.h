#pragma once

#include "DiskIO/ActiveMessage.h"

class ActiveMessageQueue;

// A message that does its work on the receiving thread and then comes back
// to the sending thread, which learns of the completion and frees it.
class RoundTripActiveMessage : public ActiveMessage
{
public:
    RoundTripActiveMessage() = default;
    ~RoundTripActiveMessage() override;

    // At the destination: execute. Back home: completed, then delete.
    void receive() override;

    // The work on the receiving thread. It, or whatever keeps the message
    // afterwards, ends by calling returnToSender.
    virtual void execute() = 0;

    // On the sending thread, once the message is back.
    virtual void completed() = 0;

    // Sends the message back to the queue it came from. Returning a message
    // twice is a programming error (assertion "returnTo_ != 0"). The message
    // must not be touched afterwards: the sender may already have freed it.
    // Blocks while the sender's queue is full.
    void returnToSender();

private:
    friend class ActiveMessagePort;

    ActiveMessageQueue* returnTo_ = nullptr;
};
