#include "Win32/Midi/MidiClientMark.h"

#include "Win32/AudioLibraryMessages/AudioLibraryMessages.h"

#include <RtMidi.h>

#include <mutex>
#include <utility>
#include <vector>

namespace {

// Abandoned handles stay reachable from here, never destroyed.
std::mutex abandonedMutex;
std::vector<RtMidi*>* abandonedHandles = nullptr;

void abandon(RtMidi* handle)
{
    std::lock_guard<std::mutex> lock(abandonedMutex);
    if (abandonedHandles == nullptr)
        abandonedHandles = new std::vector<RtMidi*>;
    abandonedHandles->push_back(handle);
}

template <class Api>
void release(std::unique_ptr<Api> handle, const MidiClientMark& mark)
{
    if (handle != nullptr && mark.closedByLibrary())
        abandon(handle.release());
}

} // namespace

MidiClientMark MidiClientMark::afterOpening(int api)
{
    MidiClientMark mark;
    if (api != RtMidi::UNIX_JACK)
        return mark;
    // Only a clean-up that comes after this open can close this client, so
    // routing the reports now still counts every one that matters.
    routeAudioLibraryMessagesToLog();
    mark.jack_ = true;
    mark.libraryClosesAtOpen_ = jackClientsClosedByLibrary();
    return mark;
}

bool MidiClientMark::closedByLibrary() const
{
    return jack_ && jackClientsClosedByLibrary() != libraryClosesAtOpen_;
}

void releaseMidiHandle(std::unique_ptr<RtMidiIn> handle, const MidiClientMark& mark)
{
    release(std::move(handle), mark);
}

void releaseMidiHandle(std::unique_ptr<RtMidiOut> handle, const MidiClientMark& mark)
{
    release(std::move(handle), mark);
}
