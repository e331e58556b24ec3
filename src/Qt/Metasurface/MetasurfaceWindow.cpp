/*
 * Builds the Metasurface tool window, a splitter with the interpolation plane, the snapshot list
 * and the parameter tree, and the manager that keeps its layout with the document. The plane and
 * the list follow each other's highlighted snapshot through a pair of signals, and snapshots
 * dragged onto the plane are placed in the mesh. Actions hold the state of the toggles; buttons,
 * context menus and the full-screen plane share them. Pane widths live in the manager when there
 * is one, because the window is deleted on close, and must be captured before a pane is hidden.
 * The togglingPane_ flag keeps sizes passing through a layout change from being stored as the
 * user's own.
 */
#include "MetasurfaceWindow.h"

#include "DocumentSnapshotPropertiesInfoTreeModel.h"
#include "DocumentSnapshotsListModel.h"
#include "MetasurfaceSnapshotList.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"
#include "Qt/SharedUI/VLParameterContextMenuFactory.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/MainWindow/MainWindowParts.h"
#include "Qt/MainWindow/VLMainWindow.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtCore/QMimeData>
#include <QtGui/QAction>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

MetasurfacePseudoSP* findMetasurfacePseudoSP(VLPatch& patch)
{
    // The address of a reference, so the result is not null for any patch.
    return &patch.metasurfacePseudoSP();
}

namespace {

// Free functions have no tr(), so the window's translation context is named explicitly. For a
// button that later gets a default action, text, tool tip and checked state are taken from that
// action instead of from here.
VLToolButton* toolButton(QWidget* parent, const char* name, const char* toolTip, const char* text, bool checkable,
                         bool checked)
{
    auto* button = new VLToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setCheckable(checkable);
    button->setChecked(checked);
    button->setAutoRaise(true);
    button->setToolTip(QCoreApplication::translate("MetasurfaceWindow", toolTip));
    button->setText(QCoreApplication::translate("MetasurfaceWindow", text));
    return button;
}

QFrame* separatorLine(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(QFrame::VLine);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setMinimumSize(2, 16);
    return frame;
}

} // namespace

// ---- The window ----

