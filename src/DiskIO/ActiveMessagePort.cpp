/*
 * Carries messages from one context to one destination queue, either by a send that may block or
 * by a post that leaves a message waiting in the sending context. A one-way message is tied to the
 * port's current recycler before it leaves; a round trip is given the sender's queue to come back
 * to. The port's state lives in the sender's arena, which has no lock, so only that context's
 * owner may use the port.
 */
#include "DiskIO/ActiveMessagePort.h"

#include "DiskIO/ActiveMessageQueue.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/ArenaAllocatedSmallObject.h"
#include "DiskIO/OneWayActiveMessage.h"
#include "DiskIO/RoundTripActiveMessage.h"
#include "Portable/Foundation/Assert.h"

class ActiveMessagePort::ActiveMessagePortImpl final : public ArenaAllocatedSmallObject
{
public:
    ActiveMessagePortImpl(ActiveMessageThreadContext& sender, ActiveMessageQueue& destination)
        : sender_(sender), destination_(destination)
    {
    }

    ~ActiveMessagePortImpl() override
    {
        VL_ASSERT_MSG(oneWayMessageRecycler_ == nullptr, "oneWayMessageRecycler_ == 0");
    }

    // Attaches a message (through its recycler field) to the current recycler, starting one if needed;
    // a full recycler is let go so that the next message starts a new one.
    void attach(OneWayActiveMessage::Recycler*& recycler)
    {
        if (oneWayMessageRecycler_ == nullptr)
            oneWayMessageRecycler_ =
                new (sender_.arena()) OneWayActiveMessage::Recycler(sender_.queue(), sender_.arena());
        // Handed over before attach is called, because a full recycler clears the member and this
        // message would then get null.
        recycler = oneWayMessageRecycler_;
        if (oneWayMessageRecycler_->attach())
            oneWayMessageRecycler_ = nullptr;
    }

    // Held by reference: the context and the queue must both outlive the port.
    ActiveMessageThreadContext& sender_;
    ActiveMessageQueue& destination_;
    OneWayActiveMessage::Recycler* oneWayMessageRecycler_ = nullptr;
};

ActiveMessagePort::ActiveMessagePort(ActiveMessageThreadContext& sender, ActiveMessageQueue& destination)
    : impl_(new (sender.arena()) ActiveMessagePortImpl(sender, destination))
{
}

ActiveMessagePort::~ActiveMessagePort()
{
    delete impl_;
}

bool ActiveMessagePort::sendOneWay(OneWayActiveMessage* message)
{
    // Must precede the push: once queued, the message may already be running on the other thread.
    impl_->attach(message->recycler_);
    // Earlier sends that are still pending go first.
    impl_->sender_.sendPendingBlocking();
    return impl_->destination_.push(message);
}

bool ActiveMessagePort::sendRoundTrip(RoundTripActiveMessage* message)
{
    message->returnTo_ = &impl_->sender_.queue();
    impl_->sender_.sendPendingBlocking();
    return impl_->destination_.push(message);
}

void ActiveMessagePort::postOneWay(OneWayActiveMessage* message)
{
    impl_->attach(message->recycler_);
    impl_->sender_.post(impl_->destination_, message);
}

void ActiveMessagePort::postRoundTrip(RoundTripActiveMessage* message)
{
    message->returnTo_ = &impl_->sender_.queue();
    impl_->sender_.post(impl_->destination_, message);
}

void ActiveMessagePort::receiveReturned()
{
    impl_->sender_.executeAll();
}

void ActiveMessagePort::flush()
{
    // Pending messages are taken back first; otherwise executeAll, called by receiveReturned,
    // would push them to a queue that no thread reads any more.
    impl_->sender_.discardPendingFor(impl_->destination_);
    receiveReturned();
    if (OneWayActiveMessage::Recycler* recycler = impl_->oneWayMessageRecycler_) {
        // Cleared so that the destructor's assertion holds and no later attach uses the freed
        // recycler.
        impl_->oneWayMessageRecycler_ = nullptr;
        recycler->receive();
    }
}

ActiveMessageThreadContext& ActiveMessagePort::sender() const
{
    return impl_->sender_;
}

ActiveMessageQueue& ActiveMessagePort::destination() const
{
    return impl_->destination_;
}
