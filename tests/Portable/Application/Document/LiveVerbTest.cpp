// A patch edit verb on the document's patch while it plays live on a
// private JACK server (dummy backend): the verb reaches the audio thread as
// one schedule, and so do its undo and redo.

#include "../EngineTestSupport.h"
#include "../LiveEngineSupport.h"

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace enginetest {
namespace {

class LiveVerbTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(storeJackSettings(48000.0));
        makeEngine();
        applyMidi(noDevices);
        document_ = std::make_unique<VLDocument>();
        engine_->setPatch(&document_->patch());
    }

    void TearDown() override
    {
        if (engine_ != nullptr) {
            engine_->stopAudio();
            engine_->setPatch(nullptr);
        }
        document_.reset();
        EngineFixture::TearDown();
    }

    SignalProcessor* make(const char* shortName)
    {
        return document_->patch().createContraption(builderOf(shortName));
    }

    // Waits until the audio thread runs the patch's newest schedule (as it
    // publishes it to other threads) and nothing waits to be sent.
    bool settled()
    {
        VLPatch& patch = document_->patch();
        return testsupport::waitUntil(
            [&] {
                patch.sendPendingCommands();
                return !patch.hasPendingCommands() && patch.runningSchedulePass() == patch.graph().passCounter();
            },
            std::chrono::seconds(30), testsupport::HEAVY_POLL);
    }

    std::unique_ptr<VLDocument> document_;
};

TEST_F(LiveVerbTest, AVerbOnAPlayingPatchSendsOneSchedule)
{
    VLPatch& patch = document_->patch();
    SignalProcessor* in = make("SoundIn");
    SignalProcessor* out = make("SoundOut");
    SignalProcessor* k = make("Flanger");
    SignalProcessor* gain = make("Gain");
    patch.connectAudio(in, 0, k, 0);
    patch.connectAudio(in, 1, k, 1);
    patch.connectAudio(k, 0, gain, 0);
    patch.connectAudio(gain, 0, out, 0);
    patch.connectAudio(k, 1, out, 1);
    patch.connectMidi(k, 0, k, 0);
    engine_->serviceWhileAudioInactive();
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    ASSERT_TRUE(settled());

    PatcherSelection& selection = document_->patcherSelection();
    selection.deselectAll();
    selection.selectContraption(document_->contraptionViews().viewOf(k));
    const int32_t passes = patch.graph().passCounter();
    // Made, destroyed, five reconnections and a selection: one compile.
    selection.replaceContraption(builderOf("Delay"));
    EXPECT_EQ(patch.graph().passCounter(), passes + 1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(patch.runningSchedulePass(), passes + 1);
    EXPECT_EQ(patch.graph().audioConnections().size(), 5u);

    document_->undoHistory().undo();
    EXPECT_EQ(patch.graph().passCounter(), passes + 2);
    ASSERT_TRUE(settled());
    document_->undoHistory().redo();
    EXPECT_EQ(patch.graph().passCounter(), passes + 3);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(engine_->audioIsActive());
}

} // namespace
} // namespace enginetest
