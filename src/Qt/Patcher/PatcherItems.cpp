/*
 * Implements the graphics items of a patch view: nodes, their audio and MIDI ports, the handle
 * over a port's connections, and the connections themselves. A node owns its ports as child items
 * and lays them out along its body; each attached connection is listed by both of its ports, which
 * pass on new end points when the node moves. Mouse and hover events change the selection through
 * the scene, then ask its creator callbacks for interactors that carry out drags, hovers and
 * animations. Model actions such as context menus go to the scene's patch model. Destruction must
 * run connections first, then ports and node, because a dying connection still calls both of its
 * ports.
 */
#include "Qt/Patcher/PatcherItems.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Patcher/InteractorGraphicsScene.h"
#include "Qt/Patcher/PatcherNodeTextItem.h"
#include "Qt/Patcher/PatcherScene.h"
#include "Qt/Widgets/VLToolTipLabel.h"

#include <QtCore/QtMath>
#include <QtGui/QPainter>
#include <QtGui/QPainterPathStroker>
#include <QtGui/QTextDocument>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QGraphicsSceneHoverEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

using S = PatcherScene;

// Removes one entry at most. The last entry is tried first because deleteConnections works from
// the back, so emptying a port with many connections needs no search per connection. A connection
// that is not listed leaves the list as it was.
void eraseLastFirst(std::vector<PatcherConnection*>& list, PatcherConnection* connection)
{
    if (!list.empty() && list.back() == connection) {
        list.pop_back();
        return;
    }
    const auto found = std::find(list.begin(), list.end(), connection);
    if (found != list.end())
        list.erase(found);
}

// Installs what a maker made, if it made anything.
GraphicsSceneInteractor* install(QGraphicsScene* scene, GraphicsSceneInteractor* interactor)
{
    auto* patcher = qobject_cast<PatcherScene*>(scene);
    if (patcher != nullptr && interactor != nullptr)
        patcher->addInteractor(interactor);
    // The interactor comes back even when it is null or the scene was no PatcherScene, so hover
    // callers can test the result and forward their event in one step.
    return interactor;
}

// Gives null for an item outside a scene too, since qobject_cast of a null pointer yields null.
// Callers must check both this pointer and the single creator they want, as either may be empty.
const PatcherInteractorCreators* creatorsOf(QGraphicsScene* scene)
{
    auto* patcher = qobject_cast<PatcherScene*>(scene);
    return patcher != nullptr ? &patcher->interactorCreators() : nullptr;
}

} // namespace

// ---- PatcherItem

PatcherItem::~PatcherItem()
{
    // The list must be emptied by the derived destructor, while the derived parts still exist.
    // PatcherNode and PatcherConnection both call removeDependentInteractors in theirs.
    VL_ASSERT(dependentInteractors_.empty());
}

// One interactor may stand in the lists of several items: startDrag enters the same drag in every
// node it moves, so the loss of one node ends the whole drag.
void PatcherItem::addDependentInteractor(GraphicsSceneInteractor* interactor)
{
    dependentInteractors_.push_back(interactor);
}

void PatcherItem::removeDependentInteractor(GraphicsSceneInteractor* interactor)
{
    // Same shortcut as in eraseLastFirst: removeDependentInteractors takes from the back, so the
    // entry sought is usually the last one.
    if (!dependentInteractors_.empty() && dependentInteractors_.back() == interactor) {
        dependentInteractors_.pop_back();
        return;
    }
    const auto found = std::find(dependentInteractors_.begin(), dependentInteractors_.end(), interactor);
    if (found != dependentInteractors_.end())
        dependentInteractors_.erase(found);
}

PatcherScene* PatcherItem::patcherScene() const
{
    return qobject_cast<PatcherScene*>(scene());
}

// Reads the last entry afresh on each round instead of iterating, because remove changes the list
// while the loop runs and would invalidate an iterator.
void PatcherItem::removeDependentInteractors()
{
    while (!dependentInteractors_.empty()) {
        GraphicsSceneInteractor* interactor = dependentInteractors_.back();
        // remove takes the interactor out of this list through
        // removeDependentInteractor; one that does not is taken out here.
        const std::size_t before = dependentInteractors_.size();
        interactor->remove();
        if (dependentInteractors_.size() == before)
            dependentInteractors_.pop_back();
    }
}

// ---- PatcherPort

PatcherPort::PatcherPort(int type, int direction, int index)
    : type_(type), direction_(direction), index_(index)
{
    // Needed for hoverEnterEvent and hoverLeaveEvent to be delivered, as graphics items get no
    // hover events by default.
    setAcceptHoverEvents(true);
}

PatcherPort::~PatcherPort()
{
    // Must come before the handle goes: each dying connection calls removeConnection on this port,
    // which hides the handle once the list is empty.
    deleteConnections();
    // The handle is the node's child, not the port's; it lives as long as
    // the port.
    delete bundleHandle_;
    bundleHandle_ = nullptr;
}

void PatcherPort::setState(int state)
{
    state_ = state;
    update();
}

// The cast is unchecked, so a port may only ever be the child of a PatcherNode, as resizeRow
// arranges. The result is null while the port has no parent.
PatcherNode* PatcherPort::node() const
{
    return static_cast<PatcherNode*>(parentItem());
}

// Describes the port by node, type, direction and index instead of by pointer. Without a parent
// node the node part keeps its default value, while the rest is still filled in.
PortRef PatcherPort::portRef() const
{
    PortRef ref;
    if (PatcherNode* owner = node())
        ref.node = owner->nodeRef();
    ref.type = type_;
    ref.direction = direction_;
    ref.index = index_;
    return ref;
}

// The bundle handle is made when the first connection arrives and kept from then on. With
// connections going 0, 1, 2, 0, 1 it is created once, hidden at the return to 0 and shown again by
// the last step.
void PatcherPort::addConnection(PatcherConnection* connection)
{
    connections_.push_back(connection);
    if (connections_.size() == 1) {
        if (bundleHandle_ == nullptr)
            bundleHandle_ = new PatcherConnectionsBundleHandle(this);
        bundleHandle_->show();
    }
    // The repaint is needed even without a move: paint picks the outline colour by whether the
    // port has connections.
    update();
}

void PatcherPort::removeConnection(PatcherConnection* connection)
{
    eraseLastFirst(connections_, connection);
    // Hidden, not deleted: an interactor may still hold the handle.
    if (connections_.empty() && bundleHandle_ != nullptr)
        bundleHandle_->hide();
    update();
}

// Deleting a connection runs its detach, which calls removeConnection here and shortens the list.
// The loop therefore takes the last entry anew each time and holds no iterator across the delete.
void PatcherPort::deleteConnections()
{
    while (!connections_.empty()) {
        PatcherConnection* connection = connections_.back();
        delete connection;
        // A connection always leaves both ports' lists as it dies; this keeps
        // the loop finite should one not.
        if (!connections_.empty() && connections_.back() == connection)
            connections_.pop_back();
    }
}

// Takes the point in the node's coordinates, not the port's, so that itemChange can pass a
// position the port has not reached yet. An inlet moves the connection's arriving end, an outlet
// its leaving end.
void PatcherPort::updateConnectionEnds(const QPointF& point)
{
    PatcherNode* owner = node();
    for (PatcherConnection* connection : connections_)
        connection->setEndPoint(connection->mapFromItem(owner, point), direction_ == INLET_PORT);
}

