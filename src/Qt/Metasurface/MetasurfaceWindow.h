#pragma once

#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Qt/Metasurface/MetasurfaceInterpolatorWidget.h"
#include "Qt/ToolWindows/WidgetVisibilityManager.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <utility>

class ContraptionContext;
class DocumentSnapshotCollection;
class DocumentSnapshotPropertiesInfoTreeModel;
class DocumentSnapshotsTableView;
class MetasurfacePseudoSP;
class MetasurfaceSnapshotListAdapter;
class MetasurfaceWindowVisibilityManager;
class QAction;
class QFrame;
class QHBoxLayout;
class QLineEdit;
class QSplitter;
class QTreeView;
class VLPatch;
class VLToolButton;

// What the window shows: the document's snapshots, plane and patch.
struct MetasurfaceDocumentParts
{
    DocumentSnapshotCollection* collection = nullptr;
    DocumentSnapshotInterpolationMesh* mesh = nullptr;
    MetasurfacePseudoSP* metasurface = nullptr;
    ContraptionContext* patch = nullptr;
};

// The first Metasurface pseudo-contraption of the patch, or null.
MetasurfacePseudoSP* findMetasurfacePseudoSP(VLPatch& patch);

// The Metasurface tool window: the plane with its tool bar, the snapshot list
// with the new-snapshot field, and the parameters tree; it shows the plane
// full screen and takes snapshots dropped from the list onto the plane.
// Thread: the GUI thread.
class MetasurfaceWindow : public QWidget
{
    Q_OBJECT

public:
    MetasurfaceWindow(QWidget* parent, const MetasurfaceDocumentParts& parts);
    ~MetasurfaceWindow() override;

    MetasurfaceInterpolatorWidget* interpolatorWidget() const { return interpolatorWidget_; }
    MetasurfaceInterpolatorWidget* fullscreenInterpolatorWidget() const { return fullscreenInterpolatorWidget_; }
    MetasurfaceSnapshotListAdapter* snapshotListAdapter() const { return snapshotListAdapter_; }
    QSplitter* splitter() const { return splitter_; }
    QWidget* snapshotsPane() const { return snapshotsListPaneWidget_; }
    QTreeView* parametersTreeView() const { return parametersTreeView_; }
    QLineEdit* newSnapshotNameLineEdit() const { return newSnapshotNameLineEdit_; }
    DocumentSnapshotsTableView* snapshotsTableView() const { return documentSnapshotsTableView_; }
    QAction* interpolateAction() const { return interpolateAction_; }
    QAction* fullScreenAction() const { return fullScreenAction_; }
    QAction* snapshotsListAction() const { return snapshotsListAction_; }
    QAction* parametersListAction() const { return parametersListAction_; }
    QAction* xAxisAction() const { return xAxisAction_; }
    QAction* yAxisAction() const { return yAxisAction_; }
    void setVisibilityManager(MetasurfaceWindowVisibilityManager* manager) { visibilityManager_ = manager; }

    void enterFullScreen();
    void leaveFullScreen();

public slots:
    void vlDisplayF1Help();
    void aboutToShowXAxisContextMenu();
    void aboutToShowYAxisContextMenu();
    void interpolateToggled(bool checked);
    void fullscreenTriggered(bool checked);
    void parametersViewToggled(bool checked);
    void snapshotsViewToggled(bool checked);
    void interpolatorWidgetCtrlClickCreateSnapshot(FloatPoint pos,
                                                   DocumentSnapshotInterpolationMesh::PointIterator& insertedSnapshot);
    void enableSelectedSnapshotParameters();
    void disableSelectedSnapshotParameters();
    void enableAllSnapshotParameters();
    void disableAllSnapshotParameters();
    void snapshotListSelectionChanged();
    void interpolatorWidgetHighlightedSnapshotChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setupUi();
    void loadIcons();
    void togglePane(bool checked, QWidget* pane, int& width, bool parameters);
    void setSelectedSnapshotParameters(Qt::CheckState state);
    void setSplitterSizes(bool snapshotsVisible, bool parametersVisible, int snapshotsWidth, int parametersWidth,
                          int totalWidth);
    void hideOtherTopLevelWindows();
    void restoreHiddenWindows();
    bool planeDragEvent(QEvent* event);