MetasurfaceWindow::MetasurfaceWindow(QWidget* parent, const MetasurfaceDocumentParts& parts)
    : QWidget(parent, Qt::Tool), parts_(parts)
{
    VL_ASSERT_MSG(parts_.metasurface != nullptr, "metasurfacePseudoSp");
    // Closing deletes the window, so whatever has to survive a close must be held by the
    // visibility manager.
    setAttribute(Qt::WA_DeleteOnClose);
    // Creates the widgets that the rest of the constructor fills and connects, so it has to come
    // first.
    setupUi();

    parametersTreeView_->header()->hide();
    treeModel_ = new DocumentSnapshotPropertiesInfoTreeModel(parts_.collection->target(), *parts_.patch, this);
    parametersTreeView_->setModel(treeModel_);
    // With this policy the actions added to the tree are its context menu, in the order they are
    // added.
    parametersTreeView_->setContextMenuPolicy(Qt::ActionsContextMenu);
    const auto addTreeAction = [this](const char* text, void (MetasurfaceWindow::*slot)()) {
        auto* action = new QAction(tr(text), this);
        connect(action, &QAction::triggered, this, slot);
        parametersTreeView_->addAction(action);
    };
    addTreeAction("Enable Selected Parameters", &MetasurfaceWindow::enableSelectedSnapshotParameters);
    addTreeAction("Disable Selected Parameters", &MetasurfaceWindow::disableSelectedSnapshotParameters);
    auto* treeSeparator = new QAction(this);
    treeSeparator->setSeparator(true);
    parametersTreeView_->addAction(treeSeparator);
    addTreeAction("Enable All Parameters", &MetasurfaceWindow::enableAllSnapshotParameters);
    addTreeAction("Disable All Parameters", &MetasurfaceWindow::disableAllSnapshotParameters);

    // The adapter sets the table's model, so the table has its rows and selection model only from
    // here on.
    snapshotListAdapter_ =
        new MetasurfaceSnapshotListAdapter(this, *parts_.collection, *parts_.metasurface, documentSnapshotsTableView_,
                                           newSnapshotNameLineEdit_, storeSnapshotToolButton_);
    // One half of the link between list and plane; the other is highlightedSnapshotChanged below.
    // It does not run in circles because setCurrentSnapshot() returns at once for the snapshot
    // already current and otherwise blocks the adapter's signal.
    connect(snapshotListAdapter_, &MetasurfaceSnapshotListAdapter::selectionChanged, this,
            &MetasurfaceWindow::snapshotListSelectionChanged);

    auto* frameLayout = new QHBoxLayout(interpolatorFrame_);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    interpolatorWidget_ = new MetasurfaceInterpolatorWidget(parts_.metasurface, this, *parts_.mesh);
    // Drags over the plane are handled in eventFilter(), and they arrive only because the widget
    // accepts drops.
    interpolatorWidget_->installEventFilter(this);
    interpolatorWidget_->setAcceptDrops(true);
    frameLayout->addWidget(interpolatorWidget_);

    interpolateAction_ = new QAction(tr("Interpolate"), this);
    interpolateAction_->setCheckable(true);
    // Connected to toggled, which a setChecked() from code also emits: applyGeometry() depends on
    // that to put the stored mode into effect.
    connect(interpolateAction_, &QAction::toggled, this, &MetasurfaceWindow::interpolateToggled);
    interpolateToolButton_->setDefaultAction(interpolateAction_);
    auto* separator1 = new QAction(this);
    separator1->setSeparator(true);
    fullScreenAction_ = new QAction(tr("View full screen"), this);
    fullScreenAction_->setCheckable(true);
    // Connected to triggered, which only a user's action emits. The Escape handling can therefore
    // untick the action without starting fullscreenTriggered() again.
    connect(fullScreenAction_, &QAction::triggered, this, &MetasurfaceWindow::fullscreenTriggered);
    fullScreenToolButton_->setDefaultAction(fullScreenAction_);
    auto* separator2 = new QAction(this);
    separator2->setSeparator(true);
    VLParameterContextMenuFactory& factory = VLParameterContextMenuFactory::instance();
    xAxisAction_ = new QAction(tr("X Axis"), this);
    QMenu* xMenu = factory.createMenu(this);
    xAxisAction_->setMenu(xMenu);
    // The axis menus share one factory with the snapshot list's menu, so the target is chosen when
    // a menu is about to open rather than here.
    connect(xMenu, &QMenu::aboutToShow, this, &MetasurfaceWindow::aboutToShowXAxisContextMenu);
    yAxisAction_ = new QAction(tr("Y Axis"), this);
    QMenu* yMenu = factory.createMenu(this);
    yAxisAction_->setMenu(yMenu);
    connect(yMenu, &QMenu::aboutToShow, this, &MetasurfaceWindow::aboutToShowYAxisContextMenu);
    interpolatorWidget_->addActions({interpolateAction_, separator1, fullScreenAction_, separator2, xAxisAction_,
                                     yAxisAction_});
    interpolatorWidget_->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(interpolatorWidget_, &MetasurfaceInterpolatorWidget::ctrlClickCreateSnapshot, this,
            &MetasurfaceWindow::interpolatorWidgetCtrlClickCreateSnapshot);
    connect(interpolatorWidget_, &MetasurfaceInterpolatorWidget::highlightedSnapshotChanged, this,
            &MetasurfaceWindow::interpolatorWidgetHighlightedSnapshotChanged);

    snapshotsListAction_ = new QAction(tr("Snapshots list"), this);
    snapshotsListAction_->setCheckable(true);
    // Ticked before the signal is connected, so building the window does not run togglePane() and
    // widen it. The same holds for the parameters action.
    snapshotsListAction_->setChecked(true);
    connect(snapshotsListAction_, &QAction::toggled, this, &MetasurfaceWindow::snapshotsViewToggled);
    snapshotsToolButton_->setDefaultAction(snapshotsListAction_);
    parametersListAction_ = new QAction(tr("Parameters list"), this);
    parametersListAction_->setCheckable(true);
    parametersListAction_->setChecked(true);
    connect(parametersListAction_, &QAction::toggled, this, &MetasurfaceWindow::parametersViewToggled);
    parametersToolButton_->setDefaultAction(parametersListAction_);
    helpAction_ = new QAction(tr("Metasurface Help"), this);
    helpAction_->setShortcut(QKeySequence(QStringLiteral("F1")));
    connect(helpAction_, &QAction::triggered, this, &MetasurfaceWindow::vlDisplayF1Help);
    helpToolButton_->setDefaultAction(helpAction_);
    // Comes last, as it sets icons on actions made throughout the constructor.
    loadIcons();
}

// The full-screen plane has no parent, so Qt would not delete it along with this window, and the
// other windows would stay hidden.
MetasurfaceWindow::~MetasurfaceWindow()
{
    if (fullscreenInterpolatorWidget_ != nullptr)
        leaveFullScreen();
}

