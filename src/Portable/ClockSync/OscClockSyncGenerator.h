#pragma once

#include "Win32/TimerClient.h"

#include <cstdint>
#include <memory>

class TimeSource;
class UdpSocket;

// Tells other machines where the transport is, by OSC over UDP: "/t_start"
// when playback starts, "/t_pulse" for each new pulse (24 per quarter note)
// and "/t_stop" while stopped. The audio thread hands it the transport state
// once per control period through a lock-free ring; a periodic timer thread of
// its own extrapolates that state to the present every millisecond and sends
// what has come due. "/t_start" and "/t_pulse" carry the pulse count, the
// float 0 and the seconds until that pulse, so that receivers can place it
// exactly.
//
// Threads: start and stop on the GUI thread; writeTransportState on the audio
// thread; the ticks on the timer thread, which alone uses the socket while the
// generator runs.
class OscClockSyncGenerator : public TimerClient
{
public:
    static constexpr int32_t RING_RECORDS = 2048;
    static constexpr int32_t PACKET_BYTES = 1024;
    // Records stamped up to this far ahead of the present are taken now.
    static constexpr double RECORD_LOOKAHEAD = 0.006;
    // "/t_stop" repeats while stopped once more than this has passed.
    static constexpr double STOP_REPEAT_INTERVAL = 0.05;
    // A pulse count this far below the last one sent means the transport
    // went back.
    static constexpr int32_t BACKWARD_JUMP_PULSES = 6;
    // A present this far before the latest record means that the stream's
    // time went back: the stream is gone, or a new one counts from elsewhere.
    static constexpr double TIME_WENT_BACK = 0.1;

    enum State : int32_t
    {
        STOPPED = 0,
        RUNNING = 2,
    };

    // One element of the ring.
    struct TransportRecord
    {
        // Stream seconds, already moved by the generate-sync offset.
        double time;
        // MIDI clocks.
        double position;
        // Beats per minute.
        double tempo;
        uint8_t playing;
        uint8_t reserved[3];
        // Seconds from time that the record speaks for: the control period
        // until the next record.
        float span;
    };
    static_assert(sizeof(TransportRecord) == 32);

    // An empty ring and a stopped timer. GUI thread.
    OscClockSyncGenerator();
    // Stops a running generator first.
    ~OscClockSyncGenerator() override;

    OscClockSyncGenerator(const OscClockSyncGenerator&) = delete;
    OscClockSyncGenerator& operator=(const OscClockSyncGenerator&) = delete;

    // Starts generating: prepare, then the periodic timer with this object as
    // its client. timeSource and socket are not owned and must stay until
    // stop; the socket is connected to the sync-out address and port. GUI
    // thread; not while running.
    void start(TimeSource* timeSource, UdpSocket* socket);

    // The first half of start, for a caller that ticks by hand: stores both,
    // clears the state, the last record and the time of the last "/t_stop",
    // and empties the ring.
    void prepare(TimeSource* timeSource, UdpSocket* socket);

    // Stops the timer (waiting for a tick that runs), clears the state and
    // the last record, and discards the records waiting in the ring. GUI
    // thread; nothing happens when not running.
    void stop();

    bool isRunning() const { return timerRunning_; }

    // Audio thread, once per control period: queues the transport state.
    // time: stream seconds, moved by the generate-sync offset; position: MIDI
    // clocks; tempo: beats per minute; span: the seconds from time until the
    // next record is due (the control period, and as much again as a
    // negative offset moved time back). The transport is extrapolated no
    // further than span past time, or than the position of a later record
    // that already waits, so that while no record comes (an audio thread
    // that stalls) no pulse is sent that the transport has not reached. False, with the record dropped, when
    // the ring is full. Never blocks or allocates.
    bool writeTransportState(double time, double position, double tempo, bool playing, double span);

    // Timer thread (or a hand-ticking caller): takes the records that have
    // come due and sends what the transport calls for.
    void timerTick() override;

    State state() const { return state_; }

private:
    class Implementation;
    void sendStop(double now);
    void sendPulseMessage(const char* address, int32_t pulse, float secondsUntilPulse);

    std::unique_ptr<Implementation> impl_;
    bool timerRunning_ = false;
    State state_ = STOPPED;
};
