#include "Win32/Midi/Win32MidiOut.h"

#include "Portable/Foundation/Assert.h"
#include "Win32/Midi/MidiSystemPorts.h"
#include "Win32/Win32Process.h"

#include <RtMidi.h>

#include <new>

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
    try {
        RtMidiOut enumerator(static_cast<RtMidi::Api>(rtMidiApi()), MIDI_CLIENT_NAME);
        installMidiSystemErrorCallback(enumerator, nullptr);
        return findMidiSystemPort(enumerator, device_.uniqueName());
    } catch (const RtMidiError&) {
        return -1;
    }
}

bool Win32MidiOut::open()
{
    if (isActive_)
        return false;

    std::unique_ptr<RtMidiOut> handle;
    callFailed_.store(false, std::memory_order_relaxed);
    try {
        handle = std::make_unique<RtMidiOut>(static_cast<RtMidi::Api>(rtMidiApi()), MIDI_CLIENT_NAME);
        installMidiSystemErrorCallback(*handle, &callFailed_);
        const int32_t portNumber = findMidiSystemPort(*handle, device_.uniqueName());
        if (portNumber < 0) {
            restoreNormalPriorityClass();
            return false;
        }
        handle->openPort(static_cast<unsigned>(portNumber), "output");
    } catch (const RtMidiError&) {
        callFailed_.store(true, std::memory_order_relaxed);
    }
    if (callFailed_.load(std::memory_order_relaxed) || handle == nullptr || !handle->isPortOpen()) {
        restoreNormalPriorityClass();
        return false;
    }
    handle_ = std::move(handle);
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
    handle_->closePort();
    handle_.reset();
    restoreNormalPriorityClass();
}

bool Win32MidiOut::isStillValid()
{
    if (!isActive_)
        return true;
    if (stillValid_.load(std::memory_order_acquire) && deviceIdForName() < 0)
        stillValid_.store(false, std::memory_order_release);
    return stillValid_.load(std::memory_order_acquire);
}

Win32MidiOut::Result Win32MidiOut::sendShortMessage(uint8_t status, uint8_t data1, uint8_t data2,
                                                    int32_t length)
{
    if (handle_ == nullptr || !stillValid_.load(std::memory_order_acquire))
        return INVALID_HANDLE;
    VL_ASSERT(length >= 1 && length <= 3);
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
