/*
 * Builds the patcher panel: the view of the patch, the contraption palette beside or floating over
 * it, and the context menus that edit the document's selection. The palette tree is the source for
 * the creation menus: it is filled first, category menus are copied from it, and the creation
 * menus then share those. The model opens a context menu through the panel, which records the
 * clicked point and enables entries from the document's selection; the slots then act on that same
 * selection. A repeating tick folds the floating palette away and refreshes the activity shown on
 * the ports.
 */
#include "Qt/Patcher/VLPatcherPanel.h"

#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Interfaces/PersistentSettingsStoreException.h"
#include "Portable/Interfaces/VLClipboard.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/ContraptionEditors/VLContraptionEditorsPane.h"
#include "Qt/Patcher/ContraptionTreeWidget.h"
#include "Qt/Patcher/PatcherItems.h"
#include "Qt/Patcher/PatcherScene.h"
#include "Qt/Patcher/PatcherWidget.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/VLQtPointerProperty.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Qt/Widgets/VLWidgetClock.h"
#include "VST/Win32VstPluginFactories.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

// Dynamic property that holds a creation menu's operation as an int. The category menus inside are
// shared, so the menu that was opened is the one place that tells Replace from New.
constexpr const char* kOperationProperty = "VLContraptionCreationOperation";
constexpr const char* kSettingsSection = "ContraptionsPalette";

// Takes the base class QDropEvent, from which Qt derives the enter and move events, so one test
// serves both handlers.
bool isFragmentDrag(const QDropEvent* event)
{
    return event->mimeData()->hasFormat(QString::fromLatin1(kPatchFragmentMimeType));
}

// Keeps a patch fragment drag accepted while it crosses the widgets around the view. Anything else
// is ignored, which lets Qt offer it to the parent widget.
void acceptFragmentDrag(QDropEvent* event)
{
    if (isFragmentDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace

// ---- Drag pass-through

void PatcherSplitter::dragEnterEvent(QDragEnterEvent* event)
{
    acceptFragmentDrag(event);
}
void PatcherSplitter::dragMoveEvent(QDragMoveEvent* event)
{
    acceptFragmentDrag(event);
}
// Deliberately empty: the drag is accepted only so that it may pass over, and letting go here
// creates nothing.
void PatcherSplitter::dropEvent(QDropEvent*) {}

FloatingBrowserPallettePanel::FloatingBrowserPallettePanel(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(true);
    setAcceptDrops(true);
}
void FloatingBrowserPallettePanel::dragEnterEvent(QDragEnterEvent* event)
{
    acceptFragmentDrag(event);
}
void FloatingBrowserPallettePanel::dragMoveEvent(QDragMoveEvent* event)
{
    acceptFragmentDrag(event);
}
void FloatingBrowserPallettePanel::dropEvent(QDropEvent*) {}

FloatingSplitter::FloatingSplitter(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setAcceptDrops(true);
    setCursor(Qt::SizeHorCursor);
}

// The position is kept in global coordinates because the splitter moves with the edge it drags;
// local coordinates would shift under the pointer with each resize.
void FloatingSplitter::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled()) {
        dragging_ = true;
        lastGlobalX_ = qRound(event->globalPosition().x());
    }
}

// Resizes the parent panel by the pointer's travel since the last event, then clamps. With a 5
// pixel splitter in a 400 pixel panel, for example, the width stays between 25 and 375. The lower
// limit is applied last, so it wins when the panel is too narrow for both.
void FloatingSplitter::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    QWidget* floating = parentWidget();
    const int globalX = qRound(event->globalPosition().x());
    int width = floating->width() + (globalX - lastGlobalX_);
    // Without a limits widget the floating panel's own parent sets the upper limit, so that parent
    // must exist.
    const int panelWidth = limits_ != nullptr ? limits_->width() : floating->parentWidget()->width();
    width = std::min(width, panelWidth - this->width() - 20);
    width = std::max(width, this->width() + 20);
    floating->resize(width, floating->height());
    lastGlobalX_ = globalX;
}

void FloatingSplitter::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

// Draws a two pixel edge at the right side only, a dark line and then a shadow line, in palette
// colours so that it follows the theme.
void FloatingSplitter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(width() - 2, 0, width() - 2, height());
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawLine(width() - 1, 0, width() - 1, height());
}

void FloatingSplitter::dragEnterEvent(QDragEnterEvent* event)
{
    acceptFragmentDrag(event);
}
void FloatingSplitter::dragMoveEvent(QDragMoveEvent* event)
{
    acceptFragmentDrag(event);
}
void FloatingSplitter::dropEvent(QDropEvent*) {}

// ---- Panel

