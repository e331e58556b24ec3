// The automation selection: time editing of the selected lanes, copy and
// paste through the clipboard, the span after each verb, and undo.

#include "EditingTestSupport.h"

#include "Portable/Interfaces/VLClipboard.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/VLClock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace editingtest {
namespace {

using DoublePoint = DoubleTimepoints::TimepointMemento;

// Two lanes from 0 to 480: Amount of Box11_1 (0 to 1) and Level of Box11_2
// (-60 to 12).
const std::string kGoldenTwoLaneClipping =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<automation-clipping><automation-selection channel-count=\"2\" duration=\"480\">"
    "<automation-selection-item contraption-name=\"Box11_1\" target-type=\"property\" property-index=\"0\" "
    "value-type=\"double\" minimum-value=\"0\" maximum-value=\"1\">"
    "<double-timepoints>0\t0\n480\t1\n</double-timepoints></automation-selection-item>"
    "<automation-selection-item contraption-name=\"Box11_2\" target-type=\"property\" property-index=\"1\" "
    "value-type=\"double\" minimum-value=\"-60\" maximum-value=\"12\">"
    "<double-timepoints>0\t-60\n480\t-24\n</double-timepoints></automation-selection-item>"
    "</automation-selection></automation-clipping>";

// Two contraptions with three automated lanes: Amount on both, Level on the second only. The two
// Amount lanes share the bounds 0 to 1 while Level runs from -60 to 12, which lets the tests try
// pasting both between matching and between differing lanes.
class AutomationSelectionTest : public EditingFixture
{
protected:
    AutomationSelectionTest()
    {
        x_ = make("Box11", 0, 0);
        y_ = make("Box11", 100, 0);
        target(*x_, kAmount).enableAutomation();
        target(*y_, kAmount).enableAutomation();
        target(*y_, kLevel).enableAutomation();
    }

    // Replaces the whole content of a lane. The automation lock is held from the clear to the last
    // insert, so nobody else who takes the lock sees a half-filled list.
    void put(AbstractTimepointList& list, std::vector<std::pair<double, double>> points)
    {
        std::lock_guard guard(patch().automationDispatcher().automationLock());
        list.clear();
        for (const auto& [t, v] : points)
            list.insertPoint(DoublePoint(DoubleTimepoint{t, v}));
    }

    // Copies the points out under the lock, so the result stays valid after later edits and can
    // serve as a before picture. It is for lanes of doubles only: the reference cast throws on
    // another kind of list.
    std::vector<std::pair<double, double>> points(AbstractTimepointList& list)
    {
        std::lock_guard guard(patch().automationDispatcher().automationLock());
        auto& doubles = dynamic_cast<DoubleTimepoints&>(list);
        std::vector<std::pair<double, double>> result;
        for (int32_t i = 0; i < doubles.pointCount(); ++i)
            result.emplace_back(doubles.point(i).time, doubles.point(i).value);
        return result;
    }

    AutomationSelection& automation() { return document_.automationSelection(); }

    // Selects exactly the given lanes, dropping any earlier selection. Passing the same value for
    // start and end gives an empty span, which the tests use as an insertion point.
    void selectLanes(std::initializer_list<std::pair<SignalProcessor*, int32_t>> lanes, double start,
                     double end)
    {
        automation().deselectAll();
        for (const auto& [contraption, property] : lanes) {
            AutomationController* controller = target(*contraption, property).automationController();
            // The way leads from the property's controller to its lane view and from there to the
            // channel. The view is dereferenced unchecked, so the property must already be
            // automated.
            automation().selectChannel(
                automation().channelOf(*document_.automationViews().viewForController(controller)));
        }
        automation().setSpan(start, end);
    }

