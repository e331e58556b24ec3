/*
 * Checks that two installed plug-ins, an equaliser and a synthesiser, behave under the guarded
 * calls a host makes. Both tests load a library, pass it to openAsTheHostDoes, which leaves the
 * plug-in open and switched on, then feed it blocks of 64 frames and judge the output by its RMS
 * level. The equaliser is processed on a thread in the audio role, the synthesiser on the test's
 * own thread, which the fixture gives the GUI role. The fixture also installs the fault guard
 * before any plug-in code runs.
 */
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "VST/TestPluginLibrary.h"
#include "VST/VstFaultGuard.h"
#include "VST/VstHostRegistry.h"
#include "VST/VstThreadKind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>
#include <vector>

// Debian's own VST 2 plug-ins (dpf-plugins-vst, installed by the set-up
// script), loaded, opened and run through the guarded instance: the real
// test of our reading of the binary interface.

namespace {

constexpr const char* kEqualiser = "/usr/lib/vst/3BandEQ-vst.so";
constexpr const char* kSynth = "/usr/lib/vst/Kars-vst.so";

// Level of the samples from index from to the end; from must be below the size, since an empty
// range divides zero by zero.
double rms(const std::vector<float>& samples, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t i = from; i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

// Opens the plug-in as the contraption's construction does.
std::unique_ptr<GuardedVstPlugin> openAsTheHostDoes(const TestPluginLibrary& library, VLPatch& patch)
{
    vstConstructionState.begin(std::filesystem::path(library.path()).parent_path().string(), &patch);
    auto plugin = std::make_unique<GuardedVstPlugin>(library.path(), library.entry());
    // ASSERT cannot be used here because it returns without a value, so the callers test effect()
    // themselves.
    EXPECT_TRUE(plugin->callEntryPoint());
    if (plugin->effect() == nullptr) {
        vstConstructionState.end();
        return plugin;
    }
    vstConstructionState.effect.store(plugin->effect());
    plugin->dispatcherOrThrow(effIdentify);
    plugin->setVstVersion(static_cast<int32_t>(plugin->dispatcherOrThrow(effGetVstVersion)));
    plugin->dispatcherOrThrow(effOpen);
    plugin->dispatcherOrThrow(effSetSampleRate, 0, 0, nullptr, static_cast<float>(patch.sampleRate()));
    // 64 is the block length both tests process; a longer block would break what the plug-in was
    // told.
    plugin->dispatcherOrThrow(effSetBlockSize, 0, 64);
    plugin->dispatcherOrThrow(effMainsChanged, 0, 1);
    vstConstructionState.end();
    return plugin;
}

class DebianVstPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setGuiThreadIdentity(std::this_thread::get_id());
        VstFaultGuard::install();
    }
    // The fixture outlives the locals of a test body, so the patch outlasts the plug-in opened
    // with it.
    VLPatch patch_;
};