// Creates the widgets and their layout, without models or actions. The splitter's children are the
// plane at index 0, the snapshot pane at 1 and the parameter tree at 2; setSplitterSizes() and the
// width captures address them by these positions, so the order of creation matters.
void MetasurfaceWindow::setupUi()
{
    setObjectName(QStringLiteral("MetasurfaceWindow"));
    resize(701, 324);
    setWindowTitle(QCoreApplication::translate("MetasurfaceWindow", "Metasurface"));
    auto* hboxLayout = new QHBoxLayout(this);
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(0);
    hboxLayout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("splitter"));
    hboxLayout->addWidget(splitter_);

    auto* layoutWidget = new QWidget(splitter_);
    layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
    auto* vboxLayout = new QVBoxLayout(layoutWidget);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(0);
    vboxLayout->setContentsMargins(0, 0, 0, 0);
    auto* hboxLayout1 = new QHBoxLayout;
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    hboxLayout1->setSpacing(0);
    // The letters on these buttons are placeholders until the constructor attaches the default
    // actions. The help button is checkable here but stops being so, as its action is not.
    interpolateToolButton_ = toolButton(layoutWidget, "interpolateToolButton", "Interpolate", "X", true, false);
    fullScreenToolButton_ = toolButton(layoutWidget, "fullScreenToolButton", "View full screen", "[->]", true, false);
    snapshotsToolButton_ = toolButton(layoutWidget, "snapshotsToolButton", "Snapshots list", "S", true, true);
    parametersToolButton_ = toolButton(layoutWidget, "parametersToolButton", "Parameters list", "P", true, true);
    helpToolButton_ = toolButton(layoutWidget, "helpToolButton", "Metasurface Help", "?", true, true);
    hboxLayout1->addWidget(interpolateToolButton_);
    hboxLayout1->addWidget(fullScreenToolButton_);
    hboxLayout1->addWidget(separatorLine(layoutWidget, "frame"));
    hboxLayout1->addWidget(snapshotsToolButton_);
    hboxLayout1->addWidget(parametersToolButton_);
    hboxLayout1->addWidget(separatorLine(layoutWidget, "frame_2"));
    hboxLayout1->addWidget(helpToolButton_);
    // The expanding spacer takes up the spare width and keeps the buttons at the left.
    hboxLayout1->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    vboxLayout->addLayout(hboxLayout1);
    interpolatorFrame_ = new QFrame(layoutWidget);
    interpolatorFrame_->setObjectName(QStringLiteral("interpolatorFrame"));
    interpolatorFrame_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    interpolatorFrame_->setFrameShape(QFrame::WinPanel);
    interpolatorFrame_->setFrameShadow(QFrame::Sunken);
    vboxLayout->addWidget(interpolatorFrame_);

    snapshotsListPaneWidget_ = new QWidget(splitter_);
    snapshotsListPaneWidget_->setObjectName(QStringLiteral("snapshotsListPaneWidget"));
    auto* vboxLayout1 = new QVBoxLayout(snapshotsListPaneWidget_);
    vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
    vboxLayout1->setSpacing(0);
    vboxLayout1->setContentsMargins(0, 0, 0, 0);
    auto* hboxLayout2 = new QHBoxLayout;
    hboxLayout2->setObjectName(QStringLiteral("hboxLayout2"));
    hboxLayout2->setSpacing(0);
    newSnapshotNameLineEdit_ = new QLineEdit(snapshotsListPaneWidget_);
    newSnapshotNameLineEdit_->setObjectName(QStringLiteral("newSnapshotNameLineEdit"));
    newSnapshotNameLineEdit_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    newSnapshotNameLineEdit_->setMinimumWidth(32);
    // This button gets no default action, so its text and tool tip remain and loadIcons() sets its
    // icon directly.
    storeSnapshotToolButton_ =
        toolButton(snapshotsListPaneWidget_, "storeSnapshotToolButton", "New Snapshot", "+", false, false);
    hboxLayout2->addWidget(newSnapshotNameLineEdit_);
    hboxLayout2->addWidget(storeSnapshotToolButton_);
    vboxLayout1->addLayout(hboxLayout2);
    documentSnapshotsTableView_ = new DocumentSnapshotsTableView(snapshotsListPaneWidget_);
    documentSnapshotsTableView_->setObjectName(QStringLiteral("documentSnapshotsTableView"));
    documentSnapshotsTableView_->setContextMenuPolicy(Qt::CustomContextMenu);
    documentSnapshotsTableView_->setEditTriggers(QAbstractItemView::SelectedClicked |
                                                 QAbstractItemView::EditKeyPressed);
    documentSnapshotsTableView_->setDragEnabled(true);
    documentSnapshotsTableView_->setDragDropOverwriteMode(false);
    documentSnapshotsTableView_->setDragDropMode(QAbstractItemView::DropOnly);
    // One row at a time, to match the single highlighted snapshot of the plane.
    documentSnapshotsTableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    documentSnapshotsTableView_->setWordWrap(false);
    documentSnapshotsTableView_->setCornerButtonEnabled(false);
    vboxLayout1->addWidget(documentSnapshotsTableView_);

    parametersTreeView_ = new QTreeView(splitter_);
    parametersTreeView_->setObjectName(QStringLiteral("parametersTreeView"));
    // Several rows can be picked, for the commands that enable or disable the selected parameters
    // together.
    parametersTreeView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

