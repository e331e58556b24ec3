// The bassline's editor while the program's engine plays on a private JACK
// server (dummy backend): the cursor walks through the pattern with the
// transport, within the pattern's length, and hides when it stops; a cell
// clicked while it plays reaches the contraption, and jack_rec hears the
// bassline.

#include "Portable/Application/EngineStatusQueue.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/Pattern.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/Automation/VLSimpleGridDisplayTimelineChannelPanel.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Automation/XoxMatrixTimelineEditWidget.h"
#include "Qt/ContraptionEditors/LiveEditorFixture.h"
#include "Qt/ContraptionEditors/Patterns/BasslineForm.h"
#include "Support/LiveSoundChecks.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// Adds nothing to the live fixture, which supplies the document, the engine, the editor, the
// folder and pump(); the class gives the test its suite name.
class BasslineOnJack : public editortest::LiveEditorFixture
{
};

TEST_F(BasslineOnJack, TheCursorFollowsTheTransportAndCellsReachThePlayingBassline)
{
    VLPatch& patch = document_->patch();
    SignalProcessor* bassline = patch.createContraption(Factory<SignalProcessor>::indexOf("Bassline"));
    SignalProcessor* out = patch.createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
    ASSERT_TRUE(bassline != nullptr && out != nullptr);
    dynamic_cast<DoubleProperty*>(bassline->propertyTable().rep().findProperty("Volume"))->setValue(0.8);
    // The bassline's one output feeds both inputs of the sound output, so either recorded channel
    // would carry it.
    patch.connectAudio(bassline, 0, out, 0);
    patch.connectAudio(bassline, 0, out, 1);
    BasslineForm* form = open<BasslineForm>(bassline, "Bassline");
    ASSERT_NE(form, nullptr);
    VLTimelineChannelContainer* timeline = form->core().timelines().front();
    const double duration = form->core().pattern().duration();

    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    GuiThreadTransportState& transport = patch.transportState();
    transport.setTempo(240.0);
    transport.play();
    // What the main window's timer does: the GUI's transport takes the
    // engine's report.
    auto follow = [&] {
        transport.updateFromAudioThread(engine_->statusQueue().readUpTo(engine_->streamController().currentTime()));
    };
    // The report has to be taken on every pass: the test stands in for the main window's timer,
    // and the cursor depends on what the GUI's transport has learnt.
    ASSERT_TRUE(pump(5000, [&] {
        follow();
        return timeline->isPlaybackCursorShown();
    }));
    std::set<int> steps;
    ASSERT_TRUE(pump(8000, [&] {
        follow();
        editor_->updateUi();
        const double at = timeline->playbackTime();
        EXPECT_GE(at, 0.0);
        EXPECT_LT(at, duration);
        // The transport's position runs on without wrapping while the cursor stays within the
        // pattern, so the position is reduced first: with a duration of 96, position 200 compares
        // as 8. The tolerance allows for a cursor that was set a moment before or after the
        // position is read.
        EXPECT_NEAR(at, std::fmod(transport.position(), duration), 24.0);
        // Positions are grouped in steps of 6, so 13.0 falls in step 2. The set keeps each step
        // once, however often the cursor is seen there.
        steps.insert(static_cast<int>(at / 6.0));
        // Four different steps show that the cursor moves; a position beyond the duration shows
        // that the transport has passed the pattern's end, so that the bounds above were also
        // tested after a wrap.
        return steps.size() >= 4 && transport.position() > duration;
    })) << "the cursor did not walk round the pattern";

    // A cell clicked while playing: the contraption's pattern has it.
    XOXMatrixTimelineEditWidget* onOff = nullptr;
    // The row is looked up by its label's text, not by its index; panels of another type are
    // passed over by the cast.
    for (int i = 0; i < timeline->countChannelPanels(); ++i)
        if (auto* panel = qobject_cast<LabledTimelineChannelPanel*>(timeline->channelPanel(i)))
            if (panel->label()->text() == QStringLiteral("On / Off"))
                onOff = dynamic_cast<XOXMatrixTimelineEditWidget*>(panel->editWidget());
    ASSERT_NE(onOff, nullptr);
    const QPoint cell = onOff->stepCell(1).center().toPoint();
    QTest::mouseMove(onOff, cell);
    QTest::mouseClick(onOff, Qt::LeftButton, Qt::NoModifier, cell);
    PropertyRef<Pattern> ref(bassline->propertyTable().rep().findProperty("Pattern"));
    PatternRef now;
    copyPatternPropertyValue(*bassline, now, ref);
    EXPECT_EQ(now->matrixText(1)->at(5), '.');

    const std::string file = folder_ + "/bassline.wav";
    ASSERT_EQ(testsupport::recordProgramOutputs(file, 1, 32), 0);
    EXPECT_FALSE(testsupport::soxi("-s", file).empty());
    // sox writes the stat report to standard error, hence the redirection into the pipe. If the
    // pipe cannot be opened the text stays empty and the search below fails the test.
    const std::string stat = [&] {
        std::string text;
        if (FILE* pipe = ::popen(("sox '" + file + "' -n stat 2>&1").c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, pipe) != nullptr)
                text += line;
            ::pclose(pipe);
        }
        return text;
    }();
    const auto at = stat.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos) << stat;
    // The label searched for is 18 characters long, five spaces included, so the number starts
    // after it; stod skips the blanks in front.
    EXPECT_GT(std::stod(stat.substr(at + 18)), 0.01) << "jack_rec heard no bassline";

    transport.stop();
    // The reports must still be taken after the stop, as the cursor hides only once the editor has
    // seen the stopped transport.
    ASSERT_TRUE(pump(3000, [&] {
        follow();
        return !timeline->isPlaybackCursorShown();
    }));
}

} // namespace