VLPatcherPanel::VLPatcherPanel(VLDocument& document, QAction* showInfo, QAction* showActivityIndicators,
                               VLWidgetClock& clock, QWidget* parent)
    : QFrame(parent), document_(document), showInfo_(showInfo), showActivityIndicators_(showActivityIndicators),
      clock_(clock)
{
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);

    // 1. The context menus.
    objectMenu_ = new QMenu(this);
    // The entry's translated text is also its key: objectMenuAction() finds entries by it, so
    // texts in this menu must be unique and match those used when enabling. The action is returned
    // so that Edit can be made the default.
    auto addEntry = [this](const QString& text, void (VLPatcherPanel::*slot)()) {
        QAction* action = objectMenu_->addAction(text);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    objectMenu_->setDefaultAction(addEntry(tr("Edit"), &VLPatcherPanel::objectContextEditTriggered));
    addEntry(tr("Help"), &VLPatcherPanel::objectContextHelpTriggered);
    addEntry(tr("Parameter Control"), &VLPatcherPanel::objectContextParameterControlTriggered);
    objectMenu_->addSeparator();
    addEntry(tr("Cut"), &VLPatcherPanel::objectContextCutTriggered);
    addEntry(tr("Copy"), &VLPatcherPanel::objectContextCopyTriggered);
    objectMenu_->addSeparator();
    addEntry(tr("Delete"), &VLPatcherPanel::objectContextDeleteTriggered);
    addEntry(tr("Rename"), &VLPatcherPanel::objectContextRenameTriggered);
    objectMenu_->addSeparator();
    const std::pair<const char*, int> submenus[] = {{"Replace", ReplaceOperation},
                                                    {"Substitute", SubstituteOperation},
                                                    {"Insert Before", InsertBeforeOperation},
                                                    {"Insert After", InsertAfterOperation},
                                                    {"Insert", InsertOperation}};
    // Each submenu starts empty and only carries its operation. fillCreationMenus() supplies the
    // contents once the palette has been read.
    for (const auto& [title, operation] : submenus) {
        QMenu* submenu = objectMenu_->addMenu(tr(title));
        submenu->setProperty(kOperationProperty, operation);
        connect(submenu, &QMenu::aboutToShow, this, &VLPatcherPanel::aboutToShowContraptionCreationMenu);
        creationMenus_.push_back(submenu);
    }
    addEntry(tr("Swap"), &VLPatcherPanel::objectContextSwapTriggered);
    addEntry(tr("Bypass"), &VLPatcherPanel::objectContextBypassTriggered);

    noObjectMenu_ = new QMenu(this);
    pasteAction_ = noObjectMenu_->addAction(tr("Paste"));
    connect(pasteAction_, &QAction::triggered, this, &VLPatcherPanel::noObjectContextPasteTriggered);
    noObjectMenu_->addSeparator();
    QMenu* newMenu = noObjectMenu_->addMenu(tr("New"));
    newMenu->setProperty(kOperationProperty, static_cast<int>(NewOperation));
    connect(newMenu, &QMenu::aboutToShow, this, &VLPatcherPanel::aboutToShowContraptionCreationMenu);
    creationMenus_.push_back(newMenu);

    // 2. The splitter.
    splitter_ = new PatcherSplitter(this);
    splitter_->setAcceptDrops(true);
    splitter_->setMaximumSize(16777215, 16777215);
    // The panel has not been laid out yet, and docking the palette below divides up this width.
    splitter_->resize(500, splitter_->height());

    // 3. The patcher view.
    patcherWidget_ = new PatcherWidget;
    patcherWidget_->setMinimumSize(0, 0);
    patcherWidget_->setMaximumSize(16777215, 16777215);
    // A range change can move the visible part without the value changing, so both signals update
    // the recorded view centre.
    for (QScrollBar* bar : {patcherWidget_->horizontalScrollBar(), patcherWidget_->verticalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, &VLPatcherPanel::patcherScrolledOrZoomed);
        connect(bar, &QScrollBar::rangeChanged, this, &VLPatcherPanel::patcherScrolledOrZoomed);
    }
    connect(patcherWidget_, &PatcherWidget::viewScaleChanged, this, &VLPatcherPanel::patcherScrolledOrZoomed);
    // The viewport's resizes are not signalled by the scroll bars in every case, so eventFilter()
    // watches for them.
    patcherWidget_->viewport()->installEventFilter(this);
    // Focus given to the panel goes to the view, where the rename shortcut and the selection
    // property live.
    setFocusProxy(patcherWidget_);

    // 4. The Edit menu acts on the patcher selection while the view has the
    // focus.
    setPointerProperty(patcherWidget_, "VLViewSelection", &document_.patcherSelection());

    // 5. The model.
    model_ = std::make_unique<VLPatchModel>(document_, *this);
    // The scene is handed a plain pointer to the model, which the panel owns. The destructor
    // therefore detaches the scene before it destroys the model.
    patcherWidget_->patcherScene()->setPatchModel(model_.get());
    splitter_->addWidget(patcherWidget_);

    // 6.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(splitter_);

    // 7. The floating panel.
    floatingPanel_ = new FloatingBrowserPallettePanel(this);
    // The floating panel belongs to no layout, as it lies over the splitter. Its height is set
    // here and then followed by resizeEvent().
    floatingPanel_->setGeometry(0, 0, 65, splitter_->contentsRect().height());
    floatingPanel_->hide();
    auto* floatingLayout = new QHBoxLayout(floatingPanel_);
    floatingLayout->setContentsMargins(0, 0, 0, 0);
    floatingLayout->setSpacing(0);
    floatingSplitter_ = new FloatingSplitter(floatingPanel_);
    floatingSplitter_->setLimitsWidget(this);
    floatingSplitter_->setMinimumWidth(kFloatingSplitterWidth);
    floatingSplitter_->setMaximumWidth(kFloatingSplitterWidth);
    floatingSplitter_->resize(kFloatingSplitterWidth, kFloatingSplitterWidth);
    floatingLayout->addWidget(floatingSplitter_);
    // The filter sees the pointer enter the collapsed strip, which is what opens the palette
    // again.
    floatingPanel_->installEventFilter(this);

    // 8. The palette container.
    paletteContainer_ = new QFrame;
    paletteContainer_->setFrameShape(QFrame::NoFrame);
    paletteContainer_->setAutoFillBackground(true);
    auto* containerLayout = new QVBoxLayout(paletteContainer_);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);
    auto* topRow = new QHBoxLayout;
    topRow->setContentsMargins(1, 1, 1, 1);
    topRow->setSpacing(0);
    topRow->addStretch(999999999);
    pinButton_ = new VLToolButton(paletteContainer_);
    pinButton_->setMaximumSize(16, 16);
    pinButton_->setAutoRaise(true);
    pinButton_->setCheckable(true);
    pinButton_->setToolTip(tr("Auto Hide"));
    updatePinIcon();
    topRow->addWidget(pinButton_);
    containerLayout->addLayout(topRow);
    palette_ = new ContraptionTreeWidget(patcherWidget_, document_, paletteContainer_);
    palette_->setDragEnabled(true);
    palette_->setHeaderHidden(true);
    containerLayout->addWidget(palette_);
    // The QPointer becomes null when the palette is destroyed, so a late call from the view
    // answers false instead of reaching a dead widget.
    patcherWidget_->setPaletteDragSource(palette_, [tree = QPointer<ContraptionTreeWidget>(palette_)] {
        return !tree.isNull() && tree->isDragCreating();
    });
    connect(pinButton_, &QToolButton::toggled, this, &VLPatcherPanel::browserPallettePinToggled);
    {
        // Checks the button without running browserPallettePinToggled(), since the palette has no
        // proper width yet. The docking is done by hand further down.
        const QSignalBlocker blocker(pinButton_);
        pinButton_->setChecked(true);
    }
    updatePinIcon();
    paletteContainer_->resize(65, paletteContainer_->height());

    // 9, 10. Rename and refresh.
    renameAction_ = new QAction(tr("Rename Contraption"), this);
    renameAction_->setShortcut(QKeySequence(Qt::Key_F2));
    // Widget context limits F2 to the time when the patcher view has the focus, so the key stays
    // free for other widgets.
    renameAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(renameAction_, &QAction::triggered, this, &VLPatcherPanel::renameSelectedNode);
    patcherWidget_->addAction(renameAction_);
    refreshAction_ = new QAction(tr("Refresh Plugins List"), this);
    refreshAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5));
    refreshAction_->setShortcutContext(Qt::ApplicationShortcut);
    connect(refreshAction_, &QAction::triggered, this, &VLPatcherPanel::triggerRefreshPluginsList);
    palette_->addAction(refreshAction_);
    // A shortcut lives only while a widget holding its action is visible; the
    // palette collapses out of sight when it floats.
    addAction(refreshAction_);

    // 11. Dock the palette.
    paletteContainer_->resize(150, 100);
    // Called directly because the button was checked with its signals blocked. With the container
    // at 150 and the splitter at 500, the sizes asked for are 150 and 350.
    browserPallettePinToggled(true);

    // 12.
    populateContraptionPalette();
    // Needs the filled palette tree, and fillCreationMenus() in turn needs the menus made here, so
    // the three calls must keep this order.
    buildCategoryMenus();
    fillCreationMenus();

    // 13.
    if (VelmoraApplication* application = VelmoraApplication::instance()) {
        application->notifier().addListener(this, &VLPatcherPanel::applicationChanged);
        // Remembers that the listener was really added, so the destructor does not remove one that
        // never was.
        applicationListening_ = true;
    }
    document_.loadedNotifier_.addListener(this, &VLPatcherPanel::documentChanged);
    document_.contentsReplacedNotifier_.addListener(this, &VLPatcherPanel::documentChanged);

    // 14.
    resize(400, 400);
    // Comes after the palette is filled, since restoring the expanded categories needs the items,
    // and after the pin button is connected, since a stored auto hide takes effect through its
    // toggled signal.
    readSettings();
    // The callback starts the timer again itself, once tick() has returned, so ticks do not pile
    // up behind a slow one.
    tickTimer_ = clock_.createTimer([this] {
        tick();
        tickTimer_->start(kTickMs);
    });
    tickTimer_->start(kTickMs);
}

