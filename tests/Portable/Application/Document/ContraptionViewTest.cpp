// Contraption views: made and deleted with their contraptions, both forms of
// their element, and reading saved elements (clamped, the first of a name,
// foreign sections ignored), on a real patch with real gains.

#include "DocumentTestSupport.h"

#include "Portable/Application/ContraptionNameMapping.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Property/PropertyT.h"
#include "Support/XmlTextSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using documenttest::addContraption;
using testsupport::parseXml;
using testsupport::writtenXml;

// Lets a view collection follow a real patch and checks the views, their notifications and their
// saved form. A view appears when its contraption joins the patch and goes when it leaves. Saved
// elements are read first and applied at the moment of joining, so readXml has to come before the
// contraption and endRead after it. Counters attached to the notifiers show how often something
// was announced.
SignalProcessor* addGain(VLPatch& patch)
{
    return patch.createContraption(findContraptionBuilderIndex("MGain"));
}

// Counts what one notifier of the collection sends.
template <class N>
struct Counter
{
    // Registers its own address, so a counter must not outlive the notifier. The tests declare
    // counters after the collection, which has them destroyed first.
    explicit Counter(Notifier<N>& notifier) : notifier_(notifier)
    {
        notifier_.addListener(this, &Counter::heard);
    }
    ~Counter() { notifier_.removeListener(this, &Counter::heard); }
    void heard(const N&) { ++count; }
    Notifier<N>& notifier_;
    int count = 0;
};

TEST(ContraptionViewTest, AViewComesAndGoesWithItsContraption)
{
    VLPatch patch;
    ContraptionViewCollection views(patch);
    Counter<Notification<ContraptionView>> created(views.createdNotifier_);
    Counter<Notification<ContraptionView>> destroyed(views.destroyedNotifier_);
    Counter<Notification<SignalProcessor>> added(views.snapshotContraptionAddedNotifier());
    Counter<Notification<SignalProcessor>> leaving(views.snapshotContraptionAboutToBeRemovedNotifier());

    SignalProcessor* first = addGain(patch);
    SignalProcessor* second = addGain(patch);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(views.count(), 2);
    // Goes from contraption to view and back, which proves that each view is tied to the right one
    // and not merely that two exist.
    EXPECT_EQ(&views.viewOf(first)->contraption(), first);
    EXPECT_EQ(views.viewByName(second->name()), views.viewOf(second));
    EXPECT_EQ(views.viewByName("nothing"), nullptr);
    EXPECT_EQ(created.count, 2);
    EXPECT_EQ(added.count, 2);

    patch.destroyContraption(first);
    EXPECT_EQ(views.count(), 1);
    // The lookup by contraption must give null once the view is gone, rather than a stale pointer.
    EXPECT_EQ(views.viewOf(first), nullptr);
    EXPECT_EQ(destroyed.count, 1);
    EXPECT_EQ(leaving.count, 1);
    // The pseudo-contraptions have no views.
    EXPECT_EQ(views.viewByName("Clock"), nullptr);
    views.stopFollowingPatch();
    // The second contraption is still in the patch; its view goes because the collection no longer
    // follows.
    EXPECT_EQ(views.count(), 0);
}

