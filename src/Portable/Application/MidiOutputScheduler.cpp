#include "Portable/Application/MidiOutputScheduler.h"

#include "Portable/Application/MidiOutputSchedulerOutputPorts.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/TimeSource.h"
#include "Portable/Utility/ImplicitHeap.h"
#include "Portable/Utility/LockFreeSingleReaderSingleWriterQueue.h"
#include "Win32/Midi/VstEventBuffer.h"
#include "Win32/Midi/Win32MidiOut.h"
#include "Win32/TimerClient.h"
#include "Win32/Win32PeriodicTimer.h"

#include <bit>
#include <chrono>
#include <thread>

MidiOutputPortRecord::MidiOutputPortRecord() = default;
MidiOutputPortRecord::~MidiOutputPortRecord() = default;

namespace {

struct EventTime
{
    double operator()(const ScheduledMidiEvent& event) const { return event.time; }
};

using EventHeap = ImplicitHeap<ScheduledMidiEvent, EventTime>;

// The system common and real-time messages of MIDI clock, which travel in the
// sync heap whatever port they are for.
bool isSyncStatus(uint8_t status)
{
    switch (status) {
    case 0xF1:
    case 0xF2:
    case 0xF3:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
        return true;
    default:
        return false;
    }
}

bool isNoteOff(const ScheduledMidiEvent& event)
{
    const unsigned kind = event.status & 0xF0u;
    return kind == 0x80 || (kind == 0x90 && event.data2 == 0);
}

bool isNoteOn(const ScheduledMidiEvent& event)
{
    return (event.status & 0xF0u) == 0x90 && event.data2 != 0;
}

} // namespace

class MidiOutputScheduler::Implementation : public TimerClient
{
public:
    explicit Implementation(MidiOutputScheduler& owner)
        : owner_(owner), incomingPorts(PORT_SET_RING_ENTRIES + 1), returnedPorts(PORT_SET_RING_ENTRIES + 1),
          events(EVENT_RING_ENTRIES + 1), eventHeap(EVENT_HEAP_CAPACITY), syncHeap(SYNC_HEAP_CAPACITY)
    {
        resetLastTimes();
    }

    void timerTick() override { owner_.tickOnTimer(true); }

    void resetLastTimes()
    {
        for (double& time : lastScheduledTime)
            time = -1.0;
    }

    // The scheduled time of a port's next message: the time asked for, but
    // at least MINIMUM_SPACING after the port's previous one.
    double spacedTime(int32_t stream, double time)
    {
        double& last = lastScheduledTime[stream];
        if (time < last + MINIMUM_SPACING)
            time = last + MINIMUM_SPACING;
        last = time;
        return time;
    }

    void clearAll()
    {
        events.discardAll();
        eventHeap.clear();
        syncHeap.clear();
        lastRawTime = -1.0;
        lastGeneration = owner_.timeSource_ != nullptr ? owner_.timeSource_->streamGeneration() : 0;
    }

    // Moves what the ring holds into the heaps, stopping at the first event
    // whose heap is full; it waits in the ring for the next tick.
    void moveRingToHeaps()
    {
        while (events.canRead()) {
            const ScheduledMidiEvent& event = events.front();
            EventHeap& heap =
                event.port == MidiOutputSchedulerOutputPorts::SYNC_PORT || isSyncStatus(event.status)
                    ? syncHeap
                    : eventHeap;
            if (heap.full())
                return;
            heap.push(event);
            events.popFront();
        }
    }

    void send(const ScheduledMidiEvent& event)
    {
        if (event.releasesPort != 0) {
            endHeldNotes(event.port, currentPorts != nullptr ? currentPorts->port[event.port] : nullptr);
            return;
        }
        if (currentPorts == nullptr)
            return;
        MidiOutputPortRecord* record = nullptr;
        if (event.port == MidiOutputSchedulerOutputPorts::SYNC_PORT)
            record = currentPorts->syncPort;
        else if (event.port < MidiOutputSchedulerOutputPorts::PORT_COUNT)
            record = currentPorts->port[event.port];
        if (record == nullptr || record->midiOut == nullptr)
            return;
        const int32_t length = midiShortMessageLength(event.status);
        if (length == 0)
            return;
        // Whatever a plug-in put into its events: a message that begins with
        // a data byte, or has a status byte among its data bytes, would
        // reach the receiver as other messages.
        if (event.status < 0x80 || (length > 1 && event.data1 >= 0x80) || (length > 2 && event.data2 >= 0x80))
            return;
        // A port whose device has gone marks itself invalid and sends nothing
        // more; the engine replaces it with the next port set.
        record->midiOut->sendShortMessage(event.status, event.data1, event.data2, length);
        if (event.port < MidiOutputSchedulerOutputPorts::PORT_COUNT)
            noteHeld(event);
        else if (event.port == MidiOutputSchedulerOutputPorts::SYNC_PORT)
            syncSent(event.status);
    }