    SignalProcessor* x_;
    SignalProcessor* y_;
};

// The cut takes out 400 to 1000, so what follows moves 600 earlier: the last point goes from 1440
// to 840.
TEST_F(AutomationSelectionTest, CutClosesTheGapAndUndoBringsItBack)
{
    put(lane(*x_, kAmount), {{0, 0.0}, {480, 0.5}, {960, 1.0}, {1440, 0.25}});
    const auto before = points(lane(*x_, kAmount));
    selectLanes({{x_, kAmount}}, 400, 1000);
    ASSERT_TRUE(automation().canCut());
    automation().cut();
    // The removed span collapses to its start, ready for a paste at the same place.
    EXPECT_EQ(automation().start(), 400);
    EXPECT_EQ(automation().end(), 400);
    const auto after = points(lane(*x_, kAmount));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().first, 1440 - 600);
    EXPECT_EQ(history().undoVerbName(), "Cut Automation");
    history().undo();
    // Undo must restore every point and value, not just the length, and the lines below expect the
    // old span back as well.
    EXPECT_EQ(points(lane(*x_, kAmount)), before);
    EXPECT_EQ(automation().start(), 400);
    EXPECT_EQ(automation().end(), 1000);
}

TEST_F(AutomationSelectionTest, PasteAtAPositionInsertsTheDurationAndShiftsTheOtherLanes)
{
    put(lane(*x_, kAmount), {{0, 0.0}, {480, 1.0}});
    put(lane(*y_, kAmount), {{0, 0.5}, {960, 0.75}});
    selectLanes({{x_, kAmount}}, 0, 480);
    automation().copy();
    // Both lanes are selected, but only the first has content in the clipboard. The second is
    // there to show that it is shifted along.
    selectLanes({{x_, kAmount}, {y_, kAmount}}, 240, 240);
    ASSERT_TRUE(automation().canPaste());
    automation().paste();
    EXPECT_EQ(history().undoVerbName(), "Paste Automation");
    // The insertion point moves behind what was pasted: 240 plus the duration of 480 is 720.
    EXPECT_EQ(automation().start(), 720);
    EXPECT_EQ(automation().end(), 720);
    // The lane without clipboard content moved by the pasted duration.
    EXPECT_EQ(points(lane(*y_, kAmount)).back(), std::make_pair(1440.0, 0.75));
    // The old point at 480 lay behind the insertion point and moved by 480 as well, to 960.
    EXPECT_EQ(points(lane(*x_, kAmount)).back().first, 960.0);
}

TEST_F(AutomationSelectionTest, ADoubleLanePastesOnlyOntoOneWithTheSameBounds)
{
    put(lane(*x_, kAmount), {{0, 0.0}, {480, 1.0}});
    selectLanes({{x_, kAmount}}, 0, 480);
    automation().copy();
    selectLanes({{y_, kLevel}}, 0, 0);
    EXPECT_FALSE(automation().canPaste());
    // Called in spite of canPaste being false: the verb has to refuse by itself and leave no undo
    // step.
    automation().paste();
    EXPECT_EQ(history().undoStackSize(), 0u);
    selectLanes({{y_, kAmount}}, 0, 0);
    EXPECT_TRUE(automation().canPaste());
    automation().paste();
    EXPECT_EQ(history().undoStackSize(), 1u);
    EXPECT_EQ(automation().start(), 480);
}

// Follows one lane through insert, delete and clear, where each verb works on the span the test or
// the previous verb left.
TEST_F(AutomationSelectionTest, TheSpanAfterEachVerb)
{
    put(lane(*x_, kAmount), {{0, 0.0}, {2000, 1.0}});
    selectLanes({{x_, kAmount}}, 100, 100);
    ASSERT_TRUE(automation().canInsertTime());
    // Opens 300 at position 100, so the last point moves from 2000 to 2300 and the span covers the
    // new gap.
    automation().insertTime(300);
    EXPECT_EQ(automation().start(), 100);
    EXPECT_EQ(automation().end(), 400);
    EXPECT_EQ(points(lane(*x_, kAmount)).back().first, 2300);
    // Uses the span 100 to 400 left by the insertion, so it removes exactly the inserted time and
    // the last point returns to 2000.
    automation().deleteTime();
    EXPECT_EQ(automation().start(), 100);
    EXPECT_EQ(automation().end(), 100);
    EXPECT_EQ(points(lane(*x_, kAmount)).back().first, 2000);
    automation().setSpan(0, 500);
    automation().clear();
    // Unlike a cut, clearing takes no time out, so the span keeps its length.
    EXPECT_EQ(automation().end(), 500);
    EXPECT_EQ(history().undoVerbName(), "Clear Automation");
    // Nothing happens while the automation records.
    target(*x_, kAmount).automationController()->setRecord(true);
    // The record switch is set first and the mode updated from it before the dispatcher starts;
    // the assertion on the state makes sure that the checks after it really run while recording.
    target(*x_, kAmount).automationController()->updateMode();
    patch().automationDispatcher().start();
    ASSERT_EQ(patch().automationDispatcher().state(), AutomationControllerDispatcher::recording);
    EXPECT_FALSE(automation().canCut());
    EXPECT_FALSE(automation().canInsertTime());
    EXPECT_FALSE(automation().canPaste());
    // Leaves the recording state before the fixture is torn down.
    patch().automationDispatcher().setState(AutomationControllerDispatcher::recordingOff);
}

