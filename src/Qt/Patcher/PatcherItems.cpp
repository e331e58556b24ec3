#include "Qt/Patcher/PatcherItems.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/Patcher/InteractorGraphicsScene.h"
#include "Qt/Patcher/PatcherScene.h"

#include <QtGui/QPainterPathStroker>
#include <QtGui/QTextDocument>
#include <QtWidgets/QGraphicsTextItem>

#include <algorithm>
#include <cmath>

namespace {

using S = PatcherScene;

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

} // namespace

// ---- PatcherItem

PatcherItem::~PatcherItem()
{
    VL_ASSERT(dependentInteractors_.empty());
}

void PatcherItem::addDependentInteractor(GraphicsSceneInteractor* interactor)
{
    dependentInteractors_.push_back(interactor);
}

void PatcherItem::removeDependentInteractor(GraphicsSceneInteractor* interactor)
{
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
    setAcceptHoverEvents(true);
}

PatcherPort::~PatcherPort()
{
    deleteConnections();
}

void PatcherPort::setState(int state)
{
    state_ = state;
    update();
}

PatcherNode* PatcherPort::node() const
{
    return static_cast<PatcherNode*>(parentItem());
}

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

void PatcherPort::addConnection(PatcherConnection* connection)
{
    connections_.push_back(connection);
    update();
}

void PatcherPort::removeConnection(PatcherConnection* connection)
{
    eraseLastFirst(connections_, connection);
    update();
}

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

void PatcherPort::updateConnectionEnds(const QPointF& point)
{
    PatcherNode* owner = node();
    for (PatcherConnection* connection : connections_)
        connection->setEndPoint(connection->mapFromItem(owner, point), direction_ == INLET_PORT);
}

QRectF PatcherPort::boundingRect() const
{
    const double height = S::PORT_HEIGHT + S::OUTLINE_WIDTH + 1.0;
    const double y =
        direction_ == INLET_PORT ? -(S::OUTLINE_WIDTH / 2.0 + 1.0) - S::PORT_HEIGHT : -S::OUTLINE_WIDTH / 2.0;
    return QRectF(-S::PORT_SPACING / 2.0, y, S::PORT_SPACING, height);
}

void PatcherPort::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Drawn by the items' painting, which comes with the node's look.
}

// ---- PatcherNode

