#include "Win32/Midi/Win32MidiOut.h"

#include "Portable/Foundation/Assert.h"
#include "Win32/Midi/MidiSystemPorts.h"
#include "Win32/Win32Process.h"

#include <RtMidi.h>

#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

// RtMidi's JACK output frees the queue its process callback reads before it
// closes its JACK client, so a callback that saw the port open and is still
// inside its cycle (JACK's thread runs late on a busy machine) reads freed
// memory and takes the process down. A closed JACK output's handle is
// therefore kept, its port already gone, until every cycle that could have
// seen the port has long ended, and only then destroyed.
constexpr std::chrono::milliseconds kJackHandleRetirement{250};

struct RetiredHandle
{
    std::chrono::steady_clock::time_point closedAt;
    std::unique_ptr<RtMidiOut> handle;
    MidiClientMark mark;
};

std::mutex& retiredMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: handles left at exit go with the process, not with the
// static destructors that may run while JACK's threads still do.
std::vector<RetiredHandle>& retiredHandles()
{
    static auto* handles = new std::vector<RetiredHandle>;
    return *handles;
}

// Takes out the handles retired before cutoff; the caller releases them
// outside the lock.
std::vector<RetiredHandle> takeRetiredBefore(std::chrono::steady_clock::time_point cutoff)
{
    std::lock_guard<std::mutex> lock(retiredMutex());
    std::vector<RetiredHandle>& handles = retiredHandles();
    std::vector<RetiredHandle> expired;
    for (auto it = handles.begin(); it != handles.end();) {
        if (it->closedAt <= cutoff) {
            expired.push_back(std::move(*it));
            it = handles.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

// A handle kept back may have had its client closed by the JACK library
// since (see MidiClientMark): it is then abandoned instead of destroyed.
void releaseExpiredHandles()
{
    for (RetiredHandle& retired : takeRetiredBefore(std::chrono::steady_clock::now() - kJackHandleRetirement))
        releaseMidiHandle(std::move(retired.handle), retired.mark);
}

// Closes the handle's port and lets the handle go: at once unless JACK's
// process thread may still read it. A handle whose client the JACK library
// has closed is neither closed nor kept back: the library has stopped the
// client's thread.
void retireHandle(std::unique_ptr<RtMidiOut> handle, const MidiClientMark& mark)
{
    if (handle != nullptr && !mark.closedByLibrary()) {
        handle->closePort();
        if (handle->getCurrentApi() == RtMidi::UNIX_JACK) {
            std::lock_guard<std::mutex> lock(retiredMutex());
            retiredHandles().push_back({std::chrono::steady_clock::now(), std::move(handle), mark});
        }
    }
    releaseMidiHandle(std::move(handle), mark);
    releaseExpiredHandles();
}

} // namespace

std::unique_ptr<Win32MidiOut> Win32MidiOut::create()
{
    return std::unique_ptr<Win32MidiOut>(new (std::nothrow) Win32MidiOut);
}

Win32MidiOut::Win32MidiOut() = default;

Win32MidiOut::~Win32MidiOut()
{
    close();
}

void Win32MidiOut::setDeviceName(const DeviceDescriptor& device)
{
    VL_ASSERT_MSG(isActive_ == false, "isActive_ == false");
    device_ = device;
}

int32_t Win32MidiOut::deviceIdForName() const
{
    std::unique_ptr<RtMidiOut> enumerator;
    MidiClientMark mark;
    int32_t id = -1;
    try {
        enumerator = std::make_unique<RtMidiOut>(static_cast<RtMidi::Api>(rtMidiApi()), MIDI_CLIENT_NAME);
        mark = MidiClientMark::afterOpening(rtMidiApi());
        installMidiSystemErrorCallback(*enumerator, nullptr);
        id = findMidiSystemPort(*enumerator, device_.uniqueName());
    } catch (const RtMidiError&) {
        id = -1;
    }
    releaseMidiHandle(std::move(enumerator), mark);
    return id;
}

bool Win32MidiOut::open()
{
    if (isActive_)
        return false;

    std::unique_ptr<RtMidiOut> handle;
    MidiClientMark mark;
    callFailed_.store(false, std::memory_order_relaxed);
    releaseExpiredHandles();
    try {
        handle = std::make_unique<RtMidiOut>(static_cast<RtMidi::Api>(rtMidiApi()), MIDI_CLIENT_NAME);
        mark = MidiClientMark::afterOpening(rtMidiApi());
        installMidiSystemErrorCallback(*handle, &callFailed_);
        const int32_t portNumber = findMidiSystemPort(*handle, device_.uniqueName());
        if (portNumber < 0) {
            releaseMidiHandle(std::move(handle), mark);
            restoreNormalPriorityClass();
            return false;
        }
        handle->openPort(static_cast<unsigned>(portNumber), "output");
    } catch (const RtMidiError&) {
        callFailed_.store(true, std::memory_order_relaxed);
    }
    if (callFailed_.load(std::memory_order_relaxed) || handle == nullptr || !handle->isPortOpen()) {
        retireHandle(std::move(handle), mark);
        restoreNormalPriorityClass();
        return false;
    }
    handle_ = std::move(handle);
    clientMark_ = mark;
    isActive_ = true;
    stillValid_.store(true, std::memory_order_release);
    restoreNormalPriorityClass();
    return true;
}

void Win32MidiOut::close()
{
    if (!isActive_)
        return;
    isActive_ = false;
    stillValid_.store(true, std::memory_order_release);
    retireHandle(std::move(handle_), clientMark_);
    restoreNormalPriorityClass();
}

void Win32MidiOut::releaseClosedPorts()
{
    std::vector<RetiredHandle> waiting = takeRetiredBefore(std::chrono::steady_clock::time_point::max());
    for (RetiredHandle& retired : waiting) {
        if (!retired.mark.closedByLibrary())
            std::this_thread::sleep_until(retired.closedAt + kJackHandleRetirement);
        releaseMidiHandle(std::move(retired.handle), retired.mark);
    }
}

bool Win32MidiOut::isStillValid()
{
    if (!isActive_)
        return true;
    // The enumeration opens a client of its own, which may be the one at
    // which the library closes ours.
    if (stillValid_.load(std::memory_order_acquire) &&
        (clientMark_.closedByLibrary() || deviceIdForName() < 0 || clientMark_.closedByLibrary()))
        stillValid_.store(false, std::memory_order_release);
    return stillValid_.load(std::memory_order_acquire);
}

bool Win32MidiOut::isGood() const
{
    return isActive_ && stillValid_.load(std::memory_order_acquire) && !clientMark_.closedByLibrary();
}

Win32MidiOut::Result Win32MidiOut::sendShortMessage(uint8_t status, uint8_t data1, uint8_t data2,
                                                    int32_t length)
{
    if (handle_ == nullptr || !stillValid_.load(std::memory_order_acquire))
        return INVALID_HANDLE;
    VL_ASSERT(length >= 1 && length <= 3);
    if (clientMark_.closedByLibrary()) {
        stillValid_.store(false, std::memory_order_release);
        return NO_DRIVER;
    }
    const unsigned char bytes[3] = {status, data1, data2};
    callFailed_.store(false, std::memory_order_relaxed);
    try {
        handle_->sendMessage(bytes, static_cast<std::size_t>(length));
    } catch (const RtMidiError&) {
        callFailed_.store(true, std::memory_order_relaxed);
    }
    if (callFailed_.load(std::memory_order_relaxed)) {
        stillValid_.store(false, std::memory_order_release);
        return NO_DRIVER;
    }
    return SENT;
}

DeviceDescriptor midiPortDeviceDescriptor(const Win32MidiOut& port)
{
    return port.device();
}