// As wide as the distance between ports, not as the tab, so neighbouring hit areas in a row meet
// without a gap. Vertically it overlaps the node's edge by half an outline and reaches one unit
// past the outline on the far side.
QRectF PatcherPort::boundingRect() const
{
    const double height = S::PORT_HEIGHT + S::OUTLINE_WIDTH + 1.0;
    const double y =
        direction_ == INLET_PORT ? -(S::OUTLINE_WIDTH / 2.0 + 1.0) - S::PORT_HEIGHT : -S::OUTLINE_WIDTH / 2.0;
    return QRectF(-S::PORT_SPACING / 2.0, y, S::PORT_SPACING, height);
}

QPainterPath PatcherPort::shape() const
{
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

// Half the node's current pen: the tabs stop at its outer edge.
static double nodePenHalfWidth(const PatcherNode* node)
{
    // A port without a node is measured as if the node were not selected.
    const bool selected = node != nullptr && node->isSelected();
    return (selected ? S::SELECTED_OUTLINE_WIDTH : S::OUTLINE_WIDTH) / 2.0;
}

// The side facing the node gives way to the node's pen, while the outer edge stays at PORT_HEIGHT.
// With a height of 6 and a pen 2 wide, q is 1: an inlet tab spans -6 to -1 and an outlet tab 1 to
// 6. Selecting the node thickens its pen and so shortens the tab.
QRectF PatcherPort::tabRect() const
{
    const double q = nodePenHalfWidth(node());
    const double y = direction_ == INLET_PORT ? -S::PORT_HEIGHT : q;
    return QRectF(-S::PORT_WIDTH / 2.0, y, S::PORT_WIDTH, S::PORT_HEIGHT - q);
}

// The path runs round three sides and is left open towards the node. The pen thus draws no line
// along the node's edge, while the brush still fills the area, as Qt closes open subpaths for
// filling. Only the two outer corners are rounded.
QPainterPath PatcherPort::tabOutline(const QRectF& tab, double radius) const
{
    const double d = 2.0 * radius;
    QPainterPath path;
    if (direction_ == INLET_PORT) {
        path.moveTo(tab.right(), tab.bottom());
        path.lineTo(tab.right(), tab.top() + radius);
        // Qt counts arc angles anticlockwise from three o'clock, so 0 to 90 takes the path from
        // the right side to the top, and the next arc from the top to the left side.
        path.arcTo(QRectF(tab.right() - d, tab.top(), d, d), 0.0, 90.0);
        path.lineTo(tab.left() + radius, tab.top());
        path.arcTo(QRectF(tab.left(), tab.top(), d, d), 90.0, 90.0);
        path.lineTo(tab.left(), tab.bottom());
    } else {
        path.moveTo(tab.left(), tab.top());
        path.lineTo(tab.left(), tab.bottom() - radius);
        path.arcTo(QRectF(tab.left(), tab.bottom() - d, d, d), 180.0, 90.0);
        path.lineTo(tab.right() - radius, tab.bottom());
        path.arcTo(QRectF(tab.right() - d, tab.bottom() - d, d, d), 270.0, 90.0);
        path.lineTo(tab.right(), tab.top());
    }
    return path;
}

void PatcherPort::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const PatcherNode* owner = node();
    const auto* patcher = qobject_cast<const PatcherScene*>(scene());
    // Ports of a placeholder node draw nothing at all, so only the node's plain body shows where
    // it would land.
    if (state_ == PortOfPlaceholder || owner == nullptr || patcher == nullptr ||
        patcher->colours() == nullptr)
        return;
    const AppearanceColours& colours = *patcher->colours();

    const char* fillName = "AlternateSchematicFill";
    switch (state_) {
    case PortOfDraggedNode:
        fillName = "HighlightedActivatedAlternateSchematicFill";
        break;
    case PortOfGhost:
        fillName = "SchematicFill";
        break;
    case PortHovered:
    case PortHoveredPotentialEnd:
        fillName = "HoveredAlternateSchematicFill";
        break;
    case PortPotentialEnd:
        fillName = "ActivatedAlternateSchematicFill";
        break;
    // Normal ports and states not named above keep the plain fill chosen before the switch.
    default:
        break;
    }
    const QColor fill = colours.colour(fillName);

    QColor levelColour;
    // The overload colour starts strictly above 1; a level of exactly 1 still gets the maximum
    // colour. Up to there each channel is mixed linearly, so a level of 0.25 takes three quarters
    // of the low colour and one quarter of the high one.
    if (level_ > 1.0f) {
        levelColour = colours.colour("ValueIndicatorOverload");
    } else {
        const QColor low = colours.colour("ValueIndicatorMinimum");
        const QColor high = colours.colour("ValueIndicatorMaximum");
        const float t = level_;
        levelColour = QColor::fromRgbF(low.redF() * (1.0f - t) + high.redF() * t,
                                       low.greenF() * (1.0f - t) + high.greenF() * t,
                                       low.blueF() * (1.0f - t) + high.blueF() * t, 1.0f);
    }

    // The node's state outranks the connection state: a dragged or ghost node gives its ports one
    // line colour whether or not they are connected.
    const char* lineName = connections_.empty() ? "UnconnectedSchematicLine" : "SchematicLine";
    if (state_ == PortOfDraggedNode)
        lineName = "ActivatedSchematicLine";
    else if (state_ == PortOfGhost)
        lineName = "SchematicFill";
    QPen pen(colours.colour(lineName));
    pen.setWidth(static_cast<int>(S::OUTLINE_WIDTH));
    pen.setCapStyle(Qt::FlatCap);

    const QRectF tab = tabRect();
    const double q = nodePenHalfWidth(owner);
    const double radius = type_ == MIDI_PORT ? S::MIDI_PORT_CORNER_RADIUS : S::AUDIO_PORT_CORNER_RADIUS;
    // The level colour grows from the tab's edge inwards as the level rises.
    const double b = 1.0 - std::min(static_cast<double>(level_), 1.0);
    const double p = pen.widthF() / 2.0;
    const double innerY = direction_ == INLET_PORT ? p - (S::PORT_HEIGHT / 2.0 + b * S::PORT_HEIGHT / 2.0)
                                                   : S::PORT_HEIGHT / 2.0 - b * (S::PORT_HEIGHT / 2.0 - q);
    // The inner shape is what remains in the plain fill. At level 0, b is 1 and it fills the tab
    // inside the pen; at level 0.25, b is 0.75 and its width is three quarters of the tab's less
    // the pen, so more of the level colour shows around it.
    const QRectF inner(-b * S::PORT_WIDTH / 2.0 + p, innerY, b * S::PORT_WIDTH - 2.0 * p,
                       b * (S::PORT_HEIGHT - q) - p);

    painter->setPen(pen);
    // The difference works out as (1 - b) * PORT_WIDTH, the width the level colour would gain.
    // Below a tenth of a unit it would not be seen, so the tab is drawn once in the plain fill.
    if (tab.width() - 2.0 * p - inner.width() < 0.1) {
        painter->setBrush(fill);
        painter->drawPath(tabOutline(tab, radius));
    } else {
        painter->setBrush(levelColour);
        painter->drawPath(tabOutline(tab, radius));
        // The inner shape is filled without a pen, as the outline was already drawn with the outer
        // one.
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawPath(tabOutline(inner, (radius - p) * b));
    }
}

void PatcherPort::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (!boundingRect().contains(event->pos())) {
        event->ignore();
        return;
    }
    // Accepted before the button and state are checked, so a right click or a press on a port that
    // is not live stops here and does not reach the node beneath.
    event->accept();
    if (event->button() != Qt::LeftButton || !isLive())
        return;
    if (PatcherNode* owner = node())
        owner->raise();
    auto* patcher = qobject_cast<PatcherScene*>(scene());
    if (patcher == nullptr)
        return;
    // The selection is cleared before the creator runs, so the new connection starts with nothing
    // else selected.
    patcher->deselectAll();
    if (patcher->interactorCreators().connectionCreation)
        install(patcher, patcher->interactorCreators().connectionCreation(this, event));
}

