#pragma once

#include "Portable/ClockSync/OscSyncEvent.h"
#include "Portable/Utility/LockFreeSingleReaderSingleWriterQueue.h"

#include <ip/PacketListener.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

class TimeSource;

// Turns the OSC clock messages "/t_start", "/t_stop", "/t_continue" and
// "/t_pulse" that arrive over UDP into sync events for the chase step.
//
// A datagram is outside input from anyone who can reach the port. It is read
// here by hand, with every length checked against what is left of it, and it
// is only acted on once all of it has been walked: a bundle's element sizes
// must be positive, multiples of four and within their bundle; strings must
// end inside their element; a start or a pulse must carry its count, float
// and offset as 'i', 'f' and 'f' (the offset may be left out); the arguments
// a message does not use (all of a stop's and a continue's, and of other
// messages, which are passed over) may be of any OSC type but must lie inside
// it. Anything else drops the whole datagram, so a malformed one changes
// nothing.
//
// Threads: ProcessPacket and processDatagram on the UDP listener thread (the
// queue's only writer); the queue is read by the audio thread; lastPulse may
// be read anywhere; forgetLastPulse while the listener thread is not running.
class OSCSyncPacketListener : public PacketListener
{
public:
    static constexpr int32_t QUEUE_EVENTS = 2048;
    // Bundles within bundles, the outermost counting as 1, at most.
    static constexpr int32_t MAXIMUM_BUNDLE_DEPTH = 8;
    // Clock messages one datagram may carry; more drop the datagram.
    static constexpr int32_t MAXIMUM_MESSAGES = 64;
    // The time until the pulse a message names is at most one pulse period:
    // 2.5 s for the slowest clock, 1 beat a minute at 24 pulses a beat.
    // Starts and pulses that say more, either way, are dropped.
    static constexpr double MAXIMUM_OFFSET_SECONDS = 60.0 / 24.0;

    // timeSource: not owned; gives the arrival time of each datagram.
    explicit OSCSyncPacketListener(TimeSource* timeSource);

    // oscpack's receive loop hands each datagram here.
    void ProcessPacket(const char* data, int size, const IpEndpointName& remoteEndpoint) override;

    // The same for bytes from anywhere else (tests, the fuzz target).
    void processDatagram(const char* data, std::size_t size);

    LockFreeSingleReaderSingleWriterQueue<OscSyncEvent>& queue() { return queue_; }

    // Any thread: events queued so far; every event with a smaller sequence
    // is in the queue or has been read.
    uint32_t queuedCount() const { return queued_.load(std::memory_order_acquire); }

    // The count of the last accepted pulse.
    int32_t lastPulse() const { return lastPulse_.load(std::memory_order_relaxed); }

    // Forgets the last pulse, as a new listener would: a peer may have
    // started again while nothing listened. Only while no datagram is being
    // processed (before the receive loop starts).
    void forgetLastPulse() { lastPulse_.store(0, std::memory_order_relaxed); }

private:
    struct ClockMessage;
    class DatagramReader;

    void apply(const ClockMessage& message, double now);
    void push(double time, int32_t kind, int32_t count);

    TimeSource* timeSource_;
    LockFreeSingleReaderSingleWriterQueue<OscSyncEvent> queue_;
    // Written by the listener thread only.
    std::atomic<int32_t> lastPulse_{0};
    std::atomic<uint32_t> queued_{0};
};