// Sets the icons on the actions, from which the buttons and menus take them. It runs again on
// every palette change, since a themed icon is made for the palette of the moment.
void MetasurfaceWindow::loadIcons()
{
    initialiseMetasurfaceImages();
    storeSnapshotToolButton_->setIcon(themedIcon(":images/new_snapshot.png"));
    interpolateAction_->setIcon(themedIcon(":images/interpolate.png"));
    fullScreenAction_->setIcon(themedIcon(":images/fullscreen.png"));
    snapshotsListAction_->setIcon(themedIcon(":images/snapshots.png"));
    parametersListAction_->setIcon(themedIcon(":images/properties_list.png"));
    helpAction_->setIcon(themedIcon(":images/help.png"));
    xAxisAction_->setIcon(themedIcon(":images/x_axis.png"));
    yAxisAction_->setIcon(themedIcon(":images/y_axis.png"));
}

void MetasurfaceWindow::vlDisplayF1Help()
{
    displayHelpTopic("topics/metasurface.htm");
}

// Runs each time the menu opens, because another menu may have pointed the shared factory at a
// different parameter since.
void MetasurfaceWindow::aboutToShowXAxisContextMenu()
{
    VLParameterContextMenuFactory::instance().setTarget(
        this, ControllableParameterSpec(parts_.metasurface, parts_.metasurface->interpolateX().index()), false, true,
        true);
}

void MetasurfaceWindow::aboutToShowYAxisContextMenu()
{
    VLParameterContextMenuFactory::instance().setTarget(
        this, ControllableParameterSpec(parts_.metasurface, parts_.metasurface->interpolateY().index()), false, true,
        true);
}

// The docked plane and the full-screen one have to agree. A full-screen plane opened later copies
// the mode in enterFullScreen().
void MetasurfaceWindow::interpolateToggled(bool checked)
{
    interpolatorWidget_->setInterpolateMode(checked);
    interpolatorWidget_->updateCursorShape();
    if (fullscreenInterpolatorWidget_ != nullptr) {
        fullscreenInterpolatorWidget_->setInterpolateMode(checked);
        fullscreenInterpolatorWidget_->updateCursorShape();
    }
}

// The pointer is tested because leaveFullScreen() asserts that the full-screen plane exists.
void MetasurfaceWindow::fullscreenTriggered(bool checked)
{
    if (checked)
        enterFullScreen();
    else if (fullscreenInterpolatorWidget_ != nullptr)
        leaveFullScreen();
}

// Gives the plane what the visible panes and their handles leave over. With a total of 701,
// handles of 5 and panes of 200 and 150, the sizes are 341, 200 and 150; with the parameters
// hidden there is one handle and they are 496, 200 and 0.
void MetasurfaceWindow::setSplitterSizes(bool snapshotsVisible, bool parametersVisible, int snapshotsWidth,
                                         int parametersWidth, int totalWidth)
{
    const int s = snapshotsVisible ? snapshotsWidth : 0;
    const int p = parametersVisible ? parametersWidth : 0;
    const int n = (snapshotsVisible ? 1 : 0) + (parametersVisible ? 1 : 0);
    // Lets the splitter take account of panes just shown or hidden before sizes are given to it.
    splitter_->refresh();
    splitter_->setSizes({totalWidth - n * splitter_->handleWidth() - s - p, s, p});
}

