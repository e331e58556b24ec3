// Automation lanes: made and removed with their controllers, restored from a
// saved section in their saved order whatever the order the controllers
// join in, moved, written exactly, and read safely from what a file may hold;
// on a real patch with real gains.

#include "DocumentTestSupport.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/Property/PropertyT.h"
#include "Support/XmlTextSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::parseXml;
using testsupport::writtenXml;

// Runs the lane collection against a real patch: enabling automation on a target gives it a
// controller, the collection answers with a lane, and the tests read the lanes back as strings in
// display order. Saved sections go in through readXml before automation is enabled, so that each
// new controller can claim its saved place, and createPendingViews ends the restore. The fixture
// shares one patch and one collection between its helpers; the test that loops over saved sections
// builds a fresh pair for each case.
class LaneFixture : public ::testing::Test
{
protected:
    // The expected strings rely on creation order: the first gain made in a patch is named
    // MGain_1, the next MGain_2. The targets are ensured here so that gainTarget can ask for one
    // straight away.
    SignalProcessor* addGain()
    {
        SignalProcessor* gain = patch_.createContraption(findContraptionBuilderIndex("MGain"));
        gain->parameterControlSources().ensurePropertyTargets();
        return gain;
    }

    // Finds the target through the property's name, so the tests don't depend on where Gain stands
    // in the property table. The reference belongs to the gain and must not be kept once that gain
    // is destroyed.
    ParameterControlSources::TargetSources& gainTarget(SignalProcessor& gain)
    {
        return gain.parameterControlSources().propertyTarget(documenttest::propertyIndex(gain, "Gain"));
    }

    // "name:property" of every lane in display order, checking the indexes.
    std::vector<std::string> laneOrder()
    {
        std::vector<std::string> order;
        for (int32_t i = 0; i < lanes_.count(); ++i) {
            AutomationChannelView* lane = lanes_.viewAt(i);
            // Checked on every call, so each comparison of the order also proves that the lanes
            // were renumbered without gaps.
            EXPECT_EQ(lane->index(), i);
            order.push_back(lane->contraption().name() + ":" +
                            (lane->isPresetLane() ? std::string("preset")
                                                  : lane->contraption().propertyName(lane->propertyIndex())));
        }
        return order;
    }

    VLPatch patch_;
    // Declared after the patch it follows, so it is constructed later and destroyed earlier;
    // swapping the two members would leave it with a dead patch during teardown.
    AutomationChannelViewCollection lanes_{patch_};
};

// Records each reorder notification for as long as it lives. It registers its own address, so it
// has to go out of scope before the collection does.
struct Reorder
{
    explicit Reorder(AutomationChannelViewCollection& lanes) : lanes_(lanes)
    {
        lanes_.reorderedNotifier_.addListener(this, &Reorder::heard);
    }
    ~Reorder() { lanes_.reorderedNotifier_.removeListener(this, &Reorder::heard); }
    void heard(const AutomationChannelViewCollection::ChannelViewReorderedNotification& n)
    {
        // The new index comes first, as in the arguments of moveView, so a recorded pair reads
        // like the call that caused it.
        moves.emplace_back(n.newIndex(), n.oldIndex());
    }
    AutomationChannelViewCollection& lanes_;
    std::vector<std::pair<int32_t, int32_t>> moves;
};

