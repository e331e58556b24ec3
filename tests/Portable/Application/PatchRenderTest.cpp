// A patch built, connected, saved, loaded and rendered block by block against
// its clock, as the export renders it: a clock-following sine through a gain
// to the sound output, with tempo, gain and transport changes made between
// chunks, compared with a numpy model of the same render.

#include "PatchTestSupport.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/ContraptionNameMapping.h"
#include "Portable/Application/VLParseMessage.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Support/XmlTextSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace patchtest;

// A change made just before the given chunk of the given period is rendered, both counted from 0.
struct Event
{
    int32_t period;
    int32_t chunk;
    const char* kind;
    // Read by the tempo and gain kinds only; the transport kinds ignore it.
    double value;
};

// The test keeps one schedule of chunks and events, plays it on the patch, and writes the same
// schedule to a plan file from which the model computes its samples.
TEST(PatchRenderTest, ASourceThroughAGainToTheOutputMatchesTheNumpyModel)
{
    constexpr double rate = 48000.0;
    constexpr int32_t periods = 50;
    // Each pattern adds up to 64 frames, one control period, and they are used in turn by period
    // number. An event must name a chunk its period has: period 21 uses the second pattern, so
    // chunk 2 exists there, while a period on {64} has only chunk 0 and a later one would never be
    // applied.
    const std::vector<std::vector<int32_t>> patterns = {{17, 47}, {5, 20, 39}, {64}, {1, 63}, {32, 32}};
    const std::vector<Event> events = {
        {0, 0, "start", 0},         {10, 1, "tempo", 90},         {21, 2, "gain", 0.5},
        {30, 1, "gotostart", 0},    {33, 1, "tempo", 2000},       {35, 1, "playfromstart", 0},
        {41, 1, "stop", 0},         {44, 0, "start", 0},
    };

    // Built and connected in one patch, saved, and loaded into the one that
    // renders.
    std::string saved;
    {
        // This patch is gone at the end of the block, so only the saved text reaches the one that
        // renders.
        VLPatch original;
        auto* source = create<PhaseSourceSP>(original, "PhaseSourceSP");
        auto* gain = create<GainSP>(original, "Gain");
        auto* out = create<TestSoundOutSP>(original, "SoundOut");
        original.connectAudio(source, 0, gain, 0);
        original.connectAudio(gain, 0, out, 0);
        saved = testsupport::writtenXmlDocument([&](XmlWriter& writer) { original.writeXml(writer); });
    }
    VLPatch patch;
    patch.setSampleRate(rate);
    {
        const testsupport::ParsedXml parsed = testsupport::parseXml(saved);
        auto mapping = createContraptionNameMapping();
        VLParseMessageList messages;
        patch.readXml(parsed.root, *mapping, messages);
        ASSERT_TRUE(messages.empty());
    }
    // The contraptions are new objects made by the load, so they are found by the names that came
    // with the text.
    auto* gain = dynamic_cast<GainSP*>(patch.findContraption("Gain_1"));
    auto* out = dynamic_cast<TestSoundOutSP*>(patch.findContraption("SoundOut"));
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(patch.graph().audioConnections().size(), 2u);
    out->capturing_ = true;
    // 50 periods of 64 frames are 3200 samples; with the room set aside, appending them during
    // process() does not reallocate.
    out->captured_.reserve(static_cast<std::size_t>(periods) * 64);

    ClockPseudoSP& clock = patch.clockPseudoSP();
    // Turns an event's kind into a property write. The lookup by at() throws for a kind that is
    // missing here, so a misspelt event cannot pass unnoticed.
    const std::map<std::string, std::function<void(double)>> apply = {
        {"start", [&](double) { clock.start().setValue(Trigger{}); }},
        {"stop", [&](double) { clock.stop().setValue(Trigger{}); }},
        {"gotostart", [&](double) { clock.goToStart().setValue(Trigger{}); }},
        {"playfromstart", [&](double) { clock.playFromStart().setValue(Trigger{}); }},
        {"tempo", [&](double v) { clock.tempo().setValue(v); }},
        {"gain", [&](double v) { gain->gain_.setValue(v); }},
    };

    // The process id keeps test programs running at the same time from sharing a plan file.
    const std::filesystem::path planPath =
        std::filesystem::temp_directory_path() / ("velmora-render-plan-" + std::to_string(::getpid()));
    std::ofstream plan(planPath);
    plan << "rate " << rate << "\ntempo 120\nchunks";
    int32_t frame = 0;
    for (int32_t period = 0; period < periods; ++period) {
        const std::vector<int32_t>& chunks = patterns[static_cast<std::size_t>(period) % patterns.size()];
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            for (const Event& event : events) {
                if (event.period == period && event.chunk == static_cast<int32_t>(c))
                    apply.at(event.kind)(event.value);
            }
            // The lock is taken for each chunk, and events are applied before it. prepareBlock()
            // runs once per period, ahead of the first chunk, so a period's later chunks are
            // evaluated without a new one.
            patch.lockPatch();
            if (c == 0)
                patch.prepareBlock(false);
            patch.evaluate(chunks[c]);
            patch.unlockPatch();
            plan << ' ' << chunks[c];
            frame += chunks[c];
        }
    }
    // Ends the line of chunk sizes that the render loop has been filling, so each event gets a
    // line of its own.
    plan << '\n';
    // The events at their frames, for the model.
    frame = 0;
    // Repeats the render's walk to turn period and chunk into a frame: the tempo event at period
    // 10, chunk 1 falls on 10 * 64 + 17 = 657.
    for (int32_t period = 0; period < periods; ++period) {
        const std::vector<int32_t>& chunks = patterns[static_cast<std::size_t>(period) % patterns.size()];
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            for (const Event& event : events)
                if (event.period == period && event.chunk == static_cast<int32_t>(c))
                    plan << "event " << frame << ' ' << event.kind << ' ' << event.value << '\n';
            frame += chunks[c];
        }
    }
    // Closing writes out what is still buffered; the model reads the file next.
    plan.close();

    // The single quotes keep a path with spaces together as one argument.
    const std::vector<double> expected = testsupport::numberLines(testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Portable/Application", "patch_render_model.py") + "' '" +
            planPath.string() + "'",
        {"numpy"}));
    // Removed before the size checks, which would leave the test early and the file behind.
    std::filesystem::remove(planPath);

    // Both sizes must hold before the loop below indexes the two lists together.
    ASSERT_EQ(out->captured_.size(), static_cast<std::size_t>(periods) * 64);
    ASSERT_EQ(expected.size(), out->captured_.size());
    int32_t mismatches = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Every mismatch is counted but only the first five are reported, so a render that is off
        // throughout does not flood the output.
        if (std::fabs(out->captured_[i] - expected[i]) > 1e-6 && ++mismatches <= 5)
            ADD_FAILURE() << "sample " << i << ": " << out->captured_[i] << " != " << expected[i];
    }
    EXPECT_EQ(mismatches, 0);
    // The render went through every state: the clock ran, stood and ran again.
    EXPECT_TRUE(patch.clock().isRunning());
    // The event in period 33 asked for 2000, so the clock holds its tempo to 500.
    EXPECT_EQ(patch.clock().tempo(), 500.0);
}

} // namespace