TEST_F(DebianVstPluginTest, TheEqualiserOpensNamesItsParametersAndPassesAudioAtItsDefaults)
{
    // Declared before the plug-in so that it is destroyed after it: closing an instance still runs
    // the library's code.
    TestPluginLibrary library(kEqualiser);
    ASSERT_FALSE(library.library().isNull()) << "dpf-plugins-vst is installed by scripts/setup.sh";
    ASSERT_NE(library.entry(), nullptr);
    std::unique_ptr<GuardedVstPlugin> plugin = openAsTheHostDoes(library, patch_);
    AEffect* effect = plugin->effect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_NE(effect->flags & effFlagsCanReplacing, 0);
    EXPECT_GE(plugin->vstVersion(), 2);
    ASSERT_GT(effect->numParams, 0);
    for (int32_t i = 0; i < effect->numParams; ++i)
        EXPECT_FALSE(plugin->parameterName(i).empty()) << i;
    char name[kVstSafeStringBuffer] = {};
    plugin->dispatcherOrThrow(effGetEffectName, 0, 0, name);
    EXPECT_GT(std::strlen(name), 0U);

    // A sine through the equaliser at its defaults (every band at 0 dB) keeps
    // its level; the processing runs on a thread in the audio role.
    const std::size_t frames = 64 * 200;
    // 12800 frames are exactly 200 blocks, so no block reaches past the buffers.
    std::vector<float> left(frames), right(frames), outLeft(frames), outRight(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = 0.5F * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) /
                                                      patch_.sampleRate()));
        // The right channel is the left inverted: a plug-in that mixed both to mono would cancel
        // them and fail the level checks.
        right[i] = -left[i];
    }
    bool processed = true;
    std::thread audio([&] {
        setAudioThreadIdentity(std::this_thread::get_id());
        for (std::size_t offset = 0; offset < frames; offset += 64) {
            float* inputs[] = {left.data() + offset, right.data() + offset};
            float* outputs[] = {outLeft.data() + offset, outRight.data() + offset};
            // After a failed block the && keeps the plug-in from being called again.
            processed = processed && plugin->processReplacing(inputs, outputs, 64);
        }
        // Thread ids may be reused once a thread has ended, so the role is given up first.
        setAudioThreadIdentity(std::thread::id());
    });
    audio.join();
    EXPECT_TRUE(processed);
    EXPECT_TRUE(plugin->isHealthy());
    // Only the second half is compared, which leaves the filters 6400 frames to settle. A sine of
    // amplitude 0.5 has an RMS of about 0.354.
    EXPECT_NEAR(rms(outLeft, frames / 2), rms(left, frames / 2), 0.02);
    EXPECT_NEAR(rms(outRight, frames / 2), rms(right, frames / 2), 0.02);

    // Parameters go in and come back.
    ASSERT_TRUE(plugin->setParameter(0, 0.25F));
    EXPECT_NEAR(plugin->getParameterOrThrow(0), 0.25F, 1e-3);

    plugin->dispatcherOrThrow(effMainsChanged, 0, 0);
    plugin->dispatcherOrThrow(effClose);
}

TEST_F(DebianVstPluginTest, TheSynthesiserPlaysANoteItIsSent)
{
    TestPluginLibrary library(kSynth);
    ASSERT_FALSE(library.library().isNull()) << "dpf-plugins-vst is installed by scripts/setup.sh";
    std::unique_ptr<GuardedVstPlugin> plugin = openAsTheHostDoes(library, patch_);
    AEffect* effect = plugin->effect();
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(effect->flags & effFlagsIsSynth, 0);
    ASSERT_GE(effect->numOutputs, 1);
    // A writable array, because the dispatcher takes a non-const pointer; a positive answer means
    // yes.
    char canDo[] = "receiveVstMidiEvent";
    EXPECT_GT(plugin->dispatcherOrThrow(effCanDo, 0, 0, canDo), 0);

    const auto outputs = static_cast<std::size_t>(effect->numOutputs);
    std::vector<std::vector<float>> out(outputs, std::vector<float>(64));
    std::vector<float*> outPointers;
    for (auto& channel : out)
        outPointers.push_back(channel.data());
    std::vector<float> silence(64);
    float* inPointers[] = {silence.data(), silence.data()};

    // Silent before the note.
    ASSERT_TRUE(plugin->processReplacing(inPointers, outPointers.data(), 64));
    // Exact zero is meant: a single non-zero sample makes the level positive.
    EXPECT_EQ(rms(out[0], 0), 0.0);

    auto events = std::make_unique<VstEvents>();
    VstMidiEvent note{};
    note.type = VstMidiEvent::midiType;
    note.byteSize = VstMidiEvent::statedByteSize;
    // The note starts 16 frames into the next block processed: note-on, channel 1, middle C,
    // velocity 100.
    note.deltaFrames = 16;
    note.midiData[0] = 0x90;
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    events->numEvents = 1;
    // The list holds only a pointer, so note must stay alive while the plug-in may read it.
    events->events[0] = reinterpret_cast<VstEvent*>(&note);
    plugin->dispatcherOrThrow(effProcessEvents, 0, 0, events.get());
    double level = 0.0;
    for (int block = 0; block < 20; ++block) {
        ASSERT_TRUE(plugin->processReplacing(inPointers, outPointers.data(), 64));
        // Keeps the loudest of the 20 blocks, so a slow attack or an early decay does not matter.
        level = std::max(level, rms(out[0], 0));
    }
    EXPECT_GT(level, 0.001);
    EXPECT_TRUE(plugin->isHealthy());
    plugin->dispatcherOrThrow(effClose);
}

} // namespace
