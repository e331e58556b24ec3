// A synthesiser that renders the notes it receives as gates, sample-exactly:
// from a note-on's frame until its note-off's frame, the left output holds
// the sum of the held notes' velocities / 127 and the right output the
// latest held note's number / 127. No audio inputs, two outputs. It asks for
// MIDI from inside its entry point, before the host has its plug-in object.

#include "VST/Plugins/TestPlugin.h"

#include <array>

namespace {

class SynthPlugin final : public testplugin::Plugin
{
public:
    explicit SynthPlugin(AudioMasterCallback host) : Plugin(host, 0x56535931, 0, 2, effFlagsIsSynth, {"Level"})
    {
        // Asked with our own object, which the host does not know yet.
        callHost(audioMasterWantMidi, 0, 1);
    }

protected:
    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override
    {
        switch (opcode) {
        case effProcessEvents: {
            const auto* events = static_cast<const VstEvents*>(ptr);
            pendingCount_ = 0;
            for (int32_t i = 0; i < events->numEvents && pendingCount_ < pending_.size(); ++i) {
                const VstEvent* event = events->events[i];
                if (event->type != VstMidiEvent::midiType)
                    continue;
                pending_[pendingCount_++] = *reinterpret_cast<const VstMidiEvent*>(event);
            }
            return 1;
        }
        case effCanDo:
            return std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? 1 : 0;
        default:
            return Plugin::dispatch(opcode, index, value, ptr, opt);
        }
    }

    void processBlock(float** /*inputs*/, float** outputs, int32_t frames) override
    {
        std::size_t next = 0;
        for (int32_t i = 0; i < frames; ++i) {
            while (next < pendingCount_ && pending_[next].deltaFrames <= i)
                apply(pending_[next++]);
            float level = 0.0F;
            for (int velocity : velocity_)
                level += static_cast<float>(velocity) / 127.0F;
            outputs[0][i] = level;
            outputs[1][i] = lastNote_ >= 0 && velocity_[static_cast<std::size_t>(lastNote_)] > 0
                                ? static_cast<float>(lastNote_) / 127.0F
                                : 0.0F;
        }
        pendingCount_ = 0;
    }

private:
    void apply(const VstMidiEvent& event)
    {
        const int status = event.midiData[0] & 0xF0;
        const int note = event.midiData[1] & 0x7F;
        const int velocity = event.midiData[2] & 0x7F;
        if (status == 0x90 && velocity > 0) {
            velocity_[static_cast<std::size_t>(note)] = velocity;
            lastNote_ = note;
        } else if (status == 0x80 || status == 0x90) {
            velocity_[static_cast<std::size_t>(note)] = 0;
        }
    }

    std::array<VstMidiEvent, 4096> pending_{};
    std::size_t pendingCount_ = 0;
    std::array<int, 128> velocity_{};
    int lastNote_ = -1;
};

} // namespace

VELMORA_TEST_PLUGIN_EXPORTS

extern "C" [[gnu::visibility("default")]] AEffect* VSTPluginMain(AudioMasterCallback host)
{
    return testplugin::makeInstance<SynthPlugin>(host);
}
