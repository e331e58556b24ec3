// The program's patcher panel over a document whose tone generator plays
// into the sound output on a private JACK server (dummy backend): the
// panel's own 50 ms tick shows the ports' activity from the level records
// the audio thread writes, and clears it once audio is off. Under
// ThreadSanitizer this is the check that the panel's reads and resets of
// those records and the audio thread's writes do not race.

#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/Patcher/PatcherItems.h"
#include "Qt/Patcher/VLPatcherPanel.h"
#include "Qt/Widgets/VLWidgetClock.h"
#include "Support/LiveApplicationFixture.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

class PatcherPanelLiveTest : public testsupport::LiveApplicationFixture
{
protected:
    void TearDown() override
    {
        panel_.reset();
        LiveApplicationFixture::TearDown();
    }

    PatcherNode* node(const SignalProcessor* contraption) const
    {
        return static_cast<PatcherNode*>(document_->contraptionViews().viewOf(contraption)->patcherNode());
    }

    // Runs the event loop (the panel's tick among it) until the condition
    // holds or the time is up.
    static bool runUntil(const std::function<bool()>& condition, int milliseconds)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!condition()) {
            if (elapsed.elapsed() > milliseconds)
                return false;
            QTest::qWait(10);
        }
        return true;
    }

    QAction info_;
    QAction activity_;
    std::unique_ptr<VLPatcherPanel> panel_;
};

TEST_F(PatcherPanelLiveTest, ThePanelShowsThePortsOfAPlayingPatchAndClearsThemWhenAudioStops)
{
    // The panel first, as the main window makes it before any document
    // is opened; the patch's edits then reach its scene.
    activity_.setCheckable(true);
    activity_.setChecked(true);
    panel_ = std::make_unique<VLPatcherPanel>(*document_, &info_, &activity_, VLWidgetClock::system());
    panel_->resize(600, 400);
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    SignalProcessor* tone = document_->patch().createContraption(Factory<SignalProcessor>::indexOf("TestGen"));
    SignalProcessor* out = document_->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
    ASSERT_NE(tone, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(document_->patch().connectAudio(tone, 0, out, 0), nullptr);
    // A new generator is silent until its level is raised.
    PropertyRef<double>(tone->propertyTable().rep().findProperty("Amplitude")).set(0.5);
    PatcherPort* toneOut = node(tone)->audioOutlets().at(0);
    PatcherPort* outIn = node(out)->audioInlets().at(0);
    PatcherPort* outInRight = node(out)->audioInlets().at(1);

    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    // About a second of playing with the panel ticking: the tone's outlet
    // and the inlet it feeds light up at the tone's level; the unconnected
    // inlet stays dark.
    float toneSeen = 0.0f;
    float outSeen = 0.0f;
    float rightSeen = 0.0f;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 1000) {
        QTest::qWait(20);
        toneSeen = std::max(toneSeen, toneOut->level());
        outSeen = std::max(outSeen, outIn->level());
        rightSeen = std::max(rightSeen, outInRight->level());
    }
    EXPECT_TRUE(engine_->audioIsActive());
    EXPECT_NEAR(toneSeen, 0.5f, 0.01f);
    EXPECT_NEAR(outSeen, 0.5f, 0.01f);
    EXPECT_EQ(rightSeen, 0.0f);
    EXPECT_FALSE(panel_->areIndicatorsCleared());

    engine_->stopAudio();
    EXPECT_TRUE(runUntil([&] { return panel_->areIndicatorsCleared(); }, 2000));
    for (PatcherPort* port : {toneOut, outIn, outInRight})
        EXPECT_EQ(port->level(), 0.0f);
}

} // namespace
