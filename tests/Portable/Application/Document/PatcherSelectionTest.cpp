// The patcher selection and the patch edit verbs: where new and pasted
// contraptions land, how each verb reworks the wiring, and that each verb is
// one undo step.

#include "EditingTestSupport.h"

#include "Portable/Application/SelectedSignalProcessorPredicate.h"
#include "Portable/Interfaces/VLClipboard.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace editingtest {
namespace {

using PatcherSelectionTest = EditingFixture;

// Returns the top left corner of the box around the views, taking the smallest x and the smallest
// y separately. Views at (100, 40) and (60, 200) give (60, 40), a point where neither stands. An
// empty list gives INT32_MAX twice.
std::pair<int32_t, int32_t> cornerOf(const std::vector<ContraptionView*>& views)
{
    int32_t x = INT32_MAX;
    int32_t y = INT32_MAX;
    for (const ContraptionView* view : views) {
        x = std::min(x, view->patcherX());
        y = std::min(y, view->patcherY());
    }
    return {x, y};
}

// Pastes the same clipping twice after a copy and after a cut. It checks where the group's corner
// lands, and that the group keeps its shape and its inner connection.
TEST_F(PatcherSelectionTest, PastesLandAtTheCreationPointAndCascade)
{
    struct Case
    {
        const char* name;
        bool cut;
        // One corner for each paste in turn; the length of the list sets how often the test
        // pastes.
        std::vector<std::pair<int32_t, int32_t>> expectedCorners;
    };
    // The group's corner is (60, 40). After a copy the originals still stand there, so the first
    // paste is shifted by 25 to (85, 65) and the second to (110, 90). After a cut the place is
    // free, so the first paste takes (60, 40) itself and the second goes to (85, 65).
    const Case cases[] = {
        {"copy", false, {{85, 65}, {110, 90}}},
        {"cut", true, {{60, 40}, {85, 65}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLDocument& document = document_;
        // Empties the document so that the second case starts without the contraptions and pastes
        // of the first.
        document.clear();
        SignalProcessor* a = make("MGain", 100, 40);
        SignalProcessor* b = make("MGain", 60, 200);
        audio(a, 0, b, 0);
        selectOnly({a, b});
        if (c.cut)
            selection().cut();
        else
            selection().copy();
        for (const auto& expected : c.expectedCorners) {
            ASSERT_TRUE(selection().canPaste());
            selection().paste();
            // Two selected contraptions means that the paste replaced the selection, since the
            // previous pair would otherwise still be counted. It also guards the indexing below.
            ASSERT_EQ(selection().selectedContraptionCount(), 2);
            EXPECT_EQ(cornerOf(selection().selectedContraptions()), expected);
            // Relative places and the connection between them travel too.
            const ContraptionView* first = selection().selectedContraptions()[0];
            const ContraptionView* second = selection().selectedContraptions()[1];
            // The selection lists the pasted a before the pasted b, so the differences come from
            // their original places: 100 - 60 = 40 across and 200 - 40 = 160 down.
            EXPECT_EQ(first->patcherX() - second->patcherX(), 40);
            EXPECT_EQ(second->patcherY() - first->patcherY(), 160);
            EXPECT_TRUE(hasAudio(&first->contraption(), 0, &second->contraption(), 0));
        }
    }
}

// With no creation point to go by, the first paste falls back to (25, 25) and the next cascades to
// (50, 50), although the clipped contraption stood at (300, 300).
TEST_F(PatcherSelectionTest, APasteWithoutAnyPointLandsAtTheDefaultAndSelectsOnlyWhatItPasted)
{
    SignalProcessor* a = make("MGain", 300, 300);
    SignalProcessor* b = make("MGain", 400, 300);
    ProcessingConnection* connection = audio(a, 0, b, 0);
    selectOnly({a});
    VLClipboard& clipboard = VLClipboard::instance();
    // A clipping written straight into the clipboard: no creation point.
    XmlWriter* writer = clipboard.beginPatcherClipping();
    // Picks a single contraption by its address, so the clipping holds a and leaves out b and the
    // connection between them.
    struct Only : SelectedSignalProcessorPredicate
    {
        // Has no initial value, so it must be set before the predicate is handed to the writer.
        const SignalProcessor* only;
        bool isSelected(const SignalProcessor& c) const override { return &c == only; }
    } onlyA;
    onlyA.only = a;
    document_.writePatchSelection(*writer, onlyA, 300, 300);
    clipboard.endPatcherClipping();
    // Adds a connection to the selection beforehand, so that the paste has something of another
    // kind to deselect. The zero connections checked below would mean little without it.
    selection().selectAudioConnection(connection);
    selection().paste();
    ASSERT_EQ(selection().selectedContraptionCount(), 1);
    EXPECT_EQ(selection().selectedAudioConnectionCount(), 0);
    EXPECT_EQ(cornerOf(selection().selectedContraptions()), std::make_pair(25, 25));
    selection().paste();
    EXPECT_EQ(cornerOf(selection().selectedContraptions()), std::make_pair(50, 50));
}

// Each creation without a point of its own moves on by 25 in both directions from the default (25,
// 25), and each is a separate undo step.
TEST_F(PatcherSelectionTest, ThreeCreatesFromThePaletteCascadeFromTheDefaultPoint)
{
    const std::pair<int32_t, int32_t> expected[] = {{25, 25}, {50, 50}, {75, 75}};
    for (const auto& place : expected) {
        selection().createContraption(builder("Box11"));
        ASSERT_NE(newest(), nullptr);
        EXPECT_EQ(view(newest()).patcherX(), place.first);
        EXPECT_EQ(view(newest()).patcherY(), place.second);
    }
    EXPECT_EQ(history().undoStackSize(), 3u);
    EXPECT_EQ(history().undoVerbName(), "Create Contraption");
}

// The view's centre is where creations go without a pending point; a new
// centre ends a cascade and a pending point, the same centre keeps them.
TEST_F(PatcherSelectionTest, CreationsFollowTheViewCentre)
{
    // The centre starts at the default (25, 25), so setting that value reports no change. The
    // return value tells whether the centre moved, which is also what decides if a cascade ends.
    EXPECT_FALSE(selection().setViewCentre(25, 25));
    EXPECT_TRUE(selection().setViewCentre(300, 200));
    selection().createContraption(builder("Box11"));
    selection().createContraption(builder("Box11"));
    // The second creation is checked here: the first takes the centre (300, 200) itself, and the
    // next lands 25 further on each axis.
    EXPECT_EQ(view(newest()).patcherX(), 325);
    EXPECT_EQ(view(newest()).patcherY(), 225);
    // Unchanged: the cascade goes on.
    EXPECT_FALSE(selection().setViewCentre(300, 200));
    selection().createContraption(builder("Box11"));
    EXPECT_EQ(view(newest()).patcherX(), 350);
    // Moved: the cascade ends and a pending point is dropped.
    selection().setCreationPoint(7, 9);
    // Moving the centre discards both the cascade and the pending point (7, 9), so the creation
    // point falls back to the new centre.
    EXPECT_TRUE(selection().setViewCentre(40, 60));
    EXPECT_FALSE(selection().isCreationPointPending());
    EXPECT_EQ(selection().creationPointX(), 40);
    EXPECT_EQ(selection().creationPointY(), 60);
    selection().createContraption(builder("Box11"));
    // The next creation lands exactly on the new centre. It would be at 7 had the pending point
    // survived, or at 375 had the cascade gone on.
    EXPECT_EQ(view(newest()).patcherX(), 40);
    EXPECT_EQ(view(newest()).patcherY(), 60);
}

// A builder may yield no contraption. Both verbs must then back out before they change the wiring,
// the selection or the history, which is checked by comparing the saved text and the undo stack.
TEST_F(PatcherSelectionTest, AClassThatBuildsNothingLeavesNoEntryAndNoChange)
{
    SignalProcessor* a = make("Box11", 10, 10);
    selectOnly({a});
    const std::string before = text();
    selection().replaceContraption(builder("Nothing"));
    selection().createContraption(builder("Nothing"));
    // The zero also shows that the fixture's own make and selectOnly leave no undo entries, which
    // the counts in the other tests rely on.
    EXPECT_EQ(history().undoStackSize(), 0u);
    EXPECT_EQ(text(), before);
}

// A two-pin contraption gives way to a one-pin one at the same place. Connections on pin 0 carry
// over, those on audio pin 1 have nowhere to go and are dropped, and so four audio connections
// become two.
TEST_F(PatcherSelectionTest, ReplaceKeepsOnlyTheConnectionsTheNewPinsTake)
{
    SignalProcessor* s = make("Box22", 0, 0);
    SignalProcessor* k = make("Box22", 100, 100);
    SignalProcessor* d = make("Box22", 200, 200);
    audio(s, 0, k, 0);
    audio(s, 1, k, 1);
    audio(k, 0, d, 0);
    audio(k, 1, d, 1);
    midi(s, 0, k, 0);
    selectOnly({k});
    selection().replaceContraption(builder("Box11"));
    SignalProcessor* n = newest();
    ASSERT_NE(n, nullptr);
    // From here k is no more than a key for the lookup. It has left the graph and must not be
    // dereferenced.
    EXPECT_EQ(graph().findNode(k), nullptr);
    EXPECT_EQ(view(n).patcherX(), 100);
    EXPECT_EQ(view(n).patcherY(), 100);
    EXPECT_TRUE(hasAudio(s, 0, n, 0));
    EXPECT_TRUE(hasAudio(n, 0, d, 0));
    EXPECT_TRUE(hasMidi(s, 0, n, 0));
    EXPECT_EQ(audioCount(), 2);
    EXPECT_EQ(history().undoVerbName(), "Replace Contraption");
}

// Unlike a replace, a substitution keeps the old contraption in the patch. It loses its
// connections to the new one and steps aside by 25 on each axis, while the new one takes its exact
// place.
TEST_F(PatcherSelectionTest, SubstituteLeavesTheOldContraptionUnconnectedAndMoved)
{
    SignalProcessor* s = make("Box22", 0, 0);
    SignalProcessor* k = make("Box22", 100, 100);
    SignalProcessor* d = make("Box22", 200, 200);
    audio(s, 0, k, 0);
    audio(k, 1, d, 1);
    selectOnly({k});
    selection().substituteContraption(builder("Box22"));
    SignalProcessor* n = newest();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(view(k).patcherX(), 125);
    EXPECT_EQ(view(k).patcherY(), 125);
    EXPECT_EQ(view(n).patcherX(), 100);
    EXPECT_EQ(view(n).patcherY(), 100);
    // Both directions are checked, since an old connection left on either side would double the
    // path that now runs through the new contraption.
    EXPECT_TRUE(graph().findNode(k)->audioInputs().empty());
    EXPECT_TRUE(graph().findNode(k)->audioOutputs().empty());
    EXPECT_TRUE(hasAudio(s, 0, n, 0));
    EXPECT_TRUE(hasAudio(n, 1, d, 1));
}

// Covers the two ways an insertion can wire itself: into a connection that exists, or straight to
// the selected contraption when there is none on that side.
TEST_F(PatcherSelectionTest, InsertAboveAndBelowReroutesThroughTheNewContraption)
{
    struct Case
    {
        const char* name;
        bool above;
        // Tells whether k gets a connection before the verb runs. In the case below, that
        // connection leaves k's output and does not enter an input, despite the name.
        bool kHasInputs;
    };
    for (const Case c : {Case{"above, no inputs", true, false}, Case{"above, one input", true, true},
                         Case{"below, one output", false, true}}) {
        SCOPED_TRACE(c.name);
        document_.clear();
        SignalProcessor* k = make("Box22", 100, 100);
        SignalProcessor* other = make("Box22", 100, 300);
        // The pins are chosen unevenly, output 1 to input 1 above and output 1 to input 0 below,
        // so that a verb that always used pin 0 would fail.
        if (c.kHasInputs) {
            if (c.above)
                audio(other, 1, k, 1);
            else
                audio(k, 1, other, 0);
        }
        selectOnly({k});
        if (c.above)
            selection().insertContraptionAbove(builder("Box44"));
        else
            selection().insertContraptionBelow(builder("Box44"));
        SignalProcessor* n = newest();
        ASSERT_NE(n, nullptr);
        // The new contraption stands 35 above or below k, whose y is 100.
        EXPECT_EQ(view(n).patcherY(), c.above ? 65 : 135);
        if (c.above && !c.kHasInputs) {
            // Every common pair up to the smaller count.
            EXPECT_TRUE(hasAudio(n, 0, k, 0));
            // Box44 could offer more pins, but k takes two, so the pairs stop at pin 1 and there
            // are two connections.
            EXPECT_TRUE(hasAudio(n, 1, k, 1));
            EXPECT_EQ(audioCount(), 2);
        } else if (c.above) {
            // The connection from other 1 to k 1 now runs through pin 1 of the new contraption on
            // both sides. Pair 0 stays open, because an existing connection is rerouted and no
            // further pairs are added.
            EXPECT_TRUE(hasAudio(other, 1, n, 1));
            EXPECT_TRUE(hasAudio(n, 1, k, 1));
            EXPECT_FALSE(hasAudio(n, 0, k, 0));
            EXPECT_EQ(audioCount(), 2);
        } else {
            // Below, the new contraption's pin follows k's output number: k 1 to other 0 becomes k
            // 1 to n 1, then n 1 to other 0.
            EXPECT_TRUE(hasAudio(n, 1, other, 0));
            EXPECT_TRUE(hasAudio(k, 1, n, 1));
            EXPECT_FALSE(hasAudio(k, 0, n, 0));
            EXPECT_EQ(audioCount(), 2);
        }
    }
}

// Checks the arithmetic that orders connections for an insertion. The function is static, so the
// cases need no patch or selection.
TEST_F(PatcherSelectionTest, IntersectionAtTheCreationHeight)
{
    struct Case
    {
        int32_t x1, y1, x2, y2, h, expected;
    };
    // The low point is the end with the smaller y. Between the ends, x is interpolated from it:
    // for (0, 0) to (10, 3) at height 1, 10 * 1 / 3 gives 3. A height outside the two ends takes
    // the nearer end's x, and a level line, which would divide by zero, takes the start's.
    const Case cases[] = {
        {0, 0, 100, 100, 50, 50},   // half way
        {0, 0, 100, 100, -5, 0},    // above the low point
        {0, 0, 100, 100, 200, 100}, // below the high point
        {100, 100, 0, 0, 25, 25},   // the end is the low point
        {10, 50, 90, 50, 50, 10},   // level: the start is the low point
        {0, 0, 10, 3, 1, 3},        // 3.33 truncated
        {0, 0, -10, 3, 1, -3},      // -3.33 truncated toward zero
    };
    // The whole case goes into the failure message, since the cases carry no names for a trace.
    for (const Case& c : cases)
        EXPECT_EQ(PatcherSelection::intersectionX(c.x1, c.y1, c.x2, c.y2, c.h), c.expected)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " at " << c.h;
}

// A contraption with two inputs and two outputs can take two connections. Of the three selected,
// the two that cross the creation height furthest left are rerouted, and the third stays as it
// was.
TEST_F(PatcherSelectionTest, InsertIntoThreeConnectionsReroutesTheTwoLeftmost)
{
    // Three sources side by side above three destinations; selected right
    // to left, so the order comes from the crossing, not the selection.
    SignalProcessor* sources[3];
    SignalProcessor* destinations[3];
    for (int i = 0; i < 3; ++i) {
        // Source and destination of a pair share the same x, so the connections run in parallel
        // and cross the height 100 in the order 0, 1, 2.
        sources[i] = make("Box11", 100 * i, 0);
        destinations[i] = make("Box11", 100 * i, 200);
    }
    selection().deselectAll();
    for (int i = 2; i >= 0; --i)
        selection().selectAudioConnection(audio(sources[i], 0, destinations[i], 0));
    selection().setCreationPoint(150, 100);
    selection().insertContraptionIntoConnections(builder("Box22"));
    SignalProcessor* n = newest();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(view(n).patcherX(), 150);
    EXPECT_EQ(view(n).patcherY(), 100);
    // The leftmost connection gets pin 0 and the next pin 1, which is the reverse of the order in
    // which they were selected.
    EXPECT_TRUE(hasAudio(sources[0], 0, n, 0));
    EXPECT_TRUE(hasAudio(n, 0, destinations[0], 0));
    EXPECT_TRUE(hasAudio(sources[1], 0, n, 1));
    EXPECT_TRUE(hasAudio(n, 1, destinations[1], 0));
    EXPECT_TRUE(hasAudio(sources[2], 0, destinations[2], 0));
    // Two rerouted connections became two each, and the untouched third makes five.
    EXPECT_EQ(audioCount(), 5);
    // The insertion uses the point up. If it stayed pending, the next creation would land on it as
    // well.
    EXPECT_FALSE(selection().isCreationPointPending());
}

// Each of the two takes over the other's place and wiring. Their shared connection turns round but
// keeps its pin numbers: a 0 to b 1 becomes b 0 to a 1.
TEST_F(PatcherSelectionTest, SwappingConnectedContraptionsReversesTheirConnectionAndTradesPlaces)
{
    SignalProcessor* a = make("Box22", 10, 20);
    SignalProcessor* b = make("Box22", 200, 300);
    SignalProcessor* s = make("Box22", 0, 0);
    audio(a, 0, b, 1);
    audio(s, 1, a, 0);
    midi(a, 0, b, 0);
    selectOnly({a, b});
    selection().swapContraptions();
    EXPECT_TRUE(hasAudio(b, 0, a, 1));
    EXPECT_FALSE(hasAudio(a, 0, b, 1));
    // A connection from outside the pair follows the place and not the contraption: what s sent to
    // a 0 now goes to b 0.
    EXPECT_TRUE(hasAudio(s, 1, b, 0));
    EXPECT_TRUE(hasMidi(b, 0, a, 0));
    EXPECT_EQ(audioCount(), 2);
    EXPECT_EQ(view(a).patcherX(), 200);
    EXPECT_EQ(view(a).patcherY(), 300);
    EXPECT_EQ(view(b).patcherX(), 10);
    EXPECT_EQ(view(b).patcherY(), 20);
    EXPECT_EQ(selection().selectedContraptionCount(), 2);
}

// The sources keep their pins and the destinations are exchanged. Afterwards the new connections
// are selected, so the same verb can be applied again.
TEST_F(PatcherSelectionTest, SwapConnectionsSelectsOnlyTheConnectionsThePatchMade)
{
    SignalProcessor* s1 = make("Box11", 0, 0);
    SignalProcessor* s2 = make("Box11", 100, 0);
    SignalProcessor* d1 = make("Box11", 0, 100);
    SignalProcessor* d2 = make("Box11", 100, 100);
    selection().deselectAll();
    selection().selectAudioConnection(audio(s1, 0, d1, 0));
    selection().selectAudioConnection(audio(s2, 0, d2, 0));
    selection().swapConnections();
    EXPECT_TRUE(hasAudio(s1, 0, d2, 0));
    EXPECT_TRUE(hasAudio(s2, 0, d1, 0));
    EXPECT_EQ(selection().selectedAudioConnectionCount(), 2);

    // A swap one of whose new connections exists already: only the one the
    // patch made is selected, never a stale or null pointer.
    document_.clear();
    // Starts over in an empty document; the pointers from the first half are not used again.
    SignalProcessor* x1 = make("Box11", 0, 0);
    SignalProcessor* x2 = make("Box11", 100, 0);
    SignalProcessor* y1 = make("Box11", 0, 100);
    SignalProcessor* y2 = make("Box11", 100, 100);
    // This connection is left out of the selection, but it is the one that the swap of x1 would
    // make. The patch must cope with finding it already there.
    midi(x1, 0, y2, 0);
    selection().deselectAll();
    selection().selectMidiConnection(midi(x1, 0, y1, 0));
    selection().selectMidiConnection(midi(x2, 0, y2, 0));
    selection().swapConnections();
    EXPECT_TRUE(hasMidi(x1, 0, y2, 0));
    EXPECT_TRUE(hasMidi(x2, 0, y1, 0));
    // Three connections before the swap, less the two selected ones, plus the one from x2 to y1
    // that did not exist yet.
    EXPECT_EQ(midiCount(), 2);
    // Asserted rather than expected, because the next line reads the first element of the list.
    ASSERT_EQ(selection().selectedMidiConnectionCount(), 1);
    EXPECT_EQ(selection().selectedMidiConnections()[0], graph().findMidiConnection(x2, 0, y1, 0));
}

// Input n of the bypassed contraption is joined to what its output n feeds. The patch includes a
// loop back into s, which the join would turn into a connection from s to itself.
TEST_F(PatcherSelectionTest, BypassJoinsInputsToOutputsButNeverAContraptionToItself)
{
    SignalProcessor* s = make("Box22", 0, 0);
    SignalProcessor* k = make("Box22", 0, 100);
    SignalProcessor* d = make("Box22", 0, 200);
    audio(s, 0, k, 0);
    audio(k, 0, s, 1);
    audio(k, 0, d, 0);
    audio(s, 1, k, 1);
    midi(s, 0, k, 0);
    midi(k, 0, d, 0);
    selectOnly({k});
    selection().bypass();
    // Pin 0 receives s 0 and feeds both s 1 and d 0, so two joins are possible. The first would
    // lead from s back to s and is skipped.
    EXPECT_FALSE(hasAudio(s, 0, s, 1));
    EXPECT_TRUE(hasAudio(s, 0, d, 0));
    EXPECT_TRUE(hasMidi(s, 0, d, 0));
    // The connection from s 1 into k 1 leaves nothing behind, because k's output 1 feeds nobody.
    // Just s 0 to d 0 remains, and k itself is no longer wired.
    EXPECT_EQ(audioCount(), 1);
    EXPECT_EQ(midiCount(), 1);
    // The contraption stays in the patch and stays selected; the bypass takes away no more than
    // its connections.
    EXPECT_TRUE(selection().isContraptionSelected(&view(k)));
}

// Cut and copy need a contraption in the selection, as a connection alone gives nothing to put on
// the clipboard. Clear is content with connections.
TEST_F(PatcherSelectionTest, ConnectionsAloneCanBeClearedButNotCut)
{
    SignalProcessor* a = make("Box11", 0, 0);
    SignalProcessor* b = make("Box11", 0, 100);
    ProcessingConnection* audioConnection = audio(a, 0, b, 0);
    ProcessingConnection* midiConnection = midi(a, 0, b, 0);
    selection().deselectAll();
    selection().selectMidiConnection(midiConnection);
    EXPECT_FALSE(selection().canCut());
    EXPECT_FALSE(selection().canCopy());
    EXPECT_TRUE(selection().canClear());
    selection().clear();
    EXPECT_EQ(midiCount(), 0);
    // The unselected audio connection runs between the same two contraptions, so this shows that
    // clear goes by the selected connection and not by its ends.
    EXPECT_EQ(audioCount(), 1);
    EXPECT_TRUE(hasAudio(a, 0, b, 0));
    EXPECT_NE(graph().findNode(a), nullptr);
    EXPECT_EQ(history().undoVerbName(), "Clear");
    (void)audioConnection;
}

// The contraption is destroyed through the patch and not through a verb of the selection. The
// selection holds pointers, so it must drop the view of b and both connections that vanish with b,
// or later verbs would work on dead objects.
TEST_F(PatcherSelectionTest, RemovalsByAnyPathLeaveTheLists)
{
    SignalProcessor* a = make("Box11", 0, 0);
    SignalProcessor* b = make("Box11", 0, 100);
    selection().deselectAll();
    selection().selectAudioConnection(audio(a, 0, b, 0));
    selection().selectMidiConnection(midi(a, 0, b, 0));
    selection().selectContraption(&view(b));
    patch().destroyContraption(b);
    EXPECT_EQ(selection().selectedContraptionCount(), 0);
    EXPECT_EQ(selection().selectedAudioConnectionCount(), 0);
    EXPECT_EQ(selection().selectedMidiConnectionCount(), 0);
}

// Something that is not a patch selection lies on the clipboard in the place of one. The paste has
// to find that out before it deselects or records anything.
TEST_F(PatcherSelectionTest, AForeignClippingCancelsThePaste)
{
    SignalProcessor* a = make("Box11", 0, 0);
    selectOnly({a});
    VLClipboard& clipboard = VLClipboard::instance();
    XmlWriter* writer = clipboard.beginPatcherClipping();
    // A well-formed clipping with an unexpected root element, so what is refused is the kind of
    // content and not broken XML.
    writer->beginEmptyElement("not-a-patch-selection");
    writer->endElement();
    clipboard.endPatcherClipping();
    const std::string before = text();
    // Being allowed to paste doesn't vouch for the content: the foreign clipping passes here and
    // is turned down by the paste itself.
    ASSERT_TRUE(selection().canPaste());
    selection().paste();
    EXPECT_EQ(history().undoStackSize(), 0u);
    EXPECT_EQ(text(), before);
    // The old selection survives, so the paste must not clear it until the clipping has proved
    // usable.
    EXPECT_TRUE(selection().isContraptionSelected(&view(a)));
}

// Runs each verb on the same patch and compares the document's text before, after, undone and
// redone. Each round has to end in the starting state, since the next one builds on it.
TEST_F(PatcherSelectionTest, EveryVerbIsOneUndoStepThatRestoresTheSelection)
{
    SignalProcessor* s = make("Box22", 0, 0);
    SignalProcessor* k = make("Box22", 0, 100);
    SignalProcessor* d = make("Box22", 0, 200);
    audio(s, 0, k, 0);
    audio(k, 0, d, 0);
    ProcessingConnection* sd = audio(s, 1, d, 1);
    using Verb = void (*)(PatcherSelection&);
    // Each verb is paired with the name that its undo entry must carry. The lambdas capture
    // nothing, which lets them convert to the plain function pointer type.
    const std::pair<const char*, Verb> verbs[] = {
        {"Replace Contraption", [](PatcherSelection& p) { p.replaceContraption(builder("Box44")); }},
        {"Substitute Contraption", [](PatcherSelection& p) { p.substituteContraption(builder("Box11")); }},
        {"Insert Contraption", [](PatcherSelection& p) { p.insertContraptionAbove(builder("Box11")); }},
        {"Insert Contraption", [](PatcherSelection& p) { p.insertContraptionBelow(builder("Box11")); }},
        {"Bypass", [](PatcherSelection& p) { p.bypass(); }},
        {"Cut", [](PatcherSelection& p) { p.cut(); }},
        {"Create Contraption", [](PatcherSelection& p) { p.createContraption(builder("Box11")); }},
    };
    for (const auto& [name, verb] : verbs) {
        SCOPED_TRACE(name);
        // Both a contraption and a connection are selected before each verb, so the undo has to
        // bring back both kinds. The verbs of the table act on k.
        selection().deselectAll();
        selection().selectAudioConnection(sd);
        selection().selectContraption(&view(k));
        const std::string before = text();
        verb(selection());
        // One entry whatever the number of creations, removals and reconnections inside the verb.
        // The count holds in later rounds because each round ends with both stacks empty.
        ASSERT_EQ(history().undoStackSize(), 1u);
        EXPECT_EQ(history().undoVerbName(), name);
        const std::string after = text();
        // Without this, a verb that did nothing would pass the comparisons around undo and redo.
        EXPECT_NE(after, before);
        history().undo();
        EXPECT_EQ(text(), before);
        // Names and connections are found again after undo: the pointers
        // the test holds may have been re-created.
        k = patch().findContraption("Box22_2");
        // The numbers in the names follow the order of creation at the top of the test: s is 1, k
        // is 2 and d is 3.
        s = patch().findContraption("Box22_1");
        d = patch().findContraption("Box22_3");
        ASSERT_NE(k, nullptr);
        sd = graph().findAudioConnection(s, 1, d, 1);
        ASSERT_NE(sd, nullptr);
        ASSERT_EQ(selection().selectedContraptionCount(), 1);
        // The selected view must belong to the contraption now in the patch. A selection restored
        // with an old pointer would have the right count and still fail here.
        EXPECT_EQ(&selection().selectedContraptions()[0]->contraption(), k);
        EXPECT_EQ(selection().selectedAudioConnectionCount(), 1);
        history().redo();
        EXPECT_EQ(text(), after);
        // The redo put an entry back on the undo stack. Undoing it restores the starting patch,
        // and clearing the redo stack leaves both empty for the next verb.
        history().undo();
        history().clearRedoStack();
        // The second undo may have re-created these objects as well, and the next round selects
        // them through the pointers, so they are looked up afresh.
        k = patch().findContraption("Box22_2");
        sd = graph().findAudioConnection(s, 1, d, 1);
    }
}

} // namespace
} // namespace editingtest