// Undoes the constructor while the child widgets still exist; Qt deletes them later, in the base
// class destructor. The settings go first because they are read from the pin button and the
// palette, and the timer goes next so that no tick can reach a half dismantled panel.
VLPatcherPanel::~VLPatcherPanel()
{
    writeSettings();
    tickTimer_.reset();
    // The application object may already be gone at shutdown, in which case there is no notifier
    // left to leave.
    if (applicationListening_ && VelmoraApplication::instance() != nullptr)
        VelmoraApplication::instance()->notifier().removeListener(this, &VLPatcherPanel::applicationChanged);
    document_.loadedNotifier_.removeListener(this, &VLPatcherPanel::documentChanged);
    document_.contentsReplacedNotifier_.removeListener(this, &VLPatcherPanel::documentChanged);
    // The scene must let go of the model before the model dies, or it would keep a dangling
    // pointer until the scene itself is deleted.
    patcherWidget_->patcherScene()->setPatchModel(nullptr);
    model_.reset();
}

QSize VLPatcherPanel::sizeHint() const
{
    return QSize(550, 400);
}

// Searches the top level of the object menu by translated text; a submenu is found by its title.
// Returns null for an unknown text, which the enabling methods do not test, so they may only pass
// texts the constructor has added.
QAction* VLPatcherPanel::objectMenuAction(const QString& text) const
{
    for (QAction* action : objectMenu_->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// ---- Palette and menus

void VLPatcherPanel::populateContraptionPalette()
{
    palette_->populate();
}

// Copies one level of the tree and calls itself for items that have children. An item with no
// children becomes an action only if it is a contraption item, so an empty folder leaves no entry.
// The action carries the item's user data, which createContraptionActionSelected() reads as the
// factory index.
void VLPatcherPanel::cloneItemChildrenIntoMenu(QMenu* menu, QTreeWidgetItem* item)
{
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (child->childCount() > 0) {
            QMenu* submenu = menu->addMenu(child->text(0));
            cloneItemChildrenIntoMenu(submenu, child);
        } else if (child->type() == ContraptionTreeWidget::kContraptionItemType) {
            QAction* action = menu->addAction(child->text(0));
            action->setData(child->data(0, Qt::UserRole));
            connect(action, &QAction::triggered, this, &VLPatcherPanel::createContraptionActionSelected);
        }
    }
}

// Rebuilds one menu per top-level palette item. Deleting an old menu also deletes its own actions
// and takes its entry out of the creation menus, so no stale entry stays behind. The panel is the
// parent, as several creation menus show the same category menu and none of them may own it.
void VLPatcherPanel::buildCategoryMenus()
{
    for (QMenu* menu : categoryMenus_)
        delete menu;
    categoryMenus_.clear();
    for (int t = 0; t < palette_->topLevelItemCount(); ++t) {
        QTreeWidgetItem* category = palette_->topLevelItem(t);
        auto* menu = new QMenu(category->text(0), this);
        cloneItemChildrenIntoMenu(menu, category);
        if (category->text(0) == QLatin1String("VST Plugins")) {
            menu->addSeparator();
            // The shared refresh action is owned by the panel, so it survives when this menu is
            // deleted on the next rebuild.
            menu->addAction(refreshAction_);
        }
        categoryMenus_.push_back(menu);
    }
}

// Puts the same category menus into each creation menu. clear() drops the old entries but not the
// category menus, whose actions belong to the menus themselves.
void VLPatcherPanel::fillCreationMenus()
{
    for (QMenu* submenu : creationMenus_) {
        submenu->clear();
        for (QMenu* category : categoryMenus_)
            submenu->addMenu(category);
    }
}

void VLPatcherPanel::rebuildPaletteAndMenus()
{
    // Taken before the tree is filled again, because repopulating replaces the items whose
    // expanded state this records.
    const QByteArray expanded = palette_->expandedCategoriesText();
    populateContraptionPalette();
    buildCategoryMenus();
    fillCreationMenus();
    palette_->restoreExpandedCategories(expanded);
}

void VLPatcherPanel::applicationChanged(const Notification<VelmoraApplication>&)
{
    rebuildPaletteAndMenus();
}

void VLPatcherPanel::documentChanged(const Notification<VLDocument>&)
{
    // Runs both when a document is loaded and when its contents are replaced, so the keyboard
    // works on the patch at once.
    patcherWidget_->setFocus();
}

// Put off to the next turn of the event loop, because the action may have been chosen from a
// category menu, and the refresh leads to those menus being deleted. With the panel as context,
// the call is dropped if the panel dies first.
void VLPatcherPanel::triggerRefreshPluginsList()
{
    QTimer::singleShot(0, this, &VLPatcherPanel::refreshPluginsList);
}

// Only rescans and notifies. The panel's own palette and menus are rebuilt by
// applicationChanged(), like those of any other listener.
void VLPatcherPanel::refreshPluginsList()
{
    VelmoraApplication* application = VelmoraApplication::instance();
    if (application == nullptr)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    application->pluginFactories().rescan();
    application->notifyObservers();
    QApplication::restoreOverrideCursor();
}

// ---- Docking and floating

void VLPatcherPanel::updatePinIcon()
{
    // A palette event can arrive through event() before the constructor has made the button, hence
    // the test.
    if (pinButton_ != nullptr)
        pinButton_->setIcon(themedIcon(":/images/pin_vertical.png", ":/images/pin_horizontal.png", false));
}

// Moves the one palette container between the splitter, when docked, and the floating panel, when
// not; inserting it into either takes it out of the other. It then scrolls the view so the patch
// does not jump on the screen, and finally collapses a palette that floats.
void VLPatcherPanel::browserPallettePinToggled(bool docked)
{
    QWidget* viewport = patcherWidget_->viewport();
    // During construction nothing is on screen, so there is no position to preserve and the
    // correction is skipped.
    const bool shown = viewport->isVisible();
    // Both the screen position and the scene point at the view's corner must be read before the
    // palette moves.
    const QPoint globalBefore = viewport->mapToGlobal(QPoint(0, 0));
    const QPointF sceneBefore = patcherWidget_->mapToScene(QPoint(0, 0));
    if (docked) {
        // Read before the container changes parent, as the splitter may give it another size.
        const int w = paletteContainer_->width();
        floatingPanel_->hide();
        paletteContainer_->show();
        splitter_->insertWidget(0, paletteContainer_);
        splitter_->setStretchFactor(0, 0);
        splitter_->setStretchFactor(1, 1);
        splitter_->setContentsMargins(0, 0, 0, 0);
        splitter_->setSizes({w, splitter_->width() - w});
    } else {
        floatingPanel_->resize(paletteContainer_->width() + kFloatingSplitterWidth, floatingPanel_->height());
        floatingPanel_->move(0, 0);
        floatingPanel_->show();
        // Position 0 puts the palette to the left of the drag strip, which is already in this
        // layout.
        static_cast<QHBoxLayout*>(floatingPanel_->layout())->insertWidget(0, paletteContainer_);
        floatingPanel_->raise();
        splitter_->setContentsMargins(3, 0, 0, 0);
    }
    // The patch keeps its place on the screen: the view's left edge moved,
    // so the scene point that was there is scrolled to where it was (the
    // scene rectangle grown to allow it).
    if (shown) {
        // Applies the new splitter geometry now. Otherwise the viewport would still report its old
        // position and the shift would come out as 0.
        splitter_->refresh();
        const double scale = patcherWidget_->viewScale();
        // Positive when the view's left edge went left. If it goes from 250 to 100 on the screen,
        // the shift is 150 pixels; at scale 2 that is 75 scene units, so a corner that showed x =
        // 0 must now show x = -75.
        const int moved = globalBefore.x() - viewport->mapToGlobal(QPoint(0, 0)).x();
        if (moved != 0 && scale > 0) {
            const QPointF topLeft(sceneBefore.x() - moved / scale, sceneBefore.y());
            const QSizeF size(viewport->width() / scale, viewport->height() / scale);
            PatcherScene* scene = patcherWidget_->patcherScene();
            // The scroll range comes from the scene rectangle, so the target must lie inside it or
            // the bar would stop short. Uniting only ever enlarges the rectangle.
            scene->setSceneRect(scene->sceneRect().united(QRectF(topLeft, size)));
            QScrollBar* bar = patcherWidget_->horizontalScrollBar();
            // The mapped x is the target's distance in pixels from the view's left edge: if it
            // lies at 30, scrolling on by 30 brings it to the edge.
            bar->setValue(bar->value() + patcherWidget_->mapFromScene(topLeft).x());
        }
    }
    if (!docked)
        collapseFloatingPalette();
}

// Shrinks the floating panel to the bare drag strip. There is no flag for this state: a width
// equal to the strip's is what marks it, for openCollapsedPalette() and tick() alike. Dragging
// cannot produce that width by accident, since it stops 20 pixels above it. The strip is disabled
// so that it cannot be dragged while collapsed.
void VLPatcherPanel::collapseFloatingPalette()
{
    rememberedPaletteWidth_ = paletteContainer_->width();
    paletteContainer_->hide();
    floatingPanel_->resize(kFloatingSplitterWidth, floatingPanel_->height());
    floatingSplitter_->setEnabled(false);
}

// Opens only a palette that is floating and collapsed, and not while the application is inactive
// or a popup or modal dialog is up, when the pointer may cross the strip by chance.
void VLPatcherPanel::openCollapsedPalette()
{
    if (!floatingPanel_->isVisible() || floatingPanel_->width() != kFloatingSplitterWidth)
        return;
    if (QApplication::activeWindow() == nullptr || QApplication::activePopupWidget() != nullptr ||
        QApplication::activeModalWidget() != nullptr)
        return;
    floatingSplitter_->setEnabled(true);
    paletteContainer_->show();
    floatingPanel_->resize(rememberedPaletteWidth_ + kFloatingSplitterWidth, floatingPanel_->height());
    // Starts the delay afresh. With the old time still in place, the next tick could close the
    // palette again at once.
    lastNearTime_ = clock_.now();
}

// Polls the pointer instead of waiting for a leave event, so the palette stays open within a
// margin around it and for a delay after the pointer has gone. A docked palette is never collapsed
// here, because the floating panel is then hidden.
void VLPatcherPanel::tick()
{
    if (floatingPanel_->isVisible() && floatingPanel_->width() != kFloatingSplitterWidth) {
        const QRect near = floatingPanel_->rect().adjusted(-kCollapseMarginPixels, -kCollapseMarginPixels,
                                                           kCollapseMarginPixels, kCollapseMarginPixels);
        if (near.contains(floatingPanel_->mapFromGlobal(QCursor::pos())))
            lastNearTime_ = clock_.now();
        else if (clock_.now() - lastNearTime_ > kCollapseDelayMs)
            collapseFloatingPalette();
    }
    RealTimeEngine* engine = RealTimeEngine::instance();
    const bool active = engine != nullptr && engine->audioIsActive() && showActivityIndicators_ != nullptr &&
                        showActivityIndicators_->isChecked();
    // When the indicators go off, the ports are cleared once; the flag then spares every later
    // tick the walk over the scene.
    if (active)
        updatePortActivity();
    else if (!indicatorsCleared_)
        clearPortActivity();
}

// Gives every port of the scene a level to show. Audio ports show the peak held since the last
// tick, and MIDI ports light up when their event counter has changed.
void VLPatcherPanel::updatePortActivity()
{
    for (PatcherNode* node : patcherWidget_->patcherScene()->nodes()) {
        auto* view = static_cast<ContraptionView*>(node->modelNode());
        if (view == nullptr)
            continue;
        SignalProcessor& contraption = view->contraption();
        // Only this thread lowers the peak hold; the audio thread only
        // raises it, so a raise lost between the load and the store shows
        // one tick later.
        auto showAudio = [](const std::vector<PatcherPort*>& ports, std::span<LevelRecord> records) {
            // Ports and records come from different objects, the scene's node and the contraption,
            // so only the part that both have is walked.
            const std::size_t n = std::min(ports.size(), records.size());
            for (std::size_t i = 0; i < n; ++i) {
                LevelRecord& record = records[i];
                // Measured from the resting value, so a silent port shows 0. The hold then falls
                // to the current level rather than to rest, which keeps a steady signal lit.
                const float shown = record.peakHold_.load(std::memory_order_relaxed) - LevelRecord::restValue;
                record.peakHold_.store(record.level_.load(std::memory_order_relaxed), std::memory_order_relaxed);
                ports[i]->setLevel(shown);
            }
        };
        showAudio(node->audioInlets(), contraption.inletLevelRecords());
        showAudio(node->audioOutlets(), contraption.outletLevelRecords());
        auto showMidi = [](const std::vector<PatcherPort*>& ports, std::span<std::atomic<int32_t>> counters) {
            const std::size_t n = std::min(ports.size(), counters.size());
            for (std::size_t i = 0; i < n; ++i) {
                const int32_t count = counters[i].load(std::memory_order_relaxed);
                // The port remembers the count of the last tick. If it holds 5 and the counter
                // says 8, it shows 0.9 and keeps 8; with no new event the next tick shows 0.
                // Testing for a difference, not an increase, still works after the counter wraps
                // round.
                if (count != ports[i]->midiActivityCount()) {
                    ports[i]->setMidiActivityCount(count);
                    ports[i]->setLevel(0.9f);
                } else {
                    ports[i]->setLevel(0.0f);
                }
            }
        };
        showMidi(node->midiInlets(), contraption.midiInletCounters());
        showMidi(node->midiOutlets(), contraption.midiOutletCounters());
    }
    indicatorsCleared_ = false;
}

void VLPatcherPanel::clearPortActivity()
{
    for (PatcherNode* node : patcherWidget_->patcherScene()->nodes())
        for (auto* row : {&node->audioInlets(), &node->audioOutlets(), &node->midiInlets(), &node->midiOutlets()})
            for (PatcherPort* port : *row)
                port->setLevel(0.0f);
    indicatorsCleared_ = true;
}

// The pin icon depends on the theme, so it is chosen again whenever the palette changes.
bool VLPatcherPanel::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        updatePinIcon();
    return QFrame::event(event);
}

