/*
 * Chooses between the ALSA sequencer and JACK for MIDI and turns the ports RtMidi reports into
 * device lists whose unique names can be looked up again. A listing opens a short-lived client,
 * reads the ports, shortens sequencer names and numbers the duplicates. findMidiSystemPort repeats
 * the same steps on the caller's handle, so a unique name matches only as long as both go through
 * midiSystemPorts and midiDeviceDescriptors. The chosen system is the one piece of shared state,
 * kept in an atomic.
 */
#include "Win32/Midi/MidiSystem.h"

#include "Win32/Midi/MidiClientMark.h"
#include "Win32/Midi/MidiSystemPorts.h"

#include <RtMidi.h>

#include <atomic>
#include <cctype>
#include <map>

#include <sys/stat.h>

const char* const MIDI_CLIENT_NAME = "Velmora";

namespace {

// Empty until set: the default then answers.
std::atomic<int> currentSystem{-1};

constexpr const char* sequencerDevice = "/dev/snd/seq";

int rtMidiApiOf(MidiSystem system)
{
    return system == MidiSystem::jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

bool isDigits(const std::string& text, std::size_t begin, std::size_t end)
{
    if (begin >= end)
        return false;
    for (std::size_t i = begin; i < end; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

RtMidi::Api currentApiOf(RtMidi& api)
{
    if (auto* in = dynamic_cast<RtMidiIn*>(&api))
        return in->getCurrentApi();
    if (auto* out = dynamic_cast<RtMidiOut*>(&api))
        return out->getCurrentApi();
    return RtMidi::UNSPECIFIED;
}

// An RtMidiError thrown here gives an empty list, not a partial one. The mark is taken right after
// the client is made, and the release stands behind the try block so that both outcomes pass
// through it; when the constructor throws, the handle is still null.
template <class Api>
std::unique_ptr<DeviceList> deviceNames(MidiSystem system)
{
    std::vector<std::string> names;
    std::unique_ptr<Api> api;
    MidiClientMark mark;
    try {
        api = std::make_unique<Api>(static_cast<RtMidi::Api>(rtMidiApiOf(system)), MIDI_CLIENT_NAME);
        mark = MidiClientMark::afterOpening(rtMidiApiOf(system));
        installMidiSystemErrorCallback(*api, nullptr);
        for (const MidiSystemPort& port : midiSystemPorts(*api))
            names.push_back(port.productName);
    } catch (const RtMidiError&) {
        names.clear();
    }
    releaseMidiHandle(std::move(api), mark);
    return std::make_unique<DeviceList>(midiDeviceDescriptors(names));
}

} // namespace

void setMidiSystem(MidiSystem system)
{
    currentSystem.store(static_cast<int>(system), std::memory_order_relaxed);
}

MidiSystem midiSystem()
{
    // A negative value means no choice was made; the default is then worked out anew on each call
    // and not stored, so it can change when the sequencer device appears.
    const int system = currentSystem.load(std::memory_order_relaxed);
    return system < 0 ? defaultMidiSystem() : static_cast<MidiSystem>(system);
}

MidiSystem defaultMidiSystem()
{
    struct stat status;
    return ::stat(sequencerDevice, &status) == 0 && S_ISCHR(status.st_mode) ? MidiSystem::alsaSequencer
                                                                            : MidiSystem::jack;
}

const char* midiSystemName(MidiSystem system)
{
    return system == MidiSystem::jack ? "JACK" : "ALSA sequencer";
}

int rtMidiApi()
{
    return rtMidiApiOf(midiSystem());
}

void installMidiSystemErrorCallback(RtMidi& api, void* failureFlag)
{
    // With a callback set, RtMidi calls it instead of throwing. failureFlag is null or points to a
    // std::atomic<bool> that must live as long as the callback can run; warnings leave it alone,
    // and nothing here sets it back to false.
    api.setErrorCallback(
        [](RtMidiError::Type type, const std::string&, void* flag) {
            if (flag != nullptr && type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
                static_cast<std::atomic<bool>*>(flag)->store(true, std::memory_order_relaxed);
        },
        failureFlag);
}

std::vector<MidiSystemPort> midiSystemPorts(RtMidi& api)
{
    std::vector<MidiSystemPort> ports;
    // Only the sequencer appends a numeric address; a JACK port's name is
    // all its client's, however it ends.
    const bool addressed = currentApiOf(api) == RtMidi::LINUX_ALSA;
    const unsigned count = api.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        // A port that vanished while we looked answers with an empty name;
        // like a device whose capabilities cannot be read, it is left out.
        std::string name = api.getPortName(i);
        if (name.empty())
            continue;
        // The system's own port number is kept, since skipped ports make the position in the list
        // differ from it.
        ports.push_back({i, addressed ? midiProductName(name) : std::move(name)});
    }
    return ports;
}

std::string midiProductName(const std::string& systemPortName)
{
    const std::size_t space = systemPortName.rfind(' ');
    if (space == std::string::npos)
        return systemPortName;
    // Only a last word of the form digits:digits is cut: "Keys:Port 1 20:0" becomes "Keys:Port 1",
    // while "Keys:Port 1" stays whole.
    const std::size_t colon = systemPortName.find(':', space + 1);
    if (colon == std::string::npos || !isDigits(systemPortName, space + 1, colon) ||
        !isDigits(systemPortName, colon + 1, systemPortName.size()))
        return systemPortName;
    return systemPortName.substr(0, space);
}

DeviceList midiDeviceDescriptors(const std::vector<std::string>& productNames)
{
    std::map<std::string, int> totals;
    for (const std::string& name : productNames)
        ++totals[name];
    std::map<std::string, int> seen;
    DeviceList list;
    for (const std::string& name : productNames) {
        // Two ports named Keys become "Keys (1)" with the unique name Keys%0 and "Keys (2)" with
        // Keys%1; a single one shows as Keys, with Keys%0. The numbers follow the order of the
        // ports.
        const int duplicateIndex = seen[name]++;
        std::string displayName = name;
        if (totals[name] > 1)
            displayName += " (" + std::to_string(duplicateIndex + 1) + ")";
        list.append(DeviceDescriptor(displayName, name + "%" + std::to_string(duplicateIndex)));
    }
    return list;
}

std::unique_ptr<DeviceList> midiInputDeviceNames()
{
    return deviceNames<RtMidiIn>(midiSystem());
}

std::unique_ptr<DeviceList> midiOutputDeviceNames()
{
    return deviceNames<RtMidiOut>(midiSystem());
}

std::unique_ptr<DeviceList> midiInputDeviceNames(MidiSystem system)
{
    return deviceNames<RtMidiIn>(system);
}

std::unique_ptr<DeviceList> midiOutputDeviceNames(MidiSystem system)
{
    return deviceNames<RtMidiOut>(system);
}

int32_t findMidiSystemPort(RtMidi& api, const std::string& uniqueName)
{
    const std::vector<MidiSystemPort> ports = midiSystemPorts(api);
    std::vector<std::string> names;
    for (const MidiSystemPort& port : ports)
        names.push_back(port.productName);
    const DeviceList devices = midiDeviceDescriptors(names);
    // Device i and ports[i] belong together, because the descriptors are made one per name in the
    // same order. The result is the system's number: if port 0 was skipped, device 0 can give 1.
    for (int32_t i = 0; i < devices.count(); ++i)
        if (devices.device(i).uniqueName() == uniqueName)
            return static_cast<int32_t>(ports[static_cast<std::size_t>(i)].portNumber);
    return -1;
}
