/*
 * Builds the disk engine's parts in order of dependency, runs the I/O and loader threads over
 * them, and at the end stops the threads before it frees what they use. The static functions all
 * work on instance_: initialise sets it, the accessors hand out references to its parts, and
 * terminate deletes it. It is a plain pointer, so initialise must have returned before another
 * thread uses an accessor, and references to the parts must be out of use when terminate takes
 * them apart. The registered wait function lives outside the instance in an atomic.
 */
#include "DiskIO/SoundfileEngine.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoScheduler.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/MillisecondClock.h"
#include "DiskIO/SamplePool.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/ThreadTask.h"
#include "DiskIO/Win32IoParameters.h"
#include "DiskIO/Win32Thread.h"
#include "Portable/Foundation/Assert.h"

#include <atomic>
#include <memory>

// Owns the parts. The destructor resets them one by one in an order of its own instead of leaving
// it to the reverse order of declaration.
class SoundfileEngine::Implementation
{
public:
    Implementation();
    ~Implementation();

    Implementation(const Implementation&) = delete;
    Implementation& operator=(const Implementation&) = delete;

    std::unique_ptr<Win32IoParameters> parameters_;
    std::unique_ptr<IoStatistics> statistics_;
    std::unique_ptr<IoScheduler> scheduler_;
    std::unique_ptr<Win32Thread> ioThread_;
    // Owned although it is a raw pointer: it comes from create and goes back through destroy, as
    // does guiContext_.
    ActiveMessageThreadContext* audioContext_ = nullptr;
    std::unique_ptr<ActiveMessagePort> audioPort_;
    ActiveMessageThreadContext* guiContext_ = nullptr;
    std::unique_ptr<ActiveMessagePort> guiPort_;
    std::unique_ptr<SoundfilePool> soundfilePool_;
    std::unique_ptr<SamplePool> samplePool_;
    std::unique_ptr<Win32Thread> loaderThread_;
    std::unique_ptr<ActiveMessagePort> audioLoaderPort_;
    uint32_t framesMissedLastShown_ = 0;
    uint32_t framesDroppedLastShown_ = 0;
};

SoundfileEngine::Implementation* SoundfileEngine::instance_ = nullptr;

namespace {

// Constant-initialised and trivially destroyed: read safely by a terminate
// at any point of the process's end.
std::atomic<SoundfileEngine::FreeingThreadWait> freeingThreadWait{nullptr};

} // namespace

// The order of these lines is fixed, because parts take references to earlier ones: the scheduler
// to the statistics, the ports to a context and a queue, the pools to the scheduler.
SoundfileEngine::Implementation::Implementation()
{
    parameters_ = std::make_unique<Win32IoParameters>();
    statistics_ = std::make_unique<IoStatistics>(MillisecondClock::system());
    scheduler_ = std::make_unique<IoScheduler>(*statistics_);
    audioContext_ = ActiveMessageThreadContext::create();
    audioPort_ = std::make_unique<ActiveMessagePort>(*audioContext_, scheduler_->queue());
    guiContext_ = ActiveMessageThreadContext::create();
    guiPort_ = std::make_unique<ActiveMessagePort>(*guiContext_, scheduler_->queue());
    soundfilePool_ = std::make_unique<SoundfilePool>(*scheduler_, *guiPort_);
    samplePool_ = std::make_unique<SamplePool>(*guiContext_, *parameters_, *scheduler_,
                                               soundfilePool_->identifier(), audioContext_);
    // Comes after the sample pool, whose loader queue it sends to; the other two ports send to the
    // scheduler's queue.
    audioLoaderPort_ = std::make_unique<ActiveMessagePort>(*audioContext_, samplePool_->loaderQueue());
    guiContext_->claim();
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_SETTINGS);
    // The threads start last, when every part they may touch exists, and the I/O thread comes
    // first because the loader depends on it.
    ioThread_ = Win32Thread::start(&scheduler_->task());
    loaderThread_ = Win32Thread::start(&samplePool_->loaderTask());
}

