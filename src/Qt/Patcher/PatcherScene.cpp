/*
 * Keeps the node and connection items in step with a patch model, in both directions. Edits made
 * by the model arrive at the observer's patchChanged(), which removes, creates, moves, connects
 * and selects items in that order; edits made in the scene leave through applyEdit() and
 * reportSelection(). nodes_ is kept in raising order with the last raised node at the back, so hit
 * tests walk it backwards, and the list of selected nodes is rebuilt from it only when asked for.
 * Items removed by an edit are hidden at once but deleted later through a queue, which is also
 * flushed at the start of a mouse press and in the destructor.
 */
#include "Qt/Patcher/PatcherScene.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Patcher/PatcherInteractors.h"
#include "Qt/Patcher/PatcherItems.h"

#include <QtCore/QTimer>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <utility>
#include <cmath>

// ---- PatcherScenePatchModelObserver

void PatcherScenePatchModelObserver::patchChanged(PatchEdit& edit)
{
    // Emitted once and before any item is touched, so receivers still find the items that are
    // about to go complete and registered.
    if (!edit.connectionsToDelete.empty() || !edit.nodesToDelete.empty())
        emit scene_.patchItemsAboutToBeRemoved();
    // Connections go before the nodes at their ends. A connection leaves its
    // ports and the registry at once (the item itself lives to the end of the
    // event): a node deleted before the flush must not delete it again.
    for (const ConnectionRecord& record : edit.connectionsToDelete) {
        PatcherConnection* patcherConnection = scene_.findConnectionByModel(record.modelConnection);
        VL_ASSERT(patcherConnection != NULL);
        patcherConnection->hide();
        patcherConnection->detach();
        scene_.deleteItemLater(patcherConnection);
    }
    for (const NodeRef& ref : edit.nodesToDelete) {
        if (ref.viewNode == nullptr)
            continue;
        // The model node is cleared before hide(): if the label has the focus, hiding takes it
        // away, and PatcherNodeTextItem::focusOutEvent() then skips its rename only because there
        // is no model node left.
        ref.viewNode->setModelNode(nullptr);
        ref.viewNode->hide();
        scene_.deleteItemLater(ref.viewNode);
    }
    for (NodeRecord& record : edit.nodesToCreate) {
        PatcherNode* node = scene_.createNode(record.x, record.y, record.name, record.audioInletCount,
                                              record.audioOutletCount, record.midiInletCount,
                                              record.midiOutletCount, record.modelNode);
        node->show();
        // createNode() returns the item hidden. Once shown it is stored in the record, where the
        // selection step below looks for it.
        record.viewNode = node;
    }
    for (const NodeMove& move : edit.nodeMoves) {
        VL_ASSERT_MSG(move.node.viewNode, "i->node.viewNode");
        move.node.viewNode->setPos(move.x, move.y);
    }
    for (ConnectionRecord& record : edit.connectionsToCreate) {
        PatcherNode* from = record.from.node.viewNode;
        PatcherNode* to = record.to.node.viewNode;
        // A connection can be drawn only between two items, so a record with an end that has none
        // is passed over.
        if (from == nullptr || to == nullptr)
            continue;
        record.viewConnection = record.from.type == MIDI_PORT
                                    ? scene_.createMidiConnection(from, to, record.from.index,
                                                                  record.to.index, record.modelConnection)
                                    : scene_.createAudioConnection(from, to, record.from.index,
                                                                   record.to.index, record.modelConnection);
    }
    // Mode 1 clears the selection, 2 replaces it, 3 adds to it and 4 takes away from it; any other
    // value leaves it alone. The scene methods used here go through reportSelection(), so each
    // call also emits selectionChanged() and, with a model set, hands it an edit of its own.
    switch (edit.selectionMode) {
    case 1:
        scene_.deselectAll();
        break;
    case 2:
    case 3:
        if (edit.selectionMode == 2)
            scene_.deselectAll();
        for (NodeRef& ref : edit.nodesToSelect) {
            // A node created by this same edit may be named here by its model node alone. Its item
            // is then taken from the creation record with the same model node.
            if (ref.viewNode == nullptr)
                for (const NodeRecord& record : edit.nodesToCreate)
                    if (record.modelNode == ref.modelNode) {
                        ref.viewNode = record.viewNode;
                        break;
                    }
            // selectNode() asserts that the node is not selected yet, so a node that already is
            // must be filtered out here.
            if (ref.viewNode != nullptr && !ref.viewNode->isSelected())
                scene_.selectNode(ref.viewNode);
        }
        for (const ConnectionRecord& record : edit.connectionsToSelect) {
            PatcherConnection* connection = scene_.findConnectionByModel(record.modelConnection);
            if (connection != nullptr && !connection->isSelected())
                scene_.selectConnection(connection);
        }
        break;
    case 4:
        // Unlike modes 2 and 3, this one tolerates no gaps: each node and connection named must
        // have an item, and the deselect methods assert that it is selected.
        for (const NodeRef& ref : edit.nodesToSelect) {
            VL_ASSERT_MSG(ref.viewNode, "i->viewNode");
            scene_.deselectNode(ref.viewNode);
        }
        for (const ConnectionRecord& record : edit.connectionsToSelect) {
            PatcherConnection* patcherConnection = scene_.findConnectionByModel(record.modelConnection);
            VL_ASSERT(patcherConnection);
            scene_.deselectConnection(patcherConnection);
        }
        break;
    default:
        break;
    }
}

