/*
 * Moves commands as raw bytes into the forward ring, falling back to a first-in, first-out backlog
 * that later posts and the drain loop empty through the same write path.
 */
#include "Portable/Application/EngineCommandQueues.h"

#include "Portable/Foundation/Assert.h"

bool EngineCommandQueues::tryWrite(AsyncCommandQueue::ExecuteFunction execute, const void* arguments,
                                   int32_t argumentBytes)
{
    void* area = commandQueue_.allocate(argumentBytes);
    if (area == nullptr)
        return false;
    if (argumentBytes > 0)
        std::memcpy(area, arguments, static_cast<std::size_t>(argumentBytes));
    commandQueue_.commit(execute);
    return true;
}

bool EngineCommandQueues::postBytes(AsyncCommandQueue::ExecuteFunction execute, const void* arguments,
                                    int32_t argumentBytes)
{
    VL_ASSERT(execute != nullptr);
    // The backlog goes first, so a new command cannot overtake older ones: with A and B waiting
    // and room only for A, posting C writes A, then queues C behind B.
    if ((backlog_.empty() || retryBacklog()) && tryWrite(execute, arguments, argumentBytes))
        return true;
    const auto* bytes = static_cast<const std::byte*>(arguments);
    backlog_.push_back(WaitingCommand{execute, std::vector<std::byte>(bytes, bytes + argumentBytes)});
    return false;
}

bool EngineCommandQueues::retryBacklog()
{
    while (!backlog_.empty()) {
        WaitingCommand& next = backlog_.front();
        if (!tryWrite(next.execute, next.arguments.data(), static_cast<int32_t>(next.arguments.size())))
            return false;
        // Popped only after the write succeeds, since next refers into this element and a failed
        // write must leave it at the front.
        backlog_.pop_front();
    }
    return true;
}

void EngineCommandQueues::drainWhileAudioInactive()
{
    // Each command may post a reply, and each reply may post a command.
    for (;;) {
        // A backlog larger than the ring needs several passes, each refilling the room that the
        // previous pass's executeCommands freed.
        retryBacklog();
        executeCommands();
        executeReplies();
        if (backlog_.empty() && commandQueue_.isEmpty() && replyQueue_.isEmpty())
            return;
    }
}
