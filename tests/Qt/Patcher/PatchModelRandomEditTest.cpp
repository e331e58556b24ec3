// Seeded random sequences of the patcher's gestures and the selection's
// verbs on a real document. After every step the scene shows exactly the
// patch; undoing everything gives back the saved text byte for byte, and
// redoing everything the text at the end.

#include "PatcherTestSupport.h"

#include <random>
#include <sstream>

namespace patchertest {
namespace {

// The order and length matter to the callers: paletteCreate() draws from all five entries with
// pick(5), while selectionVerb() uses pick(4) and so leaves out SoundOut, the last one. A new
// entry needs both counts looked at again.
const char* const kClasses[] = {"PtBox22", "PtBox11", "PtSource", "PtSink", "SoundOut"};

// A step draws one gesture, carries it out on the scene, the model, the selection or the history,
// and returns a line for the failure trail. A gesture that finds nothing to work on or is refused
// still counts as a step, since the scene must match the patch after it too.
class PatchModelRandomEdits : public PatcherDocumentFixture
{
protected:
    // Both bounds are inclusive, so pick(3) gives 0, 1 or 2. The count must be at least 1, because
    // the distribution needs its lower bound not to exceed its upper one; callers rule out empty
    // lists first.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    int coordinate() { return std::uniform_int_distribution<int>(-400, 400)(random_); }

    // The list is built afresh from the graph on each call, because any step may have added or
    // removed nodes. Its order is the graph's, so the same draw finds the same contraption when a
    // seed is run again.
    std::vector<SignalProcessor*> contraptions()
    {
        std::vector<SignalProcessor*> all;
        for (const ProcessingNode* each : graph().nodes())
            all.push_back(each->contraption());
        return all;
    }
    // Filters first and draws second, so each accepted contraption is equally likely. When none is
    // accepted the result is null and no random number is used up.
    SignalProcessor* anyContraption(const std::function<bool(SignalProcessor*)>& accept)
    {
        std::vector<SignalProcessor*> candidates;
        for (SignalProcessor* each : contraptions())
            if (accept(each))
                candidates.push_back(each);
        return candidates.empty()
                   ? nullptr
                   : candidates[static_cast<std::size_t>(pick(static_cast<int>(candidates.size())))];
    }
    // Any type other than AUDIO_PORT reads the MIDI list. Null means that the patch has no
    // connection of that type.
    ProcessingConnection* anyConnection(int type)
    {
        const auto& list = type == AUDIO_PORT ? graph().audioConnections() : graph().midiConnections();
        return list.empty() ? nullptr : list[static_cast<std::size_t>(pick(static_cast<int>(list.size())))];
    }

    std::string paletteCreate()
    {
        const char* cls = kClasses[pick(5)];
        const NodeRecord made = dropFromPalette(cls, coordinate(), coordinate());
        return std::string("palette ") + cls + (made.created ? "" : " (refused)");
    }

    // Follows the scene's way of duplicating: the copy and its connections exist as items first,
    // then one edit asks the model for their counterparts, and the items are finished or
    // deselected according to the answer.
    std::string duplicate()
    {
        SignalProcessor* source =
            anyContraption([this](SignalProcessor* each) { return model_->canCloneNode(ref(each)); });
        if (source == nullptr)
            return "duplicate: nothing";
        PatcherNode* u = node(source);
        scene_.selectOnlyNode(u);
        PatcherNode* copy =
            scene_.createNode(u->pos().x() + 25, u->pos().y() + 25, u->labelText(), u->audioInletCount(),
                              u->audioOutletCount(), u->midiInletCount(), u->midiOutletCount(), nullptr);
        // The copy stays a placeholder until the edit reports that the node was created; only then
        // is it set to normal below.
        copy->setState(PatcherNode::NodePlaceholder);
        copy->show();
        // Some of the node's connections are copied onto the copy, as the
        // selected ones are.
        std::vector<ConnectionRecord> copied;
        std::vector<PatcherConnection*> copiedItems;
        // Each outgoing audio connection has an even chance of being copied. The copy's outlet of
        // the same index is joined to the unchanged far end, so u's outlet 1 to a sink's inlet 2
        // becomes the copy's outlet 1 to that same inlet 2. MIDI connections are not copied.
        for (PatcherPort* port : u->audioOutlets())
            for (PatcherConnection* each : std::vector<PatcherConnection*>(port->connections()))
                if (chance(0.5)) {
                    PatcherConnection* item = scene_.createAudioConnection(
                        copy, each->toPort()->node(), port->index(), each->toPort()->index(), nullptr);
                    copied.push_back(item->connectionRecord());
                    copiedItems.push_back(item);
                }
        // The mirror case, where the far end is the outlet. If u feeds itself, the loop above may
        // have just joined the copy to one of u's inlets; this loop then meets that item as well
        // and can join the copy to itself.
        for (PatcherPort* port : u->audioInlets())
            for (PatcherConnection* each : std::vector<PatcherConnection*>(port->connections()))
                if (chance(0.5)) {
                    PatcherConnection* item = scene_.createAudioConnection(
                        each->fromPort()->node(), copy, each->fromPort()->index(), port->index(), nullptr);
                    copied.push_back(item->connectionRecord());
                    copiedItems.push_back(item);
                }
        PatchEdit edit;
        edit.kind = 10;
        NodeRecord record = copy->nodeRecord();
        record.name.clear();
        // The node to clone is given by reference to the source, while the rest of the record
        // describes the copy's item.
        record.cloneSourceSpec = u->nodeRef();
        edit.nodesToCreate.push_back(record);
        edit.connectionsToCreate = copied;
        edit.selectionMode = 2;
        // The copy has no contraption before the edit is applied, so the reference carries just
        // the scene item.
        edit.nodesToSelect.push_back(NodeRef{nullptr, copy});
        edit.connectionsToSelect = copied;
        scene_.applyEdit(edit);
        // applyEdit() reports back through the edit it was given, so the outcome is read from the
        // edit's own records and not from those used to fill it.
        if (!edit.nodesToCreate.front().created) {
            // The source was selected at the start of the gesture; a refusal leaves nothing
            // selected.
            scene_.deselectAll();
            return "duplicate refused";
        }
        copy->setState(PatcherNode::NodeNormal);
        scene_.selectOnlyNode(copy);
        // The node may be created while a connection is not, so items without a registered
        // connection are passed over, as are those already selected.
        for (PatcherConnection* item : copiedItems)
            if (item->isRegistered() && !item->isSelected())
                scene_.selectConnection(item);
        return "duplicate " + source->name();
    }