PatcherNode::PatcherNode() : label_(new QGraphicsTextItem(this))
{
    setZValue(3.0);
    setFlags(ItemIsSelectable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    label_->document()->setDocumentMargin(LABEL_PADDING);
    label_->setTextWidth(-1);
}

PatcherNode::~PatcherNode()
{
    for (auto* row : {&audioInlets_, &audioOutlets_, &midiInlets_, &midiOutlets_})
        for (PatcherPort* port : *row)
            port->deleteConnections();
    removeDependentInteractors();
    if (PatcherScene* owner = patcherScene())
        owner->forgetNode(this);
}

void PatcherNode::setPortsAndLabel(const QString& name, int audioInletCount, int audioOutletCount,
                                   int midiInletCount, int midiOutletCount)
{
    resizeRow(audioInlets_, audioInletCount, AUDIO_PORT, INLET_PORT);
    resizeRow(audioOutlets_, audioOutletCount, AUDIO_PORT, OUTLET_PORT);
    resizeRow(midiInlets_, midiInletCount, MIDI_PORT, INLET_PORT);
    resizeRow(midiOutlets_, midiOutletCount, MIDI_PORT, OUTLET_PORT);
    prepareGeometryChange();
    label_->setPlainText(name);
    if (patcherScene() != nullptr)
        layoutLabel();
    placeRows();
}

void PatcherNode::layoutLabel()
{
    VL_ASSERT(patcherScene());
    const QRectF body = bodyRect();
    label_->setPos(body.left() + S::NODE_HORIZONTAL_MARGIN - LABEL_PADDING,
                   body.top() + S::LABEL_VERTICAL_OFFSET);
    placeMidiRows();
    update();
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
    const int portState = state == NodeNormal ? PatcherPort::PortNormal : state;
    for (auto* row : {&audioInlets_, &audioOutlets_, &midiInlets_, &midiOutlets_})
        for (PatcherPort* port : *row)
            if (port->state() != portState)
                port->setState(portState);
    const double layer = state == NodeDragged                               ? 5.0
                         : (state == NodePlaceholder || state == NodeGhost) ? 4.0
                                                                            : 3.0;
    const double z = zValue();
    setZValue(layer + (z - std::trunc(z)));
    setLabelVisible(isVisible());
    update();
}

void PatcherNode::setLabelVisible(bool visible)
{
    const bool show = visible && state_ != NodePlaceholder && state_ != NodeGhost;
    const bool wasVisible = label_->isVisible();
    label_->setVisible(show);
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

QRectF PatcherNode::bodyRect() const
{
    const QSizeF label = labelSize();
    return QRectF(0.0, -(label.height() / 2.0 + S::LABEL_VERTICAL_OFFSET),
                  2.0 * S::NODE_HORIZONTAL_MARGIN + std::max(label.width(), contentWidth()),
                  label.height() + 2.0 * S::LABEL_VERTICAL_OFFSET);
}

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

void PatcherNode::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The node's look is drawn by the painting that comes with its label
    // and events.
}

QVariant PatcherNode::itemChange(GraphicsItemChange change, const QVariant& value)
{
    switch (change) {
    case ItemPositionChange: {
        const QPointF d = mapFromParent(value.toPointF());
        for (auto* row : {&audioInlets_, &audioOutlets_, &midiInlets_, &midiOutlets_})
            for (PatcherPort* port : *row)
                port->updateConnectionEnds(port->pos() + d);
        break;
    }
    case ItemSelectedChange:
        if (PatcherScene* owner = patcherScene())
            owner->updateSelectedNodes(this, value.toBool());
        break;
    case ItemSceneChange:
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

void PatcherNode::placeMidiRows()
{
    const QRectF body = bodyRect();
    const double right = body.right() - S::NODE_HORIZONTAL_MARGIN - S::PORT_WIDTH / 2.0;
    placeRow(midiInlets_, QPointF(right - (midiInletCount() - 1) * S::PORT_SPACING, body.top()));
    placeRow(midiOutlets_, QPointF(right - (midiOutletCount() - 1) * S::PORT_SPACING, body.bottom()));
}

// ---- PatcherConnection

PatcherConnection::PatcherConnection(PatcherPort* port)
{
    setFlags(ItemIsSelectable);
    setZValue(2.0);
    if (port->scene() != nullptr)
        port->scene()->addItem(this);
    if (port->direction() == OUTLET_PORT)
        fromPort_ = port;
    else
        toPort_ = port;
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

void PatcherConnection::detach()
{
    if (registered_) {
        registered_ = false;
        PatcherScene* owner = patcherScene();
        if (owner != nullptr)
            emit owner->connectionDestroyed(this);
        fromPort_->removeConnection(this);
        toPort_->removeConnection(this);
        if (owner != nullptr)
            owner->forgetConnection(this);
    }
}

int PatcherConnection::connectionType() const
{
    return fromPort_ != nullptr ? fromPort_->portType() : toPort_->portType();
}

PatcherPort*& PatcherConnection::portRefByDirection(int direction)
{
    return direction == INLET_PORT ? toPort_ : fromPort_;
}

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
    update();
}

void PatcherConnection::setFreeEnd(const QPointF& point)
{
    freeEndPoint_ = point;
    setEndPoint(point, toPort_ == nullptr);
}

void PatcherConnection::setState(int state)
{
    if (state_ == state)
        return;
    if (state_ == ConnectionDangling || state == ConnectionDangling)
        prepareGeometryChange();
    state_ = state;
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

QRectF PatcherConnection::boundingRect() const
{
    // The leads, bends and the arrow stay within a stub's length of the
    // line between the ends.
    const double grow = S::CONNECTION_STUB_LENGTH + S::PORT_HEIGHT + S::SELECTED_CONNECTION_WIDTH;
    return QRectF(fromPoint_, toPoint_).normalized().adjusted(-grow, -grow, grow, grow);
}

QPainterPath PatcherConnection::shape() const
{
    QPainterPath line(fromPoint_);
    line.lineTo(toPoint_);
    QPainterPathStroker stroker;
    stroker.setWidth(S::SELECTED_CONNECTION_WIDTH);
    return stroker.createStroke(line);
}

void PatcherConnection::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Drawn by the connection's painting, which comes with its path.
}