void PatcherScenePatchModelObserver::nodeRenamed(const NodeRef& node, const QString& name)
{
    if (node.viewNode != nullptr)
        node.viewNode->setLabelText(name);
}

void PatcherScenePatchModelObserver::nodeMoved(const NodeRef& node, int x, int y)
{
    if (node.viewNode != nullptr)
        node.viewNode->setPos(x, y);
}

// ---- PatcherScene

PatcherScene::PatcherScene(QObject* parent)
    : InteractorGraphicsScene(parent), modelObserver_(std::make_unique<PatcherScenePatchModelObserver>(*this))
{
    // The scene holds one reference to its colour set, given back in setColours() when another set
    // replaces it, or else in the destructor.
    colours_ = AppearanceColours::fromApplicationPalette();
    setBackgroundBrush(colours_->colour("SchematicBase"));
    installPatcherInteractors(*this);
}

PatcherScene::~PatcherScene()
{
    // Items waiting for deletion still talk to this scene as they go, and so
    // may the interactors.
    flushDeletedItems();
    // This runs while patchModel_ and the interactors are still in place, because the items may
    // use both as they go. The flush after it takes whatever the node destructors queued.
    deleteAllNodes();
    flushDeletedItems();
    removeRemainingInteractors();
    // The observer has to be off the model before it is destroyed below, or the model would be
    // left calling a deleted object.
    if (patchModel_ != nullptr)
        patchModel_->removeObserver(modelObserver_.get());
    patchModel_ = nullptr;
    modelObserver_.reset();
    AppearanceColours::release(colours_);
    colours_ = nullptr;
}

void PatcherScene::setPatchModel(PatchModel* model)
{
    // Null takes the observer off the current model. The scene keeps only a plain pointer, and its
    // destructor calls removeObserver() through it, so a model that goes first must be cleared
    // here with null beforehand.
    if (model != nullptr)
        model->setObserver(modelObserver_.get());
    else if (patchModel_ != nullptr)
        patchModel_->removeObserver(modelObserver_.get());
    patchModel_ = model;
}

void PatcherScene::setColours(AppearanceColours* colours)
{
    if (colours == nullptr || colours == colours_)
        return;
    // The new set is referenced before the old one is released, and the early return above keeps a
    // set that is already in use from being counted twice.
    colours->addReference();
    AppearanceColours::release(colours_);
    colours_ = colours;
    setBackgroundBrush(colours_->colour("SchematicBase"));
}

// QGraphicsScene would show the tool tip of the item under the mouse here; the empty body turns
// that off.
void PatcherScene::helpEvent(QGraphicsSceneHelpEvent*) {}

void PatcherScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Flushed first, so that what is kept here lives through the press.
    flushDeletedItems();
    // The base class may change the selection while it handles the press, and
    // restoreSelectionBeforePress() can then bring the old one back. For the left button nothing
    // is kept, so a restore does nothing.
    if (event->button() != Qt::LeftButton)
        selectionBeforePress_ = selectedItems();
    InteractorGraphicsScene::mousePressEvent(event);
    // These are plain pointers to items, so they must not be kept beyond the press, when the items
    // may be deleted.
    selectionBeforePress_.clear();
}