    // Source and target are drawn independently, so a contraption may be joined to itself or a
    // pair joined a second time. Whatever the model decides is accepted and noted in the trail.
    std::string connect()
    {
        const int type = chance(0.75) ? AUDIO_PORT : MIDI_PORT;
        const bool midi = type == MIDI_PORT;
        SignalProcessor* from = anyContraption([midi](SignalProcessor* each) {
            return (midi ? each->midiOutletCount() : each->audioOutletCount()) > 0;
        });
        SignalProcessor* to = anyContraption([midi](SignalProcessor* each) {
            return (midi ? each->midiInletCount() : each->audioInletCount()) > 0;
        });
        if (from == nullptr || to == nullptr)
            return "connect: nothing";
        // The filters above let through only contraptions with at least one port of this type,
        // which keeps the count given to pick() above zero.
        const int outlet = pick(midi ? from->midiOutletCount() : from->audioOutletCount());
        const int inlet = pick(midi ? to->midiInletCount() : to->audioInletCount());
        PatcherConnection* item =
            midi ? scene_.createMidiConnection(node(from), node(to), outlet, inlet, nullptr)
                 : scene_.createAudioConnection(node(from), node(to), outlet, inlet, nullptr);
        PatchEdit edit;
        edit.kind = 3;
        edit.connectionsToCreate.push_back(item->connectionRecord());
        // Half of the edits also ask for the new connection to be selected, so both forms are
        // undone and redone later.
        if (chance(0.5)) {
            edit.selectionMode = 2;
            edit.connectionsToSelect.push_back(item->connectionRecord());
        }
        scene_.applyEdit(edit);
        const bool made = edit.connectionsToCreate.front().modelConnection != nullptr;
        // The items follow what the model did with the selection.
        if (edit.selectionMode == 2) {
            if (made)
                scene_.selectOnlyConnection(item);
            else
                scene_.deselectAll();
        }
        return "connect " + from->name() + " -> " + to->name() + (made ? "" : " (refused)");
    }

    // Moves the inlet end of an audio connection and keeps its outlet end. The new inlet is drawn
    // freely and can be the old one again.
    std::string reconnect()
    {
        ProcessingConnection* old = anyConnection(AUDIO_PORT);
        if (old == nullptr)
            return "reconnect: nothing";
        // This cannot come back null: the connection found above ends at an audio inlet, so at
        // least its own target passes the filter.
        SignalProcessor* to =
            anyContraption([](SignalProcessor* each) { return each->audioInletCount() > 0; });
        PatcherConnection* oldItem = scene_.findConnectionByModel(old);
        PatchEdit edit;
        edit.kind = 4;
        // The record is taken while the old item is still attached to its ports, before the detach
        // below.
        edit.connectionsToDelete.push_back(oldItem->connectionRecord());
        PatcherConnection* item =
            scene_.createAudioConnection(oldItem->fromPort()->node(), node(to), oldItem->fromPort()->index(),
                                         pick(to->audioInletCount()), nullptr);
        edit.connectionsToCreate.push_back(item->connectionRecord());
        // The drag removes the item it moved away from.
        oldItem->hide();
        oldItem->detach();
        scene_.deleteItemLater(oldItem);
        scene_.applyEdit(edit);
        return "reconnect to " + to->name();
    }