TEST_F(LaneFixture, ALaneComesWithItsControllerAndGoesWithIt)
{
    SignalProcessor* first = addGain();
    SignalProcessor* second = addGain();
    SignalProcessor* third = addGain();
    EXPECT_EQ(lanes_.count(), 0);
    for (SignalProcessor* gain : {first, second, third})
        gainTarget(*gain).enableAutomation();
    // A preset lane joins at the end like any other; it isn't placed beside the Gain lane of the
    // same contraption.
    second->parameterControlSources().presetTarget().enableAutomation();
    EXPECT_EQ(laneOrder(),
              (std::vector<std::string>{"MGain_1:Gain", "MGain_2:Gain", "MGain_3:Gain", "MGain_2:preset"}));
    EXPECT_EQ(lanes_.viewForController(gainTarget(*second).automationController()), lanes_.viewAt(1));

    // Disabling a parameter's automation removes its lane and renumbers.
    gainTarget(*second).disableAutomation();
    // Only the Gain lane of MGain_2 goes. Its preset lane stays and moves up from index 3 to 2,
    // which laneOrder checks through the index of each lane.
    EXPECT_EQ(laneOrder(), (std::vector<std::string>{"MGain_1:Gain", "MGain_3:Gain", "MGain_2:preset"}));
    // So does removing a contraption with its lanes.
    patch_.destroyContraption(first);
    EXPECT_EQ(laneOrder(), (std::vector<std::string>{"MGain_3:Gain", "MGain_2:preset"}));
    // The clock's lanes are lanes too.
    patch_.clockPseudoSP()
        .parameterControlSources()
        .propertyTarget(ClockPseudoSP::tempoIndex)
        .enableAutomation();
    // The clock belongs to the patch and was never created as a contraption here, yet its tempo
    // lane is appended by the same rule.
    EXPECT_EQ(laneOrder(), (std::vector<std::string>{"MGain_3:Gain", "MGain_2:preset", "Clock:Tempo"}));
}