void PatcherScene::restoreSelectionBeforePress()
{
    // The member is emptied before the loop starts, so a second call finds nothing, and code
    // reached through setSelected() cannot alter the list being walked.
    for (QGraphicsItem* item : std::exchange(selectionBeforePress_, {}))
        if (!item->isSelected())
            item->setSelected(true);
}

PatcherNode* PatcherScene::createNode(double x, double y, const QString& name, int audioInletCount,
                                      int audioOutletCount, int midiInletCount, int midiOutletCount,
                                      void* modelNode)
{
    auto* node = new PatcherNode();
    // The node stays hidden while it is put together, and is still hidden on return;
    // patchChanged() shows it afterwards.
    node->hide();
    addItem(node);
    node->setPos(x, y);
    node->setModelNode(modelNode);
    node->setPortsAndLabel(name, audioInletCount, audioOutletCount, midiInletCount, midiOutletCount);
    node->layoutLabel();
    // Entered before raiseNode(), which asserts that the node is in nodes_.
    nodes_.push_back(node);
    raiseNode(node);
    return node;
}

void PatcherScene::forgetNode(PatcherNode* node)
{
    // A node that is not in the list is ignored, so nodeDestroyed() is emitted at most once for a
    // node however often it is forgotten.
    const auto found = std::find(nodes_.begin(), nodes_.end(), node);
    if (found == nodes_.end())
        return;
    nodes_.erase(found);
    // The list of selected nodes is not marked stale here, so the pointer has to be taken out by
    // hand, or selectedNodes() could go on returning a deleted node.
    const auto selected = std::find(selectedNodes_.begin(), selectedNodes_.end(), node);
    if (selected != selectedNodes_.end())
        selectedNodes_.erase(selected);
    // Placeholders and ghosts go without a signal.
    if (node->state() != PatcherNode::NodePlaceholder && node->state() != PatcherNode::NodeGhost)
        emit nodeDestroyed(node);
}

void PatcherScene::raiseNode(PatcherNode* node)
{
    // Only the fraction of the z value changes; its whole part stays, so a node rises among those
    // with the same whole part. With a top fraction of 0.0012, a node at 2.0005 moves to 2.0013.
    const float f = topNodeZFraction_ + 0.0001f;
    node->setZValue(std::trunc(node->zValue()) + f);
    auto i = std::find(nodes_.begin(), nodes_.end(), node);
    VL_ASSERT(i != nodes_.end());
    // Moving the node to the back keeps nodes_ in raising order, which the backward searches and
    // the renumbering below rely on.
    nodes_.erase(i);
    nodes_.push_back(node);
    // The selected nodes keep the stacking order; the selection itself did
    // not change.
    if (node->isSelected())
        selectedNodesStale_ = true;
    // One more step would carry the fraction into the whole part, so the nodes are numbered afresh
    // in their present order. With 50 nodes the fractions run from 0 to 49 * 0.0001 = 0.0049, and
    // the next raise continues from there.
    if (f + 0.0001f >= 1.0f) {
        for (std::size_t index = 0; index < nodes_.size(); ++index) {
            PatcherNode* each = nodes_[index];
            each->setZValue(std::trunc(each->zValue()) + 0.0001 * static_cast<double>(index));
        }
        const double top = nodes_.back()->zValue();
        topNodeZFraction_ = static_cast<float>(top - std::trunc(top));
    } else {
        topNodeZFraction_ = f;
    }
}

PatcherConnection* PatcherScene::createConnection(int type, PatcherNode* from, PatcherNode* to,
                                                  int fromOutlet, int toInlet, void* modelConnection)
{
    // The rows are indexed without a check here; createAudioConnection() and
    // createMidiConnection() assert the ranges before they call.
    auto* connection =
        new PatcherConnection(from->row(type, OUTLET_PORT)[static_cast<std::size_t>(fromOutlet)]);
    connection->setModelConnection(modelConnection);
    connection->attach(to->row(type, INLET_PORT)[static_cast<std::size_t>(toInlet)]);
    return connection;
}

