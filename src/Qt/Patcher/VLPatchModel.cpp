/*
 * Carries changes both ways between the patcher scene and the document. Going in, applyEdits
 * performs a PatchEdit on the patch and the selection and writes the resulting model pointers back
 * into the edit's records. Going out, the Listener hands document notifications to handlers that
 * turn them into edits, renames or moves for the single observer. Flags shared by the two paths
 * mark changes the model is making itself, so the scene isn't told again about what it asked for.
 * Nodes and connections travel as untyped pointers and are cast back here.
 */
#include "Qt/Patcher/VLPatchModel.h"

#include "Portable/Application/ContraptionNaming.h"
#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/Foundation/ProgramLog.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/MusicalTime/PersistencePoolScope.h"
#include "Portable/PatchCore/ContraptionXml.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/XML/BasicDom.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlParser.h"
#include "Qt/Patcher/PatcherScene.h"
#include "Qt/VLMessageBox.h"

#include <QtCore/QTimer>
#include <QtWidgets/QScrollBar>

#include <sstream>

namespace {

void showCriticalMessage(const char* title, const char* text)
{
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Critical;
    request.title = QString::fromUtf8(title);
    request.text = QString::fromUtf8(text);
    VLMessageBox::show(request);
}

// Sets a flag for the life of a scope, also when an exception passes.
class FlagScope
{
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    // Writes false, not the flag's earlier value, so two scopes on the same flag must not nest:
    // the inner one's end would clear it for the rest of the outer one.
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// The cast is unchecked: the pointer must be null or have been stored from a ContraptionView, as
// nodeRefOf and createNode do. Null comes back as null, which callers use to skip a node.
ContraptionView* viewOf(void* modelNode)
{
    return static_cast<ContraptionView*>(modelNode);
}

// Audio and MIDI connections share this type, so the pointer alone doesn't tell them apart;
// callers go by the record's from.type.
ProcessingConnection* connectionOf(void* modelConnection)
{
    return static_cast<ProcessingConnection*>(modelConnection);
}

// Ends what applyEdits began, in its order, whichever way applyEdits leaves.
class EditScope
{
public:
    EditScope(PatcherSelection& selection, VLPatch& patch, UndoHistory& history, bool& applying)
        : selection_(selection), patch_(patch), history_(history), applying_(applying)
    {
        // Set before the batch opens, so selectionChanged stays silent for the whole life of the
        // scope.
        applying_ = true;
    }
    ~EditScope()
    {
        // The selection batch closes first, while the verb is still open and applying_ still true:
        // a change announced by endMultipleChanges is then ignored by selectionChanged instead of
        // going back to the scene.
        if (batchOpen_)
            selection_.endMultipleChanges();
        if (compilerRetained_)
            patch_.endCompilerBatch();
        if (verbOpen_)
            history_.endVerb();
        // Must come last, after the calls above that may still set off notifications.
        applying_ = false;
    }
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;

    void beginBatch()
    {
        selection_.beginMultipleChanges();
        // Set after the call, here and in the two methods below, so a begin that throws is not
        // matched by an end in the destructor.
        batchOpen_ = true;
    }
    void beginVerb(const std::string& name)
    {
        history_.beginVerb(name);
        verbOpen_ = true;
    }
    void retainCompiler()
    {
        patch_.beginCompilerBatch();
        compilerRetained_ = true;
    }

private:
    PatcherSelection& selection_;
    VLPatch& patch_;
    UndoHistory& history_;
    bool& applying_;
    // Each flag records whether its begin went through. An edit whose kind has no verb name leaves
    // verbOpen_ false, and endVerb is then not called.
    bool batchOpen_ = false;
    bool verbOpen_ = false;
    bool compilerRetained_ = false;
};

} // namespace

// The model's registrations on the document's notifiers.
class VLPatchModel::Listener
{
public:
    explicit Listener(VLPatchModel& model) : model_(model) {}

