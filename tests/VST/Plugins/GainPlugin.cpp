// A stereo gain: every output is its input times twice the "Gain" parameter,
// so the default 0.5 passes the signal unchanged.

#include "VST/Plugins/TestPlugin.h"

namespace {

// Audio from both the replacing and the accumulating entry of the base class ends in processBlock.
class GainPlugin final : public testplugin::Plugin
{
public:
    explicit GainPlugin(AudioMasterCallback host) : Plugin(host, 0x56474E31, 2, 2, 0, {"Gain"}) {}

protected:
    void processBlock(float** inputs, float** outputs, int32_t frames) override
    {
        // Read once, so one gain holds for the whole block: 0.25 halves the signal, 1.0 doubles
        // it.
        const float gain = 2.0F * value(0);
        // Assigns rather than adds, since processEntry does the accumulating itself.
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = inputs[c][i] * gain;
    }

    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override
    {
        switch (opcode) {
        case effGetEffectName:
            std::strcpy(static_cast<char*>(ptr), "Test Gain");
            return 1;
        case effGetInputProperties:
        case effGetOutputProperties:
            // Only pins 0 and 1 exist; for others ptr stays untouched.
            if (index < 0 || index > 1)
                return 0;
            std::strcpy(static_cast<VstPinProperties*>(ptr)->label, index == 0 ? " Left " : "Right");
            static_cast<VstPinProperties*>(ptr)->flags = kVstPinIsActive | kVstPinIsStereo;
            return 1;
        default:
            // Parameter names, sample rate and block size are still handled by the base.
            return Plugin::dispatch(opcode, index, value, ptr, opt);
        }
    }
};

} // namespace

VELMORA_TEST_PLUGIN_EXPORTS

extern "C" [[gnu::visibility("default")]] AEffect* VSTPluginMain(AudioMasterCallback host)
{
    // Null if the host reports a version below 2; otherwise effClose deletes the instance.
    return testplugin::makeInstance<GainPlugin>(host);
}