PatcherConnection* PatcherScene::createAudioConnection(PatcherNode* from, PatcherNode* to, int fromOutlet,
                                                       int toInlet, void* modelConnection)
{
    // Port indices count from zero: with two outlets, 0 and 1 pass and 2 fails.
    VL_ASSERT_MSG(fromOutlet >= 0 && from->audioOutletCount() > fromOutlet,
                  "from->audioOutletCount() > fromOutlet");
    VL_ASSERT_MSG(toInlet >= 0 && to->audioInletCount() > toInlet, "to->audioInletCount() > toInlet");
    return createConnection(AUDIO_PORT, from, to, fromOutlet, toInlet, modelConnection);
}

PatcherConnection* PatcherScene::createMidiConnection(PatcherNode* from, PatcherNode* to, int fromOutlet,
                                                      int toInlet, void* modelConnection)
{
    VL_ASSERT_MSG(fromOutlet >= 0 && from->midiOutletCount() > fromOutlet,
                  "from->midiOutletCount() > fromOutlet");
    VL_ASSERT_MSG(toInlet >= 0 && to->midiInletCount() > toInlet, "to->midiInletCount() > toInlet");
    return createConnection(MIDI_PORT, from, to, fromOutlet, toInlet, modelConnection);
}

void PatcherScene::registerConnection(PatcherConnection* connection)
{
    // Duplicates are not looked for. A connection entered twice would be counted twice by
    // selectedConnectionCount(), and one call of forgetConnection() would leave a pointer behind.
    connections_.push_back(connection);
}

void PatcherScene::forgetConnection(PatcherConnection* connection)
{
    // A connection that is not in the list is ignored, so a second call for the same one changes
    // nothing.
    const auto found = std::find(connections_.begin(), connections_.end(), connection);
    if (found != connections_.end())
        connections_.erase(found);
}

int PatcherScene::selectedNodeCount() const
{
    // This asks isSelected(), while selectedNodes() goes by announcedSelected(). In the middle of
    // a selection change the count and the size of that list can therefore differ.
    return static_cast<int>(
        std::count_if(nodes_.begin(), nodes_.end(), [](PatcherNode* n) { return n->isSelected(); }));
}

int PatcherScene::selectedConnectionCount() const
{
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                          [](PatcherConnection* c) { return c->isSelected(); }));
}

void PatcherScene::updateSelectedNodes(PatcherNode* node, bool willBeSelected)
{
    // Runs for every node of a selection of thousands; the rebuild waits for
    // the next question. The node has announced its new state already.
    VL_ASSERT(node->announcedSelected() == willBeSelected);
    // Set before the signal, so that a receiver calling selectedNodes() gets a list with the new
    // state.
    selectedNodesStale_ = true;
    emit selectionChanged();
}

const std::vector<PatcherNode*>& PatcherScene::selectedNodes() const
{
    // Each node's own record of its selection, not isSelected(): a node
    // changing now has announced its new state but does not show it yet.
    if (selectedNodesStale_) {
        selectedNodes_.clear();
        for (PatcherNode* each : nodes_)
            if (each->announcedSelected())
                selectedNodes_.push_back(each);
        selectedNodesStale_ = false;
    }
    // The caller gets a reference to the cached list itself. A rebuild or forgetNode() changes it,
    // so code that alters the selection or deletes nodes while walking the list needs a copy.
    return selectedNodes_;
}

void PatcherScene::deleteAllNodes()
{
    // The loop asks for the last element anew each time and holds no iterator, because deleting a
    // node erases it from nodes_.
    while (!nodes_.empty()) {
        PatcherNode* last = nodes_.back();
        delete last;
        // The node's destructor forgets it; this keeps the loop finite for
        // a node that left the scene first.
        if (!nodes_.empty() && nodes_.back() == last)
            nodes_.pop_back();
    }
}

PatcherConnection* PatcherScene::findConnectionByModel(void* modelConnection) const
{
    // A connection the model did not make has a null model pointer, as applyEdit() shows, so a
    // search for null must not return one of those.
    if (modelConnection == nullptr)
        return nullptr;
    for (PatcherConnection* connection : connections_)
        if (connection->modelConnection() == modelConnection)
            return connection;
    return nullptr;
}