// Only observes: it returns false for every event, so the watched widgets still handle them as
// usual.
bool VLPatcherPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A filter runs before the view has dealt with the resize, so the centre is worked out on the
    // next turn of the event loop.
    if (watched == patcherWidget_->viewport() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &VLPatcherPanel::patcherScrolledOrZoomed);
    else if (watched == floatingPanel_ && event->type() == QEvent::Enter)
        openCollapsedPalette();
    return false;
}

void VLPatcherPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // No layout manages the floating panel, so its height is followed here; its width holds the
    // collapsed or open state and must be kept.
    floatingPanel_->resize(floatingPanel_->width(), height());
    patcherScrolledOrZoomed();
}

// ---- Settings

void VLPatcherPanel::readSettings()
{
    try {
        std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        // With no stored section, the docked palette set up by the constructor stays as it is.
        if (!store->openSectionForReading(kSettingsSection))
            return;
        // The setting is the inverse of the button: hiding means unpinned. The button is already
        // checked, so only a stored true changes it, and the toggled signal then floats the
        // palette.
        pinButton_->setChecked(!store->readBool("AutoHide", false));
        // Tells a missing entry from a stored one, so that without an entry the tree stays as it
        // was filled.
        bool found = false;
        const std::string expanded = store->readString("ExpandedCategories", "", &found);
        if (found)
            palette_->restoreExpandedCategories(QByteArray::fromStdString(expanded));
    } catch (const PersistentSettingsStoreException& error) {
        std::cerr << "The palette settings could not be read: " << error.what() << '\n';
    }
}

