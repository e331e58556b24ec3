/*
 * Ties an arena, a receiving queue and a list of unsent messages to one owning thread. A post goes
 * straight to its destination when it can; otherwise the message joins the list, linked through
 * its own fields, so waiting needs no allocation. Each executeAll retries that list before it runs
 * incoming messages. Apart from the queue and the atomic owner id, the state has no protection and
 * belongs to the owner.
 */
#include "DiskIO/ActiveMessageThreadContext.h"

#include "DiskIO/ActiveMessage.h"
#include "DiskIO/ActiveMessageQueue.h"
#include "DiskIO/OneWayActiveMessage.h"
#include "DiskIO/RoundTripActiveMessage.h"
#include "DiskIO/SmallObjectAllocator.h"
#include "Portable/Foundation/Assert.h"

#include <atomic>
#include <memory>
#include <thread>

class ActiveMessageThreadContext::ActiveMessageThreadContextImpl final : public ArenaAllocatedSmallObject
{
public:
    explicit ActiveMessageThreadContextImpl(SmallObjectAllocator* arena)
        : arenaHolder_(arena), queue_(std::make_unique<ActiveMessageQueue>(queueCapacity)),
          owner_(std::this_thread::get_id())
    {
    }

    // This object itself lies in the arena it points to, which sets the order of steps in create
    // and destroy.
    SmallObjectAllocator* arenaHolder_;
    std::unique_ptr<ActiveMessageQueue> queue_;
    // Written by claim on the new owner, compared by any thread.
    std::atomic<std::thread::id> owner_;

    // Sends waiting for room, oldest first; touched only by the owner.
    ActiveMessage* pendingHead_ = nullptr;
    ActiveMessage* pendingTail_ = nullptr;
};

ActiveMessageThreadContext* ActiveMessageThreadContext::create()
{
    auto* context = new ActiveMessageThreadContext;
    auto* arena = new SmallObjectAllocator;
    context->impl_ = new (*arena) ActiveMessageThreadContextImpl(arena);
    return context;
}

void ActiveMessageThreadContext::destroy(ActiveMessageThreadContext* context)
{
    if (context == nullptr)
        return;
    VL_ASSERT_MSG(!context->hasPendingSends(), "pendingHead_ == 0");
    // The arena pointer is copied out because deleting the implementation frees the field that
    // holds it. That delete also destroys the queue, which must be empty, and gives memory back to
    // the arena, so the arena can go only afterwards.
    SmallObjectAllocator* arena = context->impl_->arenaHolder_;
    delete context->impl_;
    delete arena;
    delete context;
}

void ActiveMessageThreadContext::claim()
{
    impl_->owner_.store(std::this_thread::get_id(), std::memory_order_release);
}

bool ActiveMessageThreadContext::isOwnedByCurrentThread() const
{
    return impl_->owner_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

SmallObjectAllocator& ActiveMessageThreadContext::arena() const
{
    return *impl_->arenaHolder_;
}

ActiveMessageQueue& ActiveMessageThreadContext::queue() const
{
    return *impl_->queue_;
}

void ActiveMessageThreadContext::executeAll()
{
    sendPending();
    impl_->queue_->executeAll();
}

void ActiveMessageThreadContext::post(ActiveMessageQueue& destination, ActiveMessage* message)
{
    // A message may not overtake earlier ones: if A still waits and room has appeared since, B is
    // queued behind A instead of being pushed directly. This holds even when the two have
    // different destinations.
    if (!hasPendingSends() && destination.tryPush(message))
        return;
    message->pendingNext_ = nullptr;
    message->pendingDestination_ = &destination;
    if (impl_->pendingTail_ == nullptr)
        impl_->pendingHead_ = message;
    else
        impl_->pendingTail_->pendingNext_ = message;
    impl_->pendingTail_ = message;
}

bool ActiveMessageThreadContext::sendPending()
{
    while (ActiveMessage* message = impl_->pendingHead_) {
        ActiveMessage* next = message->pendingNext_;
        // One full destination stops the whole list, including messages for other queues. The
        // refused message stays at the head for the next try.
        if (!message->pendingDestination_->tryPush(message))
            return false;
        // The message may already be executing on its destination; only the
        // saved link is used from here on.
        impl_->pendingHead_ = next;
        if (next == nullptr)
            impl_->pendingTail_ = nullptr;
    }
    return true;
}

void ActiveMessageThreadContext::sendPendingBlocking()
{
    while (ActiveMessage* message = impl_->pendingHead_) {
        ActiveMessage* next = message->pendingNext_;
        // Unlinked before the push, since the receiver may delete the message as soon as it is
        // queued.
        impl_->pendingHead_ = next;
        if (next == nullptr)
            impl_->pendingTail_ = nullptr;
        message->pendingDestination_->push(message);
    }
}

bool ActiveMessageThreadContext::hasPendingSends() const
{
    return impl_->pendingHead_ != nullptr;
}

void ActiveMessageThreadContext::discardPendingFor(ActiveMessageQueue& destination)
{
    ActiveMessage* kept = nullptr;
    ActiveMessage* keptTail = nullptr;
    ActiveMessage* message = impl_->pendingHead_;
    // The list is detached and rebuilt from the messages for other queues, in their old order.
    // With A and C for this destination and B for another, A, B, C leaves B as both head and tail.
    impl_->pendingHead_ = impl_->pendingTail_ = nullptr;
    while (message != nullptr) {
        ActiveMessage* next = message->pendingNext_;
        if (message->pendingDestination_ != &destination) {
            // Cuts the old link, which may lead to a message about to be discarded.
            message->pendingNext_ = nullptr;
            if (keptTail == nullptr)
                kept = message;
            else
                keptTail->pendingNext_ = message;
            keptTail = message;
        } else if (auto* oneWay = dynamic_cast<OneWayActiveMessage*>(message)) {
            oneWay->discardUnsent();
        } else {
            delete message;
        }
        message = next;
    }
    impl_->pendingHead_ = kept;
    impl_->pendingTail_ = keptTail;
}

void ActiveMessageThreadContext::deferDestruction(ActiveMessage* container)
{
    // The container came from this context's arena, so it may be freed only on the owner's thread.
    if (isOwnedByCurrentThread())
        container->receive();
    else
        impl_->queue_->push(container);
}

void ActiveMessageThreadContext::deferDestruction(ActiveMessage* container,
                                                  ActiveMessageThreadContext& releasingContext)
{
    // The caller must own releasingContext, because post may change its unlocked pending list.
    if (isOwnedByCurrentThread())
        container->receive();
    else
        releasingContext.post(*impl_->queue_, container);
}
