#pragma once

class ActiveMessageQueue;
class ActiveMessageThreadContext;
class OneWayActiveMessage;
class RoundTripActiveMessage;

// The way one thread sends messages to another: from a sending context to a
// destination queue (another context's queue, or the I/O thread's queue).
// Created, used and destroyed on the thread that owns the sending context.
// A port must be flushed before it is destroyed.
class ActiveMessagePort
{
public:
    class ActiveMessagePortImpl;

    ActiveMessagePort(ActiveMessageThreadContext& sender, ActiveMessageQueue& destination);

    // Requires that the port holds no recycler (assertion
    // "oneWayMessageRecycler_ == 0"): flush first.
    ~ActiveMessagePort();

    ActiveMessagePort(const ActiveMessagePort&) = delete;
    ActiveMessagePort& operator=(const ActiveMessagePort&) = delete;

    // Sends a one-way message made from the sending context's arena, blocking
    // while the destination is full. Not for the audio thread. Always true.
    bool sendOneWay(OneWayActiveMessage* message);

    // Sends a round trip; it comes back to the sending context's queue, and
    // completes there. Blocks while the destination is full. Always true.
    bool sendRoundTrip(RoundTripActiveMessage* message);

    // The audio thread's forms: never block. A message that does not fit
    // waits in the sending context and is sent, in order, by the next
    // receiveReturned or executeAll of that context.
    void postOneWay(OneWayActiveMessage* message);
    void postRoundTrip(RoundTripActiveMessage* message);

    // Sends what is pending, then receives every message waiting for the
    // sending context: completes returned round trips, frees home-coming
    // recyclers and runs deferred destructions. Never blocks.
    void receiveReturned();

    // The sending context and the destination queue the port was made with.
    ActiveMessageThreadContext& sender() const;
    ActiveMessageQueue& destination() const;

    // Only once the destination thread has stopped: takes back what is still
    // pending for it, receiveReturned, then frees the recycler the port holds
    // with the messages parked in it and lets go of it.
    void flush();

private:
    ActiveMessagePortImpl* impl_;
};
