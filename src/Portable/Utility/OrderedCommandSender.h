#pragma once

#include "Portable/Foundation/Assert.h"
#include "Portable/Utility/AsyncCommandQueue.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <type_traits>
#include <variant>

// Visits a variant of commands with one lambda per alternative.
template <class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Copies a command's arguments out of the queue. Commands are trivially
// copyable structs, so this copy is all the receiving thread does with them.
template <class C>
C readQueuedCommand(const void* arguments, int32_t bytes)
{
    static_assert(std::is_trivially_copyable_v<C>);
    VL_ASSERT(bytes == static_cast<int32_t>(sizeof(C)));
    C command;
    std::memcpy(&command, arguments, sizeof command);
    return command;
}

// Audio thread (or the GUI thread without a queue). Hands an envelope, which
// carries what a command displaced, back to the GUI thread without
// allocating or freeing: through the reply queue whose slot the forward
// queue's context points at, or, when that is full, through park (the
// owner's parked stack, which the GUI thread collects). A null context means the command ran on the GUI
// thread, which releases the envelope at once.
template <class ReleaseCommand, class Envelope, class Park>
void returnEnvelopeToGuiThread(void* context, Envelope* envelope, void (*releaseNow)(Envelope*), Park park)
{
    if (context == nullptr) {
        releaseNow(envelope);
        return;
    }
    AsyncCommandQueue* reply = *static_cast<AsyncCommandQueue**>(context);
    if (reply != nullptr) {
        if (void* arguments = reply->allocate(sizeof(ReleaseCommand))) {
            const ReleaseCommand command{envelope};
            std::memcpy(arguments, &command, sizeof command);
            reply->commit(&ReleaseCommand::execute);
            return;
        }
    }
    park(envelope);
}

// Commands that must reach the audio thread in the order they were made.
// Command is a std::variant of trivially copyable structs, each with a
// static execute(void* context, void* arguments, int32_t bytes). A command
// the forward queue has no room for waits, behind any already waiting, until
// sendWaiting finds room: none is dropped. Without a queue (no audio thread)
// commands run at once on the calling thread with a null context.
//
// GUI thread only. onDone(command) runs for each command once it has left
// the GUI thread's hands (sent or run), for owners that record what they
// sent.
template <class Command>
class OrderedCommandSender
{
public:
    struct NoAction
    {
        void operator()(const Command&) const {}
    };

    template <class OnDone = NoAction>
    void post(AsyncCommandQueue* queue, const Command& command, OnDone onDone = {})
    {
        if (queue == nullptr) {
            runWaitingHere(onDone);
            runHere(command, onDone);
            return;
        }
        if (waiting_.empty() && trySend(*queue, command, onDone))
            return;
        waiting_.push_back(command);
    }

    // Sends waiting commands in order while the queue takes them; returns
    // true when none is left.
    template <class OnDone = NoAction>
    bool sendWaiting(AsyncCommandQueue* queue, OnDone onDone = {})
    {
        if (waiting_.empty())
            return true;
        if (queue == nullptr) {
            runWaitingHere(onDone);
            return true;
        }
        queue->beginBatch();
        while (!waiting_.empty() && trySend(*queue, waiting_.front(), onDone))
            waiting_.pop_front();
        queue->endBatch();
        return waiting_.empty();
    }

    // The commands still waiting, oldest first: for owners that merge or
    // discard them.
    std::deque<Command>& waiting() { return waiting_; }
    const std::deque<Command>& waiting() const { return waiting_; }

private:
    template <class OnDone>
    static bool trySend(AsyncCommandQueue& queue, const Command& command, OnDone& onDone)
    {
        const bool sent = std::visit(
            [&queue](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                void* arguments = queue.allocate(sizeof(C));
                if (arguments == nullptr)
                    return false;
                std::memcpy(arguments, &c, sizeof c);
                queue.commit(&C::execute);
                return true;
            },
            command);
        if (sent)
            onDone(command);
        return sent;
    }

    template <class OnDone>
    static void runHere(const Command& command, OnDone& onDone)
    {
        std::visit(
            [](const auto& c) {
                auto copy = c;
                std::decay_t<decltype(c)>::execute(nullptr, &copy, sizeof copy);
            },
            command);
        onDone(command);
    }

    template <class OnDone>
    void runWaitingHere(OnDone& onDone)
    {
        while (!waiting_.empty()) {
            const Command command = waiting_.front();
            waiting_.pop_front();
            runHere(command, onDone);
        }
    }

    std::deque<Command> waiting_;
};
