#pragma once

// The gestures of the patcher scene, each a short-lived interactor: the
// rubber band and the background's clicks, the connection drags, the hover
// highlights, the node drags (the plain one and the one that drops a node
// into the signal flow), the slow second click that renames, and the move
// animation. installPatcherInteractors plugs them into a scene's makers.

#include "Qt/Patcher/InteractorGraphicsScene.h"
#include "Qt/Patcher/PatchEdit.h"
#include "Qt/Patcher/PatcherItems.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtWidgets/QGraphicsRectItem>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class PatcherScene;

// Fills the scene's interactor makers and installs the background click
// interactor for the scene's life. The scene's constructor calls it.
void installPatcherInteractors(PatcherScene& scene);

// The time of the slow-click delay and of the move animations: a
// QElapsedTimer, unless a test put its own time source in (milliseconds from
// any fixed origin), so that it can step time by hand.
class InteractorClock
{
public:
    void start();
    int64_t elapsed() const;

    // Null restores the QElapsedTimer.
    static void setTimeSource(std::function<int64_t()> source);

private:
    static int64_t now();
    int64_t start_ = 0;
};

// The one patcher-scene guard a QPointer can watch: a node's lifetime token
// goes first when the node is destroyed.
class PatcherNodePointer
{
public:
    PatcherNodePointer() = default;
    explicit PatcherNodePointer(PatcherNode* node);
    PatcherNode* get() const { return token_.isNull() ? nullptr : node_; }

private:
    QPointer<QObject> token_;
    PatcherNode* node_ = nullptr;
};

class PatcherSceneInteractor : public GraphicsSceneInteractor
{
public:
    explicit PatcherSceneInteractor(PatcherScene* scene);

protected:
    // The checked down-cast of the scene the interactor is installed in.
    PatcherScene* patcherScene() const;
};

// ---- Background

// Installed for the scene's life: the background's context menu, and the
// rubber band a left press on nothing starts.
class BackgroundClickInteractor : public PatcherSceneInteractor
{
public:
    using PatcherSceneInteractor::PatcherSceneInteractor;
    void contextMenu(QGraphicsSceneContextMenuEvent* event) override;
    void mousePress(QGraphicsSceneMouseEvent* event) override;
};

// The rubber band's rectangle, drawn crisp even in an antialiasing view.
class SelectionLassoRect : public QGraphicsRectItem
{
public:
    using QGraphicsRectItem::QGraphicsRectItem;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

class SelectionLassoInteractor : public PatcherSceneInteractor
{
public:
    SelectionLassoInteractor(PatcherScene* scene, QGraphicsSceneMouseEvent* press);
    void mouseMove(QGraphicsSceneMouseEvent* event) override;
    void mouseRelease(QGraphicsSceneMouseEvent* event) override;
    void focusOut(QFocusEvent* event) override;

    SelectionLassoRect* lassoRect() const { return lassoRect_; }

private:
    void finish();

    SelectionLassoRect* lassoRect_ = nullptr;
    QPointF startPoint_;
};

// ---- Connection drags

// Withdraws the shown port tool tip: the shared label after its hide delay,
// a Qt tool tip at once.
void withdrawPortToolTip();

// One dragged new connection end of a creation drag.
class ConnectionDrag
{
public:
    ConnectionDrag(PatcherScene* scene, const QPointF& pointer, const QPointF& offset, PatcherPort* startPort);
    ~ConnectionDrag();
    ConnectionDrag(const ConnectionDrag&) = delete;
    ConnectionDrag& operator=(const ConnectionDrag&) = delete;

    void updateFromPointer(const QPointF& pointer);
    void setHoveringPotentialEndPort(PatcherPort* port);
    void followPointer(const QPointF& pointer);
    void clearEndPort();
    // Called while the node goes: its ports still exist, but nothing may
    // hold them after.
    void letGoOfEndPortOf(const PatcherNode* node);

    PatcherPort* startPort() const { return startPort_; }
    PatcherPort* endPort() const { return hoveringPotentialEndPort_; }
    PatcherConnection* connection() const { return connection_; }
    // Lets go of the temporary connection (handed to the scene's registry).
    PatcherConnection* takeConnection();
    // Hands the temporary connection to the scene's delete-later.
    void discardConnection();

private:
    PatcherScene* scene_;
    PatcherPort* startPort_;
    PatcherPort* hoveringPotentialEndPort_ = nullptr;
    PatcherConnection* connection_ = nullptr;
    QPointF offset_;
};

class ConnectionDragCreationInteractor : public PatcherSceneInteractor
{
public:
    enum DragMode
    {
        SingleConnection = 1,
        ParallelConnections = 2,
        WrappedParallelConnections = 3,
        MergedConnections = 4,
        FannedOutConnections = 5,
    };

    ConnectionDragCreationInteractor(PatcherScene* scene, QGraphicsSceneMouseEvent* press, PatcherPort* port);
    ~ConnectionDragCreationInteractor() override;

    // Discards what is still dragged and clears the marks: also when the
    // start node goes during the drag.
    void remove() override;

