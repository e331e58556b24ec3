#pragma once

#include "DiskIO/Sample.h"

class ActiveMessageQueue;
class ActiveMessageThreadContext;
class IoParameters;
class IoScheduler;
class SoundfileFormatIdentifier;
class ThreadTask;

// Hands out samples keyed by sound file and load parameters, on the GUI
// thread, and has every new sample loaded by the sample loader thread: the
// loader waits for the sound file's identification, decides the sample's
// exact size, reads the whole file through an input stream into one new
// buffer, adapting channels and rate, and attaches the buffer to the sample.
// It loads one sample at a time, reserved samples first, then the most used.
// A sample released before its load has finished is cancelled.
//
// Samples and buffers are destroyed on the GUI thread, wherever their last
// handle goes. Every method here runs on the GUI thread (the owner of
// guiContext), which must keep receiving its context's messages, as the
// engine's fast update does.
class SamplePool
{
public:
    class SamplePoolImpl;

    // guiContext: the GUI thread's context, which receives the finished loads
    // and the deferred destructions. parameters: the wait flag of samples and
    // the loader's streams' buffers. scheduler: the I/O thread the loader's
    // streams read through. identifier: the sound-file pool's identification
    // service. audioContext (optional): the audio thread's context; a last
    // release on the thread that owns it never blocks, the destruction being
    // posted through it instead. All must outlive the pool. The loader's
    // thread is started by the caller with loaderTask().
    SamplePool(ActiveMessageThreadContext& guiContext, IoParameters& parameters, IoScheduler& scheduler,
               SoundfileFormatIdentifier& identifier, ActiveMessageThreadContext* audioContext = nullptr);

    // Only after the loader's thread has stopped (loaderTask().requestStop(),
    // then waiting for it) and while the I/O thread still runs: receives the
    // loads that came back, then frees the pool and the loader's context.
    // Samples still held are destroyed by their last release, which must come
    // before the GUI context is destroyed.
    ~SamplePool();

    SamplePool(const SamplePool&) = delete;
    SamplePool& operator=(const SamplePool&) = delete;

    // The sample of soundfile with parameters, shared: the first one the
    // pool holds for the same sound file with equal parameters, else a new
    // one whose load is requested at once. The sound file may still be
    // being identified. The null handle for the null sound file.
    Sample sample(const SampleLoadParameters& parameters, const Soundfile& soundfile);

    // The body of the loader's thread (start it with Win32Thread::start) and
    // the queue of the loader's context, the destination of the audio
    // thread's port to the loader.
    ThreadTask& loaderTask();
    ActiveMessageQueue& loaderQueue();

private:
    SamplePoolImpl* impl_;
};