// Shows or hides a pane by making the window wider or narrower, so the plane keeps its width. With
// a pane of 200 and a handle of 5, a window 701 wide grows to 906 on showing and returns to 701 on
// hiding.
void MetasurfaceWindow::togglePane(bool checked, QWidget* pane, int& width, bool parameters)
{
    // The resizes below reach resizeEvent() while the splitter still has its old proportions; the
    // flag keeps those sizes from being captured.
    togglingPane_ = true;
    const int handle = splitter_->handleWidth();
    if (checked) {
        resize(this->width() + width + handle, height());
        pane->show();
    } else {
        // The width is read before the pane is hidden, while the splitter still has its real size.
        // The parameter is a reference to the very field the manager updates here, so the resize
        // below subtracts the fresh value.
        if (visibilityManager_ != nullptr) {
            if (parameters)
                visibilityManager_->captureParametersWidth();
            else
                visibilityManager_->captureSnapshotsWidth();
        } else {
            const int size = splitter_->sizes().value(parameters ? 2 : 1);
            // A pane dragged shut has size 0. Keeping the former width lets it reappear at a
            // usable size.
            if (size > 0 && pane->isVisible())
                width = size;
        }
        pane->hide();
        resize(this->width() - width - handle, height());
    }
    // isHidden() tells whether the pane itself was hidden. isVisible() would also be false for
    // both panes as long as the window is not on screen.
    const bool snapshotsVisible = !snapshotsListPaneWidget_->isHidden();
    const bool parametersVisible = !parametersTreeView_->isHidden();
    const int snapshotsWidth = visibilityManager_ ? visibilityManager_->snapshotsWidth_ : ownSnapshotsWidth_;
    const int parametersWidth = visibilityManager_ ? visibilityManager_->parametersWidth_ : ownParametersWidth_;
    setSplitterSizes(snapshotsVisible, parametersVisible, snapshotsWidth, parametersWidth, this->width());
    togglingPane_ = false;
}

void MetasurfaceWindow::parametersViewToggled(bool checked)
{
    // Both choices are lvalues, so togglePane() receives the field itself and what it measures is
    // stored there. Without a manager the window keeps the width itself.
    togglePane(checked, parametersTreeView_,
               visibilityManager_ ? visibilityManager_->parametersWidth_ : ownParametersWidth_, true);
}

void MetasurfaceWindow::snapshotsViewToggled(bool checked)
{
    togglePane(checked, snapshotsListPaneWidget_,
               visibilityManager_ ? visibilityManager_->snapshotsWidth_ : ownSnapshotsWidth_, false);
}

// Stores the current state as a new snapshot, named from the name field, and places it where the
// plane was clicked. The position found in the mesh goes back through insertedSnapshot, which is
// left untouched when nothing could be stored.
void MetasurfaceWindow::interpolatorWidgetCtrlClickCreateSnapshot(
    FloatPoint pos, DocumentSnapshotInterpolationMesh::PointIterator& insertedSnapshot)
{
    DocumentSnapshot* snapshot = parts_.collection->storeNewSnapshot(newSnapshotNameLineEdit_->text().toStdString());
    // Every slot full: nothing is placed.
    if (snapshot == nullptr)
        return;
    // Moves the list's current row to the new snapshot, and through selectionChanged() the plane's
    // highlight as well.
    documentSnapshotsTableView_->selectionModel()->setCurrentIndex(
        documentSnapshotsTableView_->model()->index(snapshot->index(), 0),
        QItemSelectionModel::Select | QItemSelectionModel::Current);
    insertedSnapshot = parts_.mesh->placeSnapshotAt(*snapshot, pos.x, pos.y);
}

void MetasurfaceWindow::setSelectedSnapshotParameters(Qt::CheckState state)
{
    // Each row's change alone would compile every snapshot again for the
    // audio side: thousands of parameters under hundreds of snapshots took a
    // minute. The selection is one change.
    parts_.collection->beginBatchUpdate();
    // The list of indexes is a copy that lives for the whole loop, so changes to the selection
    // while data is set do not disturb it.
    for (const QModelIndex& index : parametersTreeView_->selectionModel()->selectedIndexes())
        treeModel_->setData(index, state, Qt::CheckStateRole);
    // Closes the batch opened above. An early return added between the two would leave it open.
    parts_.collection->endBatchUpdate();
}

void MetasurfaceWindow::enableSelectedSnapshotParameters()
{
    setSelectedSnapshotParameters(Qt::Checked);
}

void MetasurfaceWindow::disableSelectedSnapshotParameters()
{
    setSelectedSnapshotParameters(Qt::Unchecked);
}

void MetasurfaceWindow::enableAllSnapshotParameters()
{
    // Goes straight to the target instead of through the tree, so the selection plays no part, and
    // the document has to be marked as modified separately.
    parts_.collection->target().setAllPropertiesEnabled(true);
    parts_.collection->target().markDocumentModified();
}

void MetasurfaceWindow::disableAllSnapshotParameters()
{
    parts_.collection->target().setAllPropertiesEnabled(false);
    parts_.collection->target().markDocumentModified();
}

void MetasurfaceWindow::snapshotListSelectionChanged()
{
    // An empty current row gives null here, which takes the highlight off the plane.
    interpolatorWidget_->setHighlightedSnapshot(snapshotListAdapter_->currentSnapshot());
}

void MetasurfaceWindow::interpolatorWidgetHighlightedSnapshotChanged()
{
    snapshotListAdapter_->setCurrentSnapshot(interpolatorWidget_->highlightedSnapshot());
}