    void contextMenu(QGraphicsSceneContextMenuEvent* event) override;
    void mousePress(QGraphicsSceneMouseEvent* event) override;
    void mouseMove(QGraphicsSceneMouseEvent* event) override;
    void mouseRelease(QGraphicsSceneMouseEvent* event) override;
    void keyPress(QKeyEvent* event) override;
    void keyRelease(QKeyEvent* event) override;

    static int modeFor(Qt::KeyboardModifiers modifiers);
    int dragMode() const { return dragMode_; }
    const std::vector<ConnectionDrag*>& drags() const { return drags_; }

private:
    void update(const QPointF& pointer, Qt::KeyboardModifiers modifiers);
    void discardExtraDrags();
    void updateParallelDrags(const QPointF& pointer);
    void placeMergedDrags(const QPointF& pointer);
    void commit();
    void finish();
    void letGoOfPortsOf(const PatcherNode* node);

    PatcherPort* startPort_;
    PatcherPort* hoveredEndPort_ = nullptr;
    std::vector<ConnectionDrag*> drags_;
    QPointF lastPoint_;
    int dragMode_ = 0;
    QMetaObject::Connection nodeDestroyed_;
};

class ConnectionDragReconnectInteractor;

class ConnectionDragReconnectCoordinator : public PatcherSceneInteractor
{
public:
    ConnectionDragReconnectCoordinator(PatcherScene* scene, PatcherPort* port, QGraphicsSceneMouseEvent* press);
    ~ConnectionDragReconnectCoordinator() override;

    void contextMenu(QGraphicsSceneContextMenuEvent* event) override;
    void mousePress(QGraphicsSceneMouseEvent* event) override;
    void mouseRelease(QGraphicsSceneMouseEvent* event) override;

    // A reconnect interactor died while attached.
    void leave(ConnectionDragReconnectInteractor* interactor);
    const std::vector<ConnectionDragReconnectInteractor*>& reconnectInteractors() const
    {
        return reconnectInteractors_;
    }

private:
    void plan();
    void finishAt(const QPointF& pointer);
    void resetPortMarks();

    PatcherPort* pressedPort_;
    bool allPorts_ = false;
    std::vector<ConnectionDragReconnectInteractor*> reconnectInteractors_;
    bool copyMode_ = false;
    QPointF lastPoint_;
    bool finishing_ = false;
};

class ConnectionDragReconnectInteractor : public PatcherSceneInteractor
{
public:
    ConnectionDragReconnectInteractor(PatcherScene* scene, PatcherConnection* picked, PatcherPort* anchor,
                                      ConnectionDragReconnectCoordinator* coordinator, bool copyMode,
                                      const QPointF& pressPoint, const QPointF& offset);
    ~ConnectionDragReconnectInteractor() override;

    void remove() override;
    void mouseMove(QGraphicsSceneMouseEvent* event) override;
    void keyPress(QKeyEvent* event) override;
    void keyRelease(QKeyEvent* event) override;

    virtual void finishAt(const QPointF& pointer, PatchEdit& edit);
    virtual void attachTo(PatcherPort* port, PatchEdit& edit);
    virtual void cancelReconnection(PatchEdit& edit);

    void forgetCoordinator() { coordinator_ = nullptr; }

private:
    PatcherPort* portAt(const QPointF& pointer) const;
    void setCopyMode(bool copy);
    void removePicked(PatchEdit& edit);
    void discardTemporary();
    // What the destructor owes: leave the coordinator, let go of the picked
    // connection, discard the temporary one.
    void release();

    bool copyMode_;
    ConnectionDragReconnectCoordinator* coordinator_;
    PatcherPort* anchorPort_;
    PatcherPort* hoveringPotentialEndPort_ = nullptr;
    PatcherConnection* connection_ = nullptr;
    QPointF offset_;
    PatcherConnection* pickedConnection_;
    PatcherScene* ownScene_;
    QMetaObject::Connection nodeDestroyed_;
};

// ---- Hover highlights

class PortHoverHighlightInteractor : public PatcherSceneInteractor
{
public:
    PortHoverHighlightInteractor(PatcherScene* scene, PatcherPort* port);
    ~PortHoverHighlightInteractor() override;
    void remove() override;
    void itemHoverEnter(QGraphicsSceneHoverEvent* event) override;
    void itemHoverLeave(QGraphicsSceneHoverEvent* event) override;
    void keyPress(QKeyEvent* event) override;
    void keyRelease(QKeyEvent* event) override;

private:
    void setShiftHighlight(bool on);

    PatcherPort* port_;
    PatcherNode* node_;
    bool shiftHighlight_ = false;
};

class BundleHoverHighlightInteractor : public PatcherSceneInteractor
{
public:
    BundleHoverHighlightInteractor(PatcherScene* scene, PatcherConnectionsBundleHandle* handle);
    ~BundleHoverHighlightInteractor() override;
    void remove() override;
    void mouseRelease(QGraphicsSceneMouseEvent* event) override;
    void itemHoverEnter(QGraphicsSceneHoverEvent* event) override;
    void itemHoverLeave(QGraphicsSceneHoverEvent* event) override;
    void keyPress(QKeyEvent* event) override;
    void keyRelease(QKeyEvent* event) override;

private:
    void setShiftHighlight(bool on);

