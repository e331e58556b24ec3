// A MIDI effect without audio: every note event it receives goes back to the
// host (audioMasterProcessEvents) during the next block, at the same frame,
// transposed by round(48 × "Transpose") − 24 semitones (the default 0.75
// gives an octave up); notes pushed out of 0..127 are dropped. Its only entry
// point is the old one, "main".

#include "VST/Plugins/TestPlugin.h"

#include <array>

namespace {

class MidiEffectPlugin final : public testplugin::Plugin
{
public:
    explicit MidiEffectPlugin(AudioMasterCallback host) : Plugin(host, 0x564D4631, 0, 0, 0, {"Transpose"})
    {
        values_[0] = 0.75F;
    }

protected:
    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override
    {
        switch (opcode) {
        case effProcessEvents: {
            const auto* events = static_cast<const VstEvents*>(ptr);
            receivedCount_ = 0;
            for (int32_t i = 0; i < events->numEvents && receivedCount_ < received_.size(); ++i) {
                const VstEvent* event = events->events[i];
                if (event->type == VstMidiEvent::midiType)
                    received_[receivedCount_++] = *reinterpret_cast<const VstMidiEvent*>(event);
            }
            return 1;
        }
        case effCanDo: {
            const char* text = static_cast<const char*>(ptr);
            for (const char* yes : {"sendVstEvents", "sendVstMidiEvent", "receiveVstMidiEvent"})
                if (std::strcmp(text, yes) == 0)
                    return 1;
            return 0;
        }
        default:
            return Plugin::dispatch(opcode, index, value, ptr, opt);
        }
    }

    void processBlock(float** /*inputs*/, float** /*outputs*/, int32_t /*frames*/) override
    {
        const int shift = static_cast<int>(std::lround(48.0F * value(0))) - 24;
        int32_t count = 0;
        for (std::size_t i = 0; i < receivedCount_; ++i) {
            VstMidiEvent event = received_[i];
            const int status = event.midiData[0] & 0xF0;
            if (status == 0x80 || status == 0x90) {
                const int note = event.midiData[1] + shift;
                if (note < 0 || note > 127)
                    continue;
                event.midiData[1] = static_cast<unsigned char>(note);
            }
            sent_[static_cast<std::size_t>(count)] = event;
            block_.pointers[static_cast<std::size_t>(count)] = reinterpret_cast<VstEvent*>(&sent_[static_cast<std::size_t>(count)]);
            ++count;
        }
        receivedCount_ = 0;
        if (count == 0)
            return;
        block_.numEvents = count;
        callHost(audioMasterProcessEvents, 0, 0, &block_);
    }

private:
    // An event block as plug-ins declare it: the count, the reserved field
    // and as many pointers as they need.
    struct Block
    {
        int32_t numEvents = 0;
        intptr_t reserved = 0;
        std::array<VstEvent*, 4096> pointers{};
    };

    std::array<VstMidiEvent, 4096> received_{};
    std::size_t receivedCount_ = 0;
    std::array<VstMidiEvent, 4096> sent_{};
    Block block_;
};

} // namespace

VELMORA_TEST_PLUGIN_EXPORTS

// The symbol "main" without the program entry's signature.
extern "C" [[gnu::visibility("default")]] AEffect* velmoraMidiEffectMain(AudioMasterCallback host) __asm__("main");
extern "C" AEffect* velmoraMidiEffectMain(AudioMasterCallback host)
{
    return testplugin::makeInstance<MidiEffectPlugin>(host);
}