// Handles the enter, move and drop stages of a drag over the docked plane, which all share the
// QDropEvent base. It returns true even for a refused drag, so the widget does not handle the
// event again.
bool MetasurfaceWindow::planeDragEvent(QEvent* event)
{
    auto* drop = static_cast<QDropEvent*>(event);
    // Only a snapshot of this program's list, and one that exists.
    const int row = snapshotIndexFromMimeData(drop->mimeData());
    DocumentSnapshot* snapshot = parts_.collection->snapshotAt(row);
    if (snapshot == nullptr) {
        drop->ignore();
        return true;
    }
    // The drop links a snapshot to a place and takes nothing from the list. After a move the
    // source of a drag may remove its row.
    drop->setDropAction(Qt::LinkAction);
    // Entering and moving only announce that a drop is possible; the mesh changes on the drop
    // itself.
    if (event->type() == QEvent::Drop) {
        const FloatPoint p = interpolatorWidget_->surfaceFromPixel(drop->position());
        parts_.mesh->placeSnapshotAt(*snapshot, p.x, p.y);
        interpolatorWidget_->hideCursor();
        // The colours depend on where the snapshots lie, so the field is marked stale before the
        // repaint is asked for.
        interpolatorWidget_->invalidateColourField();
        interpolatorWidget_->update();
    }
    drop->accept();
    return true;
}

bool MetasurfaceWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == interpolatorWidget_ &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop))
        return planeDragEvent(event);
    // Escape leaves full screen. The pointer is null while there is no such plane, and the window
    // may be receiving filtered events from the docked one alone.
    if (watched == fullscreenInterpolatorWidget_ && fullscreenInterpolatorWidget_ != nullptr &&
        event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        leaveFullScreen();
        // leaveFullScreen() does not touch the tick, so it is removed here to let the next click
        // enter again. This emits toggled but not triggered, so fullscreenTriggered() stays out of
        // it.
        if (fullScreenAction_->isChecked())
            fullScreenAction_->setChecked(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Hides the visible top-level windows except main windows, and remembers them for
// restoreHiddenWindows(). This tool window is among them. They are hidden rather than closed, so
// delete-on-close does not destroy them.
void MetasurfaceWindow::hideOtherTopLevelWindows()
{
    hiddenWindows_.clear();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow() && !widget->inherits("VLMainWindow")) {
            widget->hide();
            hiddenWindows_.append(widget);
        }
    }
}

// Shows the windows again, starting with the one hidden last, and leaves the list empty. One that
// was deleted meanwhile is a null guarded pointer and is skipped, as is one that something else
// has already shown.
void MetasurfaceWindow::restoreHiddenWindows()
{
    const QWidgetList topLevel = QApplication::topLevelWidgets();
    while (!hiddenWindows_.isEmpty()) {
        QPointer<QWidget> widget = hiddenWindows_.takeLast();
        if (widget && topLevel.contains(widget.data()) && widget->isHidden())
            widget->show();
    }
}

void MetasurfaceWindow::enterFullScreen()
{
    VL_ASSERT_MSG(fullscreenInterpolatorWidget_ == nullptr, "fullscreenInterpolatorWidget_ == 0");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Done before the new plane is shown; it would otherwise count as a visible top-level window
    // and be hidden too.
    hideOtherTopLevelWindows();
    // Without a parent the plane is a window of its own and can cover the screen. In exchange
    // leaveFullScreen() has to dispose of it.
    fullscreenInterpolatorWidget_ = new MetasurfaceInterpolatorWidget(parts_.metasurface, nullptr, *parts_.mesh);
    fullscreenInterpolatorWidget_->setFocusPolicy(Qt::ClickFocus);
    fullscreenInterpolatorWidget_->installEventFilter(this);
    // The same action objects serve both planes, so the context menu and its ticks are identical
    // in full screen.
    fullscreenInterpolatorWidget_->addActions(interpolatorWidget_->actions());
    fullscreenInterpolatorWidget_->setContextMenuPolicy(Qt::ActionsContextMenu);
    fullscreenInterpolatorWidget_->setInterpolateMode(interpolatorWidget_->interpolateMode());
    fullscreenInterpolatorWidget_->updateCursorShape();
    fullscreenInterpolatorWidget_->showFullScreen();
    // Escape is caught as a key press on this widget, so it needs the keyboard focus from the
    // start.
    fullscreenInterpolatorWidget_->setFocus(Qt::OtherFocusReason);
    fullScreenAction_->setText(tr("Exit full screen"));
    QApplication::restoreOverrideCursor();
}

