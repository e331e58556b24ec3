#pragma once

#include "Qt/Patcher/InteractorGraphicsScene.h"
#include "Qt/Patcher/PatchEdit.h"

#include <QtCore/QRectF>
#include <QtGui/QPainterPath>

#include <functional>
#include <memory>
#include <vector>

class AppearanceColours;
class PatcherConnection;
class PatcherConnectionsBundleHandle;
class PatcherNode;
class PatcherPort;
class PatcherScene;
class QGraphicsSceneMouseEvent;
struct NodeDuplicate;

// Where the items get the interactors their presses, hovers and animations
// start. Each maker answers a new, not yet installed interactor, or null for
// none; the item installs it. The gestures live above the items and plug
// themselves in here; while a maker is empty its gesture does not start:
// items still select and highlight, nothing drags, nothing is renamed by a
// slow click, a Ctrl-press duplicates nothing, and animations jump to their
// end.
struct PatcherInteractorCreators
{
    // A drag from a port that draws new connections from it.
    std::function<GraphicsSceneInteractor*(PatcherPort* port, QGraphicsSceneMouseEvent* press)>
        connectionCreation;
    // A drag from a bundle handle that moves or copies its port's
    // connections.
    std::function<GraphicsSceneInteractor*(PatcherPort* port, QGraphicsSceneMouseEvent* press)> reconnection;
    // Hover highlights; the item hands them its hover-enter at once.
    std::function<GraphicsSceneInteractor*(PatcherPort* port)> portHover;
    std::function<GraphicsSceneInteractor*(PatcherConnectionsBundleHandle* handle)> bundleHover;
    // The rename that a slow second click on a selected node starts.
    std::function<GraphicsSceneInteractor*(PatcherNode* node)> renameDelay;
    // The drag of one unconnected node that may insert it into a
    // connection. duplicate is null unless the press duplicated the node;
    // it lives only during the call, so a maker keeps a copy.
    std::function<GraphicsSceneInteractor*(PatcherNode* node, const NodeDuplicate* duplicate,
                                           bool paletteCreation, const QPointF& pressScenePos)>
        insertionDrag;
    // The drag of the selected nodes; the pressed node makes it a dependent
    // of each of them.
    std::function<GraphicsSceneInteractor*(const NodeDuplicate* duplicate, QGraphicsSceneMouseEvent* press,
                                           const std::vector<PatcherNode*>& nodes)>
        nodeDrag;
    // A node's move from one position to another, and the re-aiming of a
    // running one.
    std::function<GraphicsSceneInteractor*(PatcherNode* node, const QPointF& from, const QPointF& to,
                                           int easing)>
        moveAnimation;
    std::function<void(GraphicsSceneInteractor* animation, const QPointF& from, const QPointF& to,
                       int easing)>
        retargetMoveAnimation;
};

// The scene's ear on its patch model: applies what the model reports.
class PatcherScenePatchModelObserver : public PatchModelObserver
{
public:
    explicit PatcherScenePatchModelObserver(PatcherScene& scene) : scene_(scene) {}

    void patchChanged(PatchEdit& edit) override;
    void nodeRenamed(const NodeRef& node, const QString& name) override;
    void nodeMoved(const NodeRef& node, int x, int y) override;

private:
    PatcherScene& scene_;
};

// The scene that shows one patch: a node item per contraption and a
// connection item per connection. It never touches the document: it hears
// what changed through its observer and tells the model what the user did
// as PatchEdit records (applyEdit, and every selection operation). It keeps
// the registries of its items, their stacking, the scene rectangle, the
// appearance colours and the geometry constants the items draw with.
// GUI thread only.
class PatcherScene : public InteractorGraphicsScene
{
    Q_OBJECT
public:
    explicit PatcherScene(QObject* parent = nullptr);
    ~PatcherScene() override;

