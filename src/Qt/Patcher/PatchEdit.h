#pragma once

#include <QtCore/QPoint>
#include <QtCore/QPointF>
#include <QtCore/QString>

#include <vector>

class PatcherConnection;
class PatcherNode;
class QAction;

// The one record format between the patcher scene and the patch model, in
// both directions: the scene says what the user did, the model says what
// changed in the patch and writes back what it really made. Handles of the
// model (contraption views, patch connections) are opaque to the scene: it
// stores them, compares them and hands them back.

enum PatcherPortType
{
    AUDIO_PORT = 0,
    MIDI_PORT = 1,
};

enum PatcherPortDirection
{
    OUTLET_PORT = 0,
    INLET_PORT = 1,
};

// A contraption as both sides know it: the model's handle (null for a node
// the model has not made yet) and the scene's item (null for a node the scene
// has not made yet).
struct NodeRef
{
    void* modelNode = nullptr;
    PatcherNode* viewNode = nullptr;

    bool operator==(const NodeRef&) const = default;
};

struct NodeRecord
{
    void* modelNode = nullptr;
    PatcherNode* viewNode = nullptr;
    // The node to copy; null handles for a node made from the palette.
    NodeRef cloneSourceSpec;
    // Set by the model: the contraption was made.
    bool created = false;
    QString name;
    int audioInletCount = 0;
    int audioOutletCount = 0;
    int midiInletCount = 0;
    int midiOutletCount = 0;
    int x = 0;
    int y = 0;
};

struct NodeMove
{
    NodeRef node;
    int x = 0;
    int y = 0;
};

struct PortRef
{
    NodeRef node;
    int type = AUDIO_PORT;
    int direction = OUTLET_PORT;
    // Position of the port in its row, from 0.
    int index = 0;

    bool operator==(const PortRef&) const = default;
};

struct ConnectionRecord
{
    // Null until the model made the connection.
    void* modelConnection = nullptr;
    PatcherConnection* viewConnection = nullptr;
    PortRef from; // the outlet end
    PortRef to;   // the inlet end
};

struct PatchEdit
{
    // Which undoable operation the edit is (see PatchModel::applyEdits).
    int kind = 0;
    std::vector<NodeRecord> nodesToCreate;
    std::vector<NodeRef> nodesToDelete;
    std::vector<NodeMove> nodeMoves;
    std::vector<ConnectionRecord> connectionsToCreate;
    std::vector<ConnectionRecord> connectionsToDelete;
    // 0 no selection change, 1 deselect all, 2 replace, 3 add the listed
    // items, 4 remove the listed items.
    int selectionMode = 0;
    std::vector<NodeRef> nodesToSelect;
    std::vector<ConnectionRecord> connectionsToSelect;
};

// What the patch model tells its one observer (the scene) about changes of
// the patch that the scene did not ask for.
class PatchModelObserver
{
public:
    virtual ~PatchModelObserver() = default;
    virtual void patchChanged(PatchEdit& edit) = 0;
    virtual void nodeRenamed(const NodeRef& node, const QString& name) = 0;
    virtual void nodeMoved(const NodeRef& node, int x, int y) = 0;
};

// Everything the patcher scene and its items ask of the patch.
class PatchModel
{
public:
    virtual ~PatchModel() = default;
    // An observer must not be set already.
    virtual void setObserver(PatchModelObserver* observer) = 0;
    // observer must be the current one.
    virtual void removeObserver(PatchModelObserver* observer) = 0;
    virtual QString portToolTipText(const PortRef& port) = 0;
    virtual bool isValidNameCharacter(char c) = 0;
    virtual QString nameRulesText() = 0;
    // False, changing nothing, when the name is refused (after telling the
    // user why).
    virtual bool renameContraption(const NodeRef& node, const QString& name) = 0;
    // Carries the edit out as one undoable document edit and writes back what
    // was really made.
    virtual void applyEdits(PatchEdit& edit) = 0;
    virtual bool canCloneNode(const NodeRef& node) = 0;
    virtual void deleteSelection() = 0;
    virtual void showSelectedEditors(const NodeRef& node) = 0;
    virtual QAction* execNodeContextMenu(const QPoint& screenPos, const QPointF& scenePos,
                                         const NodeRef& node) = 0;
    virtual QAction* execConnectionContextMenu(const QPoint& screenPos, const QPointF& scenePos,
                                               const ConnectionRecord& connection) = 0;
    virtual QAction* execBackgroundContextMenu(const QPoint& screenPos, const QPointF& scenePos) = 0;
    // A selection-only edit (kind 0, mode 2) listing the whole selection.
    virtual PatchEdit currentSelection() = 0;
};
