/*
 * Turns mouse, keyboard, hover, focus and timer events of the patcher scene into gestures:
 * rubber-band selection, drawing and re-plugging connections, hover highlights, node drags with or
 * without insertion, the delayed rename and node move animations. The scene receives creator
 * functions for most of these at set-up, and a gesture then handles events until its remove()
 * takes it out. Drags show their result on the scene's own items first and then describe it in one
 * PatchEdit for applyEdit. Gestures that lean on a node or connection register there as dependent
 * interactors and unregister in remove(). Temporary items belong to the gesture until a commit
 * hands them over, so clean-up code can run after a commit without undoing it.
 */
#include "Qt/Patcher/PatcherInteractors.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Patcher/PatcherScene.h"
#include "Qt/Widgets/VLToolTipLabel.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using S = PatcherScene;

// A function-local static is built on the first call, so the source can be set or read at any
// time, even during static initialisation. It starts empty, which means the built-in timer is
// used.
std::function<int64_t()>& timeSource()
{
    static std::function<int64_t()> source;
    return source;
}

// A drag that starts on an outlet has to end on an inlet and the other way round. A value that is
// not INLET_PORT counts as an outlet and gives INLET_PORT.
int oppositeDirection(int direction)
{
    return direction == INLET_PORT ? OUTLET_PORT : INLET_PORT;
}

// Coordinates equal within 1e-12: QPointF's own comparison is fuzzier.
bool samePoint(const QPointF& a, const QPointF& b)
{
    return std::fabs(a.x() - b.x()) <= 1e-12 && std::fabs(a.y() - b.y()) <= 1e-12;
}

// The casts cut the fraction towards zero: a node at (10.9, -3.7) is recorded at (10, -3). The
// model works in whole coordinates, while the item in the scene is left where it is.
NodeMove truncatedMove(PatcherNode* node, const QPointF& position)
{
    return NodeMove{node->nodeRef(), static_cast<int>(position.x()), static_cast<int>(position.y())};
}

// The position is passed in rather than read from the node, so bodies can be tested at remembered
// or planned places while the node itself is still being animated.
QRectF sceneBody(PatcherNode* node, const QPointF& position)
{
    return node->bodyRect().translated(position);
}

} // namespace

// ---- Set-up

void installPatcherInteractors(PatcherScene& scene)
{
    // The creators below copy this raw pointer, so they may be called only while the scene lives.
    PatcherScene* s = &scene;
    // Has to be added before other interactors, since its press handler counts on seeing the press
    // ahead of them.
    scene.addInteractor(new BackgroundClickInteractor(s));
    PatcherInteractorCreators& makers = scene.interactorCreators();
    makers.connectionCreation = [s](PatcherPort* port, QGraphicsSceneMouseEvent* press) {
        return new ConnectionDragCreationInteractor(s, press, port);
    };
    makers.reconnection = [s](PatcherPort* port, QGraphicsSceneMouseEvent* press) {
        return new ConnectionDragReconnectCoordinator(s, port, press);
    };
    makers.portHover = [s](PatcherPort* port) { return new PortHoverHighlightInteractor(s, port); };
    makers.bundleHover = [s](PatcherConnectionsBundleHandle* handle) {
        return new BundleHoverHighlightInteractor(s, handle);
    };
    makers.renameDelay = [s](PatcherNode* node) { return new NodeTextEditHoverDelayInteractor(s, node); };
    // This drag takes a single node and can insert it between others; nodeDrag below moves a whole
    // list of nodes and has no insertion.
    makers.insertionDrag = [s](PatcherNode* node, const NodeDuplicate* duplicate, bool paletteCreation,
                               const QPointF& pressScenePos) {
        return new ExperimentalAdvancedPatcherNodeDragInteractor(s, node, duplicate, paletteCreation,
                                                                 pressScenePos);
    };
    makers.nodeDrag = [s](const NodeDuplicate* duplicate, QGraphicsSceneMouseEvent* press,
                          const std::vector<PatcherNode*>& nodes) {
        // setNodes also records the start positions, so it has to run before the first mouse move
        // reaches the drag.
        auto* drag = new PatcherNodeDragInteractor(duplicate, press, s);
        drag->setNodes(nodes);
        return drag;
    };
    makers.moveAnimation = [s](PatcherNode* node, const QPointF& from, const QPointF& to, int easing) {
        return new NodeMoveAnimationInteractor(s, node, from, to, easing);
    };
    makers.retargetMoveAnimation = [](GraphicsSceneInteractor* animation, const QPointF& from, const QPointF& to,
                                      int easing) {
        // An interactor of another type, or null, fails the cast and is left as it is.
        if (auto* move = dynamic_cast<NodeMoveAnimationInteractor*>(animation))
            move->retarget(from, to, easing);
    };
}

// ---- InteractorClock

int64_t InteractorClock::now()
{
    // An installed source takes over completely; an empty function tests false and falls through
    // to the timer.
    if (timeSource())
        return timeSource()();
    // One timer serves all clocks and starts at the first reading. Its origin does not matter,
    // because the clocks use differences of readings.
    static QElapsedTimer monotonic;
    if (!monotonic.isValid())
        monotonic.start();
    return monotonic.elapsed();
}

void InteractorClock::start()
{
    start_ = now();
}

// With start() called at 1000 and now() at 1250 this gives 250. Swapping the time source between
// the two calls would subtract readings of different origins.
int64_t InteractorClock::elapsed() const
{
    return now() - start_;
}

// Passing an empty function brings the built-in timer back. The source is shared, so clocks that
// are already running see the change too.
void InteractorClock::setTimeSource(std::function<int64_t()> source)
{
    timeSource() = std::move(source);
}

// ---- PatcherNodePointer

PatcherNodePointer::PatcherNodePointer(PatcherNode* node)
    : token_(node != nullptr ? node->lifetimeToken() : nullptr), node_(node)
{
}

// ---- PatcherSceneInteractor

PatcherSceneInteractor::PatcherSceneInteractor(PatcherScene* scene) : GraphicsSceneInteractor(scene) {}

PatcherScene* PatcherSceneInteractor::patcherScene() const
{
    // A null scene_ fails the cast as well, so code that can run after the scene has let go of the
    // interactor, such as a destructor, tests scene_ instead of calling this.
    auto* patcher = qobject_cast<PatcherScene*>(scene_);
    VL_ASSERT(patcher != nullptr);
    return patcher;
}

// ---- Background

void BackgroundClickInteractor::contextMenu(QGraphicsSceneContextMenuEvent* event)
{
    // The selection goes before the menu opens, so the menu's actions meet a patch with nothing
    // selected. Without a model the click still deselects.
    PatcherScene* scene = patcherScene();
    scene->deselectAll();
    if (scene->patchModel() != nullptr)
        scene->patchModel()->execBackgroundContextMenu(event->screenPos(), event->scenePos());
}

void BackgroundClickInteractor::mousePress(QGraphicsSceneMouseEvent* event)
{
    PatcherScene* scene = patcherScene();
    // An accepted press already belongs to an item or another handler, so neither the selection
    // nor a lasso is touched.
    if (event->isAccepted())
        return;
    // First in the scene's list: what the base class cleared is back before
    // any other interactor sees the press.
    if (event->button() != Qt::LeftButton) {
        scene->restoreSelectionBeforePress();
        return;
    }
    // The live button state is asked on top of the event. If the button is already up when the
    // event gets here, a lasso would wait for a release that has already happened.
    if (!(QApplication::mouseButtons() & Qt::LeftButton))
        return;
    scene->deselectAll();
    scene->addInteractor(new SelectionLassoInteractor(scene, event));
}

void SelectionLassoRect::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    // A soft edge would blur the band's one-pixel outline.
    if (painter->testRenderHint(QPainter::Antialiasing)) {
        painter->setRenderHint(QPainter::Antialiasing, false);
        QGraphicsRectItem::paint(painter, option, widget);
        // Put back so that whatever this painter draws next keeps its smoothing.
        painter->setRenderHint(QPainter::Antialiasing, true);
    } else {
        QGraphicsRectItem::paint(painter, option, widget);
    }
}

// The band starts as an empty rectangle at the press point, and that point stays one of its
// corners for the whole drag.
SelectionLassoInteractor::SelectionLassoInteractor(PatcherScene* scene, QGraphicsSceneMouseEvent* press)
    : PatcherSceneInteractor(scene), startPoint_(press->scenePos())
{
    VL_ASSERT(press->button() == Qt::LeftButton);
    lassoRect_ = new SelectionLassoRect(QRectF(startPoint_, QSizeF(0.0, 0.0)));
    QColor colour = scene->colours()->colour("SchematicHighlight");
    QPen pen(colour);
    // Width 0 makes a cosmetic pen, one pixel wide at any zoom of the view.
    pen.setWidth(0);
    lassoRect_->setPen(pen);
    // The pen already has its own copy of the opaque colour, so just the fill becomes about half
    // transparent (127 of 255).
    colour.setAlpha(127);
    lassoRect_->setBrush(colour);
    lassoRect_->setZValue(8.0);
    scene->addItem(lassoRect_);
}