    // Whether the sync output's receivers were last told to run.
    void syncSent(uint8_t status)
    {
        if (status == 0xFA || status == 0xFB || status == 0xF8)
            syncRunning = true;
        else if (status == 0xFC)
            syncRunning = false;
    }

    // Receivers left running wait for the next clock and hold on to the
    // position it would bring; a stop frees them, and the generator places
    // them anew when the stream is back.
    void stopSyncStream()
    {
        if (!syncRunning)
            return;
        syncRunning = false;
        MidiOutputPortRecord* record = currentPorts != nullptr ? currentPorts->syncPort : nullptr;
        if (record != nullptr && record->midiOut != nullptr)
            record->midiOut->sendShortMessage(0xFC, 0, 0, 1);
    }

    // The stream that computed what the slots and the sync output heard is
    // gone: with it went the patch that would have passed on the ends of the
    // notes still held at their source, and the clock.
    void endStream()
    {
        endAllHeldNotes();
        stopSyncStream();
    }

    // What the slot's device was told last about each note, so that a note
    // can be ended when nothing else will end it.
    void noteHeld(const ScheduledMidiEvent& event)
    {
        const bool on = isNoteOn(event);
        if (!on && !isNoteOff(event))
            return;
        uint64_t& word = heldNotes[event.port][event.status & 0x0Fu][event.data1 >> 6];
        const uint64_t bit = uint64_t(1) << (event.data1 & 63u);
        word = on ? word | bit : word & ~bit;
    }

    // Sends a note-off to record (when there is one) for every note the
    // slot left sounding, and forgets them.
    void endHeldNotes(int32_t port, MidiOutputPortRecord* record)
    {
        for (int32_t channel = 0; channel < 16; ++channel) {
            for (int32_t half = 0; half < 2; ++half) {
                uint64_t& word = heldNotes[port][channel][half];
                for (uint64_t held = word; held != 0; held &= held - 1) {
                    const auto note = static_cast<uint8_t>(half * 64 + std::countr_zero(held));
                    if (record != nullptr && record->midiOut != nullptr)
                        record->midiOut->sendShortMessage(static_cast<uint8_t>(0x80 | channel), note, 0, 3);
                }
                word = 0;
            }
        }
    }

    void endAllHeldNotes()
    {
        for (int32_t port = 0; port < MidiOutputSchedulerOutputPorts::PORT_COUNT; ++port)
            endHeldNotes(port, currentPorts != nullptr ? currentPorts->port[port] : nullptr);
    }

    // Sends (or, without a port set, drops) what is due by deadline, sync
    // stream first.
    void sendDue(EventHeap& heap, double deadline)
    {
        while (!heap.empty() && heap.top().time <= deadline) {
            const ScheduledMidiEvent event = heap.top();
            heap.pop();
            send(event);
        }
    }

    // The stream's clock has stopped, or a new stream began: the times
    // waiting belong to a stream that is gone. The note-offs go out now, so
    // that no note is left sounding; the rest is stale and dropped.
    // includingRing: the events still in the ring are stale too.
    void flushNoteOffs(bool includingRing = true)
    {
        syncHeap.clear();
        while (!eventHeap.empty()) {
            const ScheduledMidiEvent event = eventHeap.top();
            eventHeap.pop();
            if (event.releasesPort != 0 || isNoteOff(event))
                send(event);
        }
        if (!includingRing)
            return;
        while (events.canRead()) {
            const ScheduledMidiEvent event = events.front();
            events.popFront();
            if (event.port != MidiOutputSchedulerOutputPorts::SYNC_PORT &&
                (event.releasesPort != 0 || isNoteOff(event)))
                send(event);
        }
    }