    // Set once (by the panel); null detaches from the current model.
    void setPatchModel(PatchModel* model);
    PatchModel* patchModel() const { return patchModel_; }
    PatchModelObserver* modelObserver() const { return modelObserver_.get(); }

    // Takes a reference on the table and paints the background with its
    // "SchematicBase".
    void setColours(AppearanceColours* colours);
    AppearanceColours* colours() const { return colours_; }

    // The interactor makers the items use; filled by the gestures' owner.
    PatcherInteractorCreators& interactorCreators() { return interactorCreators_; }
    const PatcherInteractorCreators& interactorCreators() const { return interactorCreators_; }

    // ---- Item registry
    // A hidden node at (x, y) with its ports and label, raised to the top;
    // the caller shows it.
    PatcherNode* createNode(double x, double y, const QString& name, int audioInletCount,
                            int audioOutletCount, int midiInletCount, int midiOutletCount, void* modelNode);
    void forgetNode(PatcherNode* node);
    void raiseNode(PatcherNode* node);
    PatcherConnection* createAudioConnection(PatcherNode* from, PatcherNode* to, int fromOutlet, int toInlet,
                                             void* modelConnection);
    PatcherConnection* createMidiConnection(PatcherNode* from, PatcherNode* to, int fromOutlet, int toInlet,
                                            void* modelConnection);
    // Called by a connection when its second end is attached.
    void registerConnection(PatcherConnection* connection);
    void forgetConnection(PatcherConnection* connection);
    int selectedNodeCount() const;
    int selectedConnectionCount() const;
    // A node's selection is about to change.
    void updateSelectedNodes(PatcherNode* node, bool willBeSelected);
    void deleteAllNodes();

    const std::vector<PatcherNode*>& nodes() const { return nodes_; }
    // The selected nodes in stacking order.
    const std::vector<PatcherNode*>& selectedNodes() const;
    const std::vector<PatcherConnection*>& connections() const { return connections_; }

    // ---- Look-ups
    PatcherConnection* findConnectionByModel(void* modelConnection) const;
    PatcherConnection* findConnection(int type, PatcherNode* fromNode, int fromIndex, PatcherNode* toNode,
                                      int toIndex) const;
    PatcherConnection* findConnectionBetween(PatcherPort* portA, PatcherPort* portB) const;
    // The port of that type and direction at a scene point, found by the
    // topmost visible node (other than excludedNode) whose row or body
    // holds the point, the row reaching a bundle handle's height out.
    PatcherPort* findPortAt(int type, int direction, const QPointF& scenePoint, PatcherNode* excludedNode) const;
    // The audio port nearest to a scene point over the settled nodes
    // (normal, shown, not animating), with its side in attach: true to
    // attach alongside the port's connections, false to insert into them.
    // hasBoth admits either row and decides the side by distance; without
    // it hasOutlets admits inlets and hasInlets outlets.
    PatcherPort* findNearestPort(bool* attach, const QPointF& scenePoint, bool hasBoth, bool hasOutlets,
                                 bool hasInlets) const;

    // ---- Selection: each changes the items, emits selectionChanged() and
    // reports a selection-only edit to the model.
    void deselectAll();
    void selectOnlyNode(PatcherNode* node);
    void selectOnlyConnection(PatcherConnection* connection);
    void selectNode(PatcherNode* node);
    void selectConnection(PatcherConnection* connection);
    void deselectNode(PatcherNode* node);
    void deselectConnection(PatcherConnection* connection);
    void selectInPath(const QPainterPath& path);
    // The connections of the handle's port: those of them already selected
    // stay selected alone, otherwise all of them become the selection.
    // With followingPorts the bundles of the following ports of the row
    // join, each chosen by the same rule.
    void selectBundle(PatcherConnectionsBundleHandle* handle, bool followingPorts = false);