PatcherConnection* PatcherScene::findConnection(int type, PatcherNode* fromNode, int fromIndex,
                                                PatcherNode* toNode, int toIndex) const
{
    // Both ports are used without a null check, so a connection may be in the registry only while
    // it has both ends. The type is compared at the outlet end alone.
    for (PatcherConnection* connection : connections_) {
        const PatcherPort* from = connection->fromPort();
        const PatcherPort* to = connection->toPort();
        if (from->portType() == type && from->node() == fromNode && from->index() == fromIndex &&
            to->node() == toNode && to->index() == toIndex)
            return connection;
    }
    return nullptr;
}

PatcherConnection* PatcherScene::findConnectionBetween(PatcherPort* portA, PatcherPort* portB) const
{
    // The two ports may come in either order, but one must be an outlet and the other an inlet.
    // The swap touches only the local copies of the pointers.
    if (portA->direction() == INLET_PORT)
        std::swap(portA, portB);
    return findConnection(portA->portType(), portA->node(), portA->index(), portB->node(), portB->index());
}

PatcherPort* PatcherScene::findPortAt(int type, int direction, const QPointF& scenePoint,
                                      PatcherNode* excludedNode) const
{
    // Walked from the back, so that of overlapping nodes the one raised last is asked first.
    for (auto i = nodes_.rbegin(); i != nodes_.rend(); ++i) {
        PatcherNode* node = *i;
        if (node == excludedNode || !node->isVisible())
            continue;
        PatcherPort* port =
            node->portAt(type == MIDI_PORT, direction, node->mapFromScene(scenePoint), BUNDLE_HANDLE_HEIGHT);
        // The first node with a port at this point decides. If that port is of the wrong type or
        // direction the answer is null, and a matching port on a node further down is not reached.
        if (port != nullptr)
            return port->portType() == type && port->direction() == direction ? port : nullptr;
    }
    return nullptr;
}

PatcherPort* PatcherScene::findNearestPort(bool* attach, const QPointF& scenePoint, bool hasBoth, bool hasOutlets,
                                           bool hasInlets) const
{
    PatcherPort* best = nullptr;
    // When no port is found, attach still receives true, so a caller has to test the returned
    // pointer before it uses the flag.
    bool bestAttach = true;
    double bound = 9999999999999.0;
    for (auto i = nodes_.rbegin(); i != nodes_.rend(); ++i) {
        PatcherNode* node = *i;
        // Nodes that are hidden, being moved by an animation or not in the normal state offer no
        // port.
        if (node->state() != PatcherNode::NodeNormal || node->moveAnimationInteractor() != nullptr ||
            !node->isVisible())
            continue;
        bool near = true;
        PatcherPort* port = node->portNearPoint(node->mapFromScene(scenePoint), hasBoth, hasOutlets, hasInlets, &near);
        if (port == nullptr)
            continue;
        // Squared distances are enough for a comparison and need no root: a port 3 across and 4
        // down from the point counts as 25.
        const QPointF d = port->scenePos() - scenePoint;
        const double distance = d.x() * d.x() + d.y() * d.y();
        // The higher node keeps a tie.
        if (distance < bound) {
            bound = distance;
            best = port;
            bestAttach = near;
        }
    }
    if (attach != nullptr)
        *attach = bestAttach;
    return best;
}

// ---- Selection

void PatcherScene::reportSelection(int mode, std::vector<NodeRef> nodes,
                                   std::vector<ConnectionRecord> connections)
{
    // The callers change the items first, so receivers already see the new selection. The signal
    // goes out even without a model.
    emit selectionChanged();
    if (patchModel_ == nullptr)
        return;
    // This edit carries a selection and nothing else. Its mode numbers are the ones patchChanged()
    // acts on.
    PatchEdit edit;
    edit.kind = 0;
    edit.selectionMode = mode;
    edit.nodesToSelect = std::move(nodes);
    edit.connectionsToSelect = std::move(connections);
    patchModel_->applyEdits(edit);
}

void PatcherScene::deselectAll()
{
    clearSelection();
    reportSelection(1, {}, {});
}

void PatcherScene::selectOnlyNode(PatcherNode* node)
{
    clearSelection();
    node->setSelected(true);
    reportSelection(2, {node->nodeRef()}, {});
}