void SelectionLassoInteractor::mouseMove(QGraphicsSceneMouseEvent* event)
{
    // Dragging up or left gives a negative size, which normalized() turns round: from (100, 100)
    // to (40, 60) the width is -60 and the height -40, and the result is a 60 by 40 rectangle at
    // (40, 60).
    lassoRect_->setRect(QRectF(startPoint_, event->scenePos()).normalized());
    patcherScene()->selectInPath(lassoRect_->shape());
}

void SelectionLassoInteractor::mouseRelease(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        finish();
}

// Without focus the release may never arrive, so the band is taken away now. What it has selected
// so far stays.
void SelectionLassoInteractor::focusOut(QFocusEvent*)
{
    finish();
}

void SelectionLassoInteractor::finish()
{
    // The item is deleted later rather than here because this runs inside event handling. The
    // pointer is cleared at once, and remove() comes last because it ends the interactor.
    patcherScene()->deleteItemLater(lassoRect_);
    lassoRect_ = nullptr;
    remove();
}

// ---- Connection drags

void withdrawPortToolTip()
{
    VLToolTipLabel::hideTextLater();
    QToolTip::hideText();
}

// Holds one temporary connection whose fixed end is startPort and whose free end follows the
// pointer plus an offset. The offset keeps several drags side by side under one pointer. The
// connection belongs to the drag until takeConnection() hands it on.
ConnectionDrag::ConnectionDrag(PatcherScene* scene, const QPointF& pointer, const QPointF& offset,
                               PatcherPort* startPort)
    : scene_(scene), startPort_(startPort), offset_(offset)
{
    connection_ = new PatcherConnection(startPort);
    connection_->setState(PatcherConnection::ConnectionDangling);
    connection_->setFreeEnd(pointer + offset);
}

ConnectionDrag::~ConnectionDrag()
{
    discardConnection();
}

void ConnectionDrag::updateFromPointer(const QPointF& pointer)
{
    // The search uses the offset point, so a drag looks for a port where its own free end is drawn
    // and not under the pointer. A drag from an outlet searches for inlets of the same type.
    PatcherPort* port = scene_->findPortAt(startPort_->portType(), oppositeDirection(startPort_->direction()),
                                           pointer + offset_, startPort_->node());
    setHoveringPotentialEndPort(port);
    // Over a port the free end rests on the port's own position, so the pointer may move within
    // the port without the connection shaking.
    if (port == nullptr && connection_ != nullptr)
        connection_->setFreeEnd(pointer + offset_);
}

// Moves the drag from one end port to another, or to none with null. Both ports and the connection
// change their look together, so callers should not set hoveringPotentialEndPort_ by hand.
void ConnectionDrag::setHoveringPotentialEndPort(PatcherPort* port)
{
    if (port == hoveringPotentialEndPort_)
        return;
    // The port left behind is still a candidate, so it returns to the candidate look and not to
    // the normal one. If another drag still rests on it, update() marks it again at its end.
    if (hoveringPotentialEndPort_ != nullptr)
        hoveringPotentialEndPort_->setState(PatcherPort::PortPotentialEnd);
    hoveringPotentialEndPort_ = port;
    if (connection_ == nullptr)
        return;
    if (port != nullptr) {
        port->setState(PatcherPort::PortHoveredPotentialEnd);
        connection_->setState(PatcherConnection::ConnectionSnapped);
        connection_->setFreeEnd(port->scenePos());
    } else {
        connection_->setState(PatcherConnection::ConnectionDangling);
    }
}

void ConnectionDrag::followPointer(const QPointF& pointer)
{
    // A snapped free end has to stay on its port, so callers release the end port with
    // clearEndPort() first.
    VL_ASSERT(!hoveringPotentialEndPort_);
    if (connection_ != nullptr)
        connection_->setFreeEnd(pointer + offset_);
}

// Differs from setHoveringPotentialEndPort(nullptr), which returns at once when there was no end
// port: this also sets the connection to dangling in that case.
void ConnectionDrag::clearEndPort()
{
    if (hoveringPotentialEndPort_ != nullptr)
        hoveringPotentialEndPort_->setState(PatcherPort::PortPotentialEnd);
    hoveringPotentialEndPort_ = nullptr;
    if (connection_ != nullptr)
        connection_->setState(PatcherConnection::ConnectionDangling);
}

// Reads and re-marks the port, so it has to run while the ports of the departing node still exist.
void ConnectionDrag::letGoOfEndPortOf(const PatcherNode* node)
{
    if (hoveringPotentialEndPort_ != nullptr && hoveringPotentialEndPort_->node() == node)
        clearEndPort();
}

PatcherConnection* ConnectionDrag::takeConnection()
{
    // Ownership goes to the caller and the member becomes null, so a later discardConnection() or
    // the destructor leaves the committed connection alone. A second call returns null.
    return std::exchange(connection_, nullptr);
}

void ConnectionDrag::discardConnection()
{
    if (PatcherConnection* connection = std::exchange(connection_, nullptr)) {
        // Hidden at once, because the deletion itself happens later and the connection would
        // otherwise stay visible until then.
        connection->hide();
        scene_->deleteItemLater(connection);
    }
}

ConnectionDragCreationInteractor::ConnectionDragCreationInteractor(PatcherScene* scene,
                                                                   QGraphicsSceneMouseEvent* press, PatcherPort* port)
    : PatcherSceneInteractor(scene), startPort_(port), lastPoint_(press->scenePos())
{
    VL_ASSERT(press->button() == Qt::LeftButton);
    // The drag lives no longer than the node it starts from.
    port->node()->addDependentInteractor(this);
    // The selection is emptied at the start because the commit makes the new connections the whole
    // selection.
    scene->deselectAll();
    // Marks the ports that can take the free end. remove() has to undo this with the same
    // arguments.
    scene->setPortStates(port->portType(), oppositeDirection(port->direction()), PatcherPort::PortPotentialEnd,
                         port->node());
    // The first drag follows the pointer without an offset. It stays in front of drags_ for the
    // life of the gesture and decides the end port for the others.
    drags_.push_back(new ConnectionDrag(scene, lastPoint_, QPointF(0.0, 0.0), port));
    // The pointer equals lastPoint_ here, so this call mainly applies the modifiers: with Shift
    // held during the press, the neighbouring ports join before the first mouse move.
    update(press->scenePos(), press->modifiers());
    // The ends rest on ports of other nodes, which an undo or another window
    // may take away during the drag; the start node removes the drag itself.
    nodeDestroyed_ = QObject::connect(scene, &PatcherScene::nodeDestroyed,
                                      [this](PatcherNode* node) { letGoOfPortsOf(node); });
}

ConnectionDragCreationInteractor::~ConnectionDragCreationInteractor()
{
    // The connected function captures this, so it has to be cut off before the object goes.
    QObject::disconnect(nodeDestroyed_);
    for (ConnectionDrag* drag : drags_)
        delete drag;
}

// The order of the tests decides for combinations. Shift+Alt is tested first, so Shift+Control+Alt
// gives merged connections, and Control without Shift or Alt gives a single one.
int ConnectionDragCreationInteractor::modeFor(Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    if (shift && alt)
        return MergedConnections;
    if (shift && control)
        return WrappedParallelConnections;
    if (shift)
        return ParallelConnections;
    if (alt)
        return FannedOutConnections;
    return SingleConnection;
}

void ConnectionDragCreationInteractor::discardExtraDrags()
{
    while (drags_.size() > 1) {
        ConnectionDrag* drag = drags_.back();
        drags_.pop_back();
        // Deleting a drag discards its connection but does not reset its end port, so the port's
        // look has to be restored first.
        drag->clearEndPort();
        delete drag;
    }
}

