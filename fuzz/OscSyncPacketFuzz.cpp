// OSC datagrams reach the network sync listener from anyone who can send to
// its port: whatever the bytes, its packet handling must neither crash nor
// read past them, and what it queues must be sync events the chase step can
// use. The datagram goes through the listener's own entry, as the receive
// loop hands it over.

#include "Portable/ClockSync/OSCSyncPacketListener.h"
#include "Portable/Interfaces/TimeSource.h"

#include <ip/IpEndpointName.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class FixedTime : public TimeSource
{
public:
    double currentTime() override { return 100.0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > INT_MAX)
        return 0;
    static FixedTime time;
    static OSCSyncPacketListener listener(&time);
    const int32_t lastPulseBefore = listener.lastPulse();
    listener.ProcessPacket(reinterpret_cast<const char*>(data), static_cast<int>(size), IpEndpointName());

    auto& queue = listener.queue();
    int32_t events = 0;
    bool pulsed = false;
    int32_t lastPulse = lastPulseBefore;
    while (queue.canRead()) {
        const OscSyncEvent event = queue.front();
        queue.popFront();
        ++events;
        check(std::isfinite(event.time));
        switch (event.kind) {
        case OscSyncEvent::STOP:
        case OscSyncEvent::CONTINUE:
            check(event.time == 100.0 && event.count == 0);
            break;
        case OscSyncEvent::START:
            lastPulse = event.count > INT32_MIN ? event.count - 1 : event.count;
            break;
        case OscSyncEvent::PULSE:
            // Only a pulse past the last one counts.
            check(event.count > lastPulse);
            lastPulse = event.count;
            pulsed = true;
            break;
        default:
            check(false);
        }
    }
    check(events <= OSCSyncPacketListener::MAXIMUM_MESSAGES);
    check(!pulsed || listener.lastPulse() == lastPulse);
    return 0;
}