    PatcherConnectionsBundleHandle* handle_;
    PatcherNode* node_;
    bool shiftHighlight_ = false;
};

// ---- Node drags, slow click, animation

class PatcherNodeDragInteractor : public PatcherSceneInteractor
{
public:
    // The press must be a left press; the moving nodes follow with setNodes.
    PatcherNodeDragInteractor(const NodeDuplicate* duplicate, QGraphicsSceneMouseEvent* press,
                              PatcherScene* scene);
    void setNodes(const std::vector<PatcherNode*>& nodes);

    void remove() override;
    void contextMenu(QGraphicsSceneContextMenuEvent* event) override;
    void mousePress(QGraphicsSceneMouseEvent* event) override;
    void mouseMove(QGraphicsSceneMouseEvent* event) override;
    void mouseRelease(QGraphicsSceneMouseEvent* event) override;
    void keyPress(QKeyEvent* event) override;

private:
    void moveBack();
    void commit();
    void finish();

    std::vector<PatcherNode*> draggedNodes_;
    std::vector<QPointF> startPositions_;
    QPointF pressPoint_;
    QPointF lastPoint_;
    std::optional<NodeDuplicate> duplicate_;
};

class NodeTextEditHoverDelayInteractor : public PatcherSceneInteractor
{
public:
    NodeTextEditHoverDelayInteractor(PatcherScene* scene, PatcherNode* node);
    ~NodeTextEditHoverDelayInteractor() override;
    void remove() override;
    void mousePress(QGraphicsSceneMouseEvent* event) override;
    void mouseMove(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClick(QGraphicsSceneMouseEvent* event) override;
    void itemHoverLeave(QGraphicsSceneHoverEvent* event) override;
    void timerTick(QTimerEvent* event) override;

    // How long after the press the rename starts, beyond the double-click
    // interval.
    static constexpr int EXTRA_DELAY_MS = 400;

private:
    PatcherNode* node_;
    InteractorClock clock_;
    bool firstPress_ = true;
};

class NodeMoveAnimationInteractor : public PatcherSceneInteractor
{
public:
    static constexpr int DURATION_MS = 200;

    NodeMoveAnimationInteractor(PatcherScene* scene, PatcherNode* node, const QPointF& from, const QPointF& to,
                                int easing);
    // Starts over from `from` towards `to`.
    void retarget(const QPointF& from, const QPointF& to, int easing);
    void timerTick(QTimerEvent* event) override;

    QPointF target() const { return to_; }
    // e(t) of an easing (float arithmetic, as the positions are stepped).
    static float ease(int easing, float t);

private:
    PatcherNode* node_;
    QPointF from_;
    QPointF to_;
    int easing_;
    InteractorClock clock_;
};

// The drag of one unconnected node that may drop it into the signal flow of
// another node's audio ports, with a wired ghost and the nodes in the way
// pushed aside; also the drop of a contraption from the palette.
class ExperimentalAdvancedPatcherNodeDragInteractor : public PatcherSceneInteractor
{
public:
    ExperimentalAdvancedPatcherNodeDragInteractor(PatcherScene* scene, PatcherNode* node,
                                                  const NodeDuplicate* duplicate, bool creatingFromPalette,
                                                  const QPointF& pressPoint);
    ~ExperimentalAdvancedPatcherNodeDragInteractor() override;

    void remove() override;
    void contextMenu(QGraphicsSceneContextMenuEvent* event) override;
    void mousePress(QGraphicsSceneMouseEvent* event) override;
    void mouseMove(QGraphicsSceneMouseEvent* event) override;
    void mouseRelease(QGraphicsSceneMouseEvent* event) override;

    PatcherNode* insertionPlaceholder() const { return insertionPlaceholder_.get(); }
    PatcherPort* insertionPort() const { return insertionPort_; }
    bool attachToPort() const { return attachToPort_; }

private:
    struct OtherNode
    {
        PatcherNodePointer node;
        QPointF position;
    };
    // The insertion port and side for a pointer position, or null.
    PatcherPort* findInsertionPort(const QPointF& point, bool* attach) const;
    void showInsertion(PatcherPort* port, bool attach);
    void pushAside(PatcherNode* target, bool up);
    void clearInsertion();
    void commit(bool notMoved);
    void finish();

    PatcherNode* node_;
    PatcherNodePointer insertionPlaceholder_;
    // The port's node, watched: the port is only used while it lives.
    PatcherNodePointer insertionTarget_;
    PatcherPort* insertionPort_ = nullptr;
    bool attachToPort_ = false;
    QPointF startPos_;
    QPointF pressPoint_;
    QPointF lastPoint_;
    std::vector<ConnectionRecord> removedConnections_;
    std::vector<OtherNode> otherNodes_;
    std::optional<NodeDuplicate> duplicate_;
    bool creatingFromPalette_;
    QMetaObject::Connection itemsRemoved_;
};