// Ports of dragged, placeholder and ghost nodes are not live: they start no connection and react
// to no hover.
bool PatcherPort::isLive() const
{
    return state_ == PortNormal || state_ == PortHovered || state_ == PortPotentialEnd ||
           state_ == PortHoveredPotentialEnd;
}

void PatcherPort::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    const PatcherInteractorCreators* creators = creatorsOf(scene());
    if (!isLive() || creators == nullptr || !creators->portHover)
        return;
    // The interactor is made in answer to this very event, too late to receive it by itself, so
    // the event is handed to it directly.
    if (GraphicsSceneInteractor* hover = install(scene(), creators->portHover(this)))
        hover->itemHoverEnter(event);
}

// Gives the tab's area in global screen coordinates: item to scene, scene to viewport, viewport to
// screen. Only the scene's first view counts, and without a view the result is a null rectangle.
QRect PatcherPort::toolTipRect() const
{
    if (scene() == nullptr || scene()->views().isEmpty())
        return QRect();
    const QGraphicsView* view = scene()->views().first();
    const double y = direction_ == INLET_PORT ? -S::OUTLINE_WIDTH / 2.0 - S::PORT_HEIGHT : -S::OUTLINE_WIDTH / 2.0;
    const QRectF area(-(S::PORT_WIDTH + S::OUTLINE_WIDTH) / 2.0, y, S::PORT_WIDTH + S::OUTLINE_WIDTH,
                      S::PORT_HEIGHT + S::OUTLINE_WIDTH);
    const QWidget* viewport = view->viewport();
    const QPoint topLeft = viewport->mapToGlobal(view->mapFromScene(mapToScene(area.topLeft()))) - QPoint(0, 1);
    // A little beyond the corner so that the tab's outline stays clear at
    // any zoom.
    const QPointF beyond = mapToScene(area.bottomRight()) + QPointF(1.5, 1.5);
    const QPoint bottomRight = viewport->mapToGlobal(view->mapFromScene(beyond)) + QPoint(0, 2);
    return QRect(topLeft, bottomRight);
}

// The model supplies the text, and an empty text shows no tip. Inlets show it above and outlets
// below, so the tip points away from the node's body.
void PatcherPort::showToolTip()
{
    auto* patcher = qobject_cast<PatcherScene*>(scene());
    if (patcher == nullptr || patcher->patchModel() == nullptr || patcher->views().isEmpty())
        return;
    const QString text = patcher->patchModel()->portToolTipText(portRef());
    if (text.isEmpty())
        return;
    VLToolTipLabel::showText(text, 0, patcher->views().first(), toolTipRect(),
                             direction_ == INLET_PORT ? VLToolTipLabel::Above : VLToolTipLabel::Below);
}

void PatcherPort::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    // The leave event goes to the scene, not to a kept pointer, because the port does not remember
    // which interactor its hover installed.
    if (auto* patcher = qobject_cast<PatcherScene*>(scene()))
        patcher->dispatchItemHoverLeave(event);
}

// A port has no menu of its own. It acts as its node would: raise it, settle the selection, then
// open the node's menu, so the menu always finds its node selected.
void PatcherPort::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    PatcherNode* owner = node();
    auto* patcher = qobject_cast<PatcherScene*>(scene());
    if (owner == nullptr || patcher == nullptr)
        return;
    owner->raise();
    owner->applyClickSelection(event->modifiers());
    if (patcher->patchModel() != nullptr)
        patcher->patchModel()->execNodeContextMenu(event->screenPos(), event->scenePos(), owner->nodeRef());
}

// ---- PatcherConnectionsBundleHandle

PatcherConnectionsBundleHandle::PatcherConnectionsBundleHandle(PatcherPort* port)
    : QGraphicsItem(port->parentItem()), port_(port)
{
    setZValue(6.0);
    setAcceptHoverEvents(true);
}

// The handle can die before its port, when the node deletes its children in turn. Clearing the
// port's pointer keeps the port's destructor from deleting it a second time.
PatcherConnectionsBundleHandle::~PatcherConnectionsBundleHandle()
{
    if (port_->bundleHandle_ == this)
        port_->bundleHandle_ = nullptr;
}

void PatcherConnectionsBundleHandle::setHovered(bool hovered)
{
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    update();
}

// The ellipse sits just beyond the tab: above it for an inlet, where y points upwards as negative,
// and below it for an outlet.
QRectF PatcherConnectionsBundleHandle::handleRect() const
{
    const QPointF p = port_->pos();
    const double y = port_->direction() == INLET_PORT ? p.y() - (S::PORT_HEIGHT + S::BUNDLE_HANDLE_HEIGHT)
                                                      : p.y() + S::PORT_HEIGHT;
    return QRectF(p.x() - S::BUNDLE_HANDLE_WIDTH / 2.0, y, S::BUNDLE_HANDLE_WIDTH, S::BUNDLE_HANDLE_HEIGHT);
}

QRectF PatcherConnectionsBundleHandle::boundingRect() const
{
    const QPointF p = port_->pos();
    const double y = port_->direction() == INLET_PORT
                         ? p.y() - (S::PORT_HEIGHT + S::BUNDLE_HANDLE_HEIGHT) - 1.0
                         : p.y() + S::PORT_HEIGHT;
    return QRectF(p.x() - S::PORT_SPACING / 2.0, y, S::PORT_SPACING, S::BUNDLE_HANDLE_HEIGHT + 1.0);
}

QPainterPath PatcherConnectionsBundleHandle::shape() const
{
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

void PatcherConnectionsBundleHandle::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    auto* patcher = qobject_cast<PatcherScene*>(scene());
    // Checked before accepting, so that a press the handle cannot use goes on to whatever lies
    // beneath it.
    if (event->button() != Qt::LeftButton || !boundingRect().contains(event->pos()) || patcher == nullptr) {
        event->ignore();
        return;
    }
    event->accept();
    // With Shift the drag takes the following ports' bundles too, as the
    // hover shows them.
    patcher->selectBundle(this, event->modifiers() & Qt::ShiftModifier);
    if (patcher->interactorCreators().reconnection)
        install(patcher, patcher->interactorCreators().reconnection(port_, event));
}

void PatcherConnectionsBundleHandle::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    const PatcherInteractorCreators* creators = creatorsOf(scene());
    if (creators == nullptr || !creators->bundleHover)
        return;
    if (GraphicsSceneInteractor* hover = install(scene(), creators->bundleHover(this)))
        hover->itemHoverEnter(event);
}

void PatcherConnectionsBundleHandle::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    if (auto* patcher = qobject_cast<PatcherScene*>(scene()))
        patcher->dispatchItemHoverLeave(event);
}

void PatcherConnectionsBundleHandle::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Fully transparent unless hovered. The item stays visible to Qt all the same, which it must
    // be to receive the hover that colours it.
    QColor colour(0, 0, 0, 0);
    if (hovered_) {
        const QGraphicsScene* owner = scene();
        const auto* patcher = qobject_cast<const PatcherScene*>(owner);
        if (patcher == nullptr || patcher->colours() == nullptr)
            return;
        colour = patcher->colours()->colour("SchematicHighlight");
        colour.setAlpha(127);
    }
    painter->setPen(colour);
    painter->setBrush(colour);
    painter->drawEllipse(handleRect());
}

// ---- PatcherNode