// Called from the destructor, where an escaping exception would end the program, so a failing
// store is only reported.
void VLPatcherPanel::writeSettings()
{
    try {
        std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        if (!store->openSectionForWriting(kSettingsSection, true))
            return;
        store->writeBool("AutoHide", !pinButton_->isChecked());
        store->writeString("ExpandedCategories", palette_->expandedCategoriesText().toStdString());
    } catch (const PersistentSettingsStoreException& error) {
        std::cerr << "The palette settings could not be saved: " << error.what() << '\n';
    }
}

// ---- The model's side

bool VLPatcherPanel::isIoInfoShown() const
{
    // The action is optional; without one the info counts as off.
    return showInfo_ != nullptr && showInfo_->isChecked();
}

bool VLPatcherPanel::isDragCreating() const
{
    return palette_->isDragCreating();
}

int32_t VLPatcherPanel::dragCreationFactoryIndex() const
{
    return palette_->dragFactoryIndex();
}

PatcherScene* VLPatcherPanel::patcherScene()
{
    return patcherWidget_->patcherScene();
}

QScrollBar* VLPatcherPanel::patcherVerticalScrollBar()
{
    return patcherWidget_->verticalScrollBar();
}

QScrollBar* VLPatcherPanel::patcherHorizontalScrollBar()
{
    return patcherWidget_->horizontalScrollBar();
}

