/*
 * One receive serves both directions: while returnTo_ is set it executes the message, once null it
 * completes and deletes it.
 */
#include "DiskIO/RoundTripActiveMessage.h"

#include "DiskIO/ActiveMessageQueue.h"
#include "Portable/Foundation/Assert.h"

RoundTripActiveMessage::~RoundTripActiveMessage() = default;

void RoundTripActiveMessage::receive()
{
    if (returnTo_ != nullptr) {
        execute();
        return;
    }
    completed();
    delete this;
}

void RoundTripActiveMessage::returnToSender()
{
    VL_ASSERT_MSG(returnTo_ != nullptr, "returnTo_ != 0");
    ActiveMessageQueue* home = returnTo_;
    // Cleared before the push, because the home thread may receive the message immediately.
    returnTo_ = nullptr;
    home->push(this);
}