// Runs for mouse moves and for key changes. The first drag finds the end port; if that port or the
// mode has changed, the extra drags are thrown away and planned again. Otherwise a mere move of
// the pointer just repositions them. The last loop repairs the marks of ports that changed hands
// on the way.
void ConnectionDragCreationInteractor::update(const QPointF& pointer, Qt::KeyboardModifiers modifiers)
{
    PatcherScene* scene = patcherScene();
    ConnectionDrag* first = drags_.front();
    const bool moved = pointer != lastPoint_;
    if (moved)
        first->updateFromPointer(pointer);
    const int mode = modeFor(modifiers);
    PatcherPort* endPort = first->endPort();
    // Compared before hoveredEndPort_ is updated further down, so the tool tip of the old port is
    // withdrawn before the new port shows its own. While the port stays the same the tip is left
    // alone.
    if (endPort != hoveredEndPort_) {
        if (hoveredEndPort_ != nullptr)
            withdrawPortToolTip();
        if (endPort != nullptr)
            endPort->showToolTip();
    }
    const std::vector<PatcherPort*>& startRow = startPort_->node()->row(startPort_->portType(), startPort_->direction());
    const std::size_t startIndex = static_cast<std::size_t>(startPort_->index());
    if (mode != dragMode_ || endPort != hoveredEndPort_) {
        dragMode_ = mode;
        hoveredEndPort_ = endPort;
        discardExtraDrags();
        // Wrapping needs a row to wrap around. Until the first drag has found an end port, this
        // mode behaves like plain parallel connections.
        const bool wrapped = mode == WrappedParallelConnections && endPort != nullptr;
        if (mode == ParallelConnections || (mode == WrappedParallelConnections && !wrapped)) {
            // The ports to the right of the start port join in. Starting at index 1 in a row of 4,
            // ports 2 and 3 get drags with offsets of one and two port spacings.
            for (std::size_t i = startIndex + 1; i < startRow.size(); ++i) {
                const double k = static_cast<double>(i - startIndex);
                drags_.push_back(new ConnectionDrag(scene, pointer, QPointF(k * S::PORT_SPACING, 0.0), startRow[i]));
            }
            updateParallelDrags(pointer);
            // Tells the block further down that this pointer position is dealt with, so the new
            // drags are not placed twice.
            lastPoint_ = pointer;
        } else if (wrapped) {
            const std::vector<PatcherPort*>& endRow = endPort->node()->row(endPort->portType(), endPort->direction());
            const int n = static_cast<int>(endRow.size());
            // Goes round the end row once, beginning after the hovered port, and stops when either
            // row is used up. With n = 4, a = 2 and a long start row, j takes 3, 0 and 1 and stops
            // at 2; the offsets are 1, -2 and -1 spacings. With n = 1 no drag is added.
            const int a = endPort->index();
            int j = (a + 1) % n;
            for (std::size_t i = startIndex + 1; i < startRow.size() && j != a; ++i, j = (j + 1) % n) {
                auto* drag = new ConnectionDrag(scene, pointer, QPointF((j - a) * S::PORT_SPACING, 0.0), startRow[i]);
                drags_.push_back(drag);
                drag->setHoveringPotentialEndPort(endRow[static_cast<std::size_t>(j)]);
            }
        } else if (mode == MergedConnections) {
            // The start ports from here to the end of the row share one end port, so the offset is
            // zero and the free ends lie on top of each other.
            for (std::size_t i = startIndex + 1; i < startRow.size(); ++i)
                drags_.push_back(new ConnectionDrag(scene, pointer, QPointF(0.0, 0.0), startRow[i]));
            placeMergedDrags(pointer);
            lastPoint_ = pointer;
        } else if (mode == FannedOutConnections && endPort != nullptr) {
            const std::vector<PatcherPort*>& endRow = endPort->node()->row(endPort->portType(), endPort->direction());
            const std::size_t a = static_cast<std::size_t>(endPort->index());
            // Here the start port is shared and the ends spread out: with the pointer over inlet 1
            // of a row of 4, the extra drags go to inlets 2 and 3. Without an end port there is
            // just the first drag.
            for (std::size_t b = a + 1; b < endRow.size(); ++b) {
                const double k = static_cast<double>(b - a);
                auto* drag = new ConnectionDrag(scene, pointer, QPointF(k * S::PORT_SPACING, 0.0), startPort_);
                drags_.push_back(drag);
                drag->setHoveringPotentialEndPort(endRow[b]);
            }
        }
    }
    // Reached with a changed pointer when the plan was kept, or when the new plan did not place
    // its drags itself. Wrapped and fanned-out extras already rest on fixed ports and need no
    // placing.
    if (pointer != lastPoint_) {
        lastPoint_ = pointer;
        if (dragMode_ == ParallelConnections || (dragMode_ == WrappedParallelConnections && hoveredEndPort_ == nullptr))
            updateParallelDrags(pointer);
        else if (dragMode_ == MergedConnections)
            placeMergedDrags(pointer);
    }
    // Drags hand ports to each other as they re-plan; a port one of them
    // still rests on shows it.
    for (ConnectionDrag* drag : drags_)
        if (drag->endPort() != nullptr)
            drag->endPort()->setState(PatcherPort::PortHoveredPotentialEnd);
}

void ConnectionDragCreationInteractor::letGoOfPortsOf(const PatcherNode* node)
{
    for (ConnectionDrag* drag : drags_)
        drag->letGoOfEndPortOf(node);
    // If the hovered port is on another node, the plan built around it still holds and nothing
    // more has to change.
    if (hoveredEndPort_ == nullptr || hoveredEndPort_->node() != node)
        return;
    withdrawPortToolTip();
    hoveredEndPort_ = nullptr;
    // The extra drags were planned around the port that goes: the next event
    // plans them again from where the pointer is.
    discardExtraDrags();
    dragMode_ = 0;
}

// The first drag in order that finds a port leads, and those after it take the next ports of the
// same row whether or not they are near them. If the second of four drags finds inlet 2 in a row
// of 4, the third takes inlet 3 and the fourth hangs free. Drags before the leader have just found
// nothing, so they dangle at their own offsets.
void ConnectionDragCreationInteractor::updateParallelDrags(const QPointF& pointer)
{
    std::size_t i = 0;
    for (; i < drags_.size(); ++i) {
        drags_[i]->updateFromPointer(pointer);
        if (drags_[i]->endPort() != nullptr)
            break;
    }
    if (i == drags_.size())
        return;
    PatcherPort* found = drags_[i]->endPort();
    const std::vector<PatcherPort*>& endRow = found->node()->row(found->portType(), found->direction());
    std::size_t next = static_cast<std::size_t>(found->index()) + 1;
    for (std::size_t j = i + 1; j < drags_.size(); ++j) {
        if (next < endRow.size()) {
            drags_[j]->setHoveringPotentialEndPort(endRow[next++]);
        } else {
            // Past the end of the row the drag gives up its old port first, as followPointer()
            // requires.
            drags_[j]->clearEndPort();
            drags_[j]->followPointer(pointer);
        }
    }
}

// The first drag has to be up to date before this runs, because its end port is copied to the
// others. With no end port, they all follow the pointer as one bundle.
void ConnectionDragCreationInteractor::placeMergedDrags(const QPointF& pointer)
{
    PatcherPort* endPort = drags_.front()->endPort();
    for (std::size_t i = 1; i < drags_.size(); ++i) {
        if (endPort != nullptr) {
            drags_[i]->setHoveringPotentialEndPort(endPort);
        } else {
            drags_[i]->clearEndPort();
            drags_[i]->followPointer(pointer);
        }
    }
}

void ConnectionDragCreationInteractor::mouseMove(QGraphicsSceneMouseEvent* event)
{
    update(event->scenePos(), event->modifiers());
}

void ConnectionDragCreationInteractor::keyPress(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape drops the connections before finish(), and no edit is sent, so the patch stays as
        // it was.
        for (ConnectionDrag* drag : drags_) {
            drag->clearEndPort();
            drag->discardConnection();
        }
        finish();
        return;
    }
    // The pointer has not moved, so this call has an effect through the modifiers: pressing Shift
    // in mid-drag adds the parallel drags at once.
    update(lastPoint_, event->modifiers());
}

void ConnectionDragCreationInteractor::keyRelease(QKeyEvent* event)
{
    update(lastPoint_, event->modifiers());
}

void ConnectionDragCreationInteractor::mouseRelease(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    commit();
    finish();
}

void ConnectionDragCreationInteractor::mousePress(QGraphicsSceneMouseEvent* event)
{
    // A right press while dragging accepts the drag just as letting go of the left button does.
    if (event->button() != Qt::RightButton)
        return;
    commit();
    finish();
}

void ConnectionDragCreationInteractor::contextMenu(QGraphicsSceneContextMenuEvent*)
{
    commit();
    finish();
}

// Turns the temporary connections that rest on a port into real items of the scene and reports
// them in one edit, which makes them a single undo step. The rest are discarded.
void ConnectionDragCreationInteractor::commit()
{
    PatcherScene* scene = patcherScene();
    PatchEdit edit;
    edit.kind = 3;
    for (ConnectionDrag* drag : drags_) {
        PatcherPort* end = drag->endPort();
        // A drag that hangs free makes nothing, and neither does one whose two ports are already
        // connected.
        if (end == nullptr || scene->findConnectionBetween(drag->startPort(), end) != nullptr) {
            drag->discardConnection();
            continue;
        }
        // Taken from the drag before anything else, so that the clean-up in remove() does not
        // delete it.
        PatcherConnection* connection = drag->takeConnection();
        if (connection == nullptr)
            continue;
        // Attaching comes before taking the record, because the record has to name both ends.
        connection->attach(end);
        connection->setState(PatcherConnection::ConnectionNormal);
        connection->setSelected(true);
        edit.connectionsToCreate.push_back(connection->connectionRecord());
        emit scene->connectionCreated(connection);
    }
    // Mode 2 replaces the selection with the new connections. If none were made the lists are
    // empty, which matches the deselection at the start of the drag.
    edit.selectionMode = 2;
    edit.connectionsToSelect = edit.connectionsToCreate;
    scene->applyEdit(edit);
}

