#pragma once

// What the MIDI port tests on a private JACK server share: the server, the
// JACK MIDI system for the test's length, a consumer that keeps what an input
// delivers, and the devices found by the start of their unique names.

#include "Win32/Midi/MidiConsumer.h"
#include "Win32/Midi/MidiSystem.h"

#include "Support/JackServerFixture.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct ReceivedMidi
{
    double time;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

// Called on the input's own thread; read from the test's.
class CollectingMidiConsumer : public MidiConsumer
{
public:
    void consume(double time, uint8_t status, uint8_t data1, uint8_t data2) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back({time, status, data1, data2});
    }

    std::vector<ReceivedMidi> received()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    std::mutex mutex_;
    std::vector<ReceivedMidi> received_;
};

class JackMidiPortsFixture : public JackServerFixture
{
protected:
    void SetUp() override
    {
        JackServerFixture::SetUp();
        setMidiSystem(MidiSystem::jack);
    }

    void TearDown() override
    {
        setMidiSystem(defaultMidiSystem());
        JackServerFixture::TearDown();
    }

    // The first device of list whose unique name begins with prefix.
    static DeviceDescriptor findDevice(const DeviceList& list, const std::string& prefix)
    {
        for (int32_t i = 0; i < list.count(); ++i)
            if (list.device(i).uniqueName().rfind(prefix, 0) == 0)
                return list.device(i);
        return DeviceDescriptor();
    }
};

} // namespace testsupport
