#pragma once

#include "Qt/Patcher/PatchEdit.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsItem>

#include <memory>
#include <vector>

class GraphicsSceneInteractor;
class QObject;
class PatcherConnection;
class PatcherConnectionsBundleHandle;
class PatcherNodeTextItem;
class PatcherScene;
struct NodeDuplicate;

// The base of the patcher items that interactors may depend on: nodes and
// connections. An interactor that works on an item registers as its
// dependent; the item removes its dependents before it dies.
class PatcherItem : public QGraphicsItem
{
public:
    explicit PatcherItem(QGraphicsItem* parent = nullptr) : QGraphicsItem(parent) {}
    // The dependents must be gone (assertion "dependentInteractors_.empty()").
    ~PatcherItem() override;

    void addDependentInteractor(GraphicsSceneInteractor* interactor);
    void removeDependentInteractor(GraphicsSceneInteractor* interactor);
    const std::vector<GraphicsSceneInteractor*>& dependentInteractors() const
    {
        return dependentInteractors_;
    }

    // The item's scene, which must be a patcher scene (assertion
    // "patcherScene()").
    PatcherScene* patcherScene() const;

protected:
    // remove on the last dependent until none is left; the node and
    // connection destructors start with it.
    void removeDependentInteractors();

private:
    std::vector<GraphicsSceneInteractor*> dependentInteractors_;
};

// One inlet or outlet tab of a node: a child item placed on the node's body
// edge, with the connections attached to it.
class PatcherPort : public QGraphicsItem
{
public:
    enum
    {
        Type = QGraphicsItem::UserType + 3
    };
    enum State
    {
        PortNormal = 0,
        PortOfDraggedNode = 1,
        PortOfPlaceholder = 2,
        PortOfGhost = 3,
        PortHovered = 4,
        PortPotentialEnd = 5,
        PortHoveredPotentialEnd = 6,
    };

    PatcherPort(int type, int direction, int index);
    ~PatcherPort() override;

    int type() const override { return Type; }
    int portType() const { return type_; }
    int direction() const { return direction_; }
    int index() const { return index_; }
    int state() const { return state_; }
    void setState(int state);

    PatcherNode* node() const;
    PortRef portRef() const;

    void addConnection(PatcherConnection* connection);
    void removeConnection(PatcherConnection* connection);
    // Deletes the attached connections, the last first.
    void deleteConnections();
    const std::vector<PatcherConnection*>& connections() const { return connections_; }
    // Made with the first connection, then shown while there are any.
    PatcherConnectionsBundleHandle* bundleHandle() const { return bundleHandle_; }
    // point: the port's position in its node's coordinates.
    void updateConnectionEnds(const QPointF& point);

    // Activity: 0 silent, 1 full scale, above 1 overload (MIDI shows 0.9 when
    // events arrived). The panel keeps the MIDI count it last saw here.
    float level() const { return level_; }
    void setLevel(float level)
    {
        level_ = level;
        update();
    }
    int midiActivityCount() const { return midiActivityCount_; }
    void setMidiActivityCount(int count) { midiActivityCount_ = count; }

    // The tab (open towards the node) and its inner part that the level
    // leaves in the state's fill; in port coordinates.
    QRectF tabRect() const;
    QPainterPath tabOutline(const QRectF& tab, double radius) const;

    // The model's text for the port in the shared tool-tip label, above an
    // inlet and below an outlet, placed through the scene's first view;
    // nothing without a view or a text.
    void showToolTip();
    // The rectangle the tool tip keeps clear, in screen coordinates; empty
    // without a view.
    QRect toolTipRect() const;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    // Not mirroring its node's state: presses and hovers start gestures.
    bool isLive() const;

    const int type_;
    const int direction_;
    const int index_;
    int state_ = PortNormal;
    float level_ = 0.0f;
    int midiActivityCount_ = 0;
    PatcherConnectionsBundleHandle* bundleHandle_ = nullptr;
    std::vector<PatcherConnection*> connections_;

    friend class PatcherConnectionsBundleHandle;
};

// The round handle just beyond a port's tab that stands for all the port's
// connections. A child of the port's node, above its ports and label; idle
// it is an invisible hit area.
class PatcherConnectionsBundleHandle : public QGraphicsItem
{
public:
    enum
    {
        Type = QGraphicsItem::UserType + 5
    };

    explicit PatcherConnectionsBundleHandle(PatcherPort* port);
    // Whichever of the node's children goes first, the port is left without
    // a dangling handle.
    ~PatcherConnectionsBundleHandle() override;

    int type() const override { return Type; }
    PatcherPort* port() const { return port_; }
    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);

    // The drawn circle's square, in the node's coordinates.
    QRectF handleRect() const;
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    PatcherPort* const port_;
    bool hovered_ = false;
};