// Each case reads a section, enables the three Gain targets in a chosen order and compares the
// lanes with the order the section asks for.
TEST_F(LaneFixture, SavedLanesComeBackInTheirSavedOrder)
{
    struct Case
    {
        const char* name;
        const char* saved;
        std::vector<int> registrationOrder; // gains 1, 2, 3 as 0, 1, 2
        // The full display order after the restore, including lanes the section never mentioned.
        std::vector<std::string> expected;
    };
    // The case of equal indexes can be followed as slots: MGain_1 takes slot 1, MGain_2 takes slot
    // 1 and pushes it to 2, MGain_3 takes slot 2 and pushes it to 3, which leaves 2, 3, 1. In the
    // case of the wrong property index, the preset entry for MGain_2 doesn't match its Gain
    // controller, so that lane comes last.
    const std::vector<Case> cases = {
        {"saved 0, 1, 2, joining 2, 0, 1",
         "<automation-views>"
         "<automation-view contraption-name=\"MGain_1\" target-type=\"property\" property-index=\"0\" "
         "property-name=\"Gain\" index=\"0\" height=\"0\" snap-to=\"0\"/>"
         "<automation-view contraption-name=\"MGain_2\" target-type=\"property\" property-index=\"0\" "
         "property-name=\"Gain\" index=\"1\" height=\"0\" snap-to=\"0\"/>"
         "<automation-view contraption-name=\"MGain_3\" target-type=\"property\" property-index=\"0\" "
         "property-name=\"Gain\" index=\"2\" height=\"0\" snap-to=\"0\"/>"
         "</automation-views>",
         {2, 0, 1},
         {"MGain_1:Gain", "MGain_2:Gain", "MGain_3:Gain"}},
        {"without indexes the file's order holds",
         "<automation-views>"
         "<automation-view contraption-name=\"MGain_3\" target-type=\"property\" property-name=\"Gain\"/>"
         "<automation-view contraption-name=\"MGain_1\" target-type=\"property\" property-name=\"Gain\"/>"
         "<automation-view contraption-name=\"MGain_2\" target-type=\"property\" property-name=\"Gain\"/>"
         "</automation-views>",
         {0, 1, 2},
         {"MGain_3:Gain", "MGain_1:Gain", "MGain_2:Gain"}},
        {"equal saved indexes: the later goes first and pushes the other back",
         "<automation-views>"
         "<automation-view contraption-name=\"MGain_1\" target-type=\"property\" property-index=\"0\" "
         "index=\"1\"/>"
         "<automation-view contraption-name=\"MGain_2\" target-type=\"property\" property-index=\"0\" "
         "index=\"1\"/>"
         "<automation-view contraption-name=\"MGain_3\" target-type=\"property\" property-index=\"0\" "
         "index=\"2\"/>"
         "</automation-views>",
         {0, 1, 2},
         {"MGain_2:Gain", "MGain_3:Gain", "MGain_1:Gain"}},
        {"a controller without a saved lane waits for the end; a lane without a controller is ignored",
         "<automation-views>"
         "<automation-view contraption-name=\"MGain_2\" target-type=\"property\" property-index=\"0\" "
         "index=\"5\"/>"
         "<automation-view contraption-name=\"MGain_9\" target-type=\"property\" property-index=\"0\" "
         "index=\"0\"/>"
         "<automation-view contraption-name=\"MGain_3\" target-type=\"property\" property-index=\"0\" "
         "index=\"7\"/>"
         "</automation-views>",
         {0, 2, 1},
         {"MGain_2:Gain", "MGain_3:Gain", "MGain_1:Gain"}},
        {"a wrong property index is matched by the property's name",
         "<automation-views>"
         "<automation-view contraption-name=\"MGain_3\" target-type=\"property\" property-index=\"7\" "
         "property-name=\"Gain\" index=\"0\"/>"
         "<automation-view contraption-name=\"MGain_1\" target-type=\"property\" property-index=\"0\" "
         "index=\"1\"/>"
         "<automation-view contraption-name=\"MGain_2\" target-type=\"preset\" index=\"2\"/>"
         "</automation-views>",
         {0, 1, 2},
         {"MGain_3:Gain", "MGain_1:Gain", "MGain_2:Gain"}},
        {"a foreign section restores nothing",
         "<lanes><automation-view contraption-name=\"MGain_3\" target-type=\"property\" property-index=\"0\" "
         "index=\"0\"/></lanes>",
         {0, 1, 2},
         {"MGain_1:Gain", "MGain_2:Gain", "MGain_3:Gain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new patch for each case starts the names at MGain_1 again, which the saved sections
        // count on.
        VLPatch patch;
        AutomationChannelViewCollection lanes(patch);
        std::vector<SignalProcessor*> gains;
        for (int i = 0; i < 3; ++i) {
            gains.push_back(patch.createContraption(findContraptionBuilderIndex("MGain")));
            gains.back()->parameterControlSources().ensurePropertyTargets();
        }
        const auto parsed = parseXml(c.saved);
        // The gains exist by now but none is automated, so no lane can appear yet. Enabling
        // automation before this call would create lanes that know nothing of their saved places.
        lanes.readXml(parsed.root, nullptr);
        for (int i : c.registrationOrder)
            gainTarget(*gains[static_cast<std::size_t>(i)]).enableAutomation();
        // Closes the restore. A controller that found no saved entry gets its lane here, after the
        // restored ones: in the fourth case MGain_1 is enabled first and still ends up last.
        lanes.createPendingViews();
        std::vector<std::string> order;
        for (int32_t i = 0; i < lanes.count(); ++i) {
            // Saved indexes only decide the order. Lanes saved at 5 and 7 come out at 0 and 1.
            EXPECT_EQ(lanes.viewAt(i)->index(), i);
            // The suffix can be fixed because only Gain targets have been enabled so far.
            order.push_back(lanes.viewAt(i)->contraption().name() + ":Gain");
        }
        EXPECT_EQ(order, c.expected);
        // Once restored, a new controller's lane goes to the end.
        gains[1]->parameterControlSources().presetTarget().enableAutomation();
        // This also covers a leftover entry: one section saved a preset lane for MGain_2 at index
        // 2 that nobody claimed, and the lane made now must still land at 3, behind the three
        // others.
        EXPECT_TRUE(lanes.viewAt(lanes.count() - 1)->isPresetLane());
    }
}

TEST_F(LaneFixture, MovingALaneAndBack)
{
    for (int i = 0; i < 3; ++i)
        gainTarget(*addGain()).enableAutomation();
    Reorder reorder(lanes_);
    // The new index is given first and counts positions after the lane has been taken out: without
    // lane 0 the list is 2, 3, and putting it back at 2 gives 2, 3, 1.
    lanes_.moveView(2, 0);
    EXPECT_EQ(laneOrder(), (std::vector<std::string>{"MGain_2:Gain", "MGain_3:Gain", "MGain_1:Gain"}));
    // Swapping the two arguments undoes a move exactly.
    lanes_.moveView(0, 2);
    EXPECT_EQ(laneOrder(), (std::vector<std::string>{"MGain_1:Gain", "MGain_2:Gain", "MGain_3:Gain"}));
    // One notification for each move, although a move also changes the indexes of the lanes it
    // passes.
    EXPECT_EQ(reorder.moves, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {0, 2}}));
}