    // Returns the current set and installs the incoming ones. mayWait: the
    // caller is the timer thread, and the GUI thread will make room in the
    // returned ring; on the GUI thread itself a full returned ring leaves the
    // incoming sets waiting instead.
    void applyPendingOutputPorts(bool mayWait)
    {
        while (incomingPorts.canRead()) {
            if (currentPorts != nullptr) {
                // A slot whose device changes or goes: what still sounds on
                // the old device ends there, since the note-offs to come
                // would go to the new one or nowhere.
                const MidiOutputSchedulerOutputPorts* next = incomingPorts.front();
                for (int32_t port = 0; port < MidiOutputSchedulerOutputPorts::PORT_COUNT; ++port) {
                    if (next == nullptr || next->port[port] != currentPorts->port[port])
                        endHeldNotes(port, currentPorts->port[port]);
                }
                // Likewise the receivers of a sync output that goes (sync
                // generation switched off) or moves to another device: no
                // clock will reach them there any more.
                if (next == nullptr || next->syncPort != currentPorts->syncPort)
                    stopSyncStream();
                while (!returnedPorts.pushEvent(currentPorts)) {
                    if (!mayWait)
                        return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            currentPorts = incomingPorts.front();
            incomingPorts.popFront();
        }
    }

    MidiOutputScheduler& owner_;
    MidiOutputSchedulerOutputPorts* currentPorts = nullptr;
    LockFreeSingleReaderSingleWriterQueue<MidiOutputSchedulerOutputPorts*> incomingPorts;
    LockFreeSingleReaderSingleWriterQueue<MidiOutputSchedulerOutputPorts*> returnedPorts;
    LockFreeSingleReaderSingleWriterQueue<ScheduledMidiEvent> events;
    EventHeap eventHeap;
    EventHeap syncHeap;

    // Audio thread.
    double blockStart = 0.0;
    double blockEnd = 0.0;
    double secondsPerFrame = 0.0;
    // Slots 0 to 7 for the output ports, 8 for the sync stream.
    double lastScheduledTime[MidiOutputSchedulerOutputPorts::PORT_COUNT + 1];

    // Timer thread (or the GUI thread while stopped): the notes sent on each
    // slot and channel and not ended yet, one bit per note.
    uint64_t heldNotes[MidiOutputSchedulerOutputPorts::PORT_COUNT][16][2] = {};

    // Timer thread (or the GUI thread while stopped): the sync output has
    // been sent a start, a continue or a clock since its last stop.
    bool syncRunning = false;

    // Timer thread: the time source's reading and its stream generation at
    // the previous tick.
    double lastRawTime = -1.0;
    uint32_t lastGeneration = 0;

    // Last, so that it goes first: its destruction waits for a tick that
    // still runs, which uses everything above.
    std::unique_ptr<Win32PeriodicTimer> timer = std::make_unique<Win32PeriodicTimer>();
};

MidiOutputScheduler::MidiOutputScheduler() : impl_(std::make_unique<Implementation>(*this)) {}

MidiOutputScheduler::~MidiOutputScheduler()
{
    stop();
    impl_->applyPendingOutputPorts(false);
    while (MidiOutputSchedulerOutputPorts* ports = takeReplacedOutputPorts())
        delete ports;
    delete impl_->currentPorts;
    while (impl_->incomingPorts.canRead()) {
        delete impl_->incomingPorts.front();
        impl_->incomingPorts.popFront();
    }
}

void MidiOutputScheduler::prepare(TimeSource* timeSource)
{
    VL_ASSERT_MSG(timeSource_ == nullptr, "timeSource_ == 0");
    VL_ASSERT_MSG(timeSource != nullptr, "timeSource != 0");
    timeSource_ = timeSource;
    impl_->clearAll();
}

void MidiOutputScheduler::start(TimeSource* timeSource)
{
    prepare(timeSource);
    impl_->timer->start(impl_.get());
}

void MidiOutputScheduler::stop()
{
    if (timeSource_ == nullptr)
        return;
    if (impl_->timer->isRunning())
        impl_->timer->stop();
    // The timer thread has ended: the heaps and the current set are ours.
    impl_->applyPendingOutputPorts(false);
    impl_->flushNoteOffs();
    // Nothing will be sent any more, least of all the ends of notes still
    // held at their source, or the clocks the sync output's receivers wait
    // for.
    impl_->endStream();
    timeSource_ = nullptr;
}

bool MidiOutputScheduler::setOutputPorts(MidiOutputSchedulerOutputPorts* ports)
{
    if (isRunning() && impl_->timer->isRunning())
        return impl_->incomingPorts.pushEvent(ports);
    impl_->applyPendingOutputPorts(false);
    if (!impl_->incomingPorts.pushEvent(ports))
        return false;
    impl_->applyPendingOutputPorts(false);
    return true;
}

void MidiOutputScheduler::applyPendingOutputPorts()
{
    impl_->applyPendingOutputPorts(false);
}

MidiOutputSchedulerOutputPorts* MidiOutputScheduler::takeReplacedOutputPorts()
{
    if (!impl_->returnedPorts.canRead())
        return nullptr;
    MidiOutputSchedulerOutputPorts* ports = impl_->returnedPorts.front();
    impl_->returnedPorts.popFront();
    return ports;
}

void MidiOutputScheduler::beginStream()
{
    impl_->resetLastTimes();
}

void MidiOutputScheduler::setBlockTimes(double blockStart, double blockEnd, double secondsPerFrame)
{
    impl_->blockStart = blockStart;
    impl_->blockEnd = blockEnd;
    impl_->secondsPerFrame = secondsPerFrame;
}

void MidiOutputScheduler::scheduleEvents(VstEventBuffer& buffer, int32_t port)
{
    VL_ASSERT_MSG(port >= 0 && port < MidiOutputSchedulerOutputPorts::PORT_COUNT,
                  "port >= 0 && port < MidiOutputSchedulerOutputPorts::PORT_COUNT");
    Implementation& s = *impl_;
    const VstEvents& block = buffer.sortedEvents();
    for (int32_t i = 0; i < block.numEvents; ++i) {
        const VstEvent* event = block.events[i];
        if (event->type != VstMidiEvent::midiType)
            continue;
        if (!s.events.canWrite())
            return;
        double time = s.blockStart + s.secondsPerFrame * vstEventDeltaFrames(event);
        if (time > s.blockEnd)
            time = s.blockEnd;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        ScheduledMidiEvent& slot = s.events.writeSlot();
        slot = ScheduledMidiEvent{s.spacedTime(port, time),
                                  midi->midiData[0],
                                  midi->midiData[1],
                                  midi->midiData[2],
                                  static_cast<uint8_t>(port),
                                  0,
                                  {}};
        s.events.publish();
    }
}

void MidiOutputScheduler::scheduleSyncMessage(uint8_t status, uint8_t data1, uint8_t data2, double time)
{
    Implementation& s = *impl_;
    const double spaced = s.spacedTime(MidiOutputSchedulerOutputPorts::PORT_COUNT, time);
    if (!s.events.canWrite())
        return;
    ScheduledMidiEvent& slot = s.events.writeSlot();
    slot = ScheduledMidiEvent{spaced, status, data1, data2, MidiOutputSchedulerOutputPorts::SYNC_PORT, 0, {}};
    s.events.publish();
}

void MidiOutputScheduler::releasePort(int32_t port)
{
    VL_ASSERT_MSG(port >= 0 && port < MidiOutputSchedulerOutputPorts::PORT_COUNT,
                  "port >= 0 && port < MidiOutputSchedulerOutputPorts::PORT_COUNT");
    Implementation& s = *impl_;
    if (!s.events.canWrite())
        return;
    // Timed after everything the slot's last feeder queued, which the heap
    // sends first.
    ScheduledMidiEvent& slot = s.events.writeSlot();
    slot = ScheduledMidiEvent{s.spacedTime(port, s.blockEnd), 0, 0, 0, static_cast<uint8_t>(port), 1, {}};
    s.events.publish();
}

void MidiOutputScheduler::tick()
{
    tickOnTimer(false);
}

void MidiOutputScheduler::tickOnTimer(bool mayWaitForRoom)
{
    Implementation& s = *impl_;
    s.applyPendingOutputPorts(mayWaitForRoom);

    const double rawTime = timeSource_->currentTime();
    const uint32_t generation = timeSource_->streamGeneration();
    // No stream (the time source reads 0): nothing waiting can come due any
    // more, nor what the ring still holds.
    if (rawTime <= 0.0) {
        s.moveRingToHeaps();
        s.flushNoteOffs();
        s.endStream();
        s.lastRawTime = rawTime;
        return;
    }
    // A new stream: what the heaps hold was stamped in the time of the one
    // before. The ring is moved after, since the new stream's first blocks
    // may already be in it.
    if (generation != s.lastGeneration) {
        s.lastGeneration = generation;
        s.flushNoteOffs(false);
        s.endStream();
    }
    s.moveRingToHeaps();

    // A stream's time may step back a little when a cycle comes late: what
    // waits keeps its time and goes out once it comes due again, and this
    // tick sends nothing.
    const bool steppedBack = rawTime < s.lastRawTime;
    s.lastRawTime = rawTime;
    if (steppedBack)
        return;

    const double now = rawTime + SEND_LOOKAHEAD;
    const double deadline = s.currentPorts != nullptr ? now + s.currentPorts->latency : now;
    s.sendDue(s.syncHeap, deadline);
    s.sendDue(s.eventHeap, deadline);
}

int32_t MidiOutputScheduler::heapEventCount() const
{
    return impl_->eventHeap.count() + impl_->syncHeap.count();
}