    std::string move()
    {
        PatchEdit edit;
        edit.kind = 2;
        // One to three moves go into a single edit. The same contraption can be drawn twice, in
        // which case its item stands at the later position and the edit holds both moves in order.
        const int count = 1 + pick(3);
        for (int i = 0; i < count; ++i) {
            SignalProcessor* each = anyContraption([](SignalProcessor*) { return true; });
            if (each == nullptr)
                break;
            // Drawing x and y in separate statements fixes which comes first, so a seed gives the
            // same positions on each run.
            const int x = coordinate();
            const int y = coordinate();
            node(each)->setPos(x, y);
            edit.nodeMoves.push_back(NodeMove{ref(each), x, y});
        }
        scene_.applyEdit(edit);
        return "move " + std::to_string(edit.nodeMoves.size());
    }

    // The selection to delete comes from select(), so it may hold nodes, connections, both or
    // nothing. What select() did is not kept in the trail.
    std::string clear()
    {
        select();
        model_->deleteSelection();
        return "clear";
    }

    std::string deleteThroughEdit()
    {
        SignalProcessor* victim = anyContraption([](SignalProcessor*) { return true; });
        if (victim == nullptr)
            return "delete: nothing";
        PatcherNode* item = node(victim);
        // The name is copied before the edit, since the contraption may not be there to ask
        // afterwards.
        const std::string name = victim->name();
        PatchEdit edit;
        edit.kind = 6;
        edit.nodesToDelete.push_back(item->nodeRef());
        scene_.applyEdit(edit);
        // Here the item goes after the edit, whereas reconnect() takes its old item away before
        // applying.
        item->hide();
        scene_.deleteItemLater(item);
        return "delete " + name;
    }

    std::string select()
    {
        // Drawn before the case is known, so a lasso or a deselect also uses up this random
        // number. Moving it into the cases would change the sequence that a seed produces.
        SignalProcessor* one = anyContraption([](SignalProcessor*) { return true; });
        switch (pick(6)) {
        case 0:
            if (one != nullptr)
                scene_.selectOnlyNode(node(one));
            return "select only node";
        case 1:
            if (one != nullptr && !node(one)->isSelected())
                scene_.selectNode(node(one));
            else if (one != nullptr)
                scene_.deselectNode(node(one));
            return "toggle node";
        case 2:
            if (ProcessingConnection* connection = anyConnection(chance(0.5) ? AUDIO_PORT : MIDI_PORT)) {
                PatcherConnection* item = scene_.findConnectionByModel(connection);
                if (item->isSelected())
                    scene_.deselectConnection(item);
                else
                    scene_.selectConnection(item);
            }
            return "toggle connection";
        case 3: {
            QPainterPath lasso;
            // With a corner between -400 and 400 and sides of 300, the lasso reaches at most 700,
            // and can catch several items or none.
            lasso.addRect(coordinate(), coordinate(), 300, 300);
            scene_.selectInPath(lasso);
            return "lasso";
        }
        case 4:
            scene_.deselectAll();
            return "deselect all";
        default:
            if (ProcessingConnection* connection = anyConnection(AUDIO_PORT))
                scene_.selectOnlyConnection(scene_.findConnectionByModel(connection));
            return "select only connection";
        }
    }

    // Some verbs get a fitting selection first, but when no candidate exists they run on whatever
    // earlier steps left selected. Creation always does so.
    std::string selectionVerb()
    {
        switch (pick(4)) {
        case 0:
            selection().createContraption(builder(kClasses[pick(4)]));
            return "selection: create";
        case 1:
            if (SignalProcessor* one = anyContraption([](SignalProcessor* each) {
                    return each->audioInletCount() > 0 && each->audioOutletCount() > 0;
                }))
                scene_.selectOnlyNode(node(one));
            selection().bypass();
            return "selection: bypass";
        case 2: {
            SignalProcessor* a = anyContraption([](SignalProcessor*) { return true; });
            // Excluding a makes the two nodes distinct. With fewer than two contraptions b is null
            // and the selection is left as it was.
            SignalProcessor* b = anyContraption([a](SignalProcessor* each) { return each != a; });
            if (a != nullptr && b != nullptr) {
                scene_.selectOnlyNode(node(a));
                scene_.selectNode(node(b));
            }
            selection().swapContraptions();
            return "selection: swap";
        }
        default:
            if (ProcessingConnection* connection = anyConnection(AUDIO_PORT))
                scene_.selectOnlyConnection(scene_.findConnectionByModel(connection));
            selection().setCreationPoint(coordinate(), coordinate());
            selection().insertContraptionIntoConnections(builder("PtBox11"));
            return "selection: insert into connections";
        }
    }