// Prepares the object menu for a clicked node. The node itself is kept only for Rename; the other
// entries are enabled from the document's selection, because that is what their slots act on. The
// click point is cut to whole units towards zero, so 12.7 becomes 12 and -3.6 becomes -3.
void VLPatcherPanel::enableForNode(const NodeRef& node, const QPointF& scenePos)
{
    menuNode_ = node;
    clickX_ = static_cast<int32_t>(scenePos.x());
    clickY_ = static_cast<int32_t>(scenePos.y());
    const std::vector<ContraptionView*>& selected = document_.patcherSelection().selectedContraptions();
    const BuilderRegistry<VLContraptionEditorContentWidget>& editors =
        Factory<VLContraptionEditorContentWidget>::instance();
    // One selected contraption with an open editor, or with an editor class registered for its
    // type, is enough. An empty selection gives false.
    const bool canEdit = std::any_of(selected.begin(), selected.end(), [&editors](ContraptionView* view) {
        return VLContraptionEditorsPane::instance()->findContraptionEditorFrame(view) != nullptr ||
               editors.containsBuilder(view->contraption().typeName().c_str());
    });
    objectMenuAction(tr("Edit"))->setEnabled(canEdit);
    for (const char* text : {"Help", "Parameter Control", "Cut", "Copy", "Delete", "Rename"})
        objectMenuAction(tr(text))->setEnabled(true);
    // Insert works on connections, so it is off for a node.
    objectMenuAction(tr("Insert"))->setEnabled(false);
    const bool one = selected.size() == 1;
    objectMenuAction(tr("Replace"))->setEnabled(one);
    objectMenuAction(tr("Substitute"))->setEnabled(one);
    objectMenuAction(tr("Bypass"))->setEnabled(one);
    objectMenuAction(tr("Swap"))->setEnabled(selected.size() == 2);
    // The count is tested first, as front() on an empty selection would be undefined. Inserting
    // before needs an audio inlet to go in front of, and inserting after needs an outlet.
    objectMenuAction(tr("Insert Before"))->setEnabled(one && selected.front()->contraption().audioInletCount() > 0);
    objectMenuAction(tr("Insert After"))->setEnabled(one && selected.front()->contraption().audioOutletCount() > 0);
}

