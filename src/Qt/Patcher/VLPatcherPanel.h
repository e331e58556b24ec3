#pragma once

#include "Qt/Patcher/VLPatchModel.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QSplitter>

#include <cstdint>
#include <memory>
#include <vector>

class ContraptionTreeWidget;
class PatcherWidget;
class QAction;
class QMenu;
class QTreeWidgetItem;
class VelmoraApplication;
class VLToolButton;
class VLWidgetClock;
class VLWidgetTimer;

// The patcher panel's splitter: takes palette drags passing over it.
class PatcherSplitter : public QSplitter
{
    Q_OBJECT
public:
    using QSplitter::QSplitter;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The frame the palette floats in over the patcher's left edge.
class FloatingBrowserPallettePanel : public QFrame
{
    Q_OBJECT
public:
    explicit FloatingBrowserPallettePanel(QWidget* parent);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The 5-pixel handle that widens or narrows the floating palette.
class FloatingSplitter : public QWidget
{
    Q_OBJECT
public:
    explicit FloatingSplitter(QWidget* parent);

    // Widening stops (handle width + 20) short of either edge of limits.
    void setLimitsWidget(QWidget* limits) { limits_ = limits; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* limits_ = nullptr;
    bool dragging_ = false;
    int lastGlobalX_ = 0;
};

// The content of the main window's "Patcher" dock: the patcher view with
// the contraption palette docked beside it or floating over its left edge,
// the patch model between the view and the document, the patcher's context
// menus and the port activity indicators. GUI thread.
class VLPatcherPanel : public QFrame, public PatchModelPanel
{
    Q_OBJECT
public:
    // Creation operations of the creation submenus, in their property.
    enum CreationOperation
    {
        ReplaceOperation = 0,
        SubstituteOperation = 1,
        InsertBeforeOperation = 2,
        InsertAfterOperation = 3,
        InsertOperation = 4,
        NewOperation = 5,
    };

    static constexpr int kFloatingSplitterWidth = 5;
    static constexpr int kCollapseMarginPixels = 15;
    static constexpr int kCollapseDelayMs = 300;
    static constexpr int kTickMs = 50;

    // The two actions are the main window's (not owned; either may be null).
    VLPatcherPanel(VLDocument& document, QAction* showInfo, QAction* showActivityIndicators,
                   VLWidgetClock& clock, QWidget* parent = nullptr);
    ~VLPatcherPanel() override;

    QSize sizeHint() const override;

    PatcherWidget* patcherWidget() const { return patcherWidget_; }
    ContraptionTreeWidget* palette() const { return palette_; }
    QFrame* paletteContainer() const { return paletteContainer_; }
    VLToolButton* pinButton() const { return pinButton_; }
    FloatingBrowserPallettePanel* floatingPanel() const { return floatingPanel_; }
    FloatingSplitter* floatingSplitter() const { return floatingSplitter_; }
    PatcherSplitter* splitter() const { return splitter_; }
    QMenu* objectContextMenu() const { return objectMenu_; }
    QMenu* noObjectContextMenu() const { return noObjectMenu_; }
    const std::vector<QMenu*>& categoryMenus() const { return categoryMenus_; }
    QAction* renameAction() const { return renameAction_; }
    QAction* refreshAction() const { return refreshAction_; }
    // The object menu's entry by its text ("Edit", "Replace", ...).
    QAction* objectMenuAction(const QString& text) const;
    QAction* pasteAction() const { return pasteAction_; }
    bool areIndicatorsCleared() const { return indicatorsCleared_; }

    void populateContraptionPalette();
    // Fills the palette again, keeping its expansion, and remakes the
    // category and creation menus (after a plug-in rescan).
    void rebuildPaletteAndMenus();
    // Enables the menus' entries as they are shown for a node, a
    // connection and the background.
    void enableForNode(const NodeRef& node, const QPointF& scenePos);
    void enableForConnection(const QPointF& scenePos);
    void enableForBackground(const QPointF& scenePos);

    // One 50 ms tick: the floating palette's collapse, then the activity.
    void tick();
    void updatePortActivity();
    void clearPortActivity();
    // Opens the collapsed floating palette when the program allows it now.
    void openCollapsedPalette();

    // ---- PatchModelPanel
    bool isIoInfoShown() const override;
    bool isDragCreating() const override;
    int32_t dragCreationFactoryIndex() const override;
    QAction* execNodeContextMenu(const QPoint& screenPos, const QPointF& scenePos, const NodeRef& node) override;
    QAction* execConnectionContextMenu(const QPoint& screenPos, const QPointF& scenePos,
                                       const ConnectionRecord& connection) override;
    QAction* execBackgroundContextMenu(const QPoint& screenPos, const QPointF& scenePos) override;
    PatcherScene* patcherScene() override;
    QScrollBar* patcherVerticalScrollBar() override;
    QScrollBar* patcherHorizontalScrollBar() override;

public slots:
    void showSelectedContraptionEditors() override;
    void patcherScrolledOrZoomed() override;

protected slots:
    void browserPallettePinToggled(bool docked);
    void objectContextEditTriggered();
    void objectContextHelpTriggered();
    void objectContextParameterControlTriggered();
    void objectContextCutTriggered();
    void objectContextCopyTriggered();
    void objectContextDeleteTriggered();
    void objectContextRenameTriggered();
    void objectContextSwapTriggered();
    void objectContextBypassTriggered();
    void noObjectContextPasteTriggered();
    void aboutToShowContraptionCreationMenu();
    void createContraptionActionSelected();
    void cloneItemChildrenIntoMenu(QMenu* menu, QTreeWidgetItem* item);
    void renameSelectedNode();
    void triggerRefreshPluginsList();
    void refreshPluginsList();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildCategoryMenus();
    void fillCreationMenus();
    void applicationChanged(const Notification<VelmoraApplication>& notification);
    void documentChanged(const Notification<VLDocument>& notification);
    void collapseFloatingPalette();
    void updatePinIcon();
    void readSettings();
    void writeSettings();
    void createAt(const QPointF& scenePos);

    VLDocument& document_;
    QAction* showInfo_;
    QAction* showActivityIndicators_;
    VLWidgetClock& clock_;
    std::unique_ptr<VLWidgetTimer> tickTimer_;

    PatcherSplitter* splitter_ = nullptr;
    PatcherWidget* patcherWidget_ = nullptr;
    QFrame* paletteContainer_ = nullptr;
    VLToolButton* pinButton_ = nullptr;
    ContraptionTreeWidget* palette_ = nullptr;
    FloatingBrowserPallettePanel* floatingPanel_ = nullptr;
    FloatingSplitter* floatingSplitter_ = nullptr;
    std::unique_ptr<VLPatchModel> model_;

    QMenu* objectMenu_ = nullptr;
    QMenu* noObjectMenu_ = nullptr;
    QAction* pasteAction_ = nullptr;
    std::vector<QMenu*> creationMenus_;
    std::vector<QMenu*> categoryMenus_;
    QAction* renameAction_ = nullptr;
    QAction* refreshAction_ = nullptr;

    int rememberedPaletteWidth_ = 150;
    int64_t lastNearTime_ = -1;
    NodeRef menuNode_;
    int32_t clickX_ = 0;
    int32_t clickY_ = 0;
    int creationOperation_ = NewOperation;
    bool indicatorsCleared_ = true;
    bool applicationListening_ = false;
};

// The panel the main window puts into its "Patcher" dock, for the program's
// document.
QWidget* createPatcherPanel(QAction* showInfo, QAction* showActivityIndicators);