void ConnectionDragCreationInteractor::finish()
{
    if (hoveredEndPort_ != nullptr)
        withdrawPortToolTip();
    remove();
}

// Shared by the end of a commit, by Escape and by the loss of the start node. After a commit the
// kept connections have left their drags, so discarding here reaches leftovers only.
void ConnectionDragCreationInteractor::remove()
{
    for (ConnectionDrag* drag : drags_) {
        drag->clearEndPort();
        drag->discardConnection();
    }
    patcherScene()->setPortStates(startPort_->portType(), oppositeDirection(startPort_->direction()),
                                  PatcherPort::PortNormal, startPort_->node());
    startPort_->node()->removeDependentInteractor(this);
    PatcherSceneInteractor::remove();
}

// Runs a drag that starts on a port with connections. It picks the connections to move, gives each
// its own ConnectionDragReconnectInteractor and at the end gathers their results into one edit.
// Control copies instead of moving; Shift also takes the ports after the pressed one.
ConnectionDragReconnectCoordinator::ConnectionDragReconnectCoordinator(PatcherScene* scene, PatcherPort* port,
                                                                       QGraphicsSceneMouseEvent* press)
    : PatcherSceneInteractor(scene), pressedPort_(port), copyMode_(press->modifiers() & Qt::ControlModifier),
      lastPoint_(press->scenePos())
{
    VL_ASSERT(press->button() == Qt::LeftButton);
    // The loose end can go to a port of the same type and direction as the pressed one, so that
    // direction is marked and not the opposite one. Null is passed for the node here, whereas a
    // new connection passes its start node.
    scene->setPortStates(port->portType(), port->direction(), PatcherPort::PortPotentialEnd, nullptr);
    allPorts_ = press->modifiers() & Qt::ShiftModifier;
    plan();
}

ConnectionDragReconnectCoordinator::~ConnectionDragReconnectCoordinator()
{
    // The interactors may outlive the coordinator, so their pointers to it are cleared before it
    // goes.
    for (ConnectionDragReconnectInteractor* interactor : reconnectInteractors_)
        interactor->forgetCoordinator();
}

void ConnectionDragReconnectCoordinator::plan()
{
    PatcherScene* scene = patcherScene();
    // The list is emptied before the old interactors are removed, and they forget the coordinator
    // first; otherwise removing the last one could end the whole gesture through leave().
    for (ConnectionDragReconnectInteractor* interactor : std::exchange(reconnectInteractors_, {})) {
        interactor->forgetCoordinator();
        interactor->remove();
    }
    const std::vector<PatcherPort*>& row = pressedPort_->node()->row(pressedPort_->portType(), pressedPort_->direction());
    const std::size_t first = static_cast<std::size_t>(pressedPort_->index());
    // Without Shift the range holds just the pressed port. With Shift, pressing port 1 in a row of
    // 4 covers ports 1, 2 and 3.
    const std::size_t end = allPorts_ ? row.size() : first + 1;
    // If at least one connection in the range is selected, just the selected ones are picked. With
    // none selected, all of them are.
    bool anySelected = false;
    for (std::size_t i = first; i < end; ++i)
        for (PatcherConnection* connection : row[i]->connections())
            anySelected = anySelected || connection->isSelected();
    // Keeps the free end where the port was, not under the pointer: a port at x = 50 pressed at x
    // = 53 gives -3, so the end starts at 53 - 3 = 50. Each further port lies one spacing to the
    // right.
    QPointF offset = pressedPort_->scenePos() - lastPoint_;
    for (std::size_t i = first; i < end; ++i, offset.rx() += S::PORT_SPACING) {
        // Walks a copy of the port's list, so the loop stays valid if setting up an interactor
        // changes the original.
        for (PatcherConnection* connection : std::vector<PatcherConnection*>(row[i]->connections())) {
            if (anySelected && !connection->isSelected())
                continue;
            // The anchor is the end that stays plugged in, which is the one opposite the pressed
            // port.
            PatcherPort* anchor =
                pressedPort_->direction() == INLET_PORT ? connection->fromPort() : connection->toPort();
            auto* interactor = new ConnectionDragReconnectInteractor(scene, connection, anchor, this, copyMode_,
                                                                     lastPoint_, offset);
            reconnectInteractors_.push_back(interactor);
            scene->addInteractor(interactor);
        }
    }
}

void ConnectionDragReconnectCoordinator::mouseRelease(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        finishAt(event->scenePos());
}

void ConnectionDragReconnectCoordinator::mousePress(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        finishAt(event->scenePos());
}

void ConnectionDragReconnectCoordinator::contextMenu(QGraphicsSceneContextMenuEvent* event)
{
    finishAt(event->scenePos());
}

void ConnectionDragReconnectCoordinator::finishAt(const QPointF& pointer)
{
    // Set before the interactors finish, so that leave() cannot take the coordinator down before
    // the edit is applied.
    finishing_ = true;
    PatchEdit edit;
    edit.kind = 4;
    edit.selectionMode = 2;
    // All interactors write into the same edit, so moving several connections is undone in one
    // step.
    for (ConnectionDragReconnectInteractor* interactor : std::exchange(reconnectInteractors_, {}))
        interactor->finishAt(pointer, edit);
    patcherScene()->applyEdit(edit);
    resetPortMarks();
    remove();
}

void ConnectionDragReconnectCoordinator::resetPortMarks()
{
    patcherScene()->setPortStates(pressedPort_->portType(), pressedPort_->direction(), PatcherPort::PortNormal,
                                  nullptr);
}

// Called when an interactor ends by itself, for example because its picked connection went away.
// When the last one has left, nothing remains to drag, so the marks are reset and the coordinator
// goes without sending an edit.
void ConnectionDragReconnectCoordinator::leave(ConnectionDragReconnectInteractor* interactor)
{
    const auto found = std::find(reconnectInteractors_.begin(), reconnectInteractors_.end(), interactor);
    if (found == reconnectInteractors_.end())
        return;
    reconnectInteractors_.erase(found);
    // While the scene closes it deletes what is left itself.
    if (reconnectInteractors_.empty() && !finishing_ && scene_ != nullptr) {
        resetPortMarks();
        remove();
    }
}

// Carries one picked connection. A temporary connection from the anchor follows the pointer while
// the picked one stays in place, drawn as detached unless this is a copy, so the drag can still be
// abandoned without loss.
ConnectionDragReconnectInteractor::ConnectionDragReconnectInteractor(
    PatcherScene* scene, PatcherConnection* picked, PatcherPort* anchor,
    ConnectionDragReconnectCoordinator* coordinator, bool copyMode, const QPointF& pressPoint, const QPointF& offset)
    : PatcherSceneInteractor(scene), copyMode_(copyMode), coordinator_(coordinator), anchorPort_(anchor),
      offset_(offset), pickedConnection_(picked), ownScene_(scene)
{
    // If the picked connection is destroyed during the drag, it takes this interactor with it.
    picked->addDependentInteractor(this);
    connection_ = new PatcherConnection(anchor);
    // Snapped from the start, because the free end still sits on the pressed port.
    connection_->setState(PatcherConnection::ConnectionSnapped);
    connection_->setFreeEnd(pressPoint + offset);
    if (!copyMode_)
        picked->setState(PatcherConnection::ConnectionDetached);
    // The hovered end may be on a node an undo or another window takes away
    // during the drag; the anchor's node takes the picked connection, and
    // with it this interactor.
    nodeDestroyed_ = QObject::connect(scene, &PatcherScene::nodeDestroyed, [this](PatcherNode* node) {
        if (hoveringPotentialEndPort_ == nullptr || hoveringPotentialEndPort_->node() != node)
            return;
        // The port is just forgotten and not marked again, since it goes together with its node.
        hoveringPotentialEndPort_ = nullptr;
        withdrawPortToolTip();
        if (connection_ != nullptr)
            connection_->setState(PatcherConnection::ConnectionDangling);
    });
}

ConnectionDragReconnectInteractor::~ConnectionDragReconnectInteractor()
{
    QObject::disconnect(nodeDestroyed_);
    release();
}

// May run more than once, from remove() and then from the destructor. Each pointer is cleared
// before it is used, so a second run, or a call back through leave(), finds nothing left to do.
void ConnectionDragReconnectInteractor::release()
{
    if (ConnectionDragReconnectCoordinator* coordinator = std::exchange(coordinator_, nullptr))
        coordinator->leave(this);
    if (PatcherConnection* picked = std::exchange(pickedConnection_, nullptr)) {
        picked->removeDependentInteractor(this);
        // Reached with a picked connection that was not deleted, which gets its normal look back.
        picked->setState(PatcherConnection::ConnectionNormal);
    }
    discardTemporary();
}