    friend class MetasurfaceWindowVisibilityManager;

    MetasurfaceDocumentParts parts_;
    MetasurfaceInterpolatorWidget* interpolatorWidget_ = nullptr;
    MetasurfaceSnapshotListAdapter* snapshotListAdapter_ = nullptr;
    MetasurfaceInterpolatorWidget* fullscreenInterpolatorWidget_ = nullptr;
    // Guarded: a window hidden for full screen may be deleted meanwhile.
    QList<QPointer<QWidget>> hiddenWindows_;
    DocumentSnapshotPropertiesInfoTreeModel* treeModel_ = nullptr;
    QAction* interpolateAction_ = nullptr;
    QAction* fullScreenAction_ = nullptr;
    QAction* snapshotsListAction_ = nullptr;
    QAction* parametersListAction_ = nullptr;
    QAction* helpAction_ = nullptr;
    QAction* xAxisAction_ = nullptr;
    QAction* yAxisAction_ = nullptr;
    MetasurfaceWindowVisibilityManager* visibilityManager_ = nullptr;
    bool togglingPane_ = false;
    // The pane widths of a window without manager.
    int ownParametersWidth_ = 180;
    int ownSnapshotsWidth_ = 180;

    QSplitter* splitter_ = nullptr;
    VLToolButton* interpolateToolButton_ = nullptr;
    VLToolButton* fullScreenToolButton_ = nullptr;
    VLToolButton* snapshotsToolButton_ = nullptr;
    VLToolButton* parametersToolButton_ = nullptr;
    VLToolButton* helpToolButton_ = nullptr;
    QFrame* interpolatorFrame_ = nullptr;
    QWidget* snapshotsListPaneWidget_ = nullptr;
    QLineEdit* newSnapshotNameLineEdit_ = nullptr;
    VLToolButton* storeSnapshotToolButton_ = nullptr;
    DocumentSnapshotsTableView* documentSnapshotsTableView_ = nullptr;
    QTreeView* parametersTreeView_ = nullptr;
};

// Shows and hides the window with its View action and keeps its placement,
// panes and Interpolate mode in the document as "metasurface-view".
class MetasurfaceWindowVisibilityManager : public DocumentPersistentWidgetVisibilityManager
{
public:
    using PartsSource = std::function<MetasurfaceDocumentParts()>;

    // parts: what a new window shows; by default the open document's.
    MetasurfaceWindowVisibilityManager(QWidget* owner, int placementFlags, PartsSource parts = {});

    QWidget* createWidget(QWidget* parent) override;
    void readGeometry(const InstancePtr<DOM::Element>& element) override;
    void writeState(XmlWriter& writer) override;
    void applyGeometry() override;
    void captureGeometry() override;
    const char* elementName() const override { return "metasurface-view"; }

    void captureSplitterSizes();
    void captureParametersWidth();
    void captureSnapshotsWidth();

    bool parametersVisible() const { return parametersVisible_; }
    bool snapshotsVisible() const { return snapshotsVisible_; }
    int parametersWidth() const { return parametersWidth_; }
    int snapshotsWidth() const { return snapshotsWidth_; }
    bool interpolateMode() const { return interpolateMode_; }
    MetasurfaceWindow* window() const;

private:
    friend class MetasurfaceWindow;

    PartsSource parts_;
    bool parametersVisible_ = true;
    bool snapshotsVisible_ = true;
    int parametersWidth_ = 180;
    int snapshotsWidth_ = 180;
    bool interpolateMode_ = false;
};

// The manager the main window ties to its View action, with its document
// state part.
std::pair<MetasurfaceWindowVisibilityManager*, XmlPersistentState*>
createMetasurfaceWindowVisibilityManager(QWidget* mainWindow, int placementFlags);

// Ties the window to the main window's View Metasurface action and its state
// to the open document; once, before the main window is made.
void registerMetasurfaceWindow();
