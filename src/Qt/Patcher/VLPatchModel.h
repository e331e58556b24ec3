#pragma once

#include "Qt/Patcher/PatchEdit.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <string>

class ContraptionView;
class PatcherScene;
class ProcessingConnection;
class QScrollBar;
class SignalProcessor;
class VLDocument;
class VLPatch;
class VLViewSelection;
template <class T>
class Notification;

// What the patch model needs of the patcher panel that owns it, and nothing
// more: the I/O info action's state, the palette drag, the three context
// menus, the editors and scrolling slots, and the patcher view's scene and
// scroll bars.
class PatchModelPanel
{
public:
    virtual ~PatchModelPanel() = default;
    // "Show Contraption Input/Output &Info" is checked.
    virtual bool isIoInfoShown() const = 0;
    // A contraption class is being dragged from the palette, and its
    // factory index.
    virtual bool isDragCreating() const = 0;
    virtual int32_t dragCreationFactoryIndex() const = 0;
    virtual QAction* execNodeContextMenu(const QPoint& screenPos, const QPointF& scenePos,
                                         const NodeRef& node) = 0;
    virtual QAction* execConnectionContextMenu(const QPoint& screenPos, const QPointF& scenePos,
                                               const ConnectionRecord& connection) = 0;
    virtual QAction* execBackgroundContextMenu(const QPoint& screenPos, const QPointF& scenePos) = 0;
    virtual void showSelectedContraptionEditors() = 0;
    // Moves the document's creation point to the centre of the view.
    virtual void patcherScrolledOrZoomed() = 0;
    // The scene the panel's patcher view shows, and that view's scroll bars
    // (null where there is none).
    virtual PatcherScene* patcherScene() = 0;
    virtual QScrollBar* patcherVerticalScrollBar() = 0;
    virtual QScrollBar* patcherHorizontalScrollBar() = 0;
};

// The patch model between the patcher scene and the document: it mirrors the
// document's patch, views and patcher selection to its one observer (the
// scene) as PatchEdit records, and turns every PatchEdit it is given into one
// named undoable edit of the document. Handles: a node's model handle is its
// ContraptionView, a connection's the patch's ProcessingConnection. The
// patch is expected to be empty when the model is made. GUI thread only.
class VLPatchModel final : public PatchModel
{
public:
    static constexpr const char* kInvalidNameText =
        "The Contraption could not be renamed. You used characters which are not allowed in Contraption "
        "names.\r\nOnly letters (A-Z,a-z), numbers (0-9) and underscores (_) may be used. Specify a "
        "different "
        "name.";
    static constexpr const char* kNameExistsText =
        "The Contraption could not be renamed. A Contraption with the name you specified already exists. "
        "Specify a different name.";
    static constexpr const char* kMessageBoxTitle = "Velmora";

    // Neither is owned; both must outlive the model.
    VLPatchModel(VLDocument& document, PatchModelPanel& panel);
    ~VLPatchModel() override;

    VLPatchModel(const VLPatchModel&) = delete;
    VLPatchModel& operator=(const VLPatchModel&) = delete;

    // The undo verb of an edit kind, or empty for none (0 and above 10).
    static std::string verbNameForKind(int kind);

    // ---- PatchModel
    void setObserver(PatchModelObserver* observer) override;
    void removeObserver(PatchModelObserver* observer) override;
    QString portToolTipText(const PortRef& port) override;
    bool isValidNameCharacter(char c) override;
    QString nameRulesText() override;
    bool renameContraption(const NodeRef& node, const QString& name) override;
    void applyEdits(PatchEdit& edit) override;
    // False for a one-per-patch input/output class already in the patch and
    // for a class the factory no longer holds.
    bool canCloneNode(const NodeRef& node) override;
    void deleteSelection() override;
    void showSelectedEditors(const NodeRef& node) override;
    QAction* execNodeContextMenu(const QPoint& screenPos, const QPointF& scenePos,
                                 const NodeRef& node) override;
    QAction* execConnectionContextMenu(const QPoint& screenPos, const QPointF& scenePos,
                                       const ConnectionRecord& connection) override;
    QAction* execBackgroundContextMenu(const QPoint& screenPos, const QPointF& scenePos) override;
    PatchEdit currentSelection() override;

private:
    class Listener;

    // The builder's palette position of the contraption's class; throws
    // Factory<SignalProcessor>::BuilderNotFoundException when there is none.
    static int32_t contraptionClassIndex(const SignalProcessor& contraption);
    void copyContraptionState(SignalProcessor& from, SignalProcessor& to);
    void collectSelection(std::vector<NodeRef>& nodes, std::vector<ConnectionRecord>& connections);
    NodeRef nodeRefOf(ContraptionView* view) const;
    ConnectionRecord connectionRecordOf(ProcessingConnection* connection, int type) const;
    void notifyObserver(PatchEdit& edit);

    void createNode(NodeRecord& record);
    void createConnection(ConnectionRecord& record, const PatchEdit& edit);

    // Document notifications.
    void documentLoaded(const Notification<VLDocument>& notification);
    void contraptionViewAdded(const Notification<ContraptionView>& notification);
    void contraptionViewRemoved(const Notification<ContraptionView>& notification);
    void contraptionRenamed(SignalProcessor& contraption);
    void contraptionMoved(ContraptionView& view);
    void connectionAdded(ProcessingConnection* connection, int type);
    void connectionRemoved(ProcessingConnection* connection, int type);
    void selectionChanged();

    VLDocument& document_;
    PatchModelPanel& panel_;
    PatchModelObserver* observer_ = nullptr;
    bool changingConnections_ = false;
    bool creatingContraption_ = false;
    bool notifyingObserver_ = false;
    bool applyingEdits_ = false;
    bool movingNodes_ = false;
    // Queued slot calls die with the model.
    QObject queuedCallContext_;
    std::unique_ptr<Listener> listener_;
};