void VLPatcherPanel::enableForConnection(const QPointF& scenePos)
{
    clickX_ = static_cast<int32_t>(scenePos.x());
    clickY_ = static_cast<int32_t>(scenePos.y());
    const PatcherSelection& selection = document_.patcherSelection();
    // These entries need a contraption to act on, which a clicked connection does not give.
    for (const char* text : {"Edit", "Help", "Cut", "Copy", "Rename", "Replace", "Substitute", "Insert Before",
                             "Insert After", "Bypass"})
        objectMenuAction(tr(text))->setEnabled(false);
    objectMenuAction(tr("Parameter Control"))->setEnabled(true);
    objectMenuAction(tr("Delete"))->setEnabled(true);
    // Enabled only where it acts: insertion goes into audio connections.
    objectMenuAction(tr("Insert"))->setEnabled(!selection.selectedAudioConnections().empty());
    // The two must be of the same kind: one audio and one MIDI connection do not enable Swap.
    objectMenuAction(tr("Swap"))->setEnabled(selection.selectedAudioConnections().size() == 2 ||
                                             selection.selectedMidiConnections().size() == 2);
}

void VLPatcherPanel::enableForBackground(const QPointF& scenePos)
{
    clickX_ = static_cast<int32_t>(scenePos.x());
    clickY_ = static_cast<int32_t>(scenePos.y());
    pasteAction_->setEnabled(VLClipboard::instance().hasPatcherClipping());
}

// Sets the entries first, since exec() blocks until the menu closes. The chosen entry does its
// work through its triggered signal; the returned action reports the choice and is null if the
// menu was dismissed.
QAction* VLPatcherPanel::execNodeContextMenu(const QPoint& screenPos, const QPointF& scenePos, const NodeRef& node)
{
    enableForNode(node, scenePos);
    return objectMenu_->exec(screenPos);
}

QAction* VLPatcherPanel::execConnectionContextMenu(const QPoint& screenPos, const QPointF& scenePos,
                                                   const ConnectionRecord&)
{
    enableForConnection(scenePos);
    return objectMenu_->exec(screenPos);
}

QAction* VLPatcherPanel::execBackgroundContextMenu(const QPoint& screenPos, const QPointF& scenePos)
{
    enableForBackground(scenePos);
    return noObjectMenu_->exec(screenPos);
}

// ---- Slots

void VLPatcherPanel::showSelectedContraptionEditors()
{
    // A copy, where other slots take a reference, so the loop stays valid even if opening an
    // editor changes the selection.
    const std::vector<ContraptionView*> selected = document_.patcherSelection().selectedContraptions();
    for (ContraptionView* view : selected)
        VLContraptionEditorsPane::instance()->openContraptionEditor(view, true);
}

void VLPatcherPanel::objectContextEditTriggered()
{
    showSelectedContraptionEditors();
}

// Records the scene point at the middle of the view, cut to whole units. It is run on scrolling,
// zooming and resizing, so the selection's idea of the centre keeps up with the view.
void VLPatcherPanel::patcherScrolledOrZoomed()
{
    const QPointF centre = patcherWidget_->mapToScene(patcherWidget_->rect().center());
    document_.patcherSelection().setViewCentre(static_cast<int32_t>(centre.x()), static_cast<int32_t>(centre.y()));
}