void ConnectionDragReconnectInteractor::remove()
{
    release();
    PatcherSceneInteractor::remove();
}

// Uses the same offset as the drawn end, so the connection lands on the port it is shown on.
PatcherPort* ConnectionDragReconnectInteractor::portAt(const QPointF& pointer) const
{
    return ownScene_->findPortAt(anchorPort_->portType(), oppositeDirection(anchorPort_->direction()),
                                 pointer + offset_, anchorPort_->node());
}

void ConnectionDragReconnectInteractor::mouseMove(QGraphicsSceneMouseEvent* event)
{
    const QPointF p = event->scenePos() + offset_;
    PatcherPort* port = portAt(event->scenePos());
    if (port != hoveringPotentialEndPort_) {
        if (hoveringPotentialEndPort_ != nullptr) {
            hoveringPotentialEndPort_->setState(PatcherPort::PortPotentialEnd);
            withdrawPortToolTip();
        }
        hoveringPotentialEndPort_ = port;
        if (port != nullptr) {
            port->setState(PatcherPort::PortHoveredPotentialEnd);
            port->showToolTip();
        }
    }
    // The hovered port has been updated by now, so marks and tool tip stay right even when the
    // temporary connection is already gone.
    if (connection_ == nullptr)
        return;
    if (port != nullptr) {
        connection_->setState(PatcherConnection::ConnectionSnapped);
        connection_->setFreeEnd(port->scenePos());
    } else {
        connection_->setState(PatcherConnection::ConnectionDangling);
        connection_->setFreeEnd(p);
    }
}

// Control may change during the drag. This changes just the flag and the look of the picked
// connection; whether it is really removed is decided at the drop.
void ConnectionDragReconnectInteractor::setCopyMode(bool copy)
{
    copyMode_ = copy;
    if (pickedConnection_ != nullptr)
        pickedConnection_->setState(copy ? PatcherConnection::ConnectionNormal : PatcherConnection::ConnectionDetached);
}

void ConnectionDragReconnectInteractor::keyPress(QKeyEvent* event)
{
    setCopyMode(event->modifiers() & Qt::ControlModifier);
}

void ConnectionDragReconnectInteractor::keyRelease(QKeyEvent* event)
{
    setCopyMode(event->modifiers() & Qt::ControlModifier);
}

// Adds this connection's share to the common edit and ends the interactor. The coordinator is
// forgotten first, since it is working through its own list and must not be called back.
void ConnectionDragReconnectInteractor::finishAt(const QPointF& pointer, PatchEdit& edit)
{
    coordinator_ = nullptr;
    if (hoveringPotentialEndPort_ != nullptr)
        withdrawPortToolTip();
    // The port is looked up again at the final pointer position rather than taken from the last
    // mouse move.
    if (PatcherPort* port = portAt(pointer))
        attachTo(port, edit);
    else
        cancelReconnection(edit);
    remove();
}

void ConnectionDragReconnectInteractor::attachTo(PatcherPort* port, PatchEdit& edit)
{
    // The picked connection has gone in the meantime, so there is nothing to move or copy.
    if (pickedConnection_ == nullptr) {
        discardTemporary();
        return;
    }
    PatcherPort* ownEnd =
        port->direction() == INLET_PORT ? pickedConnection_->toPort() : pickedConnection_->fromPort();
    // Dropped back where it came from. Nothing is made or deleted, but the edit replaces the
    // selection, so the connection has to be listed to stay selected.
    if (port == ownEnd) {
        discardTemporary();
        edit.connectionsToSelect.push_back(pickedConnection_->connectionRecord());
        return;
    }
    if (ownScene_->findConnectionBetween(anchorPort_, port) != nullptr) {
        removePicked(edit);
        discardTemporary();
        return;
    }
    // A copy leaves the original in place and passes the selection on to the new connection. A
    // move from inlet X to inlet Y lists X in connectionsToDelete and Y in connectionsToCreate and
    // connectionsToSelect.
    if (copyMode_)
        pickedConnection_->setSelected(false);
    else
        removePicked(edit);
    // Cleared from the member before it is attached, so that release() does not discard the
    // connection that has just become real.
    PatcherConnection* made = std::exchange(connection_, nullptr);
    made->attach(port);
    made->setState(PatcherConnection::ConnectionNormal);
    made->setSelected(true);
    edit.connectionsToCreate.push_back(made->connectionRecord());
    edit.connectionsToSelect.push_back(made->connectionRecord());
    emit ownScene_->connectionCreated(made);
}

// Dropping a moved connection on empty space deletes it; this is how a connection is pulled out.
void ConnectionDragReconnectInteractor::cancelReconnection(PatchEdit& edit)
{
    // A copy dropped on nothing leaves the connection as it was, selected
    // as the press made it: the edit replaces the selection, so it says so.
    if (!copyMode_)
        removePicked(edit);
    else if (pickedConnection_ != nullptr)
        edit.connectionsToSelect.push_back(pickedConnection_->connectionRecord());
    discardTemporary();
}

void ConnectionDragReconnectInteractor::removePicked(PatchEdit& edit)
{
    PatcherConnection* picked = std::exchange(pickedConnection_, nullptr);
    if (picked == nullptr)
        return;
    // The record is taken while the connection still has both ends, because detach() below removes
    // them.
    edit.connectionsToDelete.push_back(picked->connectionRecord());
    // Unregistered before the connection goes, so that its end does not also remove this
    // interactor, which still has its own clean-up to do.
    picked->removeDependentInteractor(this);
    picked->hide();
    // Leaves both ports and the registry, announcing connectionDestroyed.
    picked->detach();
    ownScene_->deleteItemLater(picked);
}

void ConnectionDragReconnectInteractor::discardTemporary()
{
    if (PatcherConnection* temporary = std::exchange(connection_, nullptr)) {
        temporary->hide();
        ownScene_->deleteItemLater(temporary);
    }
}

// ---- Hover highlights

PortHoverHighlightInteractor::PortHoverHighlightInteractor(PatcherScene* scene, PatcherPort* port)
    : PatcherSceneInteractor(scene), port_(port), node_(port->node())
{
    // The port belongs to the node, so depending on the node is enough to end the highlight before
    // the port disappears.
    node_->addDependentInteractor(this);
}

PortHoverHighlightInteractor::~PortHoverHighlightInteractor() = default;

void PortHoverHighlightInteractor::remove()
{
    // The neighbours are reset first, through the port and node that are still registered here;
    // the hovered port itself follows below.
    setShiftHighlight(false);
    if (port_->state() != PatcherPort::PortNormal)
        port_->setState(PatcherPort::PortNormal);
    withdrawPortToolTip();
    node_->removeDependentInteractor(this);
    PatcherSceneInteractor::remove();
}

void PortHoverHighlightInteractor::itemHoverEnter(QGraphicsSceneHoverEvent*)
{
    if (port_->state() != PatcherPort::PortHovered)
        port_->setState(PatcherPort::PortHovered);
    // Shift may already be down when the pointer arrives, and then no key press follows to report
    // it.
    setShiftHighlight(QApplication::keyboardModifiers() & Qt::ShiftModifier);
    port_->showToolTip();
}

void PortHoverHighlightInteractor::itemHoverLeave(QGraphicsSceneHoverEvent*)
{
    remove();
}

void PortHoverHighlightInteractor::keyPress(QKeyEvent* event)
{
    setShiftHighlight(event->modifiers() & Qt::ShiftModifier);
}

void PortHoverHighlightInteractor::keyRelease(QKeyEvent* event)
{
    setShiftHighlight(event->modifiers() & Qt::ShiftModifier);
}

// Shows which further ports a Shift drag from here would take: hovering port 1 in a row of 4
// lights ports 2 and 3. The hovered port is not touched, because its state follows the hover and
// not the key.
void PortHoverHighlightInteractor::setShiftHighlight(bool on)
{
    if (on == shiftHighlight_)
        return;
    shiftHighlight_ = on;
    const std::vector<PatcherPort*>& row = node_->row(port_->portType(), port_->direction());
    const int state = on ? PatcherPort::PortHovered : PatcherPort::PortNormal;
    for (std::size_t i = static_cast<std::size_t>(port_->index()) + 1; i < row.size(); ++i)
        if (row[i]->state() != state)
            row[i]->setState(state);
}

BundleHoverHighlightInteractor::BundleHoverHighlightInteractor(PatcherScene* scene,
                                                               PatcherConnectionsBundleHandle* handle)
    : PatcherSceneInteractor(scene), handle_(handle), node_(handle->port()->node())
{
    node_->addDependentInteractor(this);
}

BundleHoverHighlightInteractor::~BundleHoverHighlightInteractor() = default;

void BundleHoverHighlightInteractor::remove()
{
    // Has to come before the node is let go, as it walks the node's row to reset the other
    // handles.
    setShiftHighlight(false);
    handle_->setHovered(false);
    node_->removeDependentInteractor(this);
    PatcherSceneInteractor::remove();
}

