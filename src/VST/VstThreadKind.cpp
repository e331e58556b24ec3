/*
 * Records the GUI thread's identity in one atomic value and classifies a calling thread by
 * comparing its id first with that, then with the audio thread's.
 */
#include "VST/VstThreadKind.h"

#include "Portable/Application/RealTimeEngine.h"

#include <atomic>
#include <unistd.h>

namespace {

// Starts as the default id, which matches no running thread, so before recording no thread counts
// as gui.
std::atomic<std::thread::id> guiThread{};

} // namespace

std::thread::id guiThreadIdentity()
{
    return guiThread.load(std::memory_order_acquire);
}

void setGuiThreadIdentity(std::thread::id id)
{
    guiThread.store(id, std::memory_order_release);
}

VstThreadKind currentVstThreadKind()
{
    const std::thread::id self = std::this_thread::get_id();
    if (self == guiThreadIdentity())
        return VstThreadKind::gui;
    if (self == audioThreadIdentity())
        return VstThreadKind::audio;
    return VstThreadKind::other;
}

uint32_t currentSystemThreadId()
{
    return static_cast<uint32_t>(::gettid());
}