// A contraption in the patcher: a body with the instance name and four rows
// of ports (audio and MIDI inlets on top, outlets below). Made by the
// scene's createNode.
class PatcherNode : public PatcherItem
{
public:
    enum
    {
        Type = QGraphicsItem::UserType + 4
    };
    enum State
    {
        NodeNormal = 0,
        NodeDragged = 1,
        NodePlaceholder = 2,
        NodeGhost = 3,
    };
    // The label's padding around its text.
    static constexpr double LABEL_PADDING = 3.0;
    // How animateTo eases the move.
    enum Easing
    {
        Decelerating = 1,
        Accelerating = 2,
    };

    PatcherNode();
    ~PatcherNode() override;

    int type() const override { return Type; }

    // Sizes the four rows, sets the label text and places the rows.
    void setPortsAndLabel(const QString& name, int audioInletCount, int audioOutletCount, int midiInletCount,
                          int midiOutletCount);
    // The node must be in a patcher scene.
    void layoutLabel();
    void setLabelText(const QString& name);
    QString labelText() const;
    bool isLabelVisible() const;
    PatcherNodeTextItem* label() const { return label_; }
    // Makes the label the name's editor and gives it the focus. A node the
    // model has not made (a placeholder) has no name to edit.
    void beginRename();

    int state() const { return state_; }
    void setState(int state);
    void setLabelVisible(bool visible);
    // The selection as the node last announced it to its scene: what
    // isSelected() answers, without its walk through the item's group, for
    // the scene's rebuild of its selected nodes on every change.
    bool announcedSelected() const { return announcedSelected_; }

    // An object that dies first when the node is destroyed, for QPointers
    // that must see the node go.
    QObject* lifetimeToken() const { return lifetimeToken_.get(); }

    void* modelNode() const { return modelNode_; }
    void setModelNode(void* modelNode) { modelNode_ = modelNode; }
    NodeRef nodeRef() const { return NodeRef{modelNode_, const_cast<PatcherNode*>(this)}; }
    // The node as a record to create: null model handle, the label text, the
    // row sizes and the position truncated to ints.
    NodeRecord nodeRecord() const;

    int audioInletCount() const { return static_cast<int>(audioInlets_.size()); }
    int audioOutletCount() const { return static_cast<int>(audioOutlets_.size()); }
    int midiInletCount() const { return static_cast<int>(midiInlets_.size()); }
    int midiOutletCount() const { return static_cast<int>(midiOutlets_.size()); }
    const std::vector<PatcherPort*>& audioInlets() const { return audioInlets_; }
    const std::vector<PatcherPort*>& audioOutlets() const { return audioOutlets_; }
    const std::vector<PatcherPort*>& midiInlets() const { return midiInlets_; }
    const std::vector<PatcherPort*>& midiOutlets() const { return midiOutlets_; }
    // The row of a type and direction.
    const std::vector<PatcherPort*>& row(int type, int direction) const;

    // The scene's raiseNode.
    void raise();

    // The port of a row under point (node coordinates): the row's area
    // reaches half a spacing beyond its end ports and reach away from the
    // body; inside it or the body the nearest port by column. Null when
    // the row is empty or the point is in neither.
    PatcherPort* portAt(bool isMidi, int direction, const QPointF& point, double reach) const;
    // The audio port near point: an inlet above the centre line, an outlet
    // below. near is cleared when allowAny admitted a point more than a port
    // height beyond the body.
    PatcherPort* portNearPoint(const QPointF& point, bool allowAny, bool allowInlets, bool allowOutlets,
                               bool* near) const;

    // Moves the node to target through the scene's move animation (placed at
    // once while the scene has none); a node already there stops its
    // running animation, a running one is re-aimed.
    void animateTo(int easing, const QPointF& target);
    GraphicsSceneInteractor* moveAnimationInteractor() const { return moveAnimationInteractor_; }
    // The animation tells the node it has ended.
    void clearMoveAnimationInteractor() { moveAnimationInteractor_ = nullptr; }

    // Rebuilds the distinct nodes at the far ends of the inlets' and the
    // outlets' connections, audio rows first.
    void updateNeighbours();
    const std::vector<PatcherNode*>& upstreamNodes() const { return upstreamNodes_; }
    const std::vector<PatcherNode*>& downstreamNodes() const { return downstreamNodes_; }

    // The click rule of presses and context menus: Shift toggles, except
    // that the only selected node stays selected; a plain click selects an
    // unselected node alone and leaves a selected one as it is.
    void applyClickSelection(Qt::KeyboardModifiers modifiers);

