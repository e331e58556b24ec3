// A stereo pass-through whose one entry point is exported under the name the
// build chooses (ENTRY_POINT_NAME): the spellings a plug-in scan must accept
// or refuse without loading the library.

#include "VST/Plugins/TestPlugin.h"

#ifndef ENTRY_POINT_NAME
#error "the build names the entry point"
#endif

namespace {

class EntryNamePlugin final : public testplugin::Plugin
{
public:
    explicit EntryNamePlugin(AudioMasterCallback host) : Plugin(host, 0x56454E31, 2, 2, 0, {"Level"}) {}

protected:
    void processBlock(float** inputs, float** outputs, int32_t frames) override
    {
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = inputs[c][i];
    }
};

} // namespace

VELMORA_TEST_PLUGIN_EXPORTS

extern "C" [[gnu::visibility("default")]] AEffect*
velmoraEntryNameMain(AudioMasterCallback host) __asm__(ENTRY_POINT_NAME);
extern "C" AEffect* velmoraEntryNameMain(AudioMasterCallback host)
{
    return testplugin::makeInstance<EntryNamePlugin>(host);
}