void BundleHoverHighlightInteractor::itemHoverEnter(QGraphicsSceneHoverEvent*)
{
    handle_->setHovered(true);
    setShiftHighlight(QApplication::keyboardModifiers() & Qt::ShiftModifier);
}

void BundleHoverHighlightInteractor::itemHoverLeave(QGraphicsSceneHoverEvent*)
{
    remove();
}

void BundleHoverHighlightInteractor::mouseRelease(QGraphicsSceneMouseEvent* event)
{
    // The highlight stays while the pointer is over the handle or the handle still grabs the
    // mouse. A release anywhere else ends it here without waiting for a hover leave.
    if (handle_->boundingRect().contains(handle_->mapFromScene(event->scenePos())) ||
        patcherScene()->mouseGrabberItem() == handle_)
        return;
    remove();
}

void BundleHoverHighlightInteractor::keyPress(QKeyEvent* event)
{
    setShiftHighlight(event->modifiers() & Qt::ShiftModifier);
}

void BundleHoverHighlightInteractor::keyRelease(QKeyEvent* event)
{
    setShiftHighlight(event->modifiers() & Qt::ShiftModifier);
}

// Works like the port highlight but for handles. Ports in the row without a bundle handle return
// null and are skipped.
void BundleHoverHighlightInteractor::setShiftHighlight(bool on)
{
    if (on == shiftHighlight_)
        return;
    shiftHighlight_ = on;
    PatcherPort* port = handle_->port();
    const std::vector<PatcherPort*>& row = node_->row(port->portType(), port->direction());
    for (std::size_t i = static_cast<std::size_t>(port->index()) + 1; i < row.size(); ++i)
        if (PatcherConnectionsBundleHandle* other = row[i]->bundleHandle())
            other->setHovered(on);
}

// ---- Node drag

PatcherNodeDragInteractor::PatcherNodeDragInteractor(const NodeDuplicate* duplicate,
                                                     QGraphicsSceneMouseEvent* press, PatcherScene* scene)
    : PatcherSceneInteractor(scene), pressPoint_(press->scenePos()), lastPoint_(press->scenePos())
{
    VL_ASSERT(press->button() == Qt::LeftButton);
    // The description is copied, so the caller's object need not outlive the constructor. Whether
    // duplicate_ is set later decides between moving and duplicating.
    if (duplicate != nullptr)
        duplicate_ = *duplicate;
}

void PatcherNodeDragInteractor::setNodes(const std::vector<PatcherNode*>& nodes)
{
    draggedNodes_ = nodes;
    // The two lists run in parallel: startPositions_[i] belongs to draggedNodes_[i], and
    // moveBack() relies on that order.
    startPositions_.clear();
    for (PatcherNode* node : nodes)
        startPositions_.push_back(node->pos());
}

void PatcherNodeDragInteractor::remove()
{
    for (PatcherNode* node : draggedNodes_)
        node->removeDependentInteractor(this);
    PatcherSceneInteractor::remove();
}

void PatcherNodeDragInteractor::mouseMove(QGraphicsSceneMouseEvent* event)
{
    // Moves by the step since the last event, so the nodes keep their distances: from (100, 100)
    // to (103, 98) each shifts by (3, -2).
    const QPointF d = event->scenePos() - lastPoint_;
    for (PatcherNode* node : draggedNodes_)
        node->setPos(node->pos() + d);
    lastPoint_ = event->scenePos();
}

// Undoes the drag in the scene alone. No edit has been sent yet, so the model has nothing to take
// back; copies made for a duplicate are dropped.
void PatcherNodeDragInteractor::moveBack()
{
    for (std::size_t i = 0; i < draggedNodes_.size(); ++i)
        draggedNodes_[i]->setPos(startPositions_[i]);
    if (duplicate_)
        duplicate_->discard();
}

void PatcherNodeDragInteractor::mouseRelease(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A release exactly at the press point counts as a click, even if the pointer wandered in
    // between. It must not leave an empty move on the undo stack.
    if (samePoint(event->scenePos(), pressPoint_))
        moveBack();
    else
        commit();
    finish();
}

void PatcherNodeDragInteractor::mousePress(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
        return;
    // Unlike a left release, this does not compare the pointer with the press point, so an unmoved
    // drag is committed too.
    commit();
    finish();
}

void PatcherNodeDragInteractor::contextMenu(QGraphicsSceneContextMenuEvent*)
{
    commit();
    finish();
}

void PatcherNodeDragInteractor::keyPress(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape)
        return;
    moveBack();
    finish();
}

// Sends one edit for all dragged nodes, kind 10 for a duplicate and kind 2 for a plain move.
void PatcherNodeDragInteractor::commit()
{
    PatchEdit edit;
    edit.kind = duplicate_ ? 10 : 2;
    // Placeholder and ghost nodes send no move. The test reads their states, so commit() has to
    // come before finish(), which sets them all to normal.
    for (PatcherNode* node : draggedNodes_)
        if (node->state() != PatcherNode::NodePlaceholder && node->state() != PatcherNode::NodeGhost)
            edit.nodeMoves.push_back(truncatedMove(node, node->pos()));
    if (duplicate_)
        duplicate_->fillEdit(edit);
    patcherScene()->applyEdit(edit);
}

void PatcherNodeDragInteractor::finish()
{
    for (PatcherNode* node : draggedNodes_)
        node->setState(PatcherNode::NodeNormal);
    patcherScene()->recomputeSceneRectLater();
    remove();
}

// ---- Slow second click

NodeTextEditHoverDelayInteractor::NodeTextEditHoverDelayInteractor(PatcherScene* scene, PatcherNode* node)
    : PatcherSceneInteractor(scene), node_(node)
{
    node_->addDependentInteractor(this);
    scene->acquireAnimationTimer(this);
    clock_.start();
}

NodeTextEditHoverDelayInteractor::~NodeTextEditHoverDelayInteractor()
{
    // scene_ is null when the scene has already let go of its interactors, and then there is no
    // timer to give back.
    if (scene_ != nullptr)
        scene_->releaseAnimationTimer(this);
}

void NodeTextEditHoverDelayInteractor::remove()
{
    node_->removeDependentInteractor(this);
    PatcherSceneInteractor::remove();
}

// The first press is let through and just clears the flag; the next one means another click and
// ends the wait.
void NodeTextEditHoverDelayInteractor::mousePress(QGraphicsSceneMouseEvent*)
{
    if (firstPress_)
        firstPress_ = false;
    else
        remove();
}

void NodeTextEditHoverDelayInteractor::mouseMove(QGraphicsSceneMouseEvent* event)
{
    // A move with a button down is a drag, and a move outside the node's bounds means the user has
    // gone elsewhere. Small movements over the node are allowed.
    if (event->buttons() != Qt::NoButton ||
        !node_->boundingRect().contains(node_->mapFromScene(event->scenePos())))
        remove();
}

void NodeTextEditHoverDelayInteractor::mouseDoubleClick(QGraphicsSceneMouseEvent*)
{
    remove();
}

void NodeTextEditHoverDelayInteractor::itemHoverLeave(QGraphicsSceneHoverEvent*)
{
    remove();
}

void NodeTextEditHoverDelayInteractor::timerTick(QTimerEvent*)
{
    // Renaming before the double-click interval is over would swallow the second click. With an
    // interval of 400 ms, it starts at the first tick later than 400 + EXTRA_DELAY_MS.
    if (clock_.elapsed() <= QApplication::doubleClickInterval() + EXTRA_DELAY_MS)
        return;
    // A button held at this moment means something else is under way, so the wait ends without a
    // rename.
    if (QApplication::mouseButtons() == Qt::NoButton)
        node_->beginRename();
    remove();
}

// ---- Move animation

NodeMoveAnimationInteractor::NodeMoveAnimationInteractor(PatcherScene* scene, PatcherNode* node,
                                                         const QPointF& from, const QPointF& to, int easing)
    : PatcherSceneInteractor(scene), node_(node), from_(from), to_(to), easing_(easing)
{
    scene->acquireAnimationTimer(this);
    clock_.start();
}

// Starts a new run from the given point with a fresh clock. The animation timer is already held
// from the constructor and is not acquired again.
void NodeMoveAnimationInteractor::retarget(const QPointF& from, const QPointF& to, int easing)
{
    from_ = from;
    to_ = to;
    easing_ = easing;
    clock_.start();
}

float NodeMoveAnimationInteractor::ease(int easing, float t)
{
    const float a = 1.0f - t;
    return easing == PatcherNode::Accelerating ? t * t : 1.0f - a * a;
}