PatcherNode::PatcherNode() : label_(new PatcherNodeTextItem(this)), lifetimeToken_(std::make_unique<QObject>())
{
    // layoutLabel shifts the label by this padding, so the two constants have to agree or the text
    // would leave its margin.
    static_assert(LABEL_PADDING == PatcherNodeTextItem::PADDING);
    setZValue(3.0);
    // Without ItemSendsGeometryChanges Qt would not report position changes to itemChange, and
    // connections would stay behind when the node moves.
    setFlags(ItemIsSelectable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
}

PatcherNode::~PatcherNode()
{
    // Whoever watches this node sees it gone before anything of it goes.
    lifetimeToken_.reset();
    // The ports are child items and die later, in the base destructor, when this object is no
    // longer a PatcherNode. Their connections are deleted now, while node() and the rows can still
    // be used.
    for (auto* row : {&audioInlets_, &audioOutlets_, &midiInlets_, &midiOutlets_})
        for (PatcherPort* port : *row)
            port->deleteConnections();
    removeDependentInteractors();
    // The pointer is emptied before remove is called, so code reached from remove already finds no
    // running animation here.
    if (GraphicsSceneInteractor* animation = std::exchange(moveAnimationInteractor_, nullptr))
        animation->remove();
    if (PatcherScene* owner = patcherScene())
        owner->forgetNode(this);
}

// The order matters: the body's width depends on the port counts and on the label, and the ports
// are placed along the body. Rows are therefore resized first, then the label is set, and
// placeRows comes last.
void PatcherNode::setPortsAndLabel(const QString& name, int audioInletCount, int audioOutletCount,
                                   int midiInletCount, int midiOutletCount)
{
    resizeRow(audioInlets_, audioInletCount, AUDIO_PORT, INLET_PORT);
    resizeRow(audioOutlets_, audioOutletCount, AUDIO_PORT, OUTLET_PORT);
    resizeRow(midiInlets_, midiInletCount, MIDI_PORT, INLET_PORT);
    resizeRow(midiOutlets_, midiOutletCount, MIDI_PORT, OUTLET_PORT);
    prepareGeometryChange();
    label_->setPlainText(name);
    // layoutLabel requires a scene, so the step is left out for a node that is not in one yet.
    if (patcherScene() != nullptr)
        layoutLabel();
    placeRows();
}

void PatcherNode::layoutLabel()
{
    VL_ASSERT(patcherScene());
    const QRectF body = bodyRect();
    // The label keeps an inner padding around its text. Subtracting it puts the text itself, not
    // the label's frame, at the horizontal margin.
    label_->setPos(body.left() + S::NODE_HORIZONTAL_MARGIN - LABEL_PADDING,
                   body.top() + S::LABEL_VERTICAL_OFFSET);
    label_->relayout();
}

void PatcherNode::beginRename()
{
    // Only a node with a model counterpart can be renamed.
    if (modelNode_ == nullptr)
        return;
    label_->setTextInteractionFlags(Qt::TextEditorInteraction);
    label_->setFocus(Qt::OtherFocusReason);
    // paint draws a dotted outline while the label can be edited, so the changed flags call for a
    // repaint.
    update();
}

// Four outcomes: already at the target, any running animation ends; one is running, it gets the
// new target; none is running, a new one is made; no creator is available, the node jumps there at
// once. A running animation that cannot be retargeted is removed before a new one is made.
void PatcherNode::animateTo(int easing, const QPointF& target)
{
    if (pos() == target) {
        if (GraphicsSceneInteractor* animation = std::exchange(moveAnimationInteractor_, nullptr))
            animation->remove();
        return;
    }
    const PatcherInteractorCreators* creators = creatorsOf(scene());
    if (moveAnimationInteractor_ != nullptr) {
        if (creators != nullptr && creators->retargetMoveAnimation) {
            creators->retargetMoveAnimation(moveAnimationInteractor_, pos(), target, easing);
            return;
        }
        std::exchange(moveAnimationInteractor_, nullptr)->remove();
    }
    GraphicsSceneInteractor* animation = nullptr;
    if (creators != nullptr && creators->moveAnimation)
        animation = creators->moveAnimation(this, pos(), target, easing);
    if (animation == nullptr) {
        setPos(target);
        return;
    }
    moveAnimationInteractor_ = animation;
    install(scene(), animation);
}

void PatcherNode::setLabelText(const QString& name)
{
    prepareGeometryChange();
    label_->setPlainText(name);
    if (patcherScene() != nullptr)
        layoutLabel();
}

QString PatcherNode::labelText() const
{
    return label_->toPlainText();
}

bool PatcherNode::isLabelVisible() const
{
    return label_->isVisible();
}

void PatcherNode::setState(int state)
{
    if (state_ == state)
        return;
    state_ = state;
    // Apart from normal, the node's state number is given to the ports as it is. The dragged,
    // placeholder and ghost values must therefore be equal in both enumerations.
    const int portState = state == NodeNormal ? PatcherPort::PortNormal : state;
    for (auto* row : {&audioInlets_, &audioOutlets_, &midiInlets_, &midiOutlets_})
        for (PatcherPort* port : *row)
            if (port->state() != portState)
                port->setState(portState);
    const double layer = state == NodeDragged                               ? 5.0
                         : (state == NodePlaceholder || state == NodeGhost) ? 4.0
                                                                            : 3.0;
    const double z = zValue();
    // The whole part of the z value is the layer and the fraction is the order within it. A node
    // at 3.25 goes to 5.25 when dragged and back to 3.25 afterwards, keeping its place among its
    // neighbours.
    setZValue(layer + (z - std::trunc(z)));
    // Run again because the new state may hide the label or bring it back.
    setLabelVisible(isVisible());
    update();
}

void PatcherNode::setLabelVisible(bool visible)
{
    // Placeholders and ghosts show no label, even when the node itself is visible.
    const bool show = visible && state_ != NodePlaceholder && state_ != NodeGhost;
    const bool wasVisible = label_->isVisible();
    label_->setVisible(show);
    // Laid out anew only on the change from hidden to shown.
    if (show && !wasVisible && patcherScene() != nullptr) {
        prepareGeometryChange();
        layoutLabel();
    }
}

NodeRecord PatcherNode::nodeRecord() const
{
    NodeRecord record;
    record.viewNode = const_cast<PatcherNode*>(this);
    record.name = labelText();
    record.audioInletCount = audioInletCount();
    record.audioOutletCount = audioOutletCount();
    record.midiInletCount = midiInletCount();
    record.midiOutletCount = midiOutletCount();
    // The casts cut towards zero: 10.9 becomes 10 and -10.9 becomes -10.
    record.x = static_cast<int>(pos().x());
    record.y = static_cast<int>(pos().y());
    return record;
}

const std::vector<PatcherPort*>& PatcherNode::row(int type, int direction) const
{
    if (type == MIDI_PORT)
        return direction == INLET_PORT ? midiInlets_ : midiOutlets_;
    return direction == INLET_PORT ? audioInlets_ : audioOutlets_;
}

void PatcherNode::raise()
{
    if (PatcherScene* owner = patcherScene())
        owner->raiseNode(this);
}

// The point is in node coordinates. It hits if it lies in the body or in the strip around the row,
// which is widened at both ends and extended by reach on the outer side. The column is then
// clamped, so a point far to the right in the body still gives the last port; an empty row gives
// null.
PatcherPort* PatcherNode::portAt(bool isMidi, int direction, const QPointF& point, double reach) const
{
    const std::vector<PatcherPort*>& ports = row(isMidi ? MIDI_PORT : AUDIO_PORT, direction);
    if (ports.empty())
        return nullptr;
    const double widen = S::PORT_SPACING - S::PORT_WIDTH;
    const QRectF first = ports.front()->mapRectToParent(ports.front()->boundingRect());
    QRectF area = first.united(ports.back()->mapRectToParent(ports.back()->boundingRect()));
    area.adjust(-widen, 0.0, widen, 0.0);
    if (direction == INLET_PORT)
        area.setTop(area.top() - reach);
    else
        area.setBottom(area.bottom() + reach);
    if (!bodyRect().contains(point) && !area.contains(point))
        return nullptr;
    const double column = std::floor((point.x() - (first.x() - widen / 2.0)) / S::PORT_SPACING);
    // With three ports, columns -1, 1 and 7 give the indexes 0, 1 and 2.
    const int index = std::clamp(static_cast<int>(column), 0, static_cast<int>(ports.size()) - 1);
    return ports[static_cast<std::size_t>(index)];
}

// Negative y, the half above the node's centre line, looks for an inlet, the rest for an outlet.
// Only audio rows are searched. near may be null, and it is left untouched when the wanted
// direction is not allowed.
PatcherPort* PatcherNode::portNearPoint(const QPointF& point, bool allowAny, bool allowInlets,
                                        bool allowOutlets, bool* near) const
{
    const double reach = 2.0 * S::BUNDLE_HANDLE_HEIGHT + S::PORT_HEIGHT;
    const QRectF body = bodyRect();
    if (point.y() < 0.0) {
        if (!allowAny && !allowInlets)
            return nullptr;
        // Becomes false only when any port is allowed and the point lies beyond the tabs; a port
        // may still be returned then, because reach extends further out than the tabs.
        if (near != nullptr)
            *near = !(allowAny && point.y() < body.top() - S::PORT_HEIGHT);
        return portAt(false, INLET_PORT, point, reach);
    }
    if (!allowAny && !allowOutlets)
        return nullptr;
    if (near != nullptr)
        *near = !(allowAny && point.y() > body.bottom() + S::PORT_HEIGHT);
    return portAt(false, OUTLET_PORT, point, reach);
}

// Rebuilds both lists from the present connections, so they are a snapshot and must be refreshed
// after connections change. A node joined by several connections, say a stereo pair, is entered
// once; dangling ends are skipped.
void PatcherNode::updateNeighbours()
{
    upstreamNodes_.clear();
    downstreamNodes_.clear();
    const auto addOnce = [](std::vector<PatcherNode*>& list, PatcherNode* node) {
        if (node != nullptr && std::find(list.begin(), list.end(), node) == list.end())
            list.push_back(node);
    };
    for (const auto* ports : {&audioInlets_, &midiInlets_})
        for (const PatcherPort* port : *ports)
            for (const PatcherConnection* connection : port->connections())
                if (connection->fromPort() != nullptr)
                    addOnce(upstreamNodes_, connection->fromPort()->node());
    for (const auto* ports : {&audioOutlets_, &midiOutlets_})
        for (const PatcherPort* port : *ports)
            for (const PatcherConnection* connection : port->connections())
                if (connection->toPort() != nullptr)
                    addOnce(downstreamNodes_, connection->toPort()->node());
}

// With Shift a click toggles the node, but the last selected one stays selected. Without Shift an
// unselected node becomes the sole selection, while a selected one keeps the group so that it can
// be dragged together; mouseReleaseEvent narrows it if no drag followed.
void PatcherNode::applyClickSelection(Qt::KeyboardModifiers modifiers)
{
    PatcherScene* owner = patcherScene();
    if (owner == nullptr)
        return;
    if (modifiers & Qt::ShiftModifier) {
        if (!isSelected())
            owner->selectNode(this);
        else if (owner->selectedNodeCount() > 1)
            owner->deselectNode(this);
    } else if (!isSelected()) {
        owner->selectOnlyNode(this);
    }
}

// The wider of the two rows counts, with two spacings more than the ports alone need. For 2 audio
// and 1 MIDI inlets the slots run from 0 to 4: audio takes 0 and 1 from the left, MIDI takes 4
// from the right, and the space between tells them apart.
double PatcherNode::contentWidth() const
{
    const int inlets = audioInletCount() + midiInletCount();
    const int outlets = audioOutletCount() + midiOutletCount();
    return std::max(S::PORT_WIDTH + (inlets + 1) * S::PORT_SPACING,
                    S::PORT_WIDTH + (outlets + 1) * S::PORT_SPACING);
}

QSizeF PatcherNode::labelSize() const
{
    return label_->boundingRect().size();
}

// Starts at x 0 and is centred on y 0, which is why portNearPoint can tell inlets from outlets by
// the sign of y. A label 20 high with an offset of 3 gives a body from -13 to 13.
QRectF PatcherNode::bodyRect() const
{
    const QSizeF label = labelSize();
    return QRectF(0.0, -(label.height() / 2.0 + S::LABEL_VERTICAL_OFFSET),
                  2.0 * S::NODE_HORIZONTAL_MARGIN + std::max(label.width(), contentWidth()),
                  label.height() + 2.0 * S::LABEL_VERTICAL_OFFSET);
}

// Uses the thicker selected pen whether or not the node is selected, so the bounding rectangle
// stays the same when the selection changes.
QRectF PatcherNode::outlineRect() const
{
    const double grow = S::SELECTED_OUTLINE_WIDTH / 2.0;
    return bodyRect().adjusted(-grow, -grow, grow, grow);
}

QRectF PatcherNode::boundingRect() const
{
    return outlineRect().adjusted(-1.0, -1.0, 1.0, 1.0);
}

QRectF PatcherNode::portsRect() const
{
    QRectF rect = outlineRect();
    if (audioInletCount() + midiInletCount() > 0)
        rect.setTop(rect.top() - S::PORT_HEIGHT);
    if (audioOutletCount() + midiOutletCount() > 0)
        rect.setBottom(rect.bottom() + S::PORT_HEIGHT);
    return rect;
}

void PatcherNode::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    PatcherScene* owner = patcherScene();
    if (owner == nullptr || owner->colours() == nullptr)
        return;
    const bool selected = isSelected();
    const bool hovered = option != nullptr && (option->state & QStyle::State_MouseOver);
    const char* fill = "SchematicFill";
    const char* line = "SchematicLine";
    switch (state_) {
    case NodeDragged:
        fill = "HighlightedActivatedSchematicFill";
        line = "ActivatedSchematicLine";
        break;
    case NodePlaceholder:
        fill = "ActivatedSchematicFill";
        line = "ActivatedSchematicFill";
        break;
    case NodeGhost:
        fill = "SchematicFill";
        line = "SchematicFill";
        break;
    default:
        // The selected line colour is used only without hover; a hovered node shows its state by
        // the fill alone.
        if (hovered && selected) {
            fill = "HighlightedHoveredSchematicFill";
        } else if (hovered) {
            fill = "HoveredSchematicFill";
        } else if (selected) {
            fill = "HighlightedSchematicFill";
            line = "HighlightedSchematicLine";
        }
        break;
    }
    QPen pen(owner->colours()->colour(line));
    // Whole units: 0 is a cosmetic pen one device pixel wide at any zoom.
    pen.setWidth(static_cast<int>(selected ? S::SELECTED_OUTLINE_WIDTH : S::OUTLINE_WIDTH));
    if (label_->textInteractionFlags() != Qt::NoTextInteraction)
        pen.setStyle(Qt::DotLine);
    painter->setPen(pen);
    painter->setBrush(owner->colours()->colour(fill));
    painter->drawRoundedRect(bodyRect(), S::NODE_CORNER_RADIUS, S::NODE_CORNER_RADIUS, Qt::AbsoluteSize);
}

