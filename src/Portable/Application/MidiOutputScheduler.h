#pragma once

#include "Portable/ClockSync/MidiSyncMessageScheduler.h"
#include "Win32/Midi/MidiMessageLength.h"

#include <cstdint>
#include <memory>

class TimeSource;
class VstEventBuffer;
struct MidiOutputSchedulerOutputPorts;

// One time-stamped short message on its way out (16 bytes).
struct ScheduledMidiEvent
{
    // Stream seconds at which it is sent.
    double time;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    // 0 to 7 for the output slots of the port set, 255 for the sync output.
    uint8_t port;
    // Not a message: the slot's feeder has gone (see releasePort).
    uint8_t releasesPort;
    uint8_t reserved[3];
};
static_assert(sizeof(ScheduledMidiEvent) == 16);

// Sends the MIDI that the patch and the MIDI clock generator compute ahead
// of time when the matching audio is heard. The audio thread queues
// time-stamped short messages into a lock-free ring; a periodic timer thread
// of the scheduler's own moves them into two time-ordered heaps (one for the
// sync stream, one for the rest) and every millisecond sends what has come
// due to the ports of the installed port set.
//
// Three threads: the audio thread writes the event ring and the block times;
// the timer thread owns the heaps and the current port set; the GUI thread
// starts and stops the scheduler and exchanges port sets with it through two
// rings, so that a set is never deleted on the timer thread.
//
// Notes never hang: when the stream's clock stops (the time source falls back
// to 0), when a new stream begins (the time source's stream generation
// changes) and when the scheduler stops, the note-offs still waiting are sent
// at once and everything else waiting is dropped. A time that only steps back
// a little, as a stream's time does when a cycle comes late, loses nothing:
// that tick sends nothing, and what waits goes out when its time comes.
//
// Nor do notes hang when what sounds them goes away: the timer thread knows
// which notes it has started on each output slot and has not ended, and
// ends them on the device that plays them when the slot's device changes or
// goes (a new port set), when the stream ends (its clock stops or a new one
// begins), when the scheduler stops, and when the contraption that fed the
// slot leaves the patch or loses a feeding connection (releasePort). Nor do
// the sync output's receivers wait for clocks that no longer come: when the
// stream ends, the scheduler stops, or the sync output goes or changes its
// device (a new port set) after it was last told to run (a start, a continue
// or a clock), it is sent a stop at once.
class MidiOutputScheduler : public MidiSyncMessageScheduler
{
public:
    static constexpr int32_t EVENT_RING_ENTRIES = 16384;
    static constexpr int32_t EVENT_HEAP_CAPACITY = 16384;
    static constexpr int32_t SYNC_HEAP_CAPACITY = 1024;
    static constexpr int32_t PORT_SET_RING_ENTRIES = 8;
    // Seconds between two messages of one port (or of the sync stream) at
    // least, so that each stream's times strictly increase.
    static constexpr double MINIMUM_SPACING = 1e-6;
    // How far ahead of its time a message may leave.
    static constexpr double SEND_LOOKAHEAD = 0.001;

    // Stopped, without a port set. GUI thread.
    MidiOutputScheduler();
    // Stops a running scheduler; an installed set and waiting sets are
    // deleted with it (the engine normally takes them back first).
    ~MidiOutputScheduler() override;

    MidiOutputScheduler(const MidiOutputScheduler&) = delete;
    MidiOutputScheduler& operator=(const MidiOutputScheduler&) = delete;

    // GUI thread: starts sending with timeSource (not owned; it must stay
    // until stop), emptying the ring and both heaps first, and starts the
    // periodic timer. Assertions "timeSource_ == 0" and "timeSource != 0".
    void start(TimeSource* timeSource);

    // The first half of start, for a caller that ticks by hand.
    void prepare(TimeSource* timeSource);

    // GUI thread: stops the timer (waiting for its thread) and the scheduler.
    // The note-offs still waiting go out at once to the installed set, and
    // so do note-offs for the notes sent and not ended, and a stop to a sync
    // output last told to run; the other waiting messages are dropped.
    // Nothing happens when stopped.
    void stop();

    bool isRunning() const { return timeSource_ != nullptr; }

    // GUI thread: hands over a port set (or null for none), which the
    // scheduler owns from now on. Running: the set joins the ring of incoming
    // sets and is installed at the next tick. Stopped: pending sets are
    // applied, the set joins the ring and is applied at once, so it is
    // installed on return. False, with the set still the caller's, when the
    // ring of incoming sets is full.
    bool setOutputPorts(MidiOutputSchedulerOutputPorts* ports);

    // GUI thread while stopped: installs the incoming sets in order; each
    // replaced set goes into the ring of returned sets. The timer thread does
    // the same at every tick, waiting for the GUI thread to make room in the
    // returned ring when it is full; here a full ring leaves the incoming
    // sets waiting instead.
    void applyPendingOutputPorts();

    // GUI thread: one set the scheduler has let go of, now the caller's, or
    // null when none waits.
    MidiOutputSchedulerOutputPorts* takeReplacedOutputPorts();

    // Before a new stream's first callback (GUI thread, while no callback
    // runs): forgets the times of the last messages of the stream before, so
    // that the new stream's messages are spaced from their own times rather
    // than held back to the old ones, which a stream whose time starts over
    // would not reach again for as long as the old one ran.
    void beginStream();

    // Audio thread: the stream times of the chunk being evaluated, in
    // seconds, and the seconds per frame.
    void setBlockTimes(double blockStart, double blockEnd, double secondsPerFrame);

    // Audio thread: queues the MIDI events of a block for output slot port
    // (assertion "port >= 0 && port < MidiOutputSchedulerOutputPorts::PORT_COUNT"),
    // in frame-offset order. Each is sent at the block start plus its offset,
    // no later than the block end, and at least 1 microsecond after the
    // port's previous message. Events other than MIDI events are skipped;
    // events that find the ring full are lost. Never blocks or allocates.
    void scheduleEvents(VstEventBuffer& events, int32_t port);

    // Audio thread: queues one message of the sync stream for the sync output,
    // at least 1 microsecond after the previous one; lost when the ring is
    // full.
    void scheduleSyncMessage(uint8_t status, uint8_t data1, uint8_t data2, double time) override;

    // Audio thread (or whichever thread runs the engine's queue while no
    // stream does), once the contraption that fed output slot port will feed
    // it no more, or will no longer pass on what one of its connections
    // brought: the notes it left sounding there end after the messages it
    // queued, and before any queued later. Lost when the ring is full.
    void releasePort(int32_t port);

    // A hand-ticking caller (the timer thread ticks on its own): installs
    // incoming sets, moves the ring into the heaps, and sends or drops what
    // has come due.
    void tick();

    // Timer thread, or any thread while stopped: messages waiting in the
    // heaps (not those still in the ring).
    int32_t heapEventCount() const;

private:
    class Implementation;

    void tickOnTimer(bool mayWaitForRoom);

    TimeSource* timeSource_ = nullptr;
    std::unique_ptr<Implementation> impl_;
};