void NodeMoveAnimationInteractor::timerTick(QTimerEvent*)
{
    const float t = static_cast<float>(clock_.elapsed()) / static_cast<float>(DURATION_MS);
    // A late tick may lie well past the end, so the node is set exactly on its target instead of
    // being extrapolated.
    if (t >= 1.0f) {
        node_->setPos(to_);
        scene_->releaseAnimationTimer(this);
        VL_ASSERT_MSG(node_->moveAnimationInteractor(), "moveAnimationInteractor_");
        // The node drops its pointer before remove() ends the interactor, so it is not left
        // pointing at a finished animation.
        node_->clearMoveAnimationInteractor();
        remove();
        return;
    }
    const double e = static_cast<double>(ease(easing_, t));
    // For a move from y = 100 to y = 200 with e = 0.75 the node is at 175.
    node_->setPos(from_ + e * (to_ - from_));
}

// ---- Node drag with insertion

ExperimentalAdvancedPatcherNodeDragInteractor::ExperimentalAdvancedPatcherNodeDragInteractor(
    PatcherScene* scene, PatcherNode* node, const NodeDuplicate* duplicate, bool creatingFromPalette,
    const QPointF& pressPoint)
    : PatcherSceneInteractor(scene), node_(node), pressPoint_(pressPoint), lastPoint_(pressPoint),
      creatingFromPalette_(creatingFromPalette)
{
    if (duplicate != nullptr)
        duplicate_ = *duplicate;
    // A node in another state, such as a placeholder, keeps it.
    if (node->state() == PatcherNode::NodeNormal)
        node->setState(PatcherNode::NodeDragged);
    startPos_ = node->pos();
    // Remembers where the others stood before the drag. Previews push nodes away from these places
    // and clearInsertion() sends them back there. The guarded pointers turn null when a node goes.
    for (PatcherNode* other : scene->nodes())
        if (other != node)
            otherNodes_.push_back(OtherNode{PatcherNodePointer(other), other->pos()});
    // Ghosts and pushed nodes would otherwise change the scene's rectangle under the pointer.
    // remove() has to switch this back on.
    scene->setSceneRectRecomputeEnabled(false);
    node->addDependentInteractor(this);
    // The records of the connections the preview took out name their ends
    // and the model's connections; both may go with a change of the patch
    // from outside the drag, so the preview is taken back before it.
    itemsRemoved_ =
        QObject::connect(scene, &PatcherScene::patchItemsAboutToBeRemoved, [this] { clearInsertion(); });
}

ExperimentalAdvancedPatcherNodeDragInteractor::~ExperimentalAdvancedPatcherNodeDragInteractor()
{
    QObject::disconnect(itemsRemoved_);
}

void ExperimentalAdvancedPatcherNodeDragInteractor::remove()
{
    // Cut off first, so that the clean-up below cannot be entered a second time through the
    // signal.
    QObject::disconnect(itemsRemoved_);
    PatcherScene* scene = patcherScene();
    clearInsertion();
    if (!scene->isSceneRectRecomputeEnabled()) {
        // A recompute held back during the drag is made up for from the event loop, by which time
        // the flag below is on again.
        if (scene->isSceneRectRecomputePending())
            QTimer::singleShot(0, scene, &PatcherScene::recomputeSceneRect);
        scene->setSceneRectRecomputeEnabled(true);
    }
    node_->removeDependentInteractor(this);
    PatcherSceneInteractor::remove();
}

// Returns the port the node would connect to, or null if there is no suitable one. attach tells
// whether the node is merely hooked onto the port or goes into the port's existing connections.
PatcherPort* ExperimentalAdvancedPatcherNodeDragInteractor::findInsertionPort(const QPointF& point,
                                                                              bool* attach) const
{
    const int outs = node_->audioOutletCount();
    const int ins = node_->audioInletCount();
    const bool hasBoth = outs > 0 && ins > 0;
    PatcherPort* port = patcherScene()->findNearestPort(attach, point, hasBoth, outs > 0, ins > 0);
    // A node cannot connect to itself, and a duplicate is not offered the node it was copied from.
    if (port == nullptr || port->node() == node_ || (duplicate_ && port->node() == duplicate_->sourceNode))
        return nullptr;
    // With inlets but no outlets, or the reverse, nothing can pass through the node, so attaching
    // is all it can do.
    if (!hasBoth)
        *attach = true;
    // An inlet needs an outlet on the dragged node and an outlet needs an inlet. With 2 outlets
    // and no inlets, the node is accepted at an inlet and refused at an outlet.
    if (port->direction() == INLET_PORT ? outs < 1 : ins < 1)
        return nullptr;
    return port;
}

void ExperimentalAdvancedPatcherNodeDragInteractor::mouseMove(QGraphicsSceneMouseEvent* event)
{
    const QPointF p = event->scenePos();
    node_->setPos(node_->pos() + (p - lastPoint_));
    lastPoint_ = p;
    bool attach = false;
    PatcherPort* port = findInsertionPort(p, &attach);
    if (port == nullptr) {
        clearInsertion();
        return;
    }
    // The same preview is kept while the pointer stays near one port, otherwise each move would
    // restart the animations. The guarded target catches a raw port pointer that outlived its
    // node.
    if (port == insertionPort_ && attach == attachToPort_ && insertionTarget_.get() != nullptr)
        return;
    clearInsertion();
    insertionPort_ = port;
    insertionTarget_ = PatcherNodePointer(port->node());
    attachToPort_ = attach;
    showInsertion(port, attach);
}

// Builds the preview for one port: places the ghost, reroutes or adds connections, then makes
// room. clearInsertion() has to have run before, as the records kept here are for one preview at a
// time.
void ExperimentalAdvancedPatcherNodeDragInteractor::showInsertion(PatcherPort* port, bool attach)
{
    PatcherScene* scene = patcherScene();
    PatcherNode* target = port->node();
    const int h = port->index();
    // Shifts the ghost right by the port's index, so that its first port lines up with port h of
    // the target.
    const double m = h * S::PORT_SPACING;
    // The vertical distance between the two nodes: half of each body plus room for two rows of
    // ports and two bundle handles. Two bodies 20 high give 20 plus that room.
    const double d = target->bodyRect().height() / 2.0 + node_->bodyRect().height() / 2.0 + 2.0 * S::PORT_HEIGHT +
                     2.0 * S::BUNDLE_HANDLE_HEIGHT;
    const bool above = port->direction() == INLET_PORT;
    const std::vector<PatcherPort*>& targetRow = target->row(AUDIO_PORT, port->direction());
    // Ports are paired from h rightwards until one side runs out: a target with 4 inlets, h = 1
    // and a node with 2 outlets give min(3, 2) = 2.
    int k = above ? std::min(target->audioInletCount() - h, node_->audioOutletCount())
                  : std::min(target->audioOutletCount() - h, node_->audioInletCount());
    QPointF at(target->pos().x() + m, target->pos().y() + (above ? -d : d));
    // Attaching leaves existing connections in place. If one of the ports concerned is in use, the
    // ghost moves 1.5 spacings to the right so it does not cover what is already plugged in.
    if (attach) {
        for (int i = h; i < h + k; ++i)
            if (!targetRow[static_cast<std::size_t>(i)]->connections().empty()) {
                at.rx() += 1.5 * S::PORT_SPACING;
                break;
            }
    } else {
        // For an insertion the signal has to enter and leave through the same index, so the
        // ghost's other side limits k too: with 1 inlet and 2 outlets, k falls from 2 to 1.
        k = std::min(k, above ? node_->audioInletCount() : node_->audioOutletCount());
    }
    PatcherNode* placeholder = scene->createNode(at.x(), at.y(), node_->labelText(), node_->audioInletCount(),
                                                 node_->audioOutletCount(), node_->midiInletCount(),
                                                 node_->midiOutletCount(), nullptr);
    placeholder->setState(PatcherNode::NodeGhost);
    placeholder->show();
    insertionPlaceholder_ = PatcherNodePointer(placeholder);

    if (!attach) {
        // The target's connections run through the ghost instead.
        std::vector<PatcherConnection*> rerouted;
        // Collected before anything changes, because creating and deleting connections alters the
        // lists being read.
        for (int i = h; i < h + k; ++i)
            for (PatcherConnection* connection : targetRow[static_cast<std::size_t>(i)]->connections())
                rerouted.push_back(connection);
        // The far end keeps its port and the near end moves to the ghost, counted from h: with h =
        // 1, a connection into target inlet 2 now enters ghost inlet 1.
        for (PatcherConnection* connection : rerouted) {
            if (above)
                scene->createAudioConnection(connection->fromPort()->node(), placeholder,
                                             connection->fromPort()->index(), connection->toPort()->index() - h,
                                             nullptr);
            else
                scene->createAudioConnection(placeholder, connection->toPort()->node(),
                                             connection->fromPort()->index() - h, connection->toPort()->index(),
                                             nullptr);
        }
        for (PatcherConnection* connection : rerouted) {
            // The record is taken before the deletion and keeps the model's handle, so that the
            // connection can be put back as the same one or listed for removal in the edit.
            removedConnections_.push_back(connection->connectionRecord());
            delete connection;
        }
    }
    // Joins ghost port i to target port h + i. In an insertion these target ports have just been
    // freed.
    for (int i = 0; i < k; ++i) {
        if (above)
            scene->createAudioConnection(placeholder, target, i, h + i, nullptr);
        else
            scene->createAudioConnection(target, placeholder, h + i, i, nullptr);
    }
    pushAside(target, above);
}