QVariant PatcherNode::itemChange(GraphicsItemChange change, const QVariant& value)
{
    switch (change) {
    case ItemPositionChange: {
        // Qt sends this change before the node moves, so mapFromParent gives the coming shift in
        // the node's present coordinates. If a node at (100, 50) is to go to (110, 50), d is (10,
        // 0), and a port at (20, 0) reports (30, 0), which maps to its future place in the scene.
        const QPointF d = mapFromParent(value.toPointF());
        for (auto* row : {&audioInlets_, &audioOutlets_, &midiInlets_, &midiOutlets_})
            for (PatcherPort* port : *row)
                port->updateConnectionEnds(port->pos() + d);
        break;
    }
    case ItemSelectedChange:
        // This too arrives before the fact: isSelected still gives the old value here, so the new
        // one is stored and passed on explicitly.
        announcedSelected_ = value.toBool();
        if (PatcherScene* owner = patcherScene())
            owner->updateSelectedNodes(this, announcedSelected_);
        break;
    case ItemSceneChange:
    // Both changes are handled because scene() is the old scene in the first and the new one in
    // the second, and each has to work out its extent again.
    case ItemSceneHasChanged:
        if (PatcherScene* owner = patcherScene())
            owner->recomputeSceneRectLater();
        break;
    case ItemVisibleHasChanged:
        setLabelVisible(value.toBool());
        break;
    default:
        break;
    }
    return PatcherItem::itemChange(change, value);
}