void VLPatcherPanel::objectContextHelpTriggered()
{
    const std::vector<ContraptionView*>& selected = document_.patcherSelection().selectedContraptions();
    // With several contraptions selected, the first one decides which help is shown.
    if (!selected.empty())
        displayContraptionHelp(selected.front()->contraption().typeName().c_str());
}

void VLPatcherPanel::objectContextParameterControlTriggered()
{
    const std::vector<ContraptionView*>& selected = document_.patcherSelection().selectedContraptions();
    if (!selected.empty() && parameterControlWindowExists())
        showParameterControlDialog(ControllableParameterSpec(&selected.front()->contraption(), -1));
}

void VLPatcherPanel::objectContextCutTriggered()
{
    document_.patcherSelection().cut();
}

void VLPatcherPanel::objectContextCopyTriggered()
{
    document_.patcherSelection().copy();
}

void VLPatcherPanel::objectContextDeleteTriggered()
{
    document_.patcherSelection().clear();
}

void VLPatcherPanel::objectContextRenameTriggered()
{
    // Rename goes to the node that was clicked, not to the first one selected. The handle is
    // untyped and the cast unchecked, so it must have been set from a PatcherNode.
    if (auto* node = static_cast<PatcherNode*>(menuNode_.viewNode))
        node->beginRename();
}

// The keyboard shortcut has no clicked node, so the scene's first selected node is renamed; with
// none selected nothing happens.
void VLPatcherPanel::renameSelectedNode()
{
    const std::vector<PatcherNode*>& selected = patcherWidget_->patcherScene()->selectedNodes();
    if (!selected.empty())
        selected.front()->beginRename();
}

// A pair of contraptions takes precedence over a pair of connections. The counts are the ones that
// enable the menu entry, tested again before acting.
void VLPatcherPanel::objectContextSwapTriggered()
{
    PatcherSelection& selection = document_.patcherSelection();
    if (selection.selectedContraptions().size() == 2)
        selection.swapContraptions();
    else if (selection.selectedAudioConnections().size() == 2 || selection.selectedMidiConnections().size() == 2)
        selection.swapConnections();
}

void VLPatcherPanel::objectContextBypassTriggered()
{
    PatcherSelection& selection = document_.patcherSelection();
    if (selection.selectedContraptions().size() == 1)
        selection.bypass();
}

void VLPatcherPanel::noObjectContextPasteTriggered()
{
    PatcherSelection& selection = document_.patcherSelection();
    // paste() takes no position, so the creation point must be set first for the contents to go
    // where the menu was opened.
    selection.setCreationPoint(clickX_, clickY_);
    selection.paste();
}

// Runs as a creation menu opens. It notes that menu's operation for
// createContraptionActionSelected(), then enables the shared entries by what the patch can take at
// this moment. Only the creation menus are connected here, so opening a category inside one leaves
// the noted operation alone.
void VLPatcherPanel::aboutToShowContraptionCreationMenu()
{
    auto* menu = qobject_cast<QMenu*>(sender());
    if (menu == nullptr)
        return;
    creationOperation_ = menu->property(kOperationProperty).toInt();
    const VLPatch& patch = document_.patch();
    // A std::function, because the lambda has to call itself for nested submenus. Entries without
    // data, such as the refresh action, are left as they are.
    std::function<void(QMenu*)> enable = [&](QMenu* level) {
        for (QAction* action : level->actions()) {
            if (QMenu* submenu = action->menu())
                enable(submenu);
            else if (action->data().isValid())
                action->setEnabled(patch.canCreateContraption(action->data().toInt()));
        }
    };
    enable(menu);
}

// Shared by all contraption entries: the action that sent the signal gives the class, and the
// creation menu opened last gives the operation. It must therefore be reached through a signal, as
// sender() is null otherwise.
void VLPatcherPanel::createContraptionActionSelected()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (action == nullptr || !action->data().isValid())
        return;
    const int32_t index = action->data().toInt();
    // Asked again here, so the creation does not depend on the enabled state set when the menu
    // opened.
    if (!document_.patch().canCreateContraption(index))
        return;
    PatcherSelection& selection = document_.patcherSelection();
    const bool one = selection.selectedContraptions().size() == 1;
    switch (creationOperation_) {
    case ReplaceOperation:
        if (one)
            selection.replaceContraption(index);
        break;
    case SubstituteOperation:
        if (one)
            selection.substituteContraption(index);
        break;
    case InsertBeforeOperation:
        if (one)
            selection.insertContraptionAbove(index);
        break;
    case InsertAfterOperation:
        if (one)
            selection.insertContraptionBelow(index);
        break;
    case InsertOperation:
        // Needs audio connections to go into. Like New, it uses the clicked point, while the
        // operations above take their place from the selected contraption and set no point.
        if (!selection.selectedAudioConnections().empty()) {
            selection.setCreationPoint(clickX_, clickY_);
            selection.insertContraptionIntoConnections(index);
        }
        break;
    case NewOperation:
        selection.setCreationPoint(clickX_, clickY_);
        selection.createContraption(index);
        break;
    default:
        break;
    }
}

// The document singleton is dereferenced without a test, so the document must exist before the
// panel is made. It must also outlive the panel, whose destructor still takes its listeners off
// it.
QWidget* createPatcherPanel(QAction* showInfo, QAction* showActivityIndicators)
{
    return new VLPatcherPanel(*VLDocument::singleton(), showInfo, showActivityIndicators, VLWidgetClock::system());
}