// Moves nodes out of the ghost's way, and nodes out of the way of those. Positions are planned
// from the start of the drag, not from where running animations have got to, so the outcome does
// not depend on timing.
void ExperimentalAdvancedPatcherNodeDragInteractor::pushAside(PatcherNode* target, bool up)
{
    struct Entry
    {
        PatcherNode* node;
        QPointF planned;
        bool moved;
    };
    const QRectF targetBody = sceneBody(target, target->pos());
    std::vector<Entry> candidates;
    for (const OtherNode& other : otherNodes_) {
        PatcherNode* node = other.node.get();
        if (node == nullptr)
            continue;
        const QRectF body = sceneBody(node, other.position);
        // Just nodes lying wholly beyond the target on the ghost's side may move. Those beside it
        // or overlapping it stay put.
        if (up ? body.bottom() < targetBody.top() : body.top() > targetBody.bottom())
            candidates.push_back(Entry{node, other.position, false});
    }
    // Nearest to the target first, so that a pushed node is already in the list when the one
    // behind it is tested. Nodes at equal height keep their order.
    std::stable_sort(candidates.begin(), candidates.end(), [up](const Entry& a, const Entry& b) {
        return up ? a.planned.y() > b.planned.y() : a.planned.y() < b.planned.y();
    });
    PatcherNode* placeholder = insertionPlaceholder_.get();
    std::vector<Entry> entries{Entry{placeholder, placeholder->pos(), true}};
    // Pushed nodes all move by the same vertical distance, that between ghost and target: negative
    // when pushing up, positive when pushing down.
    const QPointF displacement(0.0, placeholder->pos().y() - target->pos().y());
    const double margin = S::BUNDLE_HANDLE_HEIGHT / 2.0 + S::PORT_HEIGHT;
    const auto grown = [margin](const Entry& entry) {
        return sceneBody(entry.node, entry.planned).adjusted(0.0, -margin, 0.0, margin);
    };
    // With a displacement of -80, a node at y = 20 that touches the ghost goes to -60; one at -50
    // that touches that new place goes to -130. Nodes that have not moved push nothing, and a node
    // moves at most once.
    for (Entry candidate : candidates) {
        const QRectF body = grown(candidate);
        for (const Entry& earlier : entries) {
            if (!earlier.moved || !body.intersects(grown(earlier)))
                continue;
            candidate.planned += displacement;
            candidate.node->animateTo(PatcherNode::Decelerating, candidate.planned);
            candidate.moved = true;
            break;
        }
        entries.push_back(candidate);
    }
}

void ExperimentalAdvancedPatcherNodeDragInteractor::clearInsertion()
{
    // Nothing is shown, which is also the state after a commit, so calling this again does no
    // harm.
    if (insertionPort_ == nullptr && insertionPlaceholder_.get() == nullptr)
        return;
    PatcherScene* scene = patcherScene();
    // Puts back the connections the preview took out, last one first, with their original model
    // handles. The model never heard of their removal, so no edit is needed.
    for (auto record = removedConnections_.rbegin(); record != removedConnections_.rend(); ++record) {
        PatcherNode* from = record->from.node.viewNode;
        PatcherNode* to = record->to.node.viewNode;
        if (record->from.type == MIDI_PORT)
            scene->createMidiConnection(from, to, record->from.index, record->to.index, record->modelConnection);
        else
            scene->createAudioConnection(from, to, record->from.index, record->to.index, record->modelConnection);
    }
    removedConnections_.clear();
    delete insertionPlaceholder_.get();
    insertionPlaceholder_ = PatcherNodePointer();
    insertionPort_ = nullptr;
    insertionTarget_ = PatcherNodePointer();
    // Sends all other nodes that still exist back to where they stood, whether or not this preview
    // had moved them.
    for (const OtherNode& other : otherNodes_)
        if (PatcherNode* node = other.node.get())
            node->animateTo(PatcherNode::Accelerating, other.position);
}

void ExperimentalAdvancedPatcherNodeDragInteractor::mouseRelease(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Whether the pointer moved matters just when no insertion is shown; see commit().
    commit(samePoint(event->scenePos(), pressPoint_));
    finish();
}

void ExperimentalAdvancedPatcherNodeDragInteractor::mousePress(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
        return;
    commit(false);
    finish();
}

void ExperimentalAdvancedPatcherNodeDragInteractor::contextMenu(QGraphicsSceneContextMenuEvent*)
{
    commit(false);
    finish();
}

// Sends the drop as one edit. Without a preview it is a plain move; with one, the ghost's
// connections and position pass to the real node, and the pushed nodes are moved for good.
void ExperimentalAdvancedPatcherNodeDragInteractor::commit(bool notMoved)
{
    PatcherScene* scene = patcherScene();
    PatcherNode* placeholder = insertionPlaceholder_.get();
    PatchEdit edit;
    if (placeholder == nullptr || insertionTarget_.get() == nullptr) {
        // A plain click sends nothing. A node from the palette goes on, because it still has to be
        // created even if it was not moved.
        if (!creatingFromPalette_ && notMoved) {
            node_->setPos(startPos_);
            if (duplicate_)
                duplicate_->discard();
            return;
        }
        edit.kind = duplicate_ ? 10 : creatingFromPalette_ ? 5 : 2;
        edit.nodeMoves.push_back(truncatedMove(node_, node_->pos()));
    } else {
        // The ghost's connections are made again on the real node, with null model handles because
        // the model has yet to create them. Port indices carry over, as the ghost has the same
        // port counts.
        for (PatcherPort* inlet : placeholder->audioInlets())
            for (PatcherConnection* connection : inlet->connections()) {
                PatcherConnection* made =
                    scene->createAudioConnection(connection->fromPort()->node(), node_,
                                                 connection->fromPort()->index(), inlet->index(), nullptr);
                edit.connectionsToCreate.push_back(made->connectionRecord());
            }
        for (PatcherPort* outlet : placeholder->audioOutlets())
            for (PatcherConnection* connection : outlet->connections()) {
                PatcherConnection* made = scene->createAudioConnection(
                    node_, connection->toPort()->node(), outlet->index(), connection->toPort()->index(), nullptr);
                edit.connectionsToCreate.push_back(made->connectionRecord());
            }
        // Done before the node's move is recorded below, so the edit holds the ghost's place and
        // not the spot under the pointer.
        node_->setPos(placeholder->pos());
        // Records taken before the move carry no positions, only ends.
        edit.connectionsToDelete = removedConnections_;
        for (const OtherNode& other : otherNodes_) {
            PatcherNode* node = other.node.get();
            if (node == nullptr)
                continue;
            // A pushed node may still be on its way, and its current place would be a random point
            // along the path. The target of the animation is recorded instead.
            QPointF position = node->pos();
            if (auto* animation = dynamic_cast<NodeMoveAnimationInteractor*>(node->moveAnimationInteractor()))
                position = animation->target();
            // Nodes that were not pushed are left out of the edit.
            if (std::fabs(position.x() - other.position.x()) > 1e-12 ||
                std::fabs(position.y() - other.position.y()) > 1e-12)
                edit.nodeMoves.push_back(truncatedMove(node, position));
        }
        edit.nodeMoves.push_back(truncatedMove(node_, node_->pos()));
        // A duplicate or a palette node keeps its own kind even when inserted. For an existing
        // node, 8 stands for attaching and 7 for going into the connections.
        edit.kind = duplicate_ ? 10 : creatingFromPalette_ ? 5 : attachToPort_ ? 8 : 7;
        edit.selectionMode = 0;
    }
    if (duplicate_)
        duplicate_->fillEdit(edit);
    if (creatingFromPalette_)
        edit.nodesToCreate.push_back(node_->nodeRecord());
    scene->applyEdit(edit);
    // What the edit made real is no longer a preview to take back.
    delete insertionPlaceholder_.get();
    insertionPlaceholder_ = PatcherNodePointer();
    insertionPort_ = nullptr;
    insertionTarget_ = PatcherNodePointer();
    removedConnections_.clear();
    // With the preview state empty, clearInsertion() in remove() returns at once, so the pushed
    // nodes stay where the edit put them.
    otherNodes_.clear();
}

void ExperimentalAdvancedPatcherNodeDragInteractor::finish()
{
    PatcherScene* scene = patcherScene();
    node_->setState(PatcherNode::NodeNormal);
    // A contraption the model could not make is already on its way out.
    if (creatingFromPalette_ && node_->modelNode() != nullptr) {
        node_->show();
        scene->raiseNode(node_);
        scene->selectOnlyNode(node_);
    }
    // Asked for before remove(), which looks for a pending recompute and sees that it is carried
    // out.
    scene->recomputeSceneRectLater();
    remove();
}