void PatcherScene::selectOnlyConnection(PatcherConnection* connection)
{
    clearSelection();
    connection->setSelected(true);
    reportSelection(2, {}, {connection->connectionRecord()});
}

void PatcherScene::selectNode(PatcherNode* node)
{
    // For adding to an existing selection; the node must not be part of it yet. selectOnlyNode()
    // has no such condition, since it clears the selection first.
    VL_ASSERT(node->isSelected() == false);
    node->setSelected(true);
    reportSelection(3, {node->nodeRef()}, {});
}

void PatcherScene::selectConnection(PatcherConnection* connection)
{
    VL_ASSERT(connection->isSelected() == false);
    connection->setSelected(true);
    reportSelection(3, {}, {connection->connectionRecord()});
}

void PatcherScene::deselectNode(PatcherNode* node)
{
    VL_ASSERT(node->isSelected());
    node->setSelected(false);
    reportSelection(4, {node->nodeRef()}, {});
}

void PatcherScene::deselectConnection(PatcherConnection* connection)
{
    VL_ASSERT(connection->isSelected());
    connection->setSelected(false);
    reportSelection(4, {}, {connection->connectionRecord()});
}

void PatcherScene::selectInPath(const QPainterPath& path)
{
    clearSelection();
    setSelectionArea(path);
    // What the path caught is read back from the items, so that one edit reports the whole
    // selection instead of one edit for each item.
    std::vector<NodeRef> nodes;
    for (PatcherNode* node : nodes_)
        if (node->isSelected())
            nodes.push_back(node->nodeRef());
    std::vector<ConnectionRecord> connections;
    for (PatcherConnection* connection : connections_)
        if (connection->isSelected())
            connections.push_back(connection->connectionRecord());
    reportSelection(2, std::move(nodes), std::move(connections));
}

void PatcherScene::selectBundle(PatcherConnectionsBundleHandle* handle, bool followingPorts)
{
    PatcherPort* pressed = handle->port();
    const std::vector<PatcherPort*>& row = pressed->node()->row(pressed->portType(), pressed->direction());
    const std::size_t first = static_cast<std::size_t>(pressed->index());
    // With the handle on port 1 of a row of four, only port 1 is taken, or ports 1, 2 and 3 when
    // followingPorts is set.
    const std::size_t end = followingPorts ? row.size() : first + 1;
    std::vector<PatcherConnection*> chosen;
    for (std::size_t i = first; i < end; ++i) {
        std::vector<PatcherConnection*> ofPort;
        for (PatcherConnection* connection : row[i]->connections())
            if (connection->isSelected())
                ofPort.push_back(connection);
        // Selected connections narrow the choice port by port: of three connections with one
        // selected only that one is taken, and with none selected all three are.
        if (ofPort.empty())
            ofPort = row[i]->connections();
        chosen.insert(chosen.end(), ofPort.begin(), ofPort.end());
    }
    // Only now may the selection be cleared, because the loop above read it to make its choice.
    clearSelection();
    std::vector<ConnectionRecord> records;
    for (PatcherConnection* connection : chosen) {
        connection->setSelected(true);
        records.push_back(connection->connectionRecord());
    }
    reportSelection(2, {}, std::move(records));
}

// ---- Other operations

void PatcherScene::applyEdit(PatchEdit& edit)
{
    // The scene's items in the records may exist before the model has decided. Afterwards created
    // and modelConnection tell which of them stay; without a model the records are judged as the
    // caller filled them.
    if (patchModel_ != nullptr)
        patchModel_->applyEdits(edit);
    for (NodeRecord& record : edit.nodesToCreate) {
        PatcherNode* node = record.viewNode;
        if (node == nullptr)
            continue;
        if (record.created) {
            node->setModelNode(record.modelNode);
            // The record is read again after the model has had it, so that any name or port count
            // changed there reaches the item.
            node->setPortsAndLabel(record.name, record.audioInletCount, record.audioOutletCount,
                                   record.midiInletCount, record.midiOutletCount);
        } else {
            // Hidden at once, so the node is gone from view although its deletion waits.
            node->hide();
            deleteItemLater(node);
        }
    }
    // A connection the model did not make (the graph refused it, or an end's
    // contraption was not made) is removed like a node that was not made.
    for (ConnectionRecord& record : edit.connectionsToCreate) {
        PatcherConnection* connection = record.viewConnection;
        if (connection == nullptr)
            continue;
        // Set for refused connections too: their null pointer keeps findConnectionByModel() from
        // finding them.
        connection->setModelConnection(record.modelConnection);
        if (record.modelConnection == nullptr) {
            connection->hide();
            connection->detach();
            deleteItemLater(connection);
        }
    }
}