// Undoes enterFullScreen(). It is called from the menu action, from Escape and from the
// destructor, and expects the full-screen plane to exist.
void MetasurfaceWindow::leaveFullScreen()
{
    VL_ASSERT_MSG(fullscreenInterpolatorWidget_ != nullptr, "fullscreenInterpolatorWidget_");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    fullscreenInterpolatorWidget_->hide();
    fullscreenInterpolatorWidget_->removeEventFilter(this);
    // The call may come from the event filter while this widget's own key press is still being
    // delivered, so deletion waits for the event loop.
    fullscreenInterpolatorWidget_->deleteLater();
    // Cleared at once, as the deferred deletion leaves the object alive for a while and the other
    // methods test this pointer.
    fullscreenInterpolatorWidget_ = nullptr;
    restoreHiddenWindows();
    // This window was hidden with the others and has just been shown again, so it is brought back
    // to the front.
    raise();
    activateWindow();
    fullScreenAction_->setText(tr("View full screen"));
    QApplication::restoreOverrideCursor();
}

void MetasurfaceWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize by the user changes the pane widths, so they are stored at once. Those made by
    // togglePane() are left out, as it stores the right width itself.
    if (visibilityManager_ != nullptr && !togglingPane_)
        visibilityManager_->captureSplitterSizes();
}

bool MetasurfaceWindow::event(QEvent* event)
{
    // Palette events can come before the constructor has made the actions that loadIcons() sets
    // icons on.
    if ((event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) &&
        interpolateAction_ != nullptr)
        loadIcons();
    return QWidget::event(event);
}

// ---- The manager ----

MetasurfaceWindowVisibilityManager::MetasurfaceWindowVisibilityManager(QWidget* owner, int placementFlags,
                                                                       PartsSource parts)
    : DocumentPersistentWidgetVisibilityManager(placementFlags, 580, owner, 260), parts_(std::move(parts))
{
    // Without a source of its own the manager asks for the application's document. The lambda is
    // run when a window is created, not here, so each window gets the document of that moment;
    // with none, the parts stay at their defaults.
    if (!parts_) {
        parts_ = [] {
            MetasurfaceDocumentParts p;
            if (VLDocument* document = VLDocument::singleton()) {
                p.collection = &document->snapshotCollection();
                p.mesh = &document->interpolationMesh();
                p.metasurface = findMetasurfacePseudoSP(document->patch());
                p.patch = &document->patch();
            }
            return p;
        };
    }
}

// Null while no window exists, which the capture and apply methods take to mean that the stored
// values stand.
MetasurfaceWindow* MetasurfaceWindowVisibilityManager::window() const
{
    return qobject_cast<MetasurfaceWindow*>(widget());
}

QWidget* MetasurfaceWindowVisibilityManager::createWidget(QWidget* parent)
{
    auto* window = new MetasurfaceWindow(parent, parts_());
    // From here on the window reads and writes its pane widths in the manager, so they outlast it.
    window->setVisibilityManager(this);
    return window;
}

// Attributes that are missing keep the present values, because these are passed as the defaults.
// With a null element only the base class part is done.
void MetasurfaceWindowVisibilityManager::readGeometry(const InstancePtr<DOM::Element>& element)
{
    DocumentPersistentWidgetVisibilityManager::readGeometry(element);
    if (!element)
        return;
    parametersVisible_ = attributeAsBool(element, "parameters-visible", parametersVisible_);
    snapshotsVisible_ = attributeAsBool(element, "snapshots-visible", snapshotsVisible_);
    // A width no widget can have is as good as unreadable: a pane that wide
    // or narrower than a pixel could never be shown again.
    const auto paneWidth = [&](const char* name, int current) {
        // A stored 0 or -5 keeps the current width, as does anything above QWIDGETSIZE_MAX; 180 is
        // taken over.
        const int32_t width = attributeAsLong(element, name, current);
        return width > 0 && width <= QWIDGETSIZE_MAX ? width : current;
    };
    parametersWidth_ = paneWidth("parameters-width", parametersWidth_);
    snapshotsWidth_ = paneWidth("snapshots-width", snapshotsWidth_);
    interpolateMode_ = attributeAsBool(element, "interpolate-mode", interpolateMode_);
}

// The attribute names have to match those in readGeometry(), or the stored layout falls back to
// the current values on reading.
void MetasurfaceWindowVisibilityManager::writeState(XmlWriter& writer)
{
    DocumentPersistentWidgetVisibilityManager::writeState(writer);
    writer.boolAttribute("parameters-visible", parametersVisible_);
    writer.boolAttribute("snapshots-visible", snapshotsVisible_);
    writer.longAttribute("parameters-width", parametersWidth_);
    writer.longAttribute("snapshots-width", snapshotsWidth_);
    writer.boolAttribute("interpolate-mode", interpolateMode_);
}

