#pragma once

#include <cstdint>

class ActiveMessagePort;
class ActiveMessageThreadContext;
class IoScheduler;
class IoStatistics;
class SamplePool;
class SoundfilePool;
class Win32IoParameters;

// The one object that owns the disk I/O engine: its streaming parameters,
// statistics, I/O scheduler and thread, the messaging contexts and ports of
// the GUI and audio threads, the sound-file pool, the sample pool and the
// sample loader's thread. A process-wide singleton, built once at start-up
// by the application object and taken apart at shut-down; everything else
// reaches the engine's parts through it.
//
// Threads that use the contexts: the audio callback claims the audio context
// and runs its messages at the start of every callback; while audio is off
// the GUI thread's fast update does the same, and also receives what has
// returned to the GUI port. A GUI thread that waits for a sample while audio
// is off (Sample::waitForBuffer) claims the audio context first and waits
// with the audio-to-loader port, so that it runs the audio context's
// messages while it waits.
class SoundfileEngine
{
public:
    // GUI thread: reads the file-streaming settings, builds the engine (the
    // calling thread becomes the owner of the GUI context) and starts the I/O
    // thread, then the loader thread. There must be no engine yet (assertion
    // "instance_ == 0").
    static void initialise();

    // GUI thread, after the real-time engine has stopped and every sound
    // file, sample and stream handle has been let go, or handed to the
    // freeing thread below: first waits for that thread to have freed (or
    // made) everything handed to it, then stops the loader thread, then the
    // I/O thread, receives and frees every message still on its way, and
    // takes the engine apart, leaving every queue empty. There must be an
    // engine (assertion "instance_ != 0").
    static void terminate();

    // A thread of a higher layer that frees disk objects handed to it (and
    // makes them over the engine's parts) registers how to wait until it has
    // handled everything handed to it so far: freeing a stream releases its
    // sound file into a messaging context's queue, which terminate destroys.
    // Set when that thread starts and reset to null before it ends, so that a
    // terminate after its end calls nothing. Not called on the audio thread.
    using FreeingThreadWait = void (*)();
    static void setFreeingThreadWait(FreeingThreadWait wait);

    static bool isInitialised();

    // The engine's parts; an engine must exist. The parameters also give
    // the three wait-for-disk flags and the blocking mode.
    static Win32IoParameters& parameters();
    static IoStatistics& statistics();
    static IoScheduler& scheduler();
    static ActiveMessageThreadContext& audioContext();
    static ActiveMessageThreadContext& guiContext();
    // Audio context -> I/O thread; GUI context -> I/O thread; audio context
    // -> the sample loader.
    static ActiveMessagePort& audioPort();
    static ActiveMessagePort& guiPort();
    static ActiveMessagePort& audioLoaderPort();
    static SoundfilePool& soundfilePool();
    static SamplePool& samplePool();

    // The values of InputSoundfileStream_FramesMissed and
    // OutputSoundfileStream_FramesDropped that the main window showed last.
    // GUI thread.
    static uint32_t framesMissedLastShown();
    static uint32_t framesDroppedLastShown();
    static void setFramesLastShown(uint32_t framesMissed, uint32_t framesDropped);

private:
    class Implementation;
    static Implementation* instance_;
};
