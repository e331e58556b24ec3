#pragma once

#include <cstdint>
#include <memory>
#include <thread>

class TimerClient;

// A thread of its own that calls a client every millisecond, as steadily as
// the system allows: the MIDI output scheduler sends the events that have
// come due from it, and the OSC clock generator its clock messages.
//
// The thread sleeps on absolute deadlines of CLOCK_MONOTONIC, one period
// apart, so that its ticks do not drift; the first tick comes at once. Ticks
// missed while a tick ran late are merged into one: the deadlines are then
// taken again from the present, so a stall never ends in a burst of ticks,
// and the thread sleeps between any two ticks. The thread asks for real-time
// (SCHED_FIFO) scheduling and silently keeps normal scheduling when the system
// refuses. The system timer resolution and the multimedia class scheduler of
// the original platform have no counterpart here: there is nothing to raise.
//
// start, stop and destruction belong to the owner's thread (the GUI thread);
// the ticks run on the timer thread, concurrently with it.
class Win32PeriodicTimer
{
public:
    // Stopped, with a period of 1 ms. Null when memory is exhausted.
    static std::unique_ptr<Win32PeriodicTimer> create();

    Win32PeriodicTimer();
    // Stops a running timer first, and waits, without a limit, for a thread
    // that a stop gave up on: the client usually dies with its timer.
    ~Win32PeriodicTimer();

    Win32PeriodicTimer(const Win32PeriodicTimer&) = delete;
    Win32PeriodicTimer& operator=(const Win32PeriodicTimer&) = delete;

    // Starts the thread, which calls client->timerTick() at once and then
    // every millisecond. client is not owned and must stay alive until stop
    // has returned (or, after a stop that gave up waiting, until its last
    // tick has returned). Starting a running timer is a programming error
    // (assertion "!isRunning_"). A stopped timer may be started again; when
    // a stop gave up on its thread, start first waits for that thread to end,
    // so that two threads never tick at once.
    void start(TimerClient* client);

    // Tells the thread to end and waits up to 1000 ms for it; a tick that is
    // running is finished first, and a thread that ended in time is gone
    // when stop returns. When the thread has not ended by then (a
    // tick that hangs), the timer counts as stopped all the same and the
    // thread ends on its own once the tick returns. Stopping a stopped timer
    // is a programming error (assertion "isRunning_").
    void stop();

    bool isRunning() const { return isRunning_; }
    int32_t periodMilliseconds() const { return periodMs_; }

    // The thread's handle in the multimedia class scheduler; always -1, since
    // that service does not exist here.
    int64_t mmcssTask() const { return -1; }

private:
    struct ThreadState;

    static void threadMain(std::shared_ptr<ThreadState> state);
    void waitForAbandonedThread();

    bool isRunning_ = false;
    int32_t periodMs_ = 1;
    // Shared with the thread, which may outlive a stop that gave up waiting.
    std::shared_ptr<ThreadState> thread_;
    // Joined by a stop that saw the thread finish, so that it is gone when
    // stop returns; let go by one that gave up on it.
    std::thread worker_;
    // The thread of such a stop, until it is known to have ended.
    std::shared_ptr<ThreadState> abandoned_;
};