void PatcherNode::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (state_ == NodePlaceholder || !boundingRect().contains(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    raise();
    PatcherScene* owner = patcherScene();
    if (owner == nullptr)
        return;
    const PatcherInteractorCreators& creators = owner->interactorCreators();
    // Asked before applyClickSelection: only a click on a node that was selected already may lead
    // to renaming, not the click that selects it.
    if (isSelected() && creators.renameDelay)
        install(owner, creators.renameDelay(this));
    applyClickSelection(event->modifiers());
    // A Shift click may just have deselected the node, in which case nothing is dragged.
    if (isSelected())
        startDrag(event);
    update();
}

void PatcherNode::startDrag(QGraphicsSceneMouseEvent* event)
{
    PatcherScene* owner = patcherScene();
    const PatcherInteractorCreators& creators = owner->interactorCreators();
    int selectedCount = 0;
    PatcherNode* pressed = nullptr;
    for (PatcherNode* node : owner->nodes())
        if (node->isSelected()) {
            ++selectedCount;
            pressed = node;
        }
    if (pressed == nullptr)
        return;

    // A copy only makes sense with a drag to carry it.
    std::optional<NodeDuplicate> duplicate;
    const bool canDrag = creators.nodeDrag && creators.insertionDrag;
    PatchModel* model = owner->patchModel();
    // Copying by Control needs exactly one selected node, both drag creators and a model that
    // agrees. From here on the copy takes the place of the pressed node.
    if (selectedCount == 1 && (event->modifiers() & Qt::ControlModifier) && canDrag && model != nullptr &&
        model->canCloneNode(pressed->nodeRef())) {
        duplicate = pressed->duplicateForDrag();
        pressed = duplicate->copy;
    }
    pressed->updateNeighbours();

    const NodeDuplicate* carried = duplicate ? &*duplicate : nullptr;
    // A lone node without connections is offered for insertion into the patch; everything else is
    // moved as a group. A copy counts as connected if it took over connections.
    if (owner->selectedNodeCount() == 1 && pressed->upstreamNodes().empty() &&
        pressed->downstreamNodes().empty()) {
        if (creators.insertionDrag)
            install(owner, creators.insertionDrag(pressed, carried, false, event->scenePos()));
        return;
    }
    if (!creators.nodeDrag)
        return;
    // Collected from the scene again, because making a copy has moved the selection from the
    // original to the copy.
    std::vector<PatcherNode*> moving;
    for (PatcherNode* node : owner->nodes())
        if (node->isSelected())
            moving.push_back(node);
    GraphicsSceneInteractor* drag = creators.nodeDrag(carried, event, moving);
    if (drag == nullptr)
        return;
    for (PatcherNode* node : moving) {
        node->addDependentInteractor(drag);
        // Other states are left alone, so a copy remains a placeholder while it is dragged.
        if (node->state() == NodeNormal)
            node->setState(NodeDragged);
    }
    owner->addInteractor(drag);
}

NodeDuplicate PatcherNode::duplicateForDrag()
{
    PatcherScene* owner = patcherScene();
    // Only the copies of this node's own selected connections come along.
    std::vector<PatcherConnection*> selectedConnections;
    for (PatcherConnection* connection : owner->connections()) {
        if (!connection->isSelected())
            continue;
        // Either end may be null on a dangling connection, so each is tested before its node is
        // compared.
        const bool attached = (connection->fromPort() != nullptr && connection->fromPort()->node() == this) ||
                              (connection->toPort() != nullptr && connection->toPort()->node() == this);
        if (attached)
            selectedConnections.push_back(connection);
        else
            owner->deselectConnection(connection);
    }

    // The copy starts at the same position and with the same ports as the original, which keeps
    // port indexes valid for the connections made below.
    PatcherNode* copy = owner->createNode(pos().x(), pos().y(), labelText(), audioInletCount(),
                                          audioOutletCount(), midiInletCount(), midiOutletCount(), nullptr);
    copy->setState(NodePlaceholder);
    copy->show();
    // The copy is selected before the original is deselected, so the selection is at no time empty
    // in between.
    owner->selectNode(copy);
    owner->deselectNode(this);

    NodeDuplicate duplicate{this, copy, {}};
    const auto copyConnection = [&](PatcherConnection* connection) {
        // The end at this node moves to the copy and the other end keeps its node. If the
        // connection runs from outlet 1 here to inlet 0 of another node, the new one runs from
        // outlet 1 of the copy to that same inlet 0.
        const bool fromHere = connection->fromPort()->node() == this;
        PatcherNode* from = fromHere ? copy : connection->fromPort()->node();
        PatcherNode* to = fromHere ? connection->toPort()->node() : copy;
        PatcherConnection* made =
            connection->connectionType() == MIDI_PORT
                ? owner->createMidiConnection(from, to, connection->fromPort()->index(),
                                              connection->toPort()->index(), nullptr)
                : owner->createAudioConnection(from, to, connection->fromPort()->index(),
                                               connection->toPort()->index(), nullptr);
        // When the scene makes no connection, the original one stays selected and nothing is
        // recorded for the edit.
        if (made == nullptr)
            return;
        owner->selectConnection(made);
        duplicate.newConnections.push_back(made->connectionRecord());
        owner->deselectConnection(connection);
    };
    for (const auto* rowOfPorts : {&audioOutlets_, &midiOutlets_, &audioInlets_, &midiInlets_})
        for (const PatcherPort* port : *rowOfPorts)
            // A copy of the list: new connections join other ports only, but
            // the selection changes as it goes.
            for (PatcherConnection* connection : std::vector<PatcherConnection*>(port->connections()))
                if (std::find(selectedConnections.begin(), selectedConnections.end(), connection) !=
                    selectedConnections.end())
                    copyConnection(connection);
    return duplicate;
}

void PatcherNode::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A click without movement on one of several selected nodes selects it
    // alone; a drag keeps the group.
    // QPointF compares fuzzily.
    const bool still = event->buttonDownScenePos(Qt::LeftButton) == event->scenePos() &&
                       event->lastScenePos() == event->scenePos();
    if (still && !(event->modifiers() & Qt::ShiftModifier)) {
        if (PatcherScene* owner = patcherScene())
            owner->selectOnlyNode(this);
    }
}

void PatcherNode::mouseDoubleClickEvent(QGraphicsSceneMouseEvent*)
{
    PatcherScene* owner = patcherScene();
    if (owner != nullptr && owner->patchModel() != nullptr)
        owner->patchModel()->showSelectedEditors(nodeRef());
}