    // ---- Other operations
    // Hands the edit to the model and settles the items it created from what
    // the model wrote back.
    void applyEdit(PatchEdit& edit);
    // Every port of that type and direction, except those of excludedNode.
    void setPortStates(int type, int direction, int state, PatcherNode* excludedNode);
    QRectF visibleSceneRect() const;
    QRectF nodesBoundingRect() const;
    bool isSceneRectRecomputePending() const { return sceneRectRecomputePending_; }
    void setSceneRectRecomputeEnabled(bool enabled) { sceneRectRecomputeEnabled_ = enabled; }
    bool isSceneRectRecomputeEnabled() const { return sceneRectRecomputeEnabled_; }
    float topNodeZFraction() const { return topNodeZFraction_; }

    // ---- Geometry constants, in scene units (the items draw with them)
    static constexpr double PORT_WIDTH = 9.6;
    static constexpr double PORT_HEIGHT = 6.4;
    static constexpr double PORT_SPACING = 12.8;
    static constexpr double AUDIO_PORT_CORNER_RADIUS = 1.6;
    static constexpr double MIDI_PORT_CORNER_RADIUS = 0.4;
    static constexpr double OUTLINE_WIDTH = 0.8;
    static constexpr double SELECTED_OUTLINE_WIDTH = 2.4;
    static constexpr double NODE_HORIZONTAL_MARGIN = 6.4;
    static constexpr double LABEL_VERTICAL_OFFSET = 0.0;
    static constexpr double NODE_CORNER_RADIUS = 3.2;
    static constexpr double CONNECTION_WIDTH = 0.8;
    static constexpr double SELECTED_CONNECTION_WIDTH = 2.4;
    static constexpr double CONNECTION_STUB_LENGTH = 9.6;
    static constexpr double CONNECTION_BEND_RADIUS = 2.4;
    static constexpr double ARROW_LENGTH = 5.12;
    static constexpr double ARROW_WIDTH = 3.072;
    static constexpr double BUNDLE_HANDLE_WIDTH = 7.68;
    static constexpr double BUNDLE_HANDLE_HEIGHT = 7.68;

signals:
    void nodeDestroyed(PatcherNode* node);
    void connectionCreated(PatcherConnection* connection);
    void connectionDestroyed(PatcherConnection* connection);
    // The model is about to take connections or nodes out of the scene for
    // a change that no gesture of the scene made (an undo, another window):
    // a gesture whose preview took items of the patch out of the scene puts
    // them back first, so that the change finds them and nothing it removes
    // is restored later.
    void patchItemsAboutToBeRemoved();

public slots:
    void recomputeSceneRect();
    void recomputeAlignedSceneRect();
    void recomputeSceneRectLater();

    // Puts back what a press of another button than the left one on the
    // background cleared: the base class clears the selection for any
    // press no item takes, but only a left one may (and tells the model).
    void restoreSelectionBeforePress();

protected:
    // The scene shows no item tool tips of its own.
    void helpEvent(QGraphicsSceneHelpEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    PatcherConnection* createConnection(int type, PatcherNode* from, PatcherNode* to, int fromOutlet,
                                        int toInlet, void* modelConnection);
    void reportSelection(int mode, std::vector<NodeRef> nodes, std::vector<ConnectionRecord> connections);

    AppearanceColours* colours_ = nullptr;
    PatcherInteractorCreators interactorCreators_;
    std::unique_ptr<PatcherScenePatchModelObserver> modelObserver_;
    PatchModel* patchModel_ = nullptr;
    std::vector<PatcherNode*> nodes_;
    // Rebuilt when asked for after a change: an undo that changes the
    // selection of a thousand nodes one by one made a rebuild at each change
    // hang the program for seconds.
    mutable std::vector<PatcherNode*> selectedNodes_;
    mutable bool selectedNodesStale_ = false;
    std::vector<PatcherConnection*> connections_;
    float topNodeZFraction_ = 0.0f;
    bool sceneRectRecomputePending_ = false;
    bool sceneRectRecomputeEnabled_ = true;
    QList<QGraphicsItem*> selectionBeforePress_;
};