    void documentLoaded(const Notification<VLDocument>& notification) { model_.documentLoaded(notification); }
    void viewAdded(const Notification<ContraptionView>& notification)
    {
        model_.contraptionViewAdded(notification);
    }
    void viewRemoved(const Notification<ContraptionView>& notification)
    {
        model_.contraptionViewRemoved(notification);
    }
    void viewMoved(const ContraptionView::MovePatcherLocationNotification& notification)
    {
        model_.contraptionMoved(*notification.subject());
    }
    void renamed(const SignalProcessor::NameChangeNotification& notification)
    {
        model_.contraptionRenamed(*notification.subject());
    }
    void audioAdded(const VLPatch::AudioConnectionNotification& notification)
    {
        // Audio and MIDI connections have separate notifiers but share one handler, so the port
        // type is added here.
        model_.connectionAdded(notification.connection(), AUDIO_PORT);
    }
    void audioRemoved(const VLPatch::AudioConnectionNotification& notification)
    {
        model_.connectionRemoved(notification.connection(), AUDIO_PORT);
    }
    void midiAdded(const VLPatch::MidiConnectionNotification& notification)
    {
        model_.connectionAdded(notification.connection(), MIDI_PORT);
    }
    void midiRemoved(const VLPatch::MidiConnectionNotification& notification)
    {
        model_.connectionRemoved(notification.connection(), MIDI_PORT);
    }
    // The notification's content isn't needed: the handler reads the whole selection afresh.
    void selectionChanged(const Notification<VLViewSelection>&) { model_.selectionChanged(); }

private:
    VLPatchModel& model_;
};

// The document and the panel are kept by reference. The document must outlive the model, because
// the destructor goes back to its notifiers.
VLPatchModel::VLPatchModel(VLDocument& document, PatchModelPanel& panel)
    : document_(document), panel_(panel), listener_(std::make_unique<Listener>(*this))
{
    Listener* l = listener_.get();
    VLPatch& patch = document_.patch();
    ContraptionViewCollection& views = document_.contraptionViews();
    document_.loadedNotifier_.addListener(l, &Listener::documentLoaded);
    views.createdNotifier_.addListener(l, &Listener::viewAdded);
    // The views' own removal, move and contraptions' renaming reach these
    // chained notifiers of the collection and the patch.
    views.destroyedNotifier_.addListener(l, &Listener::viewRemoved);
    views.moveNotifier_.addListener(l, &Listener::viewMoved);
    patch.contraptionNameChangedNotifier_.addListener(l, &Listener::renamed);
    patch.audioConnectionAddedNotifier_.addListener(l, &Listener::audioAdded);
    patch.audioConnectionRemovedNotifier_.addListener(l, &Listener::audioRemoved);
    patch.midiConnectionAddedNotifier_.addListener(l, &Listener::midiAdded);
    patch.midiConnectionRemovedNotifier_.addListener(l, &Listener::midiRemoved);
    document_.patcherSelection().changedNotifier().addListener(l, &Listener::selectionChanged);
}

// Takes back each registration in reverse order while listener_ still exists; a notifier that kept
// one would call a deleted object. A registration added to the constructor needs its counterpart
// here.
VLPatchModel::~VLPatchModel()
{
    Listener* l = listener_.get();
    VLPatch& patch = document_.patch();
    ContraptionViewCollection& views = document_.contraptionViews();
    document_.patcherSelection().changedNotifier().removeListener(l, &Listener::selectionChanged);
    patch.midiConnectionRemovedNotifier_.removeListener(l, &Listener::midiRemoved);
    patch.midiConnectionAddedNotifier_.removeListener(l, &Listener::midiAdded);
    patch.audioConnectionRemovedNotifier_.removeListener(l, &Listener::audioRemoved);
    patch.audioConnectionAddedNotifier_.removeListener(l, &Listener::audioAdded);
    patch.contraptionNameChangedNotifier_.removeListener(l, &Listener::renamed);
    views.moveNotifier_.removeListener(l, &Listener::viewMoved);
    views.destroyedNotifier_.removeListener(l, &Listener::viewRemoved);
    views.createdNotifier_.removeListener(l, &Listener::viewAdded);
    document_.loadedNotifier_.removeListener(l, &Listener::documentLoaded);
}

// Maps PatchEdit::kind to the name of the undo entry. An empty result tells applyEdits to open no
// verb, as for kind 0, which currentSelection uses.
std::string VLPatchModel::verbNameForKind(int kind)
{
    switch (kind) {
    case 1:
        return "Patcher Operation";
    case 2:
        return "Move";
    case 3:
    case 8:
    case 9:
        return "Connect";
    case 4:
        return "Reconnect";
    case 5:
        return "Create Contraption";
    case 6:
        return "Delete Contraption";
    case 7:
        return "Insert";
    case 10:
        return "Duplicate Contraption";
    default:
        return std::string();
    }
}

// ---- PatchModel

void VLPatchModel::setObserver(PatchModelObserver* observer)
{
    // There is room for one observer: the earlier one has to be removed before another is set.
    VL_ASSERT(observer_ == 0);
    observer_ = observer;
}

void VLPatchModel::removeObserver(PatchModelObserver* observer)
{
    // Only the observer that was set may be removed. From then on document changes are dropped
    // without a report, as the handlers and notifyObserver check for null.
    VL_ASSERT(observer_ == observer);
    observer_ = nullptr;
}

QString VLPatchModel::portToolTipText(const PortRef& port)
{
    // A node the scene has drawn but the model has not made yet has no contraption to ask, so it
    // gets no text.
    if (!panel_.isIoInfoShown() || port.node.modelNode == nullptr)
        return QString();
    const SignalProcessor& contraption = viewOf(port.node.modelNode)->contraption();
    const bool midi = port.type == MIDI_PORT;
    const bool inlet = port.direction == INLET_PORT;
    // Type and direction together choose one of four counts, and the name lookup below makes the
    // same choice.
    const int32_t count = midi ? (inlet ? contraption.midiInletCount() : contraption.midiOutletCount())
                               : (inlet ? contraption.audioInletCount() : contraption.audioOutletCount());
    // Keeps the name lookup in range. With 2 audio inlets, indexes 0 and 1 pass, while -1 and 2
    // give an empty text.
    if (port.index < 0 || port.index >= count)
        return QString();
    const std::string portName =
        midi ? (inlet ? contraption.midiInletName(port.index) : contraption.midiOutletName(port.index))
             : (inlet ? contraption.audioInletName(port.index) : contraption.audioOutletName(port.index));
    const std::string classText = textBeforeQuestionMark(contraption.typeName());
    // The class is put in front only when the contraption's name doesn't already show it. With
    // class text "Gain" and port "In", a contraption named "Gain2" gives "In" and one named
    // "Drums" gives "Gain: In". The search is case-sensitive, so "gain2" gets the prefix too.
    if (contraption.name().find(classText) == std::string::npos)
        return QString::fromStdString(classText + ": " + portName);
    return QString::fromStdString(portName);
}

bool VLPatchModel::isValidNameCharacter(char c)
{
    // The ranges are spelled out so that the answer doesn't depend on the locale, as it could with
    // isalnum.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

QString VLPatchModel::nameRulesText()
{
    return QStringLiteral("Names may only contain letters (a-z, A-Z), numbers (0-9), and underscores (_).");
}

// Answers true when the contraption bears the name afterwards, and false after a message, with
// nothing changed. The scene's label isn't touched here; it follows from the patch's name
// notification through contraptionRenamed.
bool VLPatchModel::renameContraption(const NodeRef& node, const QString& name)
{
    ContraptionView* contraptionView = viewOf(node.modelNode);
    VL_ASSERT(contraptionView);
    SignalProcessor* signalProcessor = &contraptionView->contraption();
    VL_ASSERT(signalProcessor);
    // Names are ASCII by rule: anything else fails the check below.
    const std::string newName = name.toStdString();
    // Has to come before the search for an existing name, which would find this very contraption
    // and refuse its own name as taken. It also keeps an unchanged name out of the undo history.
    if (newName == signalProcessor->name())
        return true;
    if (!isValidContraptionName(newName)) {
        showCriticalMessage(kMessageBoxTitle, kInvalidNameText);
        return false;
    }
    if (document_.patch().findContraption(newName) != nullptr) {
        showCriticalMessage(kMessageBoxTitle, kNameExistsText);
        return false;
    }
    UndoHistory& history = document_.undoHistory();
    // Opened after both checks, so a refused name leaves no undo entry.
    history.beginVerb("Rename");
    try {
        signalProcessor->setName(newName);
    } catch (...) {
        // An open verb must be closed on this way out too, or later changes would fall under
        // "Rename".
        history.endVerb();
        throw;
    }
    history.endVerb();
    return true;
}

// Performs an edit in a fixed order: delete connections, delete nodes, create nodes, move, create
// connections, select. New connections need the model pointers that createNode fills in, and the
// selection needs those of both. The edit is also the answer: the caller reads from its records
// what was made.
void VLPatchModel::applyEdits(PatchEdit& edit)
{
    // The observer's own selection reports while it applies the model's
    // edits come back here; they are already true.
    if (notifyingObserver_)
        return;
    PatcherSelection& selection = document_.patcherSelection();
    VLPatch& patch = document_.patch();
    // Declared before anything is begun, so that an exception in any step below still closes the
    // batch, the verb and the compiler batch.
    EditScope scope(selection, patch, document_.undoHistory(), applyingEdits_);
    scope.beginBatch();
    const std::string verb = verbNameForKind(edit.kind);
    if (!verb.empty())
        scope.beginVerb(verb);
    scope.retainCompiler();

    for (ConnectionRecord& record : edit.connectionsToDelete) {
        // The model holds nothing for such a record, so there is nothing to disconnect.
        if (record.modelConnection == nullptr)
            continue;
        ProcessingConnection* connection = connectionOf(record.modelConnection);
        // Makes connectionRemoved ignore the notification that the disconnect sets off.
        FlagScope changing(changingConnections_);
        if (record.from.type != AUDIO_PORT) {
            VL_ASSERT_MSG(record.from.type == MIDI_PORT, "i->from.type == MIDI_PORT");
            // Deselected while the connection still exists, so the selection isn't left holding a
            // pointer to a connection the patch has dropped. The MIDI and audio branches keep the
            // same order.
            if (selection.isMidiConnectionSelected(connection))
                selection.deselectMidiConnection(connection);
            patch.disconnectMidi(connection);
        } else {
            if (selection.isAudioConnectionSelected(connection))
                selection.deselectAudioConnection(connection);
            patch.disconnectAudio(connection);
        }
    }

    for (NodeRef& ref : edit.nodesToDelete) {
        if (ref.modelNode == nullptr)
            continue;
        ContraptionView* view = viewOf(ref.modelNode);
        // The scene removes its item itself: the view's removal is not
        // reported back.
        view->setPatcherNode(nullptr);
        // Again deselection comes first, before the contraption and its view go away.
        if (selection.isContraptionSelected(view))
            selection.deselectContraption(view);
        // changingConnections_ is not set here, so the removal of a connection still attached to
        // the contraption is reported to the observer, unlike those deleted in the loop above.
        patch.destroyContraption(&view->contraption());
    }

    for (NodeRecord& record : edit.nodesToCreate)
        createNode(record);

    {
        // Makes contraptionMoved ignore these moves, which the scene already shows.
        FlagScope moving(movingNodes_);
        for (const NodeMove& move : edit.nodeMoves) {
            if (move.node.modelNode == nullptr)
                continue;
            ContraptionView* view = viewOf(move.node.modelNode);
            // The edit gives the target position, while movePatcherLocation takes a distance. A
            // view at x 100 with target 130 gets dx 30; one already in place is skipped.
            const int32_t dx = move.x - view->patcherX();
            const int32_t dy = move.y - view->patcherY();
            if (dx != 0 || dy != 0)
                view->movePatcherLocation(dx, dy);
        }
    }

    for (ConnectionRecord& record : edit.connectionsToCreate)
        if (record.modelConnection == nullptr)
            createConnection(record, edit);

    // The selection records every change it announces, an empty one too:
    // deselecting nothing would leave an undo entry of its own.
    const auto deselectAll = [&selection] {
        if (selection.selectedContraptionCount() + selection.selectedAudioConnectionCount() +
                selection.selectedMidiConnectionCount() >
            0)
            selection.deselectAll();
    };
    // Mode 1 clears the selection, 2 replaces it with the listed items, 3 adds them and 4 takes
    // them out. Any other value leaves the selection alone.
    switch (edit.selectionMode) {
    case 1:
        deselectAll();
        break;
    case 2:
    case 3:
        if (edit.selectionMode == 2)
            deselectAll();
        for (NodeRef& ref : edit.nodesToSelect) {
            // A node created by this same edit had no model pointer when the list was filled. It
            // is found through its scene item, which is the same in both records.
            if (ref.modelNode == nullptr)
                for (const NodeRecord& record : edit.nodesToCreate)
                    if (record.viewNode == ref.viewNode) {
                        ref.modelNode = record.modelNode;
                        break;
                    }
            ContraptionView* view = viewOf(ref.modelNode);
            // The view is null when createNode could not make the node. One already selected is
            // passed over, so that no needless change is recorded.
            if (view != nullptr && !selection.isContraptionSelected(view))
                selection.selectContraption(view);
        }
        for (ConnectionRecord& record : edit.connectionsToSelect) {
            // New connections are matched in the same way, by their scene item.
            if (record.modelConnection == nullptr)
                for (const ConnectionRecord& made : edit.connectionsToCreate)
                    if (made.viewConnection == record.viewConnection) {
                        record.modelConnection = made.modelConnection;
                        break;
                    }
            // A connection the graph refused (or whose end was not made)
            // has nothing to select.
            ProcessingConnection* connection = connectionOf(record.modelConnection);
            if (connection == nullptr)
                continue;
            if (record.from.type != AUDIO_PORT) {
                VL_ASSERT_MSG(record.from.type == MIDI_PORT, "i->from.type == MIDI_PORT");
                if (!selection.isMidiConnectionSelected(connection))
                    selection.selectMidiConnection(connection);
            } else if (!selection.isAudioConnectionSelected(connection)) {
                selection.selectAudioConnection(connection);
            }
        }
        break;
    case 4:
        // Unlike modes 2 and 3, nothing is looked up here: each listed item must already have its
        // model pointer and be selected.
        for (const NodeRef& ref : edit.nodesToSelect) {
            VL_ASSERT_MSG(ref.modelNode, "i->modelNode");
            VL_ASSERT_MSG(selection.isContraptionSelected(viewOf(ref.modelNode)),
                          "theDocument()->patcherSelection()->contains( static_cast<ContraptionView*>( "
                          "i->modelNode ) )");
            selection.deselectContraption(viewOf(ref.modelNode));
        }
        for (const ConnectionRecord& record : edit.connectionsToSelect) {
            VL_ASSERT_MSG(record.modelConnection, "i->modelConnection");
            ProcessingConnection* connection = connectionOf(record.modelConnection);
            if (record.from.type != AUDIO_PORT) {
                VL_ASSERT_MSG(record.from.type == MIDI_PORT, "i->from.type == MIDI_PORT");
                VL_ASSERT_MSG(selection.isMidiConnectionSelected(connection),
                              "theDocument()->patcherSelection()->contains( static_cast<MidiConnection*>( "
                              "i->modelConnection ) )");
                selection.deselectMidiConnection(connection);
            } else {
                VL_ASSERT_MSG(selection.isAudioConnectionSelected(connection),
                              "theDocument()->patcherSelection()->contains( static_cast<AudioConnection*>( "
                              "i->modelConnection ) )");
                selection.deselectAudioConnection(connection);
            }
        }
        break;
    default:
        break;
    }
}

void VLPatchModel::createNode(NodeRecord& record)
{
    // Reset first, so that each early return below leaves the record saying that no node was made.
    record.created = false;
    record.modelNode = nullptr;
    VLPatch& patch = document_.patch();
    SignalProcessor* source = nullptr;
    SignalProcessor* made = nullptr;
    try {
        int32_t classIndex = -1;
        // Without a source to clone, the node comes from a palette drag, and the panel knows which
        // class is being dragged.
        if (record.cloneSourceSpec.modelNode == nullptr) {
            VL_ASSERT_MSG(panel_.isDragCreating(), "patcherPanel_->isDragCreating()");
            classIndex = panel_.dragCreationFactoryIndex();
            // A one-per-patch class that is already there stays single.
            if (!patch.canCreateContraption(classIndex))
                return;
        } else {
            VL_ASSERT_MSG(canCloneNode(record.cloneSourceSpec), "canCloneNode( i->cloneSourceSpec )");
            source = &viewOf(record.cloneSourceSpec.modelNode)->contraption();
            classIndex = contraptionClassIndex(*source);
        }
        // The position is handed over ahead of creation, because the view comes into being along
        // with the contraption.
        document_.contraptionViews().setNewViewPosition(record.x, record.y);
        // Keeps contraptionViewAdded from reporting this view: the scene already has an item for
        // it, and a report would ask for a second one.
        FlagScope creating(creatingContraption_);
        made = patch.createContraption(classIndex);
    } catch (const std::exception& exception) {
        // A class that is gone or a contraption that cannot be built is a
        // node that was not made; the rest of the edit goes on.
        ProgramLog::write(std::string("A contraption could not be created: ") + exception.what());
        return;
    }
    if (made == nullptr)
        return;
    if (source != nullptr) {
        // A failed copy is only logged: the new contraption stays in the patch, and the record
        // below still counts as created.
        try {
            copyContraptionState(*source, *made);
        } catch (const std::exception& exception) {
            ProgramLog::write(std::string("A duplicate did not take over its source's state: ") +
                              exception.what());
        }
    }
    // From here on the contraption exists, so it must have a view in the collection.
    ContraptionView* view = document_.contraptionViews().viewOf(made);
    VL_ASSERT(view);
    record.modelNode = view;
    // This link lets later removals, renames and moves find the scene item. A view without it is
    // passed over by contraptionViewRemoved.
    view->setPatcherNode(record.viewNode);
    record.created = true;
    // Read from the finished contraption, after the state copy, so the scene gets the name and
    // port counts it really has.
    record.name = QString::fromStdString(made->name());
    record.audioInletCount = made->audioInletCount();
    record.audioOutletCount = made->audioOutletCount();
    record.midiInletCount = made->midiInletCount();
    record.midiOutletCount = made->midiOutletCount();
}

// Connects the two ends if both exist, the port indexes are in range and the same connection isn't
// there yet. Otherwise record.modelConnection ends up null, which is how the caller learns of the
// refusal.
void VLPatchModel::createConnection(ConnectionRecord& record, const PatchEdit& edit)
{
    FlagScope changing(changingConnections_);
    // Finds an end's view. An end made by this same edit is recognised by its scene item, and its
    // model pointer is written back into the record. If createNode failed for it, the pointer
    // stays null.
    auto resolve = [&edit](NodeRef& end) {
        if (end.modelNode == nullptr)
            for (const NodeRecord& made : edit.nodesToCreate)
                if (made.viewNode == end.viewNode) {
                    end.modelNode = made.modelNode;
                    break;
                }
        return viewOf(end.modelNode);
    };
    ContraptionView* from = resolve(record.from.node);
    ContraptionView* to = resolve(record.to.node);
    // An end whose contraption was not made: the connection is not made
    // either, and the scene removes its item.
    if (from == nullptr || to == nullptr) {
        record.modelConnection = nullptr;
        return;
    }
    SignalProcessor* source = &from->contraption();
    SignalProcessor* destination = &to->contraption();
    VLPatch& patch = document_.patch();
    ProcessingGraph& graph = patch.graph();
    ProcessingConnection* made = nullptr;
    // Outlets are counted on the source and inlets on the destination. With 2 outlets and 1 inlet,
    // from index 1 to index 0 is accepted, but from 1 to 1 is not.
    if (record.from.type == AUDIO_PORT) {
        if (record.from.index >= 0 && record.from.index < source->audioOutletCount() &&
            record.to.index >= 0 && record.to.index < destination->audioInletCount() &&
            graph.findAudioConnection(source, record.from.index, destination, record.to.index) == nullptr)
            made = patch.connectAudio(source, record.from.index, destination, record.to.index);
    } else {
        VL_ASSERT_MSG(record.from.type == MIDI_PORT, "i->from.type == MIDI_PORT");
        if (record.from.index >= 0 && record.from.index < source->midiOutletCount() && record.to.index >= 0 &&
            record.to.index < destination->midiInletCount() &&
            graph.findMidiConnection(source, record.from.index, destination, record.to.index) == nullptr)
            made = patch.connectMidi(source, record.from.index, destination, record.to.index);
    }
    record.modelConnection = made;
}

// True when another contraption of the node's class may be added to the patch now, which rules out
// a one-per-patch class that is already there. createNode relies on this before it copies.
bool VLPatchModel::canCloneNode(const NodeRef& node)
{
    if (node.modelNode == nullptr)
        return false;
    try {
        return document_.patch().canCreateContraption(
            contraptionClassIndex(viewOf(node.modelNode)->contraption()));
    } catch (const Factory<SignalProcessor>::BuilderNotFoundException&) {
        // A plug-in class gone after a rescan.
        return false;
    }
}

void VLPatchModel::deleteSelection()
{
    // Doesn't pass through applyEdits, so none of its flags are set and the scene learns of the
    // removals from the document's notifications.
    PatcherSelection& selection = document_.patcherSelection();
    if (selection.canClear())
        selection.clear();
}

void VLPatchModel::showSelectedEditors(const NodeRef&)
{
    // Runs once control is back in the event loop, not inside the scene's own event handling. Qt
    // drops the call if queuedCallContext_ is destroyed first. The node argument is unused: the
    // panel goes by what is selected when the call runs.
    QTimer::singleShot(0, &queuedCallContext_, [this] { panel_.showSelectedContraptionEditors(); });
}

QAction* VLPatchModel::execNodeContextMenu(const QPoint& screenPos, const QPointF& scenePos,
                                           const NodeRef& node)
{
    return panel_.execNodeContextMenu(screenPos, scenePos, node);
}

QAction* VLPatchModel::execConnectionContextMenu(const QPoint& screenPos, const QPointF& scenePos,
                                                 const ConnectionRecord& connection)
{
    return panel_.execConnectionContextMenu(screenPos, scenePos, connection);
}

QAction* VLPatchModel::execBackgroundContextMenu(const QPoint& screenPos, const QPointF& scenePos)
{
    return panel_.execBackgroundContextMenu(screenPos, scenePos);
}

// Describes the selection as an edit whose mode 2 makes the receiver replace its own selection, so
// an empty selection clears it.
PatchEdit VLPatchModel::currentSelection()
{
    PatchEdit edit;
    edit.kind = 0;
    edit.selectionMode = 2;
    collectSelection(edit.nodesToSelect, edit.connectionsToSelect);
    return edit;
}

// ---- Helpers

int32_t VLPatchModel::contraptionClassIndex(const SignalProcessor& contraption)
{
    // The class is looked up by its type name. An unknown name throws BuilderNotFoundException,
    // which canCloneNode catches and turns into false.
    return Factory<SignalProcessor>::indexOf(contraption.typeName().c_str());
}

// Copies by writing the source as XML text and reading that into the target, so what is carried
// over is what the XML holds. Exceptions pass to createNode, which logs them and keeps the node.
void VLPatchModel::copyContraptionState(SignalProcessor& from, SignalProcessor& to)
{
    VLPatch& patch = document_.patch();
    // Both must share one context, since the text is written and read with the pools of this one
    // patch.
    VL_ASSERT_MSG(from.context() == to.context(),
                  "from->patch()->timeSignaturePool() == to->patch()->timeSignaturePool()");
    // Time signatures and rhythmic units are written and read by their texts
    // in the patch's pools; the scope puts the previous pools back, also when
    // an exception passes.
    PersistencePoolScope pools(patch.timeSignaturePool(), *patch.rhythmicUnitPool());
    std::ostringstream text;
    {
        // The inner block ends the writer before text.str() is read, so the text is complete by
        // then.
        OStreamXmlWriter writer(text, false);
        writeContraptionSelectionXml(from, writer);
    }
    InstancePtr<DOM::Document> document =
        BasicDOMImplementation::instance()->createDocument(std::string(), std::string(), std::string());
    XmlParser::parseText(document, text.str());
    // If parsing gives no root element, the target keeps the state it was created with.
    if (document && document->getDocumentElement())
        readContraptionXml(to, document->getDocumentElement());
}

// A null view gives a reference with no model pointer. viewNode may be null for a view that has no
// scene item yet or whose item has been unlinked.
NodeRef VLPatchModel::nodeRefOf(ContraptionView* view) const
{
    NodeRef ref;
    ref.modelNode = view;
    if (view != nullptr)
        ref.viewNode = static_cast<PatcherNode*>(view->patcherNode());
    return ref;
}

// Describes a connection for the scene, with the outlet end as from and the inlet end as to.
// viewConnection isn't filled in, because the model keeps no link from a connection to its scene
// item; modelConnection identifies it.
ConnectionRecord VLPatchModel::connectionRecordOf(ProcessingConnection* connection, int type) const
{
    ContraptionViewCollection& views = document_.contraptionViews();
    ConnectionRecord record;
    record.modelConnection = connection;
    record.from.node = nodeRefOf(views.viewOf(connection->fromContraption()));
    record.from.type = type;
    record.from.direction = OUTLET_PORT;
    record.from.index = connection->fromOutlet();
    record.to.node = nodeRefOf(views.viewOf(connection->toContraption()));
    record.to.type = type;
    record.to.direction = INLET_PORT;
    record.to.index = connection->toInlet();
    return record;
}

// Appends to both lists without clearing them: contraptions first, then audio connections, then
// MIDI ones, each marked with its port type.
void VLPatchModel::collectSelection(std::vector<NodeRef>& nodes, std::vector<ConnectionRecord>& connections)
{
    PatcherSelection& selection = document_.patcherSelection();
    for (ContraptionView* view : selection.selectedContraptions())
        nodes.push_back(nodeRefOf(view));
    for (ProcessingConnection* connection : selection.selectedAudioConnections())
        connections.push_back(connectionRecordOf(connection, AUDIO_PORT));
    for (ProcessingConnection* connection : selection.selectedMidiConnections())
        connections.push_back(connectionRecordOf(connection, MIDI_PORT));
}

// The edit isn't const because the observer answers through it: contraptionViewAdded reads the new
// scene item from it afterwards.
void VLPatchModel::notifyObserver(PatchEdit& edit)
{
    if (observer_ == nullptr)
        return;
    // While this is set, applyEdits returns at once, so the scene's reaction to the change can't
    // be applied to the document a second time.
    FlagScope notifying(notifyingObserver_);
    observer_->patchChanged(edit);
}

// ---- Document notifications

void VLPatchModel::documentLoaded(const Notification<VLDocument>&)
{
    // The scene rectangle comes first, because the view derives its scroll bar ranges from it and
    // the minimums below would otherwise belong to the old extent.
    if (PatcherScene* scene = panel_.patcherScene())
        scene->recomputeAlignedSceneRect();
    if (QScrollBar* bar = panel_.patcherVerticalScrollBar())
        bar->setValue(bar->minimum());
    if (QScrollBar* bar = panel_.patcherHorizontalScrollBar())
        bar->setValue(bar->minimum());
    // Called last, so the panel sees the final scroll position.
    panel_.patcherScrolledOrZoomed();
}

void VLPatchModel::contraptionViewAdded(const Notification<ContraptionView>& notification)
{
    ContraptionView* view = notification.subject();
    // createNode made this view and fills in the record itself.
    if (creatingContraption_)
        return;
    const SignalProcessor& contraption = view->contraption();
    PatchEdit edit;
    edit.kind = 5;
    NodeRecord record;
    record.modelNode = view;
    record.name = QString::fromStdString(contraption.name());
    record.audioInletCount = contraption.audioInletCount();
    record.audioOutletCount = contraption.audioOutletCount();
    record.midiInletCount = contraption.midiInletCount();
    record.midiOutletCount = contraption.midiOutletCount();
    record.x = view->patcherX();
    record.y = view->patcherY();
    edit.nodesToCreate.push_back(record);
    notifyObserver(edit);
    // Read from the edit and not from the local record, which was copied into the list before the
    // observer filled in the scene item.
    view->setPatcherNode(edit.nodesToCreate.front().viewNode);
}

void VLPatchModel::contraptionViewRemoved(const Notification<ContraptionView>& notification)
{
    ContraptionView* view = notification.subject();
    // No scene item is linked to this view. That is also the case during applyEdits, which unlinks
    // the item before destroying the contraption.
    if (view->patcherNode() == nullptr)
        return;
    PatchEdit edit;
    edit.kind = 6;
    // Must be built before the link is cleared, since nodeRefOf reads the scene item from the
    // view.
    edit.nodesToDelete.push_back(nodeRefOf(view));
    // Cleared before the observer runs, so a repeated notification for the same view stops at the
    // check above.
    view->setPatcherNode(nullptr);
    notifyObserver(edit);
}

void VLPatchModel::contraptionRenamed(SignalProcessor& contraption)
{
    ContraptionView* view = document_.contraptionViews().viewOf(&contraption);
    // A contraption can be named while it has no view, and then there is no label to update.
    if (view == nullptr || observer_ == nullptr)
        return;
    observer_->nodeRenamed(nodeRefOf(view), QString::fromStdString(contraption.name()));
}

void VLPatchModel::contraptionMoved(ContraptionView& view)
{
    // Set while applyEdits moves nodes; moves from elsewhere in the program get through.
    if (movingNodes_ || observer_ == nullptr)
        return;
    observer_->nodeMoved(nodeRefOf(&view), view.patcherX(), view.patcherY());
}

void VLPatchModel::connectionAdded(ProcessingConnection* connection, int type)
{
    // Set while applyEdits or createConnection changes a connection on the scene's behalf.
    if (changingConnections_)
        return;
    PatchEdit edit;
    // The same kind as for an added contraption; the list that is filled shows what was added.
    edit.kind = 5;
    edit.connectionsToCreate.push_back(connectionRecordOf(connection, type));
    notifyObserver(edit);
}

void VLPatchModel::connectionRemoved(ProcessingConnection* connection, int type)
{
    if (changingConnections_)
        return;
    PatchEdit edit;
    edit.kind = 6;
    // Reads both ends from the connection, so the notification has to arrive while the connection
    // and its contraptions still exist.
    edit.connectionsToDelete.push_back(connectionRecordOf(connection, type));
    notifyObserver(edit);
}

void VLPatchModel::selectionChanged()
{
    // The changes applyEdits makes come from the scene, so they are not sent back.
    if (applyingEdits_)
        return;
    // The whole selection is sent instead of the difference, so the scene matches the document
    // whatever it showed before.
    PatchEdit edit = currentSelection();
    notifyObserver(edit);
}