void PatcherNode::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    raise();
    applyClickSelection(event->modifiers());
    PatcherScene* owner = patcherScene();
    if (owner != nullptr && owner->patchModel() != nullptr)
        owner->patchModel()->execNodeContextMenu(event->screenPos(), event->scenePos(), nodeRef());
}

void PatcherNode::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    update();
    PatcherItem::hoverEnterEvent(event);
}

void PatcherNode::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    update();
    PatcherItem::hoverLeaveEvent(event);
}

// Ports are added and removed at the end only, so the remaining ones keep their index and their
// connections. Going from 4 to 2 drops index 3, then 2. A negative count empties the row.
void PatcherNode::resizeRow(std::vector<PatcherPort*>& row, int count, int type, int direction)
{
    count = std::max(count, 0);
    while (static_cast<int>(row.size()) < count) {
        auto* port = new PatcherPort(type, direction, static_cast<int>(row.size()));
        port->setParentItem(this);
        row.push_back(port);
    }
    while (static_cast<int>(row.size()) > count) {
        PatcherPort* port = row.back();
        // Taken out of the row before it is deleted, so code that runs during the deletion finds
        // no dying port there.
        row.pop_back();
        port->deleteConnections();
        delete port;
    }
}

void PatcherNode::placeRow(const std::vector<PatcherPort*>& row, const QPointF& origin)
{
    for (std::size_t i = 0; i < row.size(); ++i) {
        PatcherPort* port = row[i];
        port->setPos(origin + QPointF(static_cast<double>(i) * S::PORT_SPACING, 0.0));
        // Connections do not follow a port by themselves, so their ends are set right after each
        // move.
        port->updateConnectionEnds(port->pos());
    }
}

void PatcherNode::placeRows()
{
    const QRectF body = bodyRect();
    const double x = S::NODE_HORIZONTAL_MARGIN + S::PORT_WIDTH / 2.0;
    placeRow(audioInlets_, QPointF(x, body.top()));
    placeRow(audioOutlets_, QPointF(x, body.bottom()));
    placeMidiRows();
}

// MIDI ports are aligned to the right, so their place depends on the body's width. With three of
// them the first stands two spacings left of the last, which sits at the right margin.
void PatcherNode::placeMidiRows()
{
    const QRectF body = bodyRect();
    const double right = body.right() - S::NODE_HORIZONTAL_MARGIN - S::PORT_WIDTH / 2.0;
    placeRow(midiInlets_, QPointF(right - (midiInletCount() - 1) * S::PORT_SPACING, body.top()));
    placeRow(midiOutlets_, QPointF(right - (midiOutletCount() - 1) * S::PORT_SPACING, body.bottom()));
}

// ---- NodeDuplicate

void NodeDuplicate::fillEdit(PatchEdit& edit) const
{
    NodeRecord record;
    record.viewNode = copy;
    record.cloneSourceSpec = sourceNode->nodeRef();
    record.audioInletCount = sourceNode->audioInletCount();
    record.audioOutletCount = sourceNode->audioOutletCount();
    record.midiInletCount = sourceNode->midiInletCount();
    record.midiOutletCount = sourceNode->midiOutletCount();
    record.x = static_cast<int>(copy->pos().x());
    record.y = static_cast<int>(copy->pos().y());
    edit.nodesToCreate.push_back(record);
    edit.connectionsToCreate.insert(edit.connectionsToCreate.end(), newConnections.begin(),
                                    newConnections.end());
    edit.selectionMode = 2;
    edit.nodesToSelect.assign(1, NodeRef{nullptr, copy});
    edit.connectionsToSelect.insert(edit.connectionsToSelect.end(), newConnections.begin(),
                                    newConnections.end());
}

void NodeDuplicate::discard()
{
    // Hidden at once, as the actual deletion is left to the scene and need not happen before the
    // next repaint.
    copy->hide();
    if (PatcherScene* owner = copy->patcherScene())
        owner->deleteItemLater(copy);
}

// ---- PatcherConnection

PatcherConnection::PatcherConnection(PatcherPort* port)
{
    setFlags(ItemIsSelectable);
    setZValue(2.0);
    // Joins the scene without a parent item, so end points are plain scene coordinates and do not
    // shift with either node.
    if (port->scene() != nullptr)
        port->scene()->addItem(this);
    if (port->direction() == OUTLET_PORT)
        fromPort_ = port;
    else
        toPort_ = port;
    // Both ends start at the port, giving the path a defined start before setFreeEnd or attach
    // moves the open end.
    const QPointF origin = port->scenePos();
    fromPoint_ = origin;
    toPoint_ = origin;
    freeEndPoint_ = origin;
}

PatcherConnection::~PatcherConnection()
{
    removeDependentInteractors();
    detach();
}

// Does its work once and only for a connection that attach completed, so both ports are known to
// exist here. A dangling connection that was never attached has nothing to undo.
void PatcherConnection::detach()
{
    if (registered_) {
        registered_ = false;
        PatcherScene* owner = patcherScene();
        // Sent while both ports still list the connection, so receivers can still look up its
        // ends.
        if (owner != nullptr)
            emit owner->connectionDestroyed(this);
        fromPort_->removeConnection(this);
        toPort_->removeConnection(this);
        if (owner != nullptr)
            owner->forgetConnection(this);
    }
}

// At least one end must be set. While dangling, the type is that of the port the connection
// started from.
int PatcherConnection::connectionType() const
{
    return fromPort_ != nullptr ? fromPort_->portType() : toPort_->portType();
}

// Returns a reference to the pointer itself, so attach can both test the slot and fill it.
PatcherPort*& PatcherConnection::portRefByDirection(int direction)
{
    return direction == INLET_PORT ? toPort_ : fromPort_;
}

// Completes a dangling connection. The new port must face the other way from the first one, so
// that both slots are filled before either is used below. The ports are told first and the scene
// second; registered_ then allows detach to undo it all.
void PatcherConnection::attach(PatcherPort* endpoint)
{
    VL_ASSERT_MSG(portRefByDirection(endpoint->direction()) == 0,
                  "portRefByDirection( endpoint->direction() ) == 0");
    portRefByDirection(endpoint->direction()) = endpoint;
    setEndPoint(endpoint->scenePos(), endpoint->direction() == INLET_PORT);
    fromPort_->addConnection(this);
    toPort_->addConnection(this);
    if (PatcherScene* owner = patcherScene())
        owner->registerConnection(this);
    registered_ = true;
}

void PatcherConnection::setEndPoint(const QPointF& point, bool inletEnd)
{
    prepareGeometryChange();
    if (inletEnd)
        toPoint_ = point;
    else
        fromPoint_ = point;
    updatePath();
    update();
}

void PatcherConnection::setFreeEnd(const QPointF& point)
{
    freeEndPoint_ = point;
    // Whichever port is missing decides which end moves: without an inlet port it is the arriving
    // end.
    setEndPoint(point, toPort_ == nullptr);
}

void PatcherConnection::setState(int state)
{
    if (state_ == state)
        return;
    // updatePath leaves out the lead at a free end only while dangling, so entering or leaving
    // that state changes the outline. Other changes of state affect the colour alone.
    const bool leadsChange = state_ == ConnectionDangling || state == ConnectionDangling;
    if (leadsChange)
        prepareGeometryChange();
    state_ = state;
    if (leadsChange)
        updatePath();
    update();
}

ConnectionRecord PatcherConnection::connectionRecord() const
{
    ConnectionRecord record;
    record.modelConnection = modelConnection_;
    record.viewConnection = const_cast<PatcherConnection*>(this);
    if (fromPort_ != nullptr)
        record.from = fromPort_->portRef();
    if (toPort_ != nullptr)
        record.to = toPort_->portRef();
    return record;
}