TEST_F(LaneFixture, TheSectionIsWrittenExactlyAndAnUnchangedValueSendsNothing)
{
    SignalProcessor* gain = addGain();
    gainTarget(*gain).enableAutomation();
    gain->parameterControlSources().presetTarget().enableAutomation();
    int changes = 0;
    struct Listener
    {
        // Points to the counter outside, so the test can read the total without going through the
        // listener.
        int* count;
        void heard(const Notification<AutomationChannelView>&) { ++*count; }
    } listener{&changes};
    lanes_.changedNotifier_.addListener(&listener, &Listener::heard);
    // A new lane already has height 0 and snapping off, so neither call changes a value and
    // neither may send a notification.
    lanes_.viewAt(0)->setHeight(0);
    lanes_.viewAt(0)->setSnapTo(false);
    EXPECT_EQ(changes, 0);
    lanes_.viewAt(0)->setHeight(48);
    lanes_.viewAt(1)->setSnapTo(true);
    // Repeats the value just set; only the height and the first snap change count, which makes
    // two.
    lanes_.viewAt(1)->setSnapTo(true);
    EXPECT_EQ(changes, 2);
    // The listener is a local object, so it is taken off the notifier before the scope ends.
    lanes_.changedNotifier_.removeListener(&listener, &Listener::heard);

    // A preset lane is written without property-index and property-name, since it stands for no
    // single property. The switches are written as 0 or 1.
    EXPECT_EQ(writtenXml([&](XmlWriter& w) { lanes_.writeXml(w); }),
              "<automation-views>"
              "<automation-view contraption-name=\"MGain_1\" target-type=\"property\" property-index=\"0\" "
              "property-name=\"Gain\" index=\"0\" height=\"48\" snap-to=\"0\"/>"
              "<automation-view contraption-name=\"MGain_1\" target-type=\"preset\" index=\"1\" height=\"0\" "
              "snap-to=\"1\"/>"
              "</automation-views>");
}

// A file may hold numbers far outside the useful range, so reading has to bring them into bounds
// instead of passing them on as positions or sizes.
TEST_F(LaneFixture, HeightsAndIndexesFromAFileAreClamped)
{
    SignalProcessor* first = addGain();
    SignalProcessor* second = addGain();
    const auto parsed = parseXml(
        "<automation-views>"
        "<automation-view contraption-name=\"MGain_1\" target-type=\"property\" property-index=\"0\" "
        "index=\"2000000000\" height=\"2000000000\" snap-to=\"yes\"/>"
        "<automation-view contraption-name=\"MGain_2\" target-type=\"property\" property-index=\"0\" "
        "index=\"-4\" "
        "height=\"-3\" snap-to=\"1\"/>"
        "</automation-views>");
    lanes_.readXml(parsed.root, nullptr);
    gainTarget(*first).enableAutomation();
    gainTarget(*second).enableAutomation();
    lanes_.createPendingViews();
    // The extreme indexes still sort: -4 comes before 2000000000, so MGain_2 leads although its
    // controller joined second.
    EXPECT_EQ(laneOrder(), (std::vector<std::string>{"MGain_2:Gain", "MGain_1:Gain"}));
    EXPECT_EQ(lanes_.viewAt(1)->height(), AutomationChannelView::kMaximumHeight);
    // The word "yes" doesn't count as on, whereas "1" in the other lane does.
    EXPECT_FALSE(lanes_.viewAt(1)->snapTo());
    EXPECT_EQ(lanes_.viewAt(0)->height(), 0);
    EXPECT_TRUE(lanes_.viewAt(0)->snapTo());
}

TEST_F(LaneFixture, TheFurthestPointOfAllLanes)
{
    // With no lanes there is no point to find, and the answer is zero.
    EXPECT_EQ(lanes_.furthestTimepointTime(), 0.0);
    SignalProcessor* first = addGain();
    SignalProcessor* second = addGain();
    gainTarget(*first).enableAutomation();
    gainTarget(*second).enableAutomation();
    gainTarget(*first).automationController()->addPointWithCurrentValue(480.0);
    gainTarget(*second).automationController()->addPointWithCurrentValue(96.0);
    // The greatest time over the lanes is wanted, not that of the last one: the second lane ends
    // at 96, the first at 480.
    EXPECT_EQ(lanes_.furthestTimepointTime(), 480.0);
}

} // namespace