// Puts the stored layout on the window after the base class has applied its part. It sets ticks,
// visibility and sizes directly instead of going through the toggles.
void MetasurfaceWindowVisibilityManager::applyGeometry()
{
    DocumentPersistentWidgetVisibilityManager::applyGeometry();
    MetasurfaceWindow* w = window();
    if (w == nullptr)
        return;
    {
        // With the signals let through, ticking an action would run togglePane(), which would
        // widen or narrow the window by a pane that the stored geometry already includes.
        const QSignalBlocker snapshots(w->snapshotsListAction_);
        const QSignalBlocker parameters(w->parametersListAction_);
        w->snapshotsListAction_->setChecked(snapshotsVisible_);
        w->parametersListAction_->setChecked(parametersVisible_);
    }
    // The blocked slots would have shown or hidden the panes, so that is done by hand, and before
    // the sizes, which depend on the panes being visible.
    w->snapshotsListPaneWidget_->setVisible(snapshotsVisible_);
    w->parametersTreeView_->setVisible(parametersVisible_);
    w->togglingPane_ = true;
    w->setSplitterSizes(snapshotsVisible_, parametersVisible_, snapshotsWidth_, parametersWidth_, rect().width());
    w->togglingPane_ = false;
    // Left unblocked on purpose of effect: a changed tick runs interpolateToggled(), which
    // switches the planes to the stored mode.
    w->interpolateAction_->setChecked(interpolateMode_);
}

// Reads the layout back from the window. It must run while the window still exists; afterwards the
// last captured values remain.
void MetasurfaceWindowVisibilityManager::captureGeometry()
{
    DocumentPersistentWidgetVisibilityManager::captureGeometry();
    MetasurfaceWindow* w = window();
    if (w == nullptr)
        return;
    parametersVisible_ = w->parametersListAction_->isChecked();
    snapshotsVisible_ = w->snapshotsListAction_->isChecked();
    captureSplitterSizes();
    interpolateMode_ = w->interpolateAction_->isChecked();
}

void MetasurfaceWindowVisibilityManager::captureParametersWidth()
{
    MetasurfaceWindow* w = window();
    if (w == nullptr)
        return;
    // Index 2 is the parameter tree, the last child that setupUi() adds to the splitter. A size of
    // 0 or a hidden tree says nothing about the wanted width, so the former one is kept.
    const int size = w->splitter_->sizes().value(2);
    if (size > 0 && !w->parametersTreeView_->isHidden())
        parametersWidth_ = size;
}

void MetasurfaceWindowVisibilityManager::captureSnapshotsWidth()
{
    MetasurfaceWindow* w = window();
    if (w == nullptr)
        return;
    // Index 1 is the snapshot pane, between the plane and the tree. The same rule holds as for the
    // parameters.
    const int size = w->splitter_->sizes().value(1);
    if (size > 0 && !w->snapshotsListPaneWidget_->isHidden())
        snapshotsWidth_ = size;
}

void MetasurfaceWindowVisibilityManager::captureSplitterSizes()
{
    // While isShowing() holds, the stored widths are left as they are. togglePane() calls the two
    // single captures directly and so does not pass this test.
    if (isShowing())
        return;
    captureSnapshotsWidth();
    captureParametersWidth();
}

std::pair<MetasurfaceWindowVisibilityManager*, XmlPersistentState*>
createMetasurfaceWindowVisibilityManager(QWidget* mainWindow, int placementFlags)
{
    auto* manager = new MetasurfaceWindowVisibilityManager(mainWindow, placementFlags);
    // Both members point to one object, seen once as the manager and once as the persistent state,
    // so it is to be deleted only once.
    return {manager, manager};
}

void registerMetasurfaceWindow()
{
    using mainWindowParts::ToolWindow;
    mainWindowParts::setToolWindowBinder(ToolWindow::metasurface, [](VLMainWindow& window, QAction* action) {
        // Made before the adapter, so it goes before it: the document lets go
        // of the state before the adapter closes the window and deletes the
        // manager.
        auto* detach = new QObject(&window);
        QObject::connect(detach, &QObject::destroyed, [] {
            // The document is looked up again instead of being captured, as it may already be gone
            // when the main window is destroyed.
            if (VLDocument* document = VLDocument::singleton())
                document->setMetasurfaceViewState(nullptr);
        });
        auto [manager, state] = createMetasurfaceWindowVisibilityManager(&window, Qt::AlignLeft | Qt::AlignBottom);
        new ActionToggledWidgetVisibilityAdapter(manager, &window, action);
        // The document gets the manager as its view state, the registration that the detach object
        // above takes back.
        if (VLDocument* document = VLDocument::singleton())
            document->setMetasurfaceViewState(state);
    });
}
