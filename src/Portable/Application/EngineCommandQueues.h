#pragma once

#include "Portable/Utility/AsyncCommandQueue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <type_traits>
#include <vector>

// The real-time engine's two command queues: commandQueue carries commands
// from the GUI thread to the audio thread (new schedules and the patch's other
// real-time changes, the engine's changes to the MIDI clock generator), and
// replyQueue carries the audio thread's answers back. Each command runs on the
// reading thread, in the order posted, so it may touch that thread's state
// without a lock.
//
// The engine's own commands are never dropped: when the forward ring has no
// room (a stream that stalls, say), a command waits in a backlog on the GUI
// side, and retryBacklog moves the backlog into the ring, oldest first, as
// room appears. While a backlog exists, newer commands join it, so the order
// of posting is kept.
class EngineCommandQueues
{
public:
    EngineCommandQueues() = default;

    EngineCommandQueues(const EngineCommandQueues&) = delete;
    EngineCommandQueues& operator=(const EngineCommandQueues&) = delete;

    // The forward ring, for the patch, which posts its own commands into it.
    // Written by the GUI thread, read by executeCommands.
    AsyncCommandQueue& commandQueue() { return commandQueue_; }
    // The reply ring: written by commands running on the reading thread of
    // commandQueue (their context), read by executeReplies.
    AsyncCommandQueue& replyQueue() { return replyQueue_; }

    // GUI thread. Posts one command: a trivially copyable record whose
    // static execute(context, arguments, argumentBytes) runs it on the reading
    // thread with a copy of the record. True when the command went into the
    // ring now; false when it waits in the backlog (it is not lost). May
    // allocate for the backlog.
    template <class Command>
    bool post(const Command& command)
    {
        static_assert(std::is_trivially_copyable_v<Command>, "commands travel as bytes");
        return postBytes(&Command::execute, &command, static_cast<int32_t>(sizeof(Command)));
    }

    // GUI thread: moves waiting commands into the ring, oldest first, until
    // one does not fit. True when none is left waiting. Call it on every fast
    // UI update.
    bool retryBacklog();

    // GUI thread: commands posted but not yet in the ring.
    int32_t backlogCount() const { return static_cast<int32_t>(backlog_.size()); }

    // The reading thread of the forward ring (the audio thread at the start of
    // each callback, the GUI thread while audio is off): runs every command
    // readable now. Their context is the address of a slot holding the reply
    // ring (an AsyncCommandQueue**), as the patch, the preset banks and the
    // Metasurface expect.
    void executeCommands() { commandQueue_.executeAll(&replySlot_); }

    // GUI thread: runs every reply readable now; their context is the address
    // of a slot holding the forward ring.
    void executeReplies() { replyQueue_.executeAll(&commandSlot_); }

    // GUI thread, once no stream runs any more: runs the backlog, the forward
    // ring and the replies until nothing is left anywhere, so that no command
    // or reply is lost when the engine goes.
    void drainWhileAudioInactive();

private:
    struct WaitingCommand
    {
        AsyncCommandQueue::ExecuteFunction execute;
        std::vector<std::byte> arguments;
    };

    bool postBytes(AsyncCommandQueue::ExecuteFunction execute, const void* arguments, int32_t argumentBytes);
    bool tryWrite(AsyncCommandQueue::ExecuteFunction execute, const void* arguments, int32_t argumentBytes);

    AsyncCommandQueue commandQueue_;
    AsyncCommandQueue replyQueue_;
    // The commands' contexts (see executeCommands).
    AsyncCommandQueue* replySlot_ = &replyQueue_;
    AsyncCommandQueue* commandSlot_ = &commandQueue_;
    std::deque<WaitingCommand> backlog_;
};