SoundfileEngine::Implementation::~Implementation()
{
    // Audio has stopped: the GUI thread does the audio context's
    // housekeeping from here on.
    audioContext_->claim();
    guiContext_->claim();

    // The loader first: it still needs the I/O thread to cancel what it
    // waits for and to end its streams.
    samplePool_->loaderTask().requestStop();
    // requestStop only asks; the wait makes sure that the loader has ended before the sample pool
    // it works for is destroyed.
    loaderThread_->wait();
    loaderThread_.reset();
    // Its queue goes with the sample pool: whatever the audio context still
    // holds for it is taken back now, before anything could try to send it.
    audioLoaderPort_->flush();
    samplePool_.reset();

    // The sound-file pool's termination completes when its message comes
    // back, which the GUI port's flush below receives.
    soundfilePool_.reset();
    // The I/O thread outlives both pools, so it can still answer the messages that their
    // destruction sends.
    scheduler_->task().requestStop();
    ioThread_->wait();
    ioThread_.reset();

    // Both threads have ended by now, and this thread has claimed both contexts, so it can receive
    // whatever is still on its way.
    audioPort_->flush();
    audioLoaderPort_->flush();
    guiPort_->flush();

    // Each context goes after the ports built on it: the GUI context after guiPort_, the audio
    // context after audioLoaderPort_ and audioPort_. The scheduler follows, since two of the ports
    // used its queue, and then the statistics it refers to.
    audioLoaderPort_.reset();
    guiPort_.reset();
    ActiveMessageThreadContext::destroy(guiContext_);
    audioPort_.reset();
    ActiveMessageThreadContext::destroy(audioContext_);
    scheduler_.reset();
    statistics_.reset();
    parameters_.reset();
}

void SoundfileEngine::initialise()
{
    VL_ASSERT_MSG(instance_ == nullptr, "instance_ == 0");
    // instance_ is set only once the constructor has returned. Parts under construction cannot use
    // the accessors, which is why they get what they need as arguments.
    instance_ = new Implementation;
}

void SoundfileEngine::terminate()
{
    VL_ASSERT_MSG(instance_ != nullptr, "instance_ != 0");
    // Loaded once into a local, so a reset to null on another thread cannot fall between the test
    // and the call.
    if (const FreeingThreadWait wait = freeingThreadWait.load(std::memory_order_acquire))
        wait();
    delete instance_;
    instance_ = nullptr;
}

void SoundfileEngine::setFreeingThreadWait(FreeingThreadWait wait)
{
    // The release pairs with the acquire in terminate: what the registering thread prepared before
    // this call is visible when the wait function runs.
    freeingThreadWait.store(wait, std::memory_order_release);
}

bool SoundfileEngine::isInitialised()
{
    return instance_ != nullptr;
}

namespace {

// The part accessors apply this twice, first to instance_ and then to the part, so the assertion
// text names instance_ even when only the part is null.
template <class T>
T& checked(T* part)
{
    VL_ASSERT_MSG(part != nullptr, "instance_ != 0");
    return *part;
}

} // namespace

Win32IoParameters& SoundfileEngine::parameters()
{
    return checked(checked(instance_).parameters_.get());
}

IoStatistics& SoundfileEngine::statistics()
{
    return checked(checked(instance_).statistics_.get());
}

IoScheduler& SoundfileEngine::scheduler()
{
    return checked(checked(instance_).scheduler_.get());
}

ActiveMessageThreadContext& SoundfileEngine::audioContext()
{
    return checked(checked(instance_).audioContext_);
}

ActiveMessageThreadContext& SoundfileEngine::guiContext()
{
    return checked(checked(instance_).guiContext_);
}

ActiveMessagePort& SoundfileEngine::audioPort()
{
    return checked(checked(instance_).audioPort_.get());
}

ActiveMessagePort& SoundfileEngine::guiPort()
{
    return checked(checked(instance_).guiPort_.get());
}

ActiveMessagePort& SoundfileEngine::audioLoaderPort()
{
    return checked(checked(instance_).audioLoaderPort_.get());
}

SoundfilePool& SoundfileEngine::soundfilePool()
{
    return checked(checked(instance_).soundfilePool_.get());
}

SamplePool& SoundfileEngine::samplePool()
{
    return checked(checked(instance_).samplePool_.get());
}

uint32_t SoundfileEngine::framesMissedLastShown()
{
    return checked(instance_).framesMissedLastShown_;
}

uint32_t SoundfileEngine::framesDroppedLastShown()
{
    return checked(instance_).framesDroppedLastShown_;
}

// The two counts are plain integers without any lock, so setting and reading them has to stay on
// one thread.
void SoundfileEngine::setFramesLastShown(uint32_t framesMissed, uint32_t framesDropped)
{
    checked(instance_).framesMissedLastShown_ = framesMissed;
    checked(instance_).framesDroppedLastShown_ = framesDropped;
}
