/*
 * Executes one-way messages on the receiving thread and returns them in batches to the thread that
 * made them. Each executed message is parked, and the park that fills the batch pushes the
 * recycler to its home queue, where its own receive frees everything. While both threads run, the
 * sender changes only attached_ and the receiver only the parked array and its count.
 */
#include "DiskIO/OneWayActiveMessage.h"

#include "DiskIO/ActiveMessageQueue.h"
#include "DiskIO/SmallObjectAllocator.h"
#include "Portable/Foundation/Assert.h"

namespace {

constexpr std::size_t parkedArrayBytes =
    sizeof(OneWayActiveMessage*) * OneWayActiveMessage::Recycler::capacity;

} // namespace

OneWayActiveMessage::~OneWayActiveMessage() = default;

void OneWayActiveMessage::receive()
{
    VL_ASSERT_MSG(recycler_ != nullptr, "recycler_ != 0");
    execute();
    // After parking, the message may already be on its way home.
    recycler_->park(this);
}

void OneWayActiveMessage::discardUnsent()
{
    recycler_->parkUnsent(this);
}

OneWayActiveMessage::Recycler::Recycler(ActiveMessageQueue& home, SmallObjectAllocator& arena)
    : homeQueue_(home), parked_(static_cast<OneWayActiveMessage**>(arena.allocate(parkedArrayBytes)))
{
}

OneWayActiveMessage::Recycler::~Recycler()
{
    arena().deallocate(parked_, parkedArrayBytes);
}

void OneWayActiveMessage::Recycler::receive()
{
    for (int i = 0; i < parkedCount_; ++i)
        delete parked_[i];
    // Comes last, as the destructor gives back the array the loop reads.
    delete this;
}

bool OneWayActiveMessage::Recycler::attach()
{
    VL_ASSERT(attached_ < capacity);
    return ++attached_ == capacity;
}

bool OneWayActiveMessage::Recycler::store(OneWayActiveMessage* message)
{
    // attached_ belongs to the sending thread; only the capacity bounds this.
    VL_ASSERT(parkedCount_ < capacity);
    parked_[parkedCount_++] = message;
    return parkedCount_ == capacity;
}

void OneWayActiveMessage::Recycler::park(OneWayActiveMessage* message)
{
    // Only the tenth message makes store true, so the recycler is pushed once. Nothing may touch
    // it afterwards, since the home thread may already have deleted it.
    if (store(message))
        homeQueue_.push(this);
}

void OneWayActiveMessage::Recycler::parkUnsent(OneWayActiveMessage* message)
{
    if (store(message))
        receive();
}