void PatcherScene::setPortStates(int type, int direction, int state, PatcherNode* excludedNode)
{
    for (PatcherNode* node : nodes_) {
        // The excluded node's ports keep their state. A null pointer excludes no node.
        if (node == excludedNode)
            continue;
        for (PatcherPort* port : node->row(type, direction))
            if (port->state() != state)
                port->setState(state);
    }
}

QRectF PatcherScene::visibleSceneRect() const
{
    const QList<QGraphicsView*> all = views();
    // Without a view there is nothing to measure, and a unit square at the origin stands in.
    if (all.isEmpty())
        return QRectF(QPointF(0, 0), QPointF(1, 1));
    QGraphicsView* view = all.first();
    const QWidget* viewport = view->viewport();
    // Both scroll bars are taken off whether they show or not, which leaves room for them to
    // appear: a viewport 800 wide with a bar of 16 gives 784.
    const int right = viewport->width() - view->verticalScrollBar()->width();
    const int bottom = viewport->height() - view->horizontalScrollBar()->height();
    return QRectF(view->mapToScene(QPoint(0, 0)), view->mapToScene(QPoint(right, bottom)));
}

QRectF PatcherScene::nodesBoundingRect() const
{
    // If no node counts, the result stays this empty rectangle at the origin, which the callers'
    // margin of 10 turns into a square of 20 by 20.
    QRectF result(0, 0, 0, 0);
    for (PatcherNode* node : nodes_) {
        // Only what the user sees as a real node counts; placeholders, ghosts and hidden nodes
        // must not stretch the scene.
        if (!node->isVisible() || node->state() == PatcherNode::NodePlaceholder ||
            node->state() == PatcherNode::NodeGhost)
            continue;
        const QRectF body = node->mapRectToScene(node->bodyRect());
        if (result.width() == 0 || result.height() == 0)
            result = body;
        else
            result = result.united(body);
    }
    return result;
}

void PatcherScene::recomputeSceneRect()
{
    // Uniting with the visible part keeps the area on screen inside the scene. If the view shows x
    // from 0 to 800 and the nodes span 900 to 1000, the scene runs from 0 to 1010.
    setSceneRect(visibleSceneRect().united(nodesBoundingRect().adjusted(-10, -10, 10, 10)));
    sceneRectRecomputePending_ = false;
}

void PatcherScene::recomputeAlignedSceneRect()
{
    if (nodes_.empty()) {
        // A null rectangle hands the scene rectangle back to QGraphicsScene, which then derives it
        // from the items.
        setSceneRect(QRectF());
        sceneRectRecomputePending_ = false;
        return;
    }
    QRectF r = nodesBoundingRect().adjusted(-10, -10, 10, 10);
    const QRectF v = visibleSceneRect();
    // Spare width is split evenly, so the nodes end up centred: 800 visible against 500 needed
    // adds 150 on each side.
    if (v.width() > r.width()) {
        const float half = static_cast<float>((v.width() - r.width()) / 2.0);
        r.adjust(-half, 0, half, 0);
    }
    // Spare height goes entirely above, which puts the nodes at the bottom edge: 600 visible
    // against 400 needed moves the top up by 200.
    if (v.height() > r.height())
        r.adjust(0, -static_cast<float>(v.height() - r.height()), 0, 0);
    setSceneRect(r);
    sceneRectRecomputePending_ = false;
}

void PatcherScene::recomputeSceneRectLater()
{
    // Many requests within one event lead to a single recompute, which clears the flag when it
    // runs.
    if (sceneRectRecomputePending_)
        return;
    sceneRectRecomputePending_ = true;
    // While recomputing is switched off no timer starts, but the flag stays set as a sign that a
    // recompute is owed. With this as the timer's context, a scene destroyed in the meantime is
    // not called.
    if (sceneRectRecomputeEnabled_)
        QTimer::singleShot(0, this, &PatcherScene::recomputeSceneRect);
}