TEST_F(AutomationSelectionTest, SelectAllAndCopyTakeTheTimeSignatureLane)
{
    automation().selectAll();
    // The three automated lanes and the time signature lane, which comes last.
    ASSERT_EQ(automation().channels().size(), 4u);
    EXPECT_EQ(automation().channels().back().type, AutomationSelectionChannel::TIME_SIGNATURE_CHANNEL);
    VLPatch& p = patch();
    // The signature goes straight into the clock's list, past the document, so the test locks the
    // patch around it and the edit adds no undo step.
    p.lockPatch();
    p.clock().timeSignatures().insertPoint(TimeSignatureTimepoints::TimepointMemento(
        TimeSignatureTimepoint{960.0, p.timeSignaturePool().timeSignature(3, 4)}));
    p.unlockPatch();
    automation().setSpan(0, 1920);
    automation().copy();
    ASSERT_TRUE(VLClipboard::instance().hasAutomationClipping());
    const InstancePtr<DOM::Element> clipping = VLClipboard::instance().clippingElement();
    EXPECT_EQ(attributeAsLong(clipping, "channel-count", 0), 4);
    const InstancePtr<DOM::Element> signatures = findDescendantElement(clipping, "time-signature-timepoints");
    ASSERT_TRUE(signatures);
    EXPECT_NE(elementText(signatures).find("960\t3\t|\t4\n"), std::string::npos) << elementText(signatures);

    // Deleting time on the lane moves the 3/4 and undo puts it back.
    automation().setSpan(0, 480);
    automation().deleteTime();
    // Index 1 is the inserted 3/4, behind the point at index 0. Removing 0 to 480 brings it from
    // 960 to 480.
    EXPECT_EQ(p.clock().timeSignatures().pointTime(1), 480.0);
    history().undo();
    EXPECT_EQ(p.clock().timeSignatures().pointTime(1), 960.0);
}

// Compares the complete clipboard text, so a change to the format shows up here.
TEST_F(AutomationSelectionTest, ATwoLaneClippingIsWrittenExactly)
{
    put(lane(*x_, kAmount), {{0, 0.0}, {480, 1.0}});
    // No point lies at 480, where the copy ends, so the clipping needs a value worked out on the
    // line: halfway from -60 to 12 is -24.
    put(lane(*y_, kLevel), {{0, -60.0}, {960, 12.0}});
    selectLanes({{x_, kAmount}, {y_, kLevel}}, 0, 480);
    automation().copy();
    VLClipboard& clipboard = VLClipboard::instance();
    ASSERT_TRUE(clipboard.hasAutomationClipping());
    // Written text, less the header line with its process-wide seed.
    std::string text;
    {
        // Stands in for the system clipboard and keeps the last text it is given.
        struct Capture : ClipboardTextTransport
        {
            std::string held;
            std::string text() override { return held; }
            void setText(const std::string& t) override { held = t; }
        } capture;
        clipboard.setTransport(&capture);
        // Copies a second time because the transport was not installed for the first copy and so
        // received nothing from it.
        automation().copy();
        text = capture.held;
        // The clipboard is a single shared instance that outlives this block, so it must let go of
        // the local transport before that is destroyed.
        clipboard.setTransport(nullptr);
    }
    const std::size_t lineEnd = text.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    // By now the seed stands one above the number in the header, hence the subtraction.
    EXPECT_EQ(text.substr(0, lineEnd),
              "<!-- Velmora clipboard hwnd: 0 seed: " + std::to_string(clipboard.seed() - 1) + " -->");
    EXPECT_EQ(text.substr(lineEnd + 1), kGoldenTwoLaneClipping);
}

} // namespace
} // namespace editingtest