// Each case edits a fresh view and compares both written forms: the full element, and the short
// one with only a shifted patcher position.
TEST(ContraptionViewTest, BothFormsOfTheElementAreWrittenExactly)
{
    struct Case
    {
        const char* name;
        // Applied to a view nothing else has touched, so whatever the element holds beyond the
        // name and position comes from these calls.
        std::function<void(ContraptionView&)> edit;
        const char* full;
    };
    const std::vector<Case> cases = {
        {"editor never opened", [](ContraptionView& v) { v.movePatcherLocation(30, -40); },
         "<contraption-view contraption-name=\"MGain_1\" patcher-x=\"30\" patcher-y=\"-40\"/>"},
        {"a plain editor keeps no size",
         [](ContraptionView& v) {
             // Opening the editor is what brings the editor attributes into the element. The size
             // stays out because this view wasn't told to persist it.
             v.setEditorVisible();
             v.setEditorPosition(5, 6);
         },
         "<contraption-view contraption-name=\"MGain_1\" patcher-x=\"0\" patcher-y=\"0\" "
         "editor-visible=\"1\" "
         "editor-x=\"5\" editor-y=\"6\"/>"},
        {"a closed editor",
         [](ContraptionView& v) {
             v.setEditorVisible();
             // Closing keeps the placement: the position is still written, with the visible flag
             // at 0.
             v.editorClosed();
         },
         "<contraption-view contraption-name=\"MGain_1\" patcher-x=\"0\" patcher-y=\"0\" "
         "editor-visible=\"0\" "
         "editor-x=\"0\" editor-y=\"0\"/>"},
        {"a plug-in editor keeps its size",
         [](ContraptionView& v) {
             // This switch lets width and height be written at all.
             v.setPersistEditorSize(true);
             v.setEditorVisible();
             v.setEditorSize(300, 200);
             v.setUseVstDefaultEditor(true);
         },
         "<contraption-view contraption-name=\"MGain_1\" patcher-x=\"0\" patcher-y=\"0\" "
         "editor-visible=\"1\" "
         "editor-x=\"0\" editor-y=\"0\" editor-width=\"300\" editor-height=\"200\" "
         "use-vst-default-editor=\"1\"/>"},
        {"a size without placement is not written",
         [](ContraptionView& v) {
             // Even with the size persisted, an editor that was never placed writes no editor
             // attributes.
             v.setPersistEditorSize(true);
             v.setEditorSize(300, 200);
         },
         "<contraption-view contraption-name=\"MGain_1\" patcher-x=\"0\" patcher-y=\"0\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLPatch patch;
        ContraptionViewCollection views(patch);
        ContraptionView& view = *views.viewOf(addGain(patch));
        c.edit(view);
        EXPECT_EQ(writtenXml([&](XmlWriter& w) { view.writeXml(w); }), c.full);
        // The offsets are subtracted: in the first case 30 becomes -70 and -40 becomes 60. The
        // other attributes stay out, however much the case has edited.
        EXPECT_EQ(writtenXml([&](XmlWriter& w) { view.writePatcherPositionXml(w, 100, -100); }),
                  "<contraption-view contraption-name=\"MGain_1\" patcher-x=\"" +
                      std::to_string(view.patcherX() - 100) + "\" patcher-y=\"" +
                      std::to_string(view.patcherY() + 100) + "\"/>");
    }
}

TEST(ContraptionViewTest, EditsAreAnnouncedAndASizeStaysWhenUnchanged)
{
    VLPatch patch;
    ContraptionViewCollection views(patch);
    ContraptionView& view = *views.viewOf(addGain(patch));
    Counter<Notification<ContraptionView>> changed(views.changedNotifier_);
    Counter<ContraptionView::MovePatcherLocationNotification> moved(views.moveNotifier_);
    view.setPersistEditorSize(true);
    view.setEditorSize(10, 20);
    view.setEditorSize(10, 20);
    // Only the first size counts. The persist switch sends nothing, and neither does setting the
    // same size again.
    EXPECT_EQ(changed.count, 1);
    view.setEditorPosition(1, 2);
    view.setEditorVisible();
    // One more for the position and one for opening the editor.
    EXPECT_EQ(changed.count, 3);
    // A move in the patcher has a notifier of its own, so listeners can follow positions apart
    // from other changes.
    view.movePatcherLocation(7, 8);
    EXPECT_EQ(moved.count, 1);
    EXPECT_EQ(view.patcherX(), 7);
    EXPECT_EQ(view.patcherY(), 8);
}

// Covers what a view holds after taking over a saved element, and what it holds when no element
// fits.
TEST(ContraptionViewTest, ASavedElementIsReadWhenItsContraptionJoins)
{
    struct Case
    {
        const char* name;
        const char* views;
        // Added to the saved patcher position only; the editor's position is taken as saved.
        int32_t offsetX, offsetY;
        int32_t patcherX, patcherY;
        // The placement counts as known as soon as one editor attribute is present, even if the
        // editor was not visible.
        bool placementKnown, visible;
        int32_t editorX, editorY, width, height;
        // Keeps a missing attribute apart from one saved as 0: the case that saves "0" expects the
        // flag present and its value false.
        bool hasDefaultEditorFlag, useDefaultEditor;
    };
    const std::vector<Case> cases = {
        {"saved before its editor opened",
         "<contraption-views><contraption-view contraption-name=\"MGain_1\" patcher-x=\"12\" "
         "patcher-y=\"34\"/>"
         "</contraption-views>",
         0, 0, 12, 34, false, false, 0, 0, 0, 0, false, false},
        {"one editor attribute makes the placement known",
         "<contraption-views><contraption-view contraption-name=\"MGain_1\" "
         "editor-y=\"9\"/></contraption-views>",
         0, 0, 0, 0, true, false, 0, 9, 0, 0, false, false},
        {"everything, with the offset added",
         "<contraption-views><contraption-view contraption-name=\"MGain_1\" patcher-x=\"1\" patcher-y=\"2\" "
         "editor-visible=\"1\" editor-x=\"3\" editor-y=\"4\" editor-width=\"5\" editor-height=\"6\" "
         "use-vst-default-editor=\"0\"/></contraption-views>",
         100, 200, 101, 202, true, true, 3, 4, 5, 6, true, false},
        {"the first element of a name wins",
         "<contraption-views><contraption-view contraption-name=\"MGain_1\" patcher-x=\"1\"/>"
         "<contraption-view contraption-name=\"MGain_1\" patcher-x=\"2\"/></contraption-views>",
         0, 0, 1, 0, false, false, 0, 0, 0, 0, false, false},
        {"values a file may hold are clamped",
         "<contraption-views><contraption-view contraption-name=\"MGain_1\" patcher-x=\"2000000000\" "
         "patcher-y=\"-2000000000\" editor-x=\"-5000000\" editor-width=\"-5\" editor-height=\"999999\"/>"
         "</contraption-views>",
         2000000000, 0, 1000000, -1000000, true, false, -1000000, 0, 0, 100000, false, false},
        {"a foreign section is read as none",
         "<views><contraption-view contraption-name=\"MGain_1\" patcher-x=\"1\"/></views>", 5, 6, 5, 6, false,
         false, 0, 0, 0, 0, false, false},
        {"a view for another contraption leaves this one new",
         "<contraption-views><contraption-view contraption-name=\"MGain_2\" "
         "patcher-x=\"1\"/></contraption-views>",
         0, 0, 0, 0, false, false, 0, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLPatch patch;
        ContraptionViewCollection views(patch);
        const auto parsed = parseXml(c.views);
        // The offset reaches a contraption without a saved element too: with the foreign section
        // the view starts at 5, 6, which is the offset alone.
        views.readXml(parsed.root, nullptr, c.offsetX, c.offsetY);
        // The contraption joins between readXml and endRead, the only time at which a saved
        // element can be claimed here.
        const ContraptionView& view = *views.viewOf(addGain(patch));
        views.endRead();
        // Ending the read drops what nobody claimed, such as the element saved for MGain_2, so it
        // can't attach itself to a later contraption of that name.
        EXPECT_FALSE(views.hasPendingViews());
        // In the clamping case the saved value and the offset are both 2000000000. Their sum
        // doesn't fit into 32 bits, yet the result has to be the upper limit of 1000000 and not a
        // wrapped number.
        EXPECT_EQ(view.patcherX(), c.patcherX);
        EXPECT_EQ(view.patcherY(), c.patcherY);
        EXPECT_EQ(view.editorPlacementKnown(), c.placementKnown);
        EXPECT_EQ(view.editorVisible(), c.visible);
        EXPECT_EQ(view.editorX(), c.editorX);
        EXPECT_EQ(view.editorY(), c.editorY);
        // A size has other limits than a position: -5 becomes 0 and 999999 becomes 100000.
        EXPECT_EQ(view.editorWidth(), c.width);
        EXPECT_EQ(view.editorHeight(), c.height);
        EXPECT_EQ(view.hasUseVstDefaultEditor(), c.hasDefaultEditorFlag);
        EXPECT_EQ(view.useVstDefaultEditor(), c.useDefaultEditor);
    }
}

// Pasting may rename a contraption, so its saved view must be looked up under the old name.
TEST(ContraptionViewTest, ThroughTheMappingAPastedViewFindsItsRenamedContraption)
{
    VLPatch patch;
    ContraptionViewCollection views(patch);
    addGain(patch); // MGain_1 is taken
    const auto parsed =
        parseXml("<contraption-views><contraption-view contraption-name=\"MGain_1\" patcher-x=\"10\" "
                 "patcher-y=\"20\"/></contraption-views>");
    ContraptionNameMapping mapping;
    // The mapping is still empty at this point and is handed over by address. It is filled before
    // the contraption joins, so it must be consulted then and not during the read.
    views.readXml(parsed.root, &mapping, 300, 400);
    // The wanted name is taken, so the new contraption becomes MGain_2. It hasn't joined the patch
    // yet and has no view.
    SignalProcessor* pasted = patch.createContraptionFromXml("MGain", "MGain_1");
    ASSERT_EQ(pasted->name(), "MGain_2");
    mapping.add(pasted->name(), "MGain_1");
    // This contraption is owned by the test. The pointer is declared after the patch and the
    // views, so it is released before them.
    std::unique_ptr<SignalProcessor> owned(pasted);
    // Joining makes the view, and by now the mapping leads from MGain_2 back to the saved MGain_1.
    pasted->activate();
    const ContraptionView& view = *views.viewOf(pasted);
    // The saved position plus the paste offset: 10 + 300 across and 20 + 400 down.
    EXPECT_EQ(view.patcherX(), 310);
    EXPECT_EQ(view.patcherY(), 420);
    // Taken out of the patch again before its owner deletes it.
    pasted->deactivate();
    views.endRead();
}

TEST(ContraptionViewTest, AStoredPresetIsTakenOverOnceAtThePoll)
{
    VLPatch patch;
    ContraptionViewCollection views(patch);
    SignalProcessor* gain = addGain(patch);
    ContraptionView& view = *views.viewOf(gain);
    // Takes the present state as the baseline before the counter is attached, so that only the
    // change made below is counted.
    view.updatePresetState();
    Counter<Notification<ContraptionView>> stateChanged(views.stateChangedNotifier_);
    auto* level = dynamic_cast<DoubleProperty*>(gain->propertyTable().rep().findProperty("Gain"));
    // The cast gives null if the property is missing or isn't a double; stopping here avoids using
    // it below.
    ASSERT_NE(level, nullptr);
    level->setValue(0.25);
    view.updatePresetState();
    EXPECT_EQ(stateChanged.count, 1);
    view.updatePresetState();
    // The first poll already took over the new revision sum, so a second one finds no difference
    // and stays silent.
    EXPECT_EQ(stateChanged.count, 1);
    EXPECT_EQ(view.presetRevisionSum(), gain->propertyTable().rep().presettableRevisionSum());
}

} // namespace
