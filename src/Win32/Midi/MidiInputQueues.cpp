#include "Win32/Midi/MidiInputQueues.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <new>

MidiInputQueues::Port::Port() : queue_(QUEUE_SLOTS), records_{}, block_{}
{
    for (int32_t i = 0; i < MAX_EVENTS; ++i) {
        records_[i].type = VstMidiEvent::midiType;
        records_[i].byteSize = VstMidiEvent::statedByteSize;
        block_.events[i] = reinterpret_cast<VstEvent*>(&records_[i]);
    }
}

MidiInputQueues::MidiInputQueues() : ports_(std::make_unique<Port[]>(PORT_COUNT)) {}

MidiInputQueues::~MidiInputQueues() = default;

std::unique_ptr<MidiInputQueues> MidiInputQueues::create()
{
    try {
        return std::unique_ptr<MidiInputQueues>(new MidiInputQueues());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void MidiInputQueues::push(int32_t port, uint8_t status, uint8_t data1, uint8_t data2, double time)
{
    VL_ASSERT_MSG(port >= 0 && port < PORT_COUNT, "port >= 0 && port < PORT_COUNT");
    // Clock, active sensing and the like are handled elsewhere (clock
    // chasing) or not at all; they never become events.
    if (status >= 0xF0)
        return;
    Port& target = ports_[port];
    const std::lock_guard<std::mutex> writers(target.writerLock_);
    // A full queue means the audio thread has stopped reading; the message is
    // lost without a report, as MIDI would be on a congested cable.
    target.queue_.pushEvent(QueuedMessage{time, status, data1, data2});
}

void MidiInputQueues::readEvents(int32_t frames, double windowStart, double windowEnd)
{
    bool any = false;
    for (int32_t i = 0; i < PORT_COUNT; ++i) {
        if (readPort(ports_[i], frames, windowStart, windowEnd) > 0)
            any = true;
    }
    anyEvents_ = any;
}

int32_t MidiInputQueues::readPort(Port& port, int32_t frames, double windowStart, double windowEnd)
{
    // An empty window can only take late messages, which need no scale; the
    // guard keeps the division from producing infinities.
    const double scale = windowEnd > windowStart ? frames / (windowEnd - windowStart) : 0.0;
    // Rounding of the product can land a message just before the window's
    // end on the first frame after the chunk; keep it inside.
    const int32_t lastFrame = std::max(frames - 1, 0);

    int32_t produced = 0;
    while (produced < MAX_EVENTS && port.queue_.canRead()) {
        const QueuedMessage& message = port.queue_.front();
        if (!(message.time < windowEnd))
            break;
        int32_t deltaFrames = 0;
        if (message.time > windowStart)
            deltaFrames = std::min(static_cast<int32_t>((message.time - windowStart) * scale), lastFrame);
        VstMidiEvent& record = port.records_[produced];
        record.deltaFrames = deltaFrames;
        record.midiData[0] = message.status;
        record.midiData[1] = message.data1;
        record.midiData[2] = message.data2;
        port.queue_.popFront();
        ++produced;
    }
    port.block_.numEvents = produced;
    return produced;
}

const VstEvents& MidiInputQueues::events(int32_t port) const
{
    VL_ASSERT_MSG(port >= 0 && port < PORT_COUNT, "port >= 0 && port < PORT_COUNT");
    return ports_[port].block_;
}

void MidiInputQueues::flush()
{
    for (int32_t i = 0; i < PORT_COUNT; ++i)
        ports_[i].queue_.discardAll();
}