// The line leaves the outlet downwards, bends towards the target, runs straight, bends back and
// enters the inlet from above. Every change of an end point has to come through here, as painting,
// bounding rectangle and hit shape all use the stored paths.
void PatcherConnection::updatePath()
{
    const double fx = fromPoint_.x();
    const double fy = fromPoint_.y();
    const double tx = toPoint_.x();
    const double ty = toPoint_.y();

    // While dangling, the free end sits at the pointer and has no lead.
    const double lead = std::trunc(S::PORT_HEIGHT);
    const bool dangling = state_ == ConnectionDangling;
    const double a = (dangling && fromPort_ == nullptr) ? 0.0 : lead;
    const double b = (dangling && toPort_ == nullptr) ? 0.0 : lead;

    const float gap = std::fabs(static_cast<float>((ty - b) - (fy + a)));
    double r = S::CONNECTION_BEND_RADIUS;
    // Bends shrink with the vertical gap but not below 3: where the usual radius is larger, a gap
    // of 15 gives 5 and a gap of 6 gives 3, not 2.
    if (gap < 3.0 * r)
        r = std::max(gap / 3.0, 3.0);

    // Short distances shorten the outlet run so the bends still fit.
    const float m = std::min(static_cast<float>(std::fabs(tx - fx)), gap);
    float s = static_cast<float>(S::CONNECTION_STUB_LENGTH);
    // With ends 9 units apart in the smaller direction the run is 3 long, if that is shorter than
    // the usual stub. For ends exactly above each other m is 0 and the run is still 1 unit.
    if (3.0f * s > m)
        s = std::max(m / 3.0f, 1.0f);

    const QPointF start(fx, fy + a);
    const QPointF runStart(fx, fy + a + s);
    const QPointF runEnd(tx, ty - b - S::CONNECTION_STUB_LENGTH);

    QPainterPath path(start);
    path.lineTo(runStart);

    // Floats, so that ends that line up exactly in decimal count as level.
    const float dx = static_cast<float>(runEnd.x()) - static_cast<float>(runStart.x());
    const float dy = static_cast<float>(runEnd.y()) - static_cast<float>(runStart.y());
    // Level runs skip both bends, since the slope below divides by dy.
    if (dy != 0.0f) {
        const float length = std::sqrt(dx * dx + dy * dy);
        const float ux = dx / length;
        // theta is the slant from the vertical, and A adds a half turn when the target lies
        // higher. A run 10 right and 10 down gives a first bend of 45 degrees; 10 right and 10 up
        // gives -45 + 180 = 135, so the line turns past the horizontal and climbs.
        const double theta = qRadiansToDegrees(std::atan(static_cast<double>(dx) / static_cast<double>(dy)));
        const double A = dy < 0.0f ? 180.0 : 0.0;
        const double d = 2.0 * r;
        if (ux < 0.0f)
            path.arcTo(QRectF(runStart.x() - d, runStart.y() - r, d, d), 0.0, theta - A);
        else
            path.arcTo(QRectF(runStart.x(), runStart.y() - r, d, d), 180.0, theta + A);
        // The second bend turns back by the same angle on the opposite side and ends at runEnd,
        // heading down again. arcTo itself draws the straight piece from the first arc to the
        // start of this one.
        if (ux > 0.0f)
            path.arcTo(QRectF(runEnd.x() - d, runEnd.y() - r, d, d), A + theta, -A - theta);
        else
            path.arcTo(QRectF(runEnd.x(), runEnd.y() - r, d, d), A + theta + 180.0, A - theta);
    }
    const double arrowBase = ty - b - S::OUTLINE_WIDTH - S::ARROW_LENGTH;
    // Stops one outline width short of the arrow's base; the arrow is a separate path because
    // paint fills it and leaves the line unfilled.
    path.lineTo(tx, arrowBase - S::OUTLINE_WIDTH);
    path_ = path;
    shapeValid_ = false;

    QPainterPath arrow(QPointF(tx - S::ARROW_WIDTH / 2.0, arrowBase));
    arrow.lineTo(tx, ty - b - S::OUTLINE_WIDTH);
    arrow.lineTo(tx + S::ARROW_WIDTH / 2.0, arrowBase);
    arrow.closeSubpath();
    arrowPath_ = arrow;
}

// Follows the same rules as for nodes, counting connections: Shift toggles but keeps the last one
// selected, and a plain click on a selected connection changes nothing.
void PatcherConnection::applyClickSelection(Qt::KeyboardModifiers modifiers)
{
    PatcherScene* owner = patcherScene();
    if (owner == nullptr)
        return;
    if (modifiers & Qt::ShiftModifier) {
        if (!isSelected())
            owner->selectConnection(this);
        else if (owner->selectedConnectionCount() > 1)
            owner->deselectConnection(this);
    } else if (!isSelected()) {
        owner->selectOnlyConnection(this);
    }
}

void PatcherConnection::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        applyClickSelection(event->modifiers());
    update();
}

void PatcherConnection::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    applyClickSelection(event->modifiers());
    PatcherScene* owner = patcherScene();
    if (owner != nullptr && owner->patchModel() != nullptr)
        owner->patchModel()->execConnectionContextMenu(event->screenPos(), event->scenePos(),
                                                       connectionRecord());
}

QRectF PatcherConnection::boundingRect() const
{
    // Room for the selected pen and the extra reach of the shape.
    const double grow = S::SELECTED_CONNECTION_WIDTH / 2.0 + 6.0;
    return path_.boundingRect().united(arrowPath_.boundingRect()).adjusted(-grow, -grow, grow, grow);
}

QPainterPath PatcherConnection::shape() const
{
    // Stroking is the dear part of every hit test and band selection: it is
    // done again only after the line changed.
    if (!shapeValid_) {
        // Wider than the line so that a click near it still hits.
        QPainterPathStroker stroker;
        stroker.setWidth(S::SELECTED_CONNECTION_WIDTH + 6.0);
        shape_ = stroker.createStroke(path_);
        shapeValid_ = true;
    }
    return shape_;
}

bool PatcherConnection::collidesWithPath(const QPainterPath& path, Qt::ItemSelectionMode mode) const
{
    // A band over a large patch holds most of its connections whole. The
    // bounding rectangle holds the whole shape, and the shape is never
    // empty (the outlet lead is at least a unit long), so a path around the
    // rectangle meets the shape without the path arithmetic.
    if (mode == Qt::IntersectsItemShape && !isClipped() && path.contains(boundingRect()))
        return true;
    return QGraphicsItem::collidesWithPath(path, mode);
}

void PatcherConnection::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    PatcherScene* owner = patcherScene();
    if (owner == nullptr || owner->colours() == nullptr)
        return;
    const QColor colour =
        owner->colours()->colour(state_ == ConnectionNormal ? "SchematicLine" : "ActivatedSchematicLine");
    QPen pen(colour);
    // This one keeps its fractional width, unlike the node and port pens, which are cut to whole
    // units.
    pen.setWidthF(isSelected() ? S::SELECTED_CONNECTION_WIDTH : S::CONNECTION_WIDTH);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::FlatCap);
    const bool midi = connectionType() == MIDI_PORT;
    if (midi) {
        // Dash lengths are in pen widths: this keeps them 2.4 units at any width.
        const double d = S::SELECTED_CONNECTION_WIDTH / pen.widthF();
        pen.setDashPattern({d, d});
    }
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path_);
    // The arrowhead is too small for dashes, so its outline returns to a solid line even on MIDI
    // connections.
    if (midi)
        pen.setStyle(Qt::SolidLine);
    painter->setPen(pen);
    painter->setBrush(colour);
    painter->drawPath(arrowPath_);
}
