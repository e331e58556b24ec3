#pragma once

#include <atomic>

// The reference count behind the handles of a shared record (a sound file's,
// a sample buffer's): any thread copies and releases handles; the last one to
// let go hands the record to its container, which made it and decides where
// it is destroyed, or deletes it when it has none. A record lets this class
// read its count_ and container_ by naming it a friend.
class SharedRepresentationCount
{
public:
    template <class Representation>
    static Representation* retain(Representation* representation)
    {
        if (representation != nullptr)
            representation->count_.fetch_add(1, std::memory_order_relaxed);
        return representation;
    }

    // Makes held refer to other's record, counting it before letting go of
    // its own, so that assigning a handle to itself is harmless.
    template <class Representation>
    static void assign(Representation*& held, Representation* other)
    {
        if (other == held)
            return;
        retain(other);
        release(held);
        held = other;
    }

    // Lets go of held's record and clears held.
    template <class Representation>
    static void release(Representation*& held)
    {
        Representation* representation = held;
        held = nullptr;
        if (representation == nullptr)
            return;
        // acq_rel: whoever destroys the record must see every use of it made
        // through the other handles before they let go.
        if (representation->count_.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        if (representation->container_ != nullptr)
            representation->container_->destroy(representation);
        else
            delete representation;
    }
};