    double contentWidth() const;
    QRectF bodyRect() const;
    QRectF outlineRect() const;
    QRectF boundingRect() const override;
    QRectF portsRect() const;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    friend class PatcherNodeTextItem;

    void resizeRow(std::vector<PatcherPort*>& row, int count, int type, int direction);
    void placeRows();
    void placeMidiRows();
    void placeRow(const std::vector<PatcherPort*>& row, const QPointF& origin);
    // The drag a press on a selected node starts, if the scene can make it.
    void startDrag(QGraphicsSceneMouseEvent* event);
    // A Ctrl-press's placeholder copy of this node, selected in its place
    // with copies of this node's selected connections.
    NodeDuplicate duplicateForDrag();
    QSizeF labelSize() const;

    PatcherNodeTextItem* label_;
    std::vector<PatcherPort*> audioInlets_;
    std::vector<PatcherPort*> audioOutlets_;
    std::vector<PatcherPort*> midiInlets_;
    std::vector<PatcherPort*> midiOutlets_;
    std::vector<PatcherNode*> upstreamNodes_;
    std::vector<PatcherNode*> downstreamNodes_;
    int state_ = NodeNormal;
    bool announcedSelected_ = false;
    void* modelNode_ = nullptr;
    GraphicsSceneInteractor* moveAnimationInteractor_ = nullptr;
    std::unique_ptr<QObject> lifetimeToken_;
};

// The copy a duplicating node drag shows in place of its source, with the
// copies of the source's selected connections, until the drag ends.
struct NodeDuplicate
{
    PatcherNode* sourceNode = nullptr;
    PatcherNode* copy = nullptr;
    std::vector<ConnectionRecord> newConnections;

    // Asks for the copy (cloned from the source, at the copy's position) and
    // its connections, and for them alone to be selected.
    void fillEdit(PatchEdit& edit) const;
    // Hides the copy and hands it to the scene for deletion after the event.
    void discard();
};

// An audio or MIDI connection from an outlet port to an inlet port. A
// top-level item: its coordinates are scene coordinates. It is registered
// (in the scene's list and both ports' lists) once both ends are attached.
class PatcherConnection : public PatcherItem
{
public:
    enum
    {
        Type = QGraphicsItem::UserType + 2
    };
    enum State
    {
        ConnectionNormal = 0,
        ConnectionDangling = 1,
        ConnectionSnapped = 2,
        ConnectionDetached = 3,
    };

    // Made in the port's scene with that port as one end.
    explicit PatcherConnection(PatcherPort* port);
    ~PatcherConnection() override;

    int type() const override { return Type; }
    // Audio or MIDI: the type of the outlet end, or of the inlet end while
    // the outlet end is free.
    int connectionType() const;

    // Adds the second end; that end must still be free (assertion
    // "portRefByDirection( endpoint->direction() ) == 0").
    void attach(PatcherPort* endpoint);
    // Leaves both ports' lists and the scene's (announcing it with the
    // scene's connectionDestroyed) while the item lives on, as one that is
    // deleted later does.
    void detach();
    void setEndPoint(const QPointF& point, bool inletEnd);
    void setFreeEnd(const QPointF& point);
    int state() const { return state_; }
    void setState(int state);

    PatcherPort* fromPort() const { return fromPort_; }
    PatcherPort* toPort() const { return toPort_; }
    QPointF fromPoint() const { return fromPoint_; }
    QPointF toPoint() const { return toPoint_; }
    bool isRegistered() const { return registered_; }
    void* modelConnection() const { return modelConnection_; }
    void setModelConnection(void* modelConnection) { modelConnection_ = modelConnection; }
    ConnectionRecord connectionRecord() const;
    // Shift toggles, except that the only selected connection stays; a
    // plain click selects an unselected connection alone.
    void applyClickSelection(Qt::KeyboardModifiers modifiers);

    // The line (leads, bends and runs) and the arrow head above the inlet,
    // in scene coordinates; recomputed only when an end or the dangling
    // state changes.
    const QPainterPath& path() const { return path_; }
    const QPainterPath& arrowPath() const { return arrowPath_; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    bool collidesWithPath(const QPainterPath& path, Qt::ItemSelectionMode mode) const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    PatcherPort*& portRefByDirection(int direction);
    void updatePath();

    PatcherPort* fromPort_ = nullptr;
    PatcherPort* toPort_ = nullptr;
    QPointF fromPoint_;
    QPointF toPoint_;
    QPointF freeEndPoint_;
    QPainterPath path_;
    QPainterPath arrowPath_;
    // The stroked line shape() answers, made when first asked after the
    // line changed.
    mutable QPainterPath shape_;
    mutable bool shapeValid_ = false;
    int state_ = ConnectionNormal;
    void* modelConnection_ = nullptr;
    bool registered_ = false;
};