    std::string rename()
    {
        SignalProcessor* one = anyContraption([](SignalProcessor*) { return true; });
        if (one == nullptr)
            return "rename: nothing";
        // The counter keeps the usual names distinct: Named_1, Named_2 and so on. About one rename
        // in five asks for a name with a space; the answer is not looked at, as scene and patch
        // must agree either way.
        const QString name = chance(0.8) ? QString("Named_%1").arg(++names_) : QString("bad name");
        model_->renameContraption(ref(one), name);
        return "rename " + name.toStdString();
    }

    std::string undoOrRedo()
    {
        // The chance is drawn before the stack is checked, so an empty undo stack uses up the same
        // random number and falls through to redo.
        if (chance(0.6) && history().undoStackSize() > 0) {
            // The name is read first because undoing takes the entry off the undo stack.
            const std::string verb = history().undoVerbName();
            history().undo();
            return "undo " + verb;
        }
        if (history().redoStackSize() > 0) {
            const std::string verb = history().redoVerbName();
            history().redo();
            return "redo " + verb;
        }
        return "no undo";
    }

    std::string step()
    {
        // Palette drops and connections have two chances in twelve and the others one, so 90 steps
        // hold about 15 drops on average, enough to keep giving the other gestures material.
        switch (pick(12)) {
        case 0:
        case 1:
            return paletteCreate();
        case 2:
            return duplicate();
        case 3:
        case 4:
            return connect();
        case 5:
            return reconnect();
        case 6:
            return move();
        case 7:
            return chance(0.5) ? clear() : deleteThroughEdit();
        case 8:
            return select();
        case 9:
            return selectionVerb();
        case 10:
            return rename();
        default:
            return undoOrRedo();
        }
    }

    // Reseeded for each seed in the test. All choices come from this one generator, so adding,
    // removing or reordering a draw changes everything that follows it.
    std::mt19937 random_;
    // Not reset between seeds, so the numbers in the names carry on from one seed to the next.
    int names_ = 0;
};

TEST_F(PatchModelRandomEdits, TheSceneMirrorsThePatchThroughEveryEditUndoAndRedo)
{
    constexpr int kSteps = 90;
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        random_.seed(seed);
        document_.clear();
        // The stacks are emptied after the document, so that no entry from the previous seed or
        // from the clearing can be undone later.
        history().clearUndoStack();
        history().clearRedoStack();
        expectSceneMirrorsPatch("cleared");
        // A patch the document had before the edits: made outside any verb.
        SignalProcessor* a = make("PtSource", 0, 0);
        SignalProcessor* b = make("PtBox22", 100, 150);
        SignalProcessor* c = make("PtSink", 0, 300);
        patch().connectAudio(a, 0, b, 0);
        patch().connectAudio(b, 1, c, 2);
        patch().connectMidi(a, 0, b, 0);
        // Taken after the setup and before the first step, as this is the state that undoing every
        // entry must reach.
        const std::string initial = text();
        expectSceneMirrorsPatch("initial");

        std::vector<std::string> steps;
        for (int i = 0; i < kSteps && !HasFatalFailure(); ++i) {
            steps.push_back(step());
            expectSceneMirrorsPatch("step " + std::to_string(i) + ": " + steps.back());
            // A verb left open by one step would still be open when the next one begins.
            ASSERT_FALSE(history().isVerbOpen());
        }
        // A failure ends the whole test here, with the list of steps so far, because undoing from
        // a state already known to be wrong would only add noise.
        if (HasFailure()) {
            std::ostringstream trail;
            for (const std::string& each : steps)
                trail << each << "\n";
            ADD_FAILURE() << "steps:\n" << trail.str();
            return;
        }
        const std::string final = text();
        // Read once before the loop, since each undo shrinks the stack. It is not the number of
        // steps: selecting adds no edit of its own through these helpers, and random undos take
        // entries away.
        const std::size_t entries = history().undoStackSize();
        for (std::size_t i = 0; i < entries; ++i) {
            ASSERT_TRUE(history().undo());
            expectSceneMirrorsPatch("undo " + std::to_string(i));
        }
        EXPECT_EQ(text(), initial);
        // Redoes as many entries as were undone, not all there are. If the steps ended with 10
        // entries to undo and 2 to redo, the redo stack now holds 12, and the final text is
        // reached after 10.
        for (std::size_t i = 0; i < entries; ++i) {
            ASSERT_TRUE(history().redo());
            expectSceneMirrorsPatch("redo " + std::to_string(i));
        }
        EXPECT_EQ(text(), final);
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace patchertest
