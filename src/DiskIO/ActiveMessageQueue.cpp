/*
 * Gives a general bounded queue a message type and a loop that executes what it holds.
 */
#include "DiskIO/ActiveMessageQueue.h"

#include "DiskIO/ActiveMessage.h"
#include "Portable/Foundation/Assert.h"

ActiveMessageQueue::ActiveMessageQueue(uint32_t capacity) : messages_(capacity) {}

ActiveMessageQueue::~ActiveMessageQueue()
{
    VL_ASSERT_MSG(messages_.isEmpty(), "messages_.isEmpty()");
}

bool ActiveMessageQueue::push(ActiveMessage* message)
{
    return messages_.push(message);
}

bool ActiveMessageQueue::tryPush(ActiveMessage* message)
{
    return messages_.tryPush(message);
}

ActiveMessage* ActiveMessageQueue::pop()
{
    // The cast is sound because push and tryPush put in nothing but ActiveMessage pointers.
    return static_cast<ActiveMessage*>(messages_.pop());
}

void ActiveMessageQueue::executeAll()
{
    // A message is not touched after receive, which may delete it. Messages that arrive during the
    // loop are executed too.
    while (ActiveMessage* message = pop())
        message->receive();
}

void ActiveMessageQueue::waitForMessage()
{
    messages_.waitUntilNotEmpty();
}

void ActiveMessageQueue::waitForMessage(uint32_t timeoutMilliseconds)
{
    messages_.waitUntilNotEmpty(timeoutMilliseconds);
}

bool ActiveMessageQueue::isEmpty() const
{
    return messages_.isEmpty();
}
